// Putting a finished file in place on file systems that refuse part of what that needs
// (NFS and many FUSE mounts refuse a rename that must not replace; some have no hard links;
// a server may refuse a rename outright): --render and --record run as a user runs them,
// with the refusals of such a file system (see RefusePlacing.c).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/CommandLineRun.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/WavFile.h"

namespace fs = std::filesystem;
using cli::ReadAll;
using cli::Sonovert;
using support::ChildOptions;
using support::ChildResult;

namespace {

ChildOptions Refusing(ChildOptions options, const std::string& calls) {
    options.setEnv.push_back({"LD_PRELOAD", SONOVERT_REFUSE_PLACING});
    options.setEnv.push_back({"SONOVERT_TEST_REFUSE", calls});
    return options;
}

// The hidden files (".NAME...") in `folder`.
std::vector<std::string> HiddenFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().string());
    return names;
}

struct Case {
    const char* refused;
    bool force;
    bool placed;  // the file takes its name all the same
};

// Every way the calls can be refused: the file is in place when any road is left, and kept
// under its hidden name, named in the message, when none is; never lost.
const Case kCases[] = {
    {"renameat2", false, true},            // NFS, FUSE: a hard link does it
    {"renameat2,link", false, true},       // and no hard links: look, then rename
    {"rename", true, false},               // replacing refused
    {"renameat2,link,rename", false, false},
};

}  // namespace

TEST(CommandLine, AFinishedRenderIsPutInPlaceOrKeptWhereTheFileSystemRefusesTheRename) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    const std::string midi = dir + "song.mid";
    ASSERT_TRUE(testsupport::MidiWriter::DownbeatSong().Save(midi));
    fs::create_directories(dir + "reference");
    ChildResult reference = Sonovert({"--render", "-o", dir + "reference", midi});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string expected = ReadAll(dir + "reference/song.wav");
    ASSERT_FALSE(expected.empty());

    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.refused);
        const std::string out = dir + "out" + std::to_string(n++);
        fs::create_directories(out);
        std::vector<std::string> args = {"--render", "-o", out, midi};
        if (c.force) args.insert(args.begin() + 1, "--force");
        ChildResult r = Sonovert(args, Refusing(cli::Headless(), c.refused));
        ASSERT_TRUE(r.exited) << r.err;
        if (c.placed) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(ReadAll(out + "/song.wav"), expected) << "the whole render, in place";
            EXPECT_EQ(HiddenFiles(out), std::vector<std::string>());
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_FALSE(fs::exists(out + "/song.wav"));
        std::vector<std::string> kept = HiddenFiles(out);
        ASSERT_EQ(kept.size(), 1u) << "the finished render is kept";
        EXPECT_EQ(ReadAll(kept[0]), expected) << "whole";
        EXPECT_NE(r.err.find("kept as " + kept[0]), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("(Permission denied)"), std::string::npos) << "the system's reason: " << r.err;
    }
}

TEST(CommandLineRecord, AFinishedRecordingIsPutInPlaceOrKeptWhereTheFileSystemRefusesTheRename) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    const std::string midi = dir + "song.mid";
    ASSERT_TRUE(testsupport::MidiWriter::DownbeatSong().Save(midi));
    ChildOptions onServer;
    onServer.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    onServer.timeoutMs = 100000;
    int n = 0;
    for (const Case& c : kCases) {
        if (c.force) continue;  // a recording replaces the same way a render does
        SCOPED_TRACE(c.refused);
        const std::string out = dir + "rec" + std::to_string(n++);
        fs::create_directories(out);
        ChildResult r = Sonovert({"--record", "-o", out, midi}, Refusing(onServer, c.refused));
        ASSERT_TRUE(r.exited) << r.err;
        std::string wav = out + "/song.wav";
        std::vector<std::string> kept = HiddenFiles(out);
        if (c.placed) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(kept, std::vector<std::string>());
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_FALSE(fs::exists(wav));
            ASSERT_EQ(kept.size(), 1u) << "what was recorded is kept";
            EXPECT_NE(r.err.find("kept as \"" + kept[0] + "\""), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("(Permission denied)"), std::string::npos) << "the system's reason: " << r.err;
            wav = kept[0];
        }
        support::WavInfo info;
        std::vector<float> samples;
        std::string problem;
        ASSERT_TRUE(support::ReadWav(wav, &info, &samples, &problem)) << problem;
        EXPECT_GT(info.frames, info.sampleRate) << "the whole song was recorded";
    }
}

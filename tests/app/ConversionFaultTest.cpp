// Faults during a conversion, as a user meets them: the disk fills up, the sound server is
// killed. Each ends the conversion, says so in a box, returns the window to Ready and
// leaves a WAV file whose header matches what it holds.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "mainwindow/ConverterDialog.h"
#include "platform/WinApp.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "res/ResourceIds.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/PulseServer.h"
#include "tests/support/WavFile.h"

using namespace platform::testing;
using harness::CloseProgram;
using harness::RunProgram;
using harness::ScratchHome;
using harness::OpenThroughDialog;
using harness::StartConverting;
using harness::StatusOf;

namespace {

// The length of a WAV file that every reader plays in full: ReadWav checks that the
// header's sizes match the data.
double PlayableSeconds(const std::string& path) {
    support::WavInfo info;
    std::string problem;
    EXPECT_TRUE(support::ReadWav(path, &info, nullptr, &problem)) << problem;
    return info.sampleRate ? static_cast<double>(info.frames) / info.sampleRate : 0.0;
}

// A folder on a disk of its own that holds only `bytes` (a tmpfs; needs root).
class SmallDisk {
public:
    SmallDisk(const std::string& folder, size_t bytes) : m_folder(folder) {
        std::filesystem::create_directories(folder);
        std::string options = "size=" + std::to_string(bytes);
        m_mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!m_mounted) m_problem = strerror(errno);
    }
    ~SmallDisk() {
        if (m_mounted) umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    const std::string& Problem() const { return m_problem; }

private:
    std::string m_folder;
    bool m_mounted = false;
    std::string m_problem;
};

}  // namespace

TEST(ConversionFaults, AFullDiskEndsTheRecordingAndSaysSo) {
    ScratchHome home;
    SmallDisk disk(home.home() + "small disk", 600 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << "a disk of 600 KB needs a tmpfs mount: " << disk.Problem();
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter::TestSong().Save(midi);
    std::string wav = home.home() + "small disk/song.wav";
    RunProgram([&](HWND window) {
        OpenThroughDialog(window, midi);
        SetWindowText(GetDlgItem(window, IDC_OUTPUT), wav.c_str());
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        Click(GetDlgItem(window, IDC_CONVERT));
        // 600 KB hold less than four seconds of CD-quality sound (PulseAudio's null sink)
        // and about one and a half of 48 kHz float (PipeWire's).
        ASSERT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 15000)) << "the full disk is reported";
        EXPECT_EQ(ShownBoxes()[0].caption, "Error");
        EXPECT_NE(ShownBoxes()[0].text.find("the disk is full"), std::string::npos) << ShownBoxes()[0].text;
        EXPECT_NE(ShownBoxes()[0].text.find(wav), std::string::npos) << "the box names the file";
        EXPECT_TRUE(WaitUntil([&]() { return StatusOf(window) == "Status : Ready"; }, 3000));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDC_CONVERT)));
        CloseProgram(window);
    });
    EXPECT_GT(PlayableSeconds(wav), 1.0) << "what fitted on the disk stays, with a header that matches it";
}

TEST(ConversionFaults, TheSoundServerKilledEndsTheRecordingAndTheProgramStillCloses) {
    ScratchHome home;
    PrivateSoundServer server(false);
    ASSERT_TRUE(server.Running());
    SoundServerScope scope(server);
    auto sink = std::make_unique<ScopedNullSink>("stereo_mix", "Stereo Mix");
    ASSERT_TRUE(sink->Loaded());
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter::TestSong().Save(midi);
    RunProgram([&](HWND window) {
        ASSERT_TRUE(StartConverting(window, midi));
        Pump(1000);
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        QueueMessageBoxAnswer(IDOK);
        ASSERT_TRUE(server.Stop(SIGKILL));
        ASSERT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 5000)) << "the end of the recording is reported";
        EXPECT_NE(ShownBoxes()[0].type & 0xF0, 0u) << "with a warning or error icon";
        EXPECT_TRUE(WaitUntil([&]() { return StatusOf(window) == "Status : Ready"; }, 3000));
        Pump(300);
        CloseProgram(window);
    });
    EXPECT_GT(PlayableSeconds(home.home() + "song.wav"), 0.5) << "what was recorded until the server died stays";
}

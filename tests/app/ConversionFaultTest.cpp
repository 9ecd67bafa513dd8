// Faults during a conversion, as a user meets them: the disk fills up, the sound server is
// killed. Each ends the conversion, says so in a box, returns the window to Ready and
// leaves a WAV file whose header matches what it holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mainwindow/ConverterDialog.h"
#include "platform/ProfileStore.h"
#include "platform/WinApp.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "res/ResourceIds.h"
#include "tests/harness/ProgramRun.h"
#include "tests/media/MediaFixtures.h"
#include "tests/support/ChildProcess.h"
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


// Ends the playing music's stream from the sound server's side, as the server does when it
// drops a client. The test process plays nothing else. False when no stream played.
bool EndTheMusicsStream() {
    std::optional<std::string> inputs = Pactl({"list", "short", "sink-inputs"});
    if (!inputs || inputs->empty()) {
        ADD_FAILURE() << "no stream plays";
        return false;
    }
    return media::testing::KillSinkInput(static_cast<uint32_t>(std::stoul(*inputs)));
}


// Anything longer than this is the window waiting for something it must not wait for.
constexpr int kHangMs = 1000;

uintmax_t FileSize(const std::string& path) {
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

TEST(ConversionFaults, TheMusicsStreamEndedByTheServerEndsTheRecordingWithABox) {
    ScratchHome home;
    std::string midi = home.home() + "song.mid";
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(midi));
    const std::string wav = home.home() + "song.wav";
    RunProgram([&](HWND window) {
        ASSERT_TRUE(StartConverting(window, midi));
        Pump(2000);
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        ASSERT_TRUE(EndTheMusicsStream());
        ASSERT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 3000)) << "the music's end is told";
        EXPECT_EQ(ShownBoxes()[0].caption, "Error");
        EXPECT_EQ(ShownBoxes()[0].text.rfind("The recording stopped because the music stopped", 0), 0u) << ShownBoxes()[0].text;
        EXPECT_NE(ShownBoxes()[0].text.find(wav), std::string::npos) << "the box names the file";
        EXPECT_TRUE(WaitUntil([&]() { return StatusOf(window) == "Status : Ready"; }, 1000));
        uintmax_t size = FileSize(wav);
        Pump(1000);
        EXPECT_EQ(FileSize(wav), size) << "the file stops growing";
        CloseProgram(window);
    });
    double seconds = PlayableSeconds(wav);
    EXPECT_GT(seconds, 1.0) << "what was recorded until the music ended stays, in a complete file";
    EXPECT_LT(seconds, 4.0);
}

// The server stops where it is (SIGSTOP) and keeps its socket: Convert, Stop and closing
// the window never hold the window, each ends within its deadline, and once the server runs
// again a conversion works.
TEST(ConversionFaults, AFrozenServerNeverHoldsTheWindowAndAConversionWorksOnceItRuns) {
    ScratchHome home;
    ProfileStore("VarnoltStudio", AfxGetApp()->m_pszAppName.str()).WriteInt("Option", "b_only_once", 1);
    PrivateSoundServer server(true);
    ASSERT_TRUE(server.Running());
    SoundServerScope scope(server);
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    ASSERT_TRUE(song.Save(midi));
    auto output = [&](const char* name) {
        std::string path = home.home() + name;
        return path;
    };
    RunProgram(
        [&](HWND window) {
            OpenThroughDialog(window, midi);
            HWND box = GetDlgItem(window, IDC_OUTPUT);

            // Convert: the recording cannot start; the box comes within the start deadline.
            SetWindowText(box, output("frozen start.wav").c_str());
            ASSERT_TRUE(server.Freeze());
            ClearShownBoxes();
            QueueMessageBoxAnswer(IDOK);
            EXPECT_LT(MillisecondsOf([&] { Click(GetDlgItem(window, IDC_CONVERT)); }), kHangMs);
            EXPECT_LT(MillisecondsOf([&] { Pump(300); }), 300 + kHangMs) << "the window answers meanwhile";
            ASSERT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 7000)) << "the start fails within its deadline";
            EXPECT_EQ(ShownBoxes()[0].text.rfind("The recording did not start", 0), 0u) << ShownBoxes()[0].text;
            EXPECT_TRUE(WaitUntil([&]() { return StatusOf(window) == "Status : Ready"; }, 1000));
            ASSERT_TRUE(server.Thaw());

            // Stop while the server is frozen mid-conversion, then closing the window.
            for (const char* name : {"frozen stop.wav", "frozen close.wav"}) {
                SCOPED_TRACE(name);
                SetWindowText(box, output(name).c_str());
                ASSERT_TRUE(WaitUntil([&]() { return IsWindowEnabled(GetDlgItem(window, IDC_CONVERT)); }, 3000));
                Click(GetDlgItem(window, IDC_CONVERT));
                ASSERT_TRUE(WaitUntil([&]() { return harness::RecordingLive(window); }, 7000)) << "a conversion works again";
                Pump(1500);
                ASSERT_TRUE(server.Freeze());
                if (std::string(name) == "frozen stop.wav") {
                    EXPECT_LT(MillisecondsOf([&] { Click(GetDlgItem(window, IDC_STOP)); }), kHangMs);
                    EXPECT_TRUE(WaitUntil([&]() { return StatusOf(window) == "Status : Ready"; }, 2000)) << "Stop ends within 2 s";
                    ASSERT_TRUE(server.Thaw());
                } else {
                    EXPECT_LT(MillisecondsOf([&] { CloseProgram(window); }), 2000) << "closing ends within 2 s";
                }
            }
        },
        90000);
    server.Thaw();
    for (const char* name : {"frozen stop.wav", "frozen close.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(PlayableSeconds(output(name)), 0.5) << "a WAV whose header matches its data";
    }
    EXPECT_FALSE(std::filesystem::exists(output("frozen start.wav"))) << "a recording that never started writes nothing";
}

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
    StereoMixServer mix;
    ASSERT_TRUE(mix.Ready());
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter::TestSong().Save(midi);
    RunProgram([&](HWND window) {
        ASSERT_TRUE(StartConverting(window, midi));
        Pump(1000);
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        QueueMessageBoxAnswer(IDOK);
        ASSERT_TRUE(mix.server.Stop(SIGKILL));
        ASSERT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 5000)) << "the end of the recording is reported";
        EXPECT_NE(ShownBoxes()[0].type & 0xF0, 0u) << "with a warning or error icon";
        EXPECT_TRUE(WaitUntil([&]() { return StatusOf(window) == "Status : Ready"; }, 3000));
        Pump(300);
        CloseProgram(window);
    });
    EXPECT_GT(PlayableSeconds(home.home() + "song.wav"), 0.5) << "what was recorded until the server died stays";
}

TEST(ConversionFaults, AnOutputThatDeliversNoSoundSaysSoAndTouchesNoFile) {
    if (PrivateSoundServer::IsPipeWire()) GTEST_SKIP() << "PipeWire wakes a suspended output when a recording connects to it";
    ScratchHome home;
    StereoMixServer mix;
    ASSERT_TRUE(mix.Ready());
    // A suspended output: its monitor connects and never delivers a sample.
    ASSERT_TRUE(Pactl({"suspend-sink", mix.sink->Name(), "1"}));
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter::TestSong().Save(midi);
    const std::string wav = home.home() + "song.wav";
    const std::string keepsake = "a recording made elsewhere";
    std::ofstream(wav) << keepsake;
    RunProgram([&](HWND window) {
        OpenThroughDialog(window, midi);
        ASSERT_EQ(harness::TextOf(GetDlgItem(window, IDC_OUTPUT)), wav);
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        Click(GetDlgItem(window, IDC_CONVERT));
        ASSERT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 15000)) << "a recording that never starts is reported";
        EXPECT_EQ(ShownBoxes()[0].text,
                  "The recording did not start: the sound device delivered no sound.\n\n"
                  "Nothing was recorded, and no file was written or replaced.");
        EXPECT_TRUE(WaitUntil([&]() { return StatusOf(window) == "Status : Ready"; }, 3000));
        CloseProgram(window);
    });
    EXPECT_TRUE(harness::FileText(wav) == keepsake) << "the file the output box named is untouched";
    EXPECT_TRUE(harness::HiddenRecordings(home.home()).empty()) << "no recording was left behind";
}

namespace {

// What a WAV file's header says, read as a strict reader reads it.
struct Header {
    bool ok = false;
    uint32_t byteRate = 0;
    uint64_t dataAt = 0;
    uint64_t dataBytes = 0;
};

uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

Header ReadHeader(const std::string& path) {
    Header header;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0 || memcmp(bytes.data() + 8, "WAVE", 4) != 0) return header;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = Le32(&bytes[at + 4]);
        if (memcmp(&bytes[at], "fmt ", 4) == 0 && at + 16 <= bytes.size()) header.byteRate = Le32(&bytes[at + 16]);
        if (memcmp(&bytes[at], "data", 4) == 0) {
            header.dataAt = at + 8;
            header.dataBytes = size;
            header.ok = header.byteRate > 0;
            break;
        }
        at += 8 + size + (size & 1);
    }
    return header;
}

// The length sox reads from the file's header, or a negative number with its complaint in
// `problem`.
double SoxSeconds(const std::string& path, std::string* problem) {
    support::ChildResult r = support::RunChild({"/usr/bin/soxi", "-D", path}, support::ChildOptions());
    if (!r.exited || r.status != 0 || r.out.empty()) {
        *problem = r.err;
        return -1.0;
    }
    return std::stod(r.out);
}

}  // namespace

TEST(ConversionFaults, AProgramKilledInTheMiddleLeavesAWavEveryReaderPlays) {
    ScratchHome home;
    // Half a minute of notes, so the conversion is still running when the program is killed.
    testsupport::MidiWriter song(1, 480);
    int track = song.AddTrack();
    for (int i = 0; i < 60; ++i) song.Note(track, 480 * i, 400, 0, 60 + i % 12, 100);
    std::string midi = home.home() + "long song.mid";
    ASSERT_TRUE(song.Save(midi));
    std::string wav = home.home() + "long song.wav";

    // The program, converting, in a process of its own (this test program in the role).
    bool live = false;
    pid_t pid = harness::StartConvertingProcess(midi, &live);
    ASSERT_GT(pid, 0);
    if (live) std::this_thread::sleep_for(std::chrono::seconds(10));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(live) << "the conversion started";

    Header header = ReadHeader(wav);
    ASSERT_TRUE(header.ok) << "a RIFF WAVE file with its format and data chunks";
    double seconds = double(header.dataBytes) / header.byteRate;
    printf("killed 10 s into the recording: the header holds %.2f s\n", seconds);
    EXPECT_GE(seconds, 8.5) << "all but the last moment";
    EXPECT_LE(header.dataAt + header.dataBytes, std::filesystem::file_size(wav)) << "never more than the file holds";
    std::string problem;
    EXPECT_GE(SoxSeconds(wav, &problem), 8.5) << problem;
}

// The program on the set-ups desktops really have, on a sound server of the test's own
// (PulseAudio, or PipeWire's pulse server when the run is on PipeWire): the loopback line
// found by what the server says the lines record, and the music played on the output whose
// monitor is recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mainwindow/ConverterDialog.h"
#include "media/pulse/SoundServerModel.h"
#include "platform/Debug.h"
#include "platform/ProfileStore.h"
#include "platform/WinApp.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "res/ResourceIds.h"
#include "settings/Settings.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/PulseServer.h"
#include "tests/support/RenderComparison.h"

using namespace platform::testing;
using harness::CloseProgram;
using harness::Entries;
using harness::RunProgram;
using harness::ScratchHome;
using harness::TextOf;

namespace {

std::string Selected(HWND combo) {
    int selected = static_cast<int>(SendMessage(combo, CB_GETCURSEL, 0, 0));
    std::vector<std::string> entries = Entries(combo);
    return selected >= 0 && selected < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(selected)] : "";
}

// The output the playing music goes to, as the server lists its streams.
std::string OutputOfPlayingMusic() {
    auto streams = Pactl({"list", "sink-inputs"});
    auto sinks = Pactl({"list", "short", "sinks"});
    if (!streams || !sinks) return "";
    size_t at = streams->find("Sink: ");
    if (at == std::string::npos) return "";
    std::string index = streams->substr(at + 6, streams->find('\n', at) - at - 6);
    for (size_t line = 0; line < sinks->size();) {
        size_t end = sinks->find('\n', line);
        std::string row = sinks->substr(line, end - line);
        if (row.rfind(index + "\t", 0) == 0) return row.substr(index.size() + 1, row.find('\t', index.size() + 1) - index.size() - 1);
        if (end == std::string::npos) break;
        line = end + 1;
    }
    return "";
}

}  // namespace

TEST(SoundServers, OneOutputCalledSpeakersIsFoundAtTheFirstStart) {
    ScratchHome home;
    PrivateSoundServer server(false);
    ASSERT_TRUE(server.Running());
    SoundServerScope scope(server);
    ScopedNullSink speakers("speakers", "Speakers");
    ASSERT_TRUE(speakers.Loaded());
    RunProgram([&](HWND window) {
        EXPECT_EQ(Entries(GetDlgItem(window, IDC_DEVICE_LIST)), std::vector<std::string>{"Speakers"});
        EXPECT_EQ(Entries(GetDlgItem(window, IDC_INPUT_LIST)), std::vector<std::string>{"Monitor of Speakers"})
            << "named from the server's description field on either server";
        EXPECT_EQ(nSearchFlag, 1);
        EXPECT_EQ(nCapturePinIndex, 0);
        CloseProgram(window);
    });
}

// Two outputs, the second the desktop's default, and a microphone whose name says
// "stereo". The default output's monitor is chosen and the music recorded from it; picking
// the other output's monitor makes the next conversion play there and record it.
TEST(SoundServers, TheDefaultOutputIsRecordedAndTheMusicFollowsTheChosenLine) {
    ScratchHome home;
    ProfileStore("VarnoltStudio", AfxGetApp()->m_pszAppName.str()).WriteInt("Option", "b_only_once", 1);
    PrivateSoundServer server(false);
    ASSERT_TRUE(server.Running());
    SoundServerScope scope(server);
    ScopedNullSink analog("analog", "Analog Output"), hdmi("hdmi", "HDMI");
    ASSERT_TRUE(analog.Loaded() && hdmi.Loaded());
    ASSERT_TRUE(Pactl({"set-default-sink", "hdmi"}));
    // The microphone hears the analog output: were it chosen, the music (on HDMI) would be
    // missing from the recording.
    auto microphone = LoadRemappedSource("builtin_mic", analog.Monitor(), "Built-in Stereo Microphone");
    ASSERT_TRUE(microphone.has_value());
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    ASSERT_TRUE(song.Save(midi));

    RunProgram([&](HWND window) {
        HWND devices = GetDlgItem(window, IDC_DEVICE_LIST), lines = GetDlgItem(window, IDC_INPUT_LIST);
        EXPECT_EQ(Entries(devices), (std::vector<std::string>{"HDMI", "Analog Output", "Built-in Stereo Microphone"}))
            << "the default output's device first";
        EXPECT_EQ(Selected(lines), "Monitor of HDMI");
        EXPECT_EQ(nSearchFlag, 1);
        harness::OpenThroughDialog(window, midi);
        Click(GetDlgItem(window, IDC_CONVERT));
        ASSERT_TRUE(WaitUntil([&]() { return harness::RecordingLive(window); }, 5000));
        EXPECT_TRUE(WaitUntil([&]() { return OutputOfPlayingMusic() == "hdmi"; }, 3000)) << OutputOfPlayingMusic();
        ASSERT_TRUE(WaitUntil([&]() { return harness::StatusOf(window) == "Status : Ready"; },
                              static_cast<int>(song.LengthSeconds() * 1000) + 15000));
        std::string problem;
        EXPECT_GE(support::PiecewiseCorrelationWithRender(midi, home.home() + "song.wav", &problem), 0.99) << problem;

        // The user picks the analog output's device; its one line is its monitor.
        ChooseListEntry(devices, 1);
        EXPECT_EQ(Selected(lines), "Monitor of Analog Output");
        Click(GetDlgItem(window, IDC_CONVERT));
        ASSERT_TRUE(WaitUntil([&]() { return harness::RecordingLive(window); }, 5000));
        EXPECT_TRUE(WaitUntil([&]() { return OutputOfPlayingMusic() == "analog"; }, 3000)) << OutputOfPlayingMusic();
        ASSERT_TRUE(WaitUntil([&]() { return harness::StatusOf(window) == "Status : Ready"; },
                              static_cast<int>(song.LengthSeconds() * 1000) + 15000));
        EXPECT_GE(support::PiecewiseCorrelationWithRender(midi, home.home() + "song.wav", &problem), 0.99) << problem;
        CloseProgram(window);
    }, 60000);
    UnloadModule(*microphone);
}

namespace {

// A call of the window's that takes this long waited for the sound server: a hang
// detector, not a speed check.
constexpr int kHangMs = 1000;


bool BoxShown(const std::string& text) {
    for (const ShownBox& box : ShownBoxes())
        if (box.text == text) return true;
    return false;
}

std::string BoxTexts() {
    std::string texts;
    for (const ShownBox& box : ShownBoxes()) texts += "[" + box.caption + ": " + box.text + "] ";
    return texts;
}

const char kRemovedText[] = "The selected input device was removed!";
const char kReattachedText[] = "The audio input device has been reattached!";

}  // namespace

// The server stops where it is (SIGSTOP) and keeps its socket open: listing the devices,
// choosing a device, choosing a line and releasing the level slider each return at once,
// and once the server runs again the lists and the level are right.
TEST(SoundServers, AFrozenServerHoldsNoListingNoLineAndNoLevel) {
    ScratchHome home;
    ProfileStore("VarnoltStudio", AfxGetApp()->m_pszAppName.str()).WriteInt("Option", "b_only_once", 1);
    PrivateSoundServer server(false);
    ASSERT_TRUE(server.Running());
    SoundServerScope scope(server);
    ScopedNullSink a("card_a", "Card A"), b("card_b", "Card B");
    ASSERT_TRUE(a.Loaded() && b.Loaded());
    RunProgram([&](HWND window) {
        auto* dialog = static_cast<ConverterDialog*>(CWnd::FromHandlePermanent(window));
        HWND devices = GetDlgItem(window, IDC_DEVICE_LIST), lines = GetDlgItem(window, IDC_INPUT_LIST);
        ASSERT_EQ(Entries(devices), (std::vector<std::string>{"Card A", "Card B"}));
        ASSERT_TRUE(server.Freeze());
        const std::pair<const char*, std::function<void()>> actions[] = {
            {"listing the devices again, as a returning device does",
             [&] {
                 dialog->TearDownCaptureEngine();
                 dialog->SetUpCaptureEngine();
             }},
            {"choosing the other device", [&] { ChooseListEntry(devices, 1); }},
            {"choosing the line",
             [&] {
                 SendMessage(lines, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
                 ChooseListEntry(lines, 0);
             }},
            {"releasing the level slider", [&] { DragTrackbarTo(GetDlgItem(window, IDC_LEVEL), 100); }},
        };
        for (const auto& [what, action] : actions) EXPECT_LT(MillisecondsOf(action), kHangMs) << what;
        EXPECT_EQ(Entries(devices), (std::vector<std::string>{"Card A", "Card B"})) << "the lists as the server last told them";
        EXPECT_EQ(Selected(lines), "Monitor of Card B");
        EXPECT_TRUE(dialog->m_device);
        // The level unanswered at its deadline is named in the log (read once it is written:
        // the log is written from the sound server's thread).
        Pump(media::SoundServerModel::kLevelDeadlineMs + 500);
        const std::vector<std::string>& log = DebugOutput();
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "The sound server has not applied the recording level of \"Monitor of Card B\": it refused it, did not "
                            "answer within 3 s, or went away."),
                  log.end());

        ASSERT_TRUE(server.Thaw());
        EXPECT_TRUE(WaitUntil([&]() { return std::fabs(SourceVolumeFromServer(b.Monitor()) - 0.5) < 1.0 / 65536; }, 3000))
            << "the level asked for meanwhile reaches the server";
        ChooseListEntry(devices, 0);
        EXPECT_EQ(Selected(lines), "Monitor of Card A");
        DragTrackbarTo(GetDlgItem(window, IDC_LEVEL), 40);
        EXPECT_TRUE(WaitUntil([&]() { return std::fabs(SourceVolumeFromServer(a.Monitor()) - 0.2) < 1.0 / 65536; }, 3000));
        EXPECT_NEAR(SourceVolumeFromServer(b.Monitor()), 0.5, 1.0 / 65536);
        CloseProgram(window);
    });
}

// The server is killed and started again on the same socket while a file is loaded: its
// devices go (the removal box), come back with it (the reattached box, the lists filled
// again), and Convert records the music, without a restart of the program.
TEST(SoundServers, ARestartedServerIsFoundAgainAndConvertRecords) {
    ScratchHome home;
    ProfileStore("VarnoltStudio", AfxGetApp()->m_pszAppName.str()).WriteInt("Option", "b_only_once", 1);
    StereoMixServer mix;
    ASSERT_TRUE(mix.Ready());
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    ASSERT_TRUE(song.Save(midi));
    RunProgram(
        [&](HWND window) {
            auto* dialog = static_cast<ConverterDialog*>(CWnd::FromHandlePermanent(window));
            HWND devices = GetDlgItem(window, IDC_DEVICE_LIST), lines = GetDlgItem(window, IDC_INPUT_LIST);
            harness::OpenThroughDialog(window, midi);
            ClearShownBoxes();
            for (int i = 0; i < 6; ++i) QueueMessageBoxAnswer(IDOK);
            ASSERT_TRUE(mix.server.Stop(SIGKILL));
            ASSERT_TRUE(WaitUntil([]() { return BoxShown(kRemovedText); }, 5000)) << BoxTexts();
            EXPECT_TRUE(WaitUntil([&]() { return Entries(devices).empty() && Entries(lines).empty(); }, 2000));
            Pump(500);

            ASSERT_TRUE(mix.Restart());
            ASSERT_TRUE(WaitUntil([]() { return BoxShown(kReattachedText); }, 5000)) << BoxTexts();
            Pump(300);
            EXPECT_EQ(Entries(devices), std::vector<std::string>{"Stereo Mix"});
            EXPECT_EQ(Entries(lines), std::vector<std::string>{"Monitor of Stereo Mix"});
            EXPECT_EQ(Selected(lines), "Monitor of Stereo Mix");
            EXPECT_TRUE(dialog->m_device);

            ClearShownBoxes();
            Click(GetDlgItem(window, IDC_CONVERT));
            ASSERT_TRUE(WaitUntil([&]() { return harness::RecordingLive(window); }, 5000)) << BoxTexts();
            ASSERT_TRUE(WaitUntil([&]() { return harness::StatusOf(window) == "Status : Ready"; },
                                  static_cast<int>(song.LengthSeconds() * 1000) + 15000));
            EXPECT_TRUE(ShownBoxes().empty()) << BoxTexts();
            CloseProgram(window);
        },
        90000);
    std::string problem;
    EXPECT_GE(support::PiecewiseCorrelationWithRender(midi, home.home() + "song.wav", &problem), 0.99) << problem;
}

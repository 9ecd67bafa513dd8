// The media player and its window, with real files played into the test sound server.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mainwindow/ConverterDialog.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "player/PreviewPlayer.h"
#include "res/ResourceIds.h"
#include "tests/media/MediaFixtures.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/DeepPath.h"
#include "tests/support/EngineDriver.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/WavFile.h"

using namespace platform::testing;
using testsupport::Scratch;

namespace {

// Stands in for the main window: counts the messages the player sends it.
std::map<std::pair<UINT, WPARAM>, int> g_received;

// Tallies WM_COMMAND by its command id (the low word of wParam) and WM_PLAYER_TICK under id 0, so
// tests can count, for example, how many IDC_STOP commands arrived; every message still goes on to
// DefWindowProc.
LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND || msg == WM_PLAYER_TICK) ++g_received[{msg, msg == WM_COMMAND ? LOWORD(wParam) : 0}];
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The window is made once per process and shared by every test, so tests clear g_received before
// any count they check; waiting until it is mapped lets topmost changes and clicks act on a real
// on-screen window.
HWND Owner() {
    static HWND window = nullptr;
    if (!window) {
        window = CreatePlainWindow("PlayerTestOwner", OwnerProc, "owner", WS_CAPTION, 300, 500, 200, 100);
        ShowWindow(window, SW_SHOW);
        WaitUntil([]() { return IsMappedOnScreen(window); });
    }
    return window;
}

// Reading through operator[] adds a zero entry for a message never seen, so an absent message
// counts as 0 rather than failing.
int Received(UINT msg, WPARAM command = 0) { return g_received[{msg, command}]; }

std::string ShortSong(const Scratch& scratch, const std::string& name, double seconds) {
    testsupport::MidiWriter song(0, 480);
    int track = song.AddTrack();
    song.ProgramChange(track, 0, 0, 0);
    // For example, 0.5 s gives 480 ticks and 5.0 s gives 4800; the cast truncates any fraction of
    // a tick.
    uint32_t ticks = static_cast<uint32_t>(seconds * 960);  // 120 bpm: 960 ticks a second
    // One C major chord (MIDI notes 60, 64, 67) at velocity 100, held from tick 0 to the end, so
    // the song sounds for its whole length.
    song.Chord(track, 0, ticks, 0, {60, 64, 67}, 100);
    std::string path = scratch.Path(name);
    song.Save(path);
    return path;
}

// Records the test sound server's monitor for a while, as the program would.
std::vector<float> RecordMonitor(const Scratch& scratch, const std::function<void()>& during) {
    std::string wav = scratch.Path("monitor.wav");
    // The recording must be live before `during` runs, or sound at the very start would be missed.
    testsupport::TestRecording capture("Loopback_Test", wav);
    EXPECT_TRUE(capture.recording) << capture.created.reason;
    EXPECT_TRUE(capture.RunUntilLive());
    during();
    EXPECT_TRUE(capture.StopWhenReadyAndWait());
    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    EXPECT_TRUE(support::ReadWav(wav, &info, &samples, &problem)) << problem;
    // Folded to one channel so a single peak measure covers both sides.
    return support::ToMono(samples, info.channels);
}

std::string Caption(HWND window) {
    // One extra byte for the terminating null; GetWindowText returns the count without it, so the
    // resize drops it: "song.mid  " gives a buffer of 11 and a result of 10.
    std::string text(static_cast<size_t>(GetWindowTextLength(window)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowText(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The player runs on the program's thread, as the main window starts it.
class Player : public ::testing::Test {
protected:
    // A stuck wait fails the test after 60 s instead of hanging the run.
    void SetUp() override { ArmWatchdog(60000, "the player test"); }
    void TearDown() override {
        DisarmWatchdog();
        // Answers a test queued but never used must not answer the next test's dialogs.
        ClearQueuedAnswers();
    }
};
using PlayerWindow = Player;

}  // namespace

TEST_F(Player, MidiFilePlaysOnlyWhenAskedAndNeverShowsItsWindow) {
    Scratch scratch;
    std::string song = ShortSong(scratch, "song.mid", 1.0);
    PreviewPlayer player(nullptr, Owner());
    player.m_strFile = song.c_str();
    // Opening loads the file but leaves it stopped; the checks below show no sound until
    // PlayMedia.
    ASSERT_TRUE(player.OpenMedia());
    EXPECT_TRUE(player.m_bAudioOnly);
    EXPECT_EQ(player.m_eState, Stopped);
    ASSERT_TRUE(IsWindow(player.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(player.m_hWnd));
    // While stopped the caption is the file name, two spaces and no state word.
    EXPECT_EQ(Caption(player.m_hWnd), "song.mid  ");

    std::vector<float> before = RecordMonitor(scratch, []() { Pump(800); });
    // A peak of minus infinity means every recorded sample was zero.
    EXPECT_EQ(support::PeakDbfs(before), -INFINITY) << "nothing sounds before PlayMedia";
    std::vector<float> during = RecordMonitor(scratch, [&]() {
        player.PlayMedia();
        Pump(800);
    });
    EXPECT_GT(support::PeakDbfs(during), -30) << "the music once PlayMedia ran";
    EXPECT_FALSE(IsWindowVisible(player.m_hWnd));
    player.CloseMedia();
}

TEST_F(Player, PlayingToTheEndStopsRewindsAndTellsTheMainWindowOnce) {
    Scratch scratch;
    std::string song = ShortSong(scratch, "short.mid", 0.5);
    PreviewPlayer player(nullptr, Owner());
    player.m_strFile = song.c_str();
    ASSERT_TRUE(player.OpenMedia());
    // Cleared after opening, so only messages caused by this playback are counted.
    g_received.clear();
    player.PlayMedia();
    EXPECT_EQ(player.m_eState, Running);
    ASSERT_TRUE(WaitUntil([]() { return Received(WM_COMMAND, IDC_STOP) > 0; }, 10000));
    // A second end-of-file message would arrive within this wait, so the count of 1 below shows
    // the owner is told once.
    Pump(1500);  // a second end-of-file message would come in this time
    EXPECT_EQ(Received(WM_COMMAND, IDC_STOP), 1);
    EXPECT_EQ(player.m_eState, Stopped);
    // Position is in GStreamer nanoseconds; under 10 ms means it went back to the start.
    EXPECT_LT(player.m_playback->Position(), 10 * GST_MSECOND) << "rewound to the start";
    // Played again it ends again.
    player.PlayMedia();
    // A count of 2 shows the rewound media plays and ends again.
    EXPECT_TRUE(WaitUntil([]() { return Received(WM_COMMAND, IDC_STOP) == 2; }, 10000));
    player.CloseMedia();
}

TEST_F(Player, StatesAndCaptions) {
    Scratch scratch;
    std::string song = ShortSong(scratch, "song.mid", 5.0);
    struct Step {
        const char* action;
        PlayerState state;
        const char* caption;
    };
    // Pause and stop do nothing when stopped; play while running and pause while paused keep their
    // state rather than toggling; only Paused adds "(Paused)" to the caption.
    const Step steps[] = {
        {"pause", Stopped, "song.mid  "},  {"stop", Stopped, "song.mid  "},         {"play", Running, "song.mid  "},
        {"play", Running, "song.mid  "},   {"pause", Paused, "song.mid  (Paused)"}, {"pause", Paused, "song.mid  (Paused)"},
        {"play", Running, "song.mid  "},   {"stop", Stopped, "song.mid  "},         {"play", Running, "song.mid  "},
    };
    PreviewPlayer player(nullptr, Owner());
    // Without media every action does nothing.
    player.PlayMedia();
    player.PauseMedia();
    player.StopMedia();
    // With no media opened, no action moves the player out of NoMedia.
    EXPECT_EQ(player.m_eState, NoMedia);
    player.m_strFile = song.c_str();
    ASSERT_TRUE(player.OpenMedia());
    for (const Step& s : steps) {
        SCOPED_TRACE(s.action);
        std::string action = s.action;
        if (action == "play") player.PlayMedia();
        if (action == "pause") player.PauseMedia();
        if (action == "stop") player.StopMedia();
        EXPECT_EQ(player.m_eState, s.state);
        EXPECT_EQ(Caption(player.m_hWnd), s.caption);
    }
    // Ticks come every second whatever the state, and stop with the media.
    player.StopMedia();
    g_received.clear();
    // 2300 ms at a tick a second leaves room for at least two ticks even if the first comes late.
    Pump(2300);
    EXPECT_GE(Received(WM_PLAYER_TICK), 2) << "stopped";
    player.PlayMedia();
    player.PauseMedia();
    g_received.clear();
    Pump(1200);
    EXPECT_GE(Received(WM_PLAYER_TICK), 1) << "paused";
    player.CloseMedia();
    EXPECT_EQ(player.m_eState, NoMedia);
    EXPECT_EQ(player.m_hWnd, nullptr);
    g_received.clear();
    // Longer than a tick interval, so any tick still running after close would show up here.
    Pump(1300);
    EXPECT_EQ(Received(WM_PLAYER_TICK), 0) << "none after the media is closed";
    player.PlayMedia();
    EXPECT_EQ(player.m_eState, NoMedia);
}

TEST_F(Player, AFileThatCannotBePlayedShowsOneErrorBox) {
    Scratch scratch;
    std::string text = scratch.Path("readme.txt");
    std::ofstream(text) << "nothing to play here\n";
    ClearShownBoxes();
    // Queued before OpenMedia so the error box is answered and OpenMedia returns.
    QueueMessageBoxAnswer(IDOK);
    PreviewPlayer player(nullptr, Owner());
    player.m_strFile = text.c_str();
    EXPECT_FALSE(player.OpenMedia());
    ASSERT_EQ(ShownBoxes().size(), 1u);
    EXPECT_EQ(ShownBoxes()[0].caption, "Error");
    EXPECT_EQ(ShownBoxes()[0].text,
              "Cannot play the file.  The file is either corrupt or\nthe player does not support the format you are trying to play.\n"
              "If you want more decoders, please visit our website.");
    // A failed open leaves nothing half made: no window, no playback, no media state.
    EXPECT_EQ(player.m_eState, NoMedia);
    EXPECT_EQ(player.m_hWnd, nullptr);
    EXPECT_EQ(player.m_playback, nullptr);
}

TEST_F(Player, ItsOwnDialogRefusesPlaylists) {
    Scratch scratch;
    std::string song = ShortSong(scratch, "Song.MID", 0.5);
    // A name of 250 bytes deep down a path of 600: the caption shows the whole name.
    std::string longName = std::string(240, 's') + " — 長.mid";
    std::string longSong = support::MakeDeepPath(scratch.dir + "/", 600, longName);
    std::filesystem::copy_file(song, longSong);
    struct Case {
        std::string answer;
        bool opens;
    };
    // The extension is matched in upper case too, and a path is refused when ".asx" is in a folder
    // name; an empty answer stands for a cancelled dialog, which shows no box; accepted names keep
    // their own case.
    const Case cases[] = {
        {scratch.Path("list.ASX"), false},
        {scratch.Path("my.asx files/song.mid"), false},
        {"", false},
        {song, true},  // accepted, with its own letters kept
        {longSong, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ClearShownBoxes();
        QueueFileDialogAnswer(c.answer);
        // Only refused files show a box, so only they get an answer queued.
        if (!c.answer.empty() && !c.opens) QueueMessageBoxAnswer(IDOK);
        PreviewPlayer player(nullptr, Owner());
        EXPECT_EQ(player.OpenMedia(), c.opens);
        if (!c.answer.empty() && !c.opens) {
            ASSERT_EQ(ShownBoxes().size(), 1u);
            EXPECT_EQ(ShownBoxes()[0].caption, "Message");
            EXPECT_EQ(ShownBoxes()[0].text, "ASX Playlists are not supported by this application.\n\nPlease select a valid media file.");
            EXPECT_EQ(player.m_eState, NoMedia);
        }
        if (c.opens) {
            EXPECT_EQ(player.m_strFile.str(), c.answer);
            // The caption takes everything after the last '/', so the long multibyte name must
            // appear whole.
            std::string name = c.answer.substr(c.answer.rfind('/') + 1);
            player.PlayMedia();
            player.PauseMedia();
            EXPECT_EQ(Caption(player.m_hWnd), name + "  (Paused)");
            player.CloseMedia();
        }
        // Cleared on each pass so an unused answer cannot reach the next case's player.
        ClearQueuedAnswers();
    }
}

TEST_F(PlayerWindow, AClipWithAPictureIsShownWithItsMenuAndToggle) {
    Scratch scratch;
    std::string clip = scratch.Path("clip.avi");
    std::string error;
    // A 160 by 120 clip, 3 s long, so the window size below can be checked against it.
    ASSERT_TRUE(media::testing::WriteTestVideo(clip, 160, 120, 3.0, false, &error)) << error;
    PreviewPlayer player(nullptr, Owner());
    player.m_strFile = clip.c_str();
    ASSERT_TRUE(player.OpenMedia());
    EXPECT_FALSE(player.m_bAudioOnly);
    EXPECT_TRUE(player.m_bVideoShown);
    ASSERT_TRUE(WaitUntil([&]() { return IsMappedOnScreen(player.m_hWnd); }));
    RECT client;
    GetClientRect(player.m_hWnd, &client);
    // The client area matches the picture size exactly, not the outer window.
    EXPECT_EQ(client.right, 160);
    EXPECT_EQ(client.bottom, 120);
    RECT work;
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    RECT placed;
    GetWindowRect(player.m_hWnd, &placed);
    // The window is placed 100 pixels right of and 5 below the work area's corner.
    EXPECT_EQ(placed.left, work.left + 100);
    EXPECT_EQ(placed.top, work.top + 5);
    EXPECT_EQ(Caption(player.m_hWnd), "clip.avi  ");

    // The picture is drawn inside the player window: the test clip's white ball on black.
    player.PlayMedia();
    Pump(700);
    Image shown = CaptureScreen(player.m_hWnd);
    int bright = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x)
            if (GetRValue(shown.At(x, y)) > 200 && GetGValue(shown.At(x, y)) > 200) ++bright;
    EXPECT_GT(bright, 100) << "pixels of the moving ball";
    player.StopMedia();

    // The context menu grays by state.
    struct Case {
        const char* play;
        PlayerState state;
        std::vector<UINT> grayed;
    };
    // Each state grays the commands that would do nothing in it.
    const Case cases[] = {{"stopped", Stopped, {kPlayerPause, kPlayerStop}},
                          {"running", Running, {kPlayerPlay}},
                          {"paused", Paused, {kPlayerPause}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.play);
        // The cases run in order and build on each other: the first relies on the StopMedia above,
        // the next plays, the last pauses the running media.
        if (c.state == Running) player.PlayMedia();
        if (c.state == Paused) player.PauseMedia();
        ClearShownMenus();
        // Answer 0 closes the menu without choosing an item, so only its contents are inspected.
        QueueMenuAnswer(0);
        ClickAt(player.m_hWnd, 40, 40);  // the first click: the topmost toggle (below)
        player.ShowPlayerMenu(20, 20);
        ASSERT_EQ(ShownMenus().size(), 1u);
        std::vector<UINT> grayed;
        for (const ShownMenuItem& item : ShownMenus()[0])
            if (item.grayed) grayed.push_back(item.id);
        EXPECT_EQ(grayed, c.grayed);
        EXPECT_EQ(ShownMenus()[0].back().text, "Close");
    }
    // Choosing "pause" from the menu pauses.
    player.PlayMedia();
    QueueMenuAnswer(kPlayerPause);
    player.ShowPlayerMenu(20, 20);
    // The chosen command is handled from the message queue, so it needs a pump before the state
    // changes.
    Pump(100);
    EXPECT_EQ(player.m_eState, Paused);

    // Left clicks alternate: main window not topmost and the player on top, then topmost.
    bool first = IsTopmost(Owner());
    // Two toggles must bring the owner back to where it started.
    player.ToggleTopmost();
    EXPECT_NE(IsTopmost(Owner()), first);
    player.ToggleTopmost();
    EXPECT_EQ(IsTopmost(Owner()), first);

    // Close asks the main window to unload the file.
    g_received.clear();
    QueueMenuAnswer(kPlayerClose);
    player.ShowPlayerMenu(20, 20);
    EXPECT_TRUE(WaitUntil([]() { return Received(WM_COMMAND, IDC_CLOSE_MIDI) == 1; }, 2000));
    CloseFromTitleBar(player.m_hWnd);
    EXPECT_TRUE(WaitUntil([]() { return Received(WM_COMMAND, IDC_CLOSE_MIDI) == 2; }, 2000));
    EXPECT_TRUE(IsWindow(player.m_hWnd)) << "the window stays until the main window discards the player";
    player.CloseMedia();
    // Only CloseMedia destroys the window and clears the handle.
    EXPECT_EQ(player.m_hWnd, nullptr);
}

// Starting the program with a file, as a shell or the desktop's "Open With" does: its own
// executable in processes of its own, on the test's display, seen through the display.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "mainwindow/ConverterDialog.h"
#include "app/ConverterApp.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "player/PreviewPlayer.h"
#include "res/ResourceIds.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DeepPath.h"
#include "tests/support/MidiWriter.h"

using support::BackgroundChild;

namespace {

// The titles of the program's windows on the display, as its X server lists them (the
// toolkit's 10x10 group leader left out).
std::vector<std::string> ProgramWindowTitles() {
    support::ChildResult r = support::RunChild({"/usr/bin/xwininfo", "-root", "-tree"});
    std::vector<std::string> titles;
    static const std::regex line(R"rx(0x[0-9a-f]+ "(.*)": \("sonovert" "Sonovert"\)\s+(\d+)x(\d+))rx");
    std::smatch m;
    std::string text = r.out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        if ((*it)[2] != "10" || (*it)[3] != "10") titles.push_back((*it)[1]);
    return titles;
}

bool ShowsWindow(const std::string& title, int timeoutMs = 15000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& t : ProgramWindowTitles())
            if (t == title) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string Caption(const testsupport::MidiWriter& song, const std::string& name) {
    char length[32];
    snprintf(length, sizeof(length), "   00:00:%02d", static_cast<int>(song.LengthSeconds()));
    return name + length;
}

// A session bus of the test's own, as a desktop session has one: the program's launches
// meet on it.
class SessionBus {
public:
    explicit SessionBus(const std::string& folder)
        : m_socket(folder + "bus"), m_daemon({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=unix:path=" + m_socket}) {
        platform::testing::WaitUntil([&]() { return std::filesystem::exists(m_socket); }, 5000);
    }
    // The environment a program on this bus runs with.
    support::ChildOptions Options() const {
        support::ChildOptions options;
        options.setEnv = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_socket}};
        return options;
    }

private:
    std::string m_socket;
    BackgroundChild m_daemon;
};

// Where the tests put a MIDI file with a path of 300 bytes.
std::string LongMidiPath(const harness::ScratchHome& home) { return support::MakeDeepPath(home.home() + "long/", 300, "long song.mid"); }

}  // namespace

TEST(Launch, AFileOnTheCommandLineOpensAsOpenWould) {
    harness::ScratchHome home;
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    ASSERT_TRUE(song.Save(home.home() + "song.mid"));
    std::vector<uint8_t> bytes = song.Bytes();
    bytes.resize(bytes.size() / 2);
    FILE* f = fopen((home.home() + "broken.mid").c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    ASSERT_TRUE(song.Save(LongMidiPath(home)));
    struct Case {
        std::string file;
        std::vector<std::string> windows;  // what the display shows, by title
    };
    const Case cases[] = {
        {"song.mid", {Caption(song, "song.mid")}},
        {"broken.mid", {"SONOVERT", "Error"}},  // Open's error box over the empty window
        {LongMidiPath(home).substr(home.home().size()), {Caption(song, "long song.mid")}},
        {std::string(256, 'n') + ".mid", {"SONOVERT", "Error"}},  // a name the file system refuses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 60));
        support::ChildOptions options;
        options.workingFolder = home.home();  // a name relative to the shell's folder
        BackgroundChild program({SONOVERT_PROGRAM, c.file}, options);
        for (const std::string& title : c.windows) EXPECT_TRUE(ShowsWindow(title)) << title;
        program.Stop();
    }
}

TEST(Launch, ALaterLaunchHandsItsFileToTheRunningWindow) {
    harness::ScratchHome home;
    // A tooltip, shown where an earlier test left the pointer, is a window of its own: the
    // pointer goes out of the windows' way.
    platform::testing::MovePointerToScreen(0, 0);
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    testsupport::MidiWriter other(0, 480);
    int track = other.AddTrack();
    other.Note(track, 0, 480 * 6, 0, 60, 100);
    ASSERT_TRUE(song.Save(home.home() + "song.mid"));
    ASSERT_TRUE(other.Save(home.home() + "other.mid"));
    SessionBus bus(home.home());
    BackgroundChild first({SONOVERT_PROGRAM, home.home() + "song.mid"}, bus.Options());
    ASSERT_TRUE(ShowsWindow(Caption(song, "song.mid")));

    support::ChildOptions options = bus.Options();
    options.workingFolder = home.home();
    BackgroundChild second({SONOVERT_PROGRAM, "other.mid"}, options);
    EXPECT_EQ(second.Wait(5000), 0) << "the second launch ends once the window has its file";
    EXPECT_TRUE(ShowsWindow(Caption(other, "other.mid"), 5000));
    EXPECT_EQ(ProgramWindowTitles(), std::vector<std::string>{Caption(other, "other.mid")}) << "one window";
    EXPECT_TRUE(first.Running());

    // A launch without a file only brings the window forward; --render runs on its own.
    BackgroundChild bare({SONOVERT_PROGRAM}, bus.Options());
    EXPECT_EQ(bare.Wait(5000), 0);
    support::ChildResult render = support::RunChild({SONOVERT_PROGRAM, "--render", home.home() + "other.mid"}, bus.Options());
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(ProgramWindowTitles(), std::vector<std::string>{Caption(other, "other.mid")});

    // A long path is handed over whole.
    ASSERT_TRUE(song.Save(LongMidiPath(home)));
    BackgroundChild third({SONOVERT_PROGRAM, LongMidiPath(home)}, bus.Options());
    EXPECT_EQ(third.Wait(5000), 0);
    EXPECT_TRUE(ShowsWindow(Caption(song, "long song.mid"), 5000));
    EXPECT_EQ(ProgramWindowTitles().size(), 1u) << "one window: " << ::testing::PrintToString(ProgramWindowTitles());
    first.Stop();

    // Once the window has gone, the next launch opens a window of its own.
    BackgroundChild next({SONOVERT_PROGRAM, home.home() + "song.mid"}, bus.Options());
    EXPECT_TRUE(ShowsWindow(Caption(song, "song.mid")));
    EXPECT_TRUE(next.Running());
}

TEST(Launch, ALaunchOpensAWindowOfItsOwnWhenTheRunningOneCannotAnswerOrThereIsNoBus) {
    harness::ScratchHome home;
    platform::testing::MovePointerToScreen(0, 0);
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    ASSERT_TRUE(song.Save(home.home() + "song.mid"));
    ASSERT_TRUE(song.Save(home.home() + "other.mid"));
    {
        // A window that cannot answer (stopped) holds a later launch up for 5 s, not for ever.
        SessionBus bus(home.home());
        BackgroundChild first({SONOVERT_PROGRAM, home.home() + "song.mid"}, bus.Options());
        ASSERT_TRUE(ShowsWindow(Caption(song, "song.mid")));
        kill(first.pid(), SIGSTOP);
        BackgroundChild second({SONOVERT_PROGRAM, home.home() + "other.mid"}, bus.Options());
        EXPECT_TRUE(ShowsWindow(Caption(song, "other.mid"), 10000));
        kill(first.pid(), SIGCONT);
        EXPECT_TRUE(second.Running());
        EXPECT_TRUE(first.Running());
        first.Stop();
        second.Stop();
    }
    // Without a session bus nothing can be handed over: each launch runs a window of its own.
    support::ChildOptions alone;
    alone.setEnv = {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    BackgroundChild first({SONOVERT_PROGRAM, home.home() + "song.mid"}, alone);
    BackgroundChild second({SONOVERT_PROGRAM, home.home() + "other.mid"}, alone);
    EXPECT_TRUE(ShowsWindow(Caption(song, "song.mid")));
    EXPECT_TRUE(ShowsWindow(Caption(song, "other.mid")));
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(second.Running());
}

TEST(Launch, TheStartFileIsOpenedOnceTheWindowIsUp) {
    harness::ScratchHome home;
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    ASSERT_TRUE(song.Save(home.home() + "song.mid"));
    ASSERT_TRUE(song.Save(LongMidiPath(home)));
    struct Case {
        std::string file;
        std::string name;  // in the title
    };
    const Case cases[] = {
        {home.home() + "song.mid", "song.mid"},
        {LongMidiPath(home), "long song.mid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_strStartFile = c.file.c_str();
        harness::RunProgram([&](HWND window) {
            theApp.m_strStartFile = "";
            ASSERT_TRUE(platform::testing::WaitUntil([&]() { return harness::PlayerOf(window) != nullptr; }));
            EXPECT_EQ(platform::testing::WindowTitle(window), Caption(song, c.name));
            std::string stem = c.name.substr(0, c.name.rfind('.'));
            EXPECT_EQ(harness::TextOf(GetDlgItem(window, IDC_OUTPUT)), home.home() + stem + ".wav") << "the proposed name";
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDC_CONVERT)));
            harness::CloseProgram(window);
        });
    }
}

TEST(Launch, AHandedOverNameTheFileSystemRefusesIsNamedInOpensErrorBox) {
    harness::ScratchHome home;
    const std::string refused = home.home() + std::string(256, 'n') + ".mid";
    harness::RunProgram([&](HWND window) {
        using namespace platform::testing;
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        theApp.OpenFromLaunch(refused);
        ASSERT_EQ(ShownBoxes().size(), 1u);
        EXPECT_EQ(ShownBoxes()[0].caption, "Error");
        EXPECT_EQ(ShownBoxes()[0].text, "Cannot open the file and get the total time. \nOr the file May be corrupt.\n\n" + refused);
        EXPECT_EQ(harness::PlayerOf(window), nullptr);
        EXPECT_EQ(WindowTitle(window), "SONOVERT");
        harness::CloseProgram(window);
    });
}

TEST(Launch, AFileDroppedOnTheWindowOpensAsOpenWould) {
    harness::ScratchHome home;
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    const std::string midi = home.home() + "dropped song.mid", text = home.home() + "notes.txt", longMidi = LongMidiPath(home);
    ASSERT_TRUE(song.Save(midi));
    ASSERT_TRUE(song.Save(longMidi));
    FILE* f = fopen(text.c_str(), "w");
    ASSERT_TRUE(f);
    fputs("not music\n", f);
    fclose(f);
    harness::RunProgram([&](HWND window) {
        using namespace platform::testing;
        // A real drag from a file manager's window, over XDND, onto the middle of the window.
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        ASSERT_TRUE(DropFilesOn(window, 200, 100, {text}));
        ASSERT_TRUE(WaitUntil([&]() { return !ShownBoxes().empty(); }));
        EXPECT_EQ(ShownBoxes()[0].text, "Cannot open the file and get the total time. \nOr the file May be corrupt.\n\n" + text);
        EXPECT_EQ(harness::PlayerOf(window), nullptr);

        ASSERT_TRUE(DropFilesOn(window, 200, 100, {midi, text}));
        ASSERT_TRUE(WaitUntil([&]() { return harness::PlayerOf(window) != nullptr; }));
        EXPECT_EQ(WindowTitle(window), Caption(song, "dropped song.mid"));
        EXPECT_EQ(harness::TextOf(GetDlgItem(window, IDC_OUTPUT)), home.home() + "dropped song.wav");
        EXPECT_EQ(ShownBoxes().size(), 1u) << "the second file of a drop is left alone";

        ASSERT_TRUE(DropFilesOn(window, 200, 100, {longMidi}));
        ASSERT_TRUE(WaitUntil([&]() { return WindowTitle(window) == Caption(song, "long song.mid"); })) << WindowTitle(window);
        EXPECT_EQ(harness::TextOf(GetDlgItem(window, IDC_OUTPUT)), home.home() + "long song.wav");
        EXPECT_EQ(ShownBoxes().size(), 1u);
        harness::CloseProgram(window);
    });
}

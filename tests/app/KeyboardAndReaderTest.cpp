// What a keyboard user and a screen reader's user get from the main window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mainwindow/ConverterDialog.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "player/PreviewPlayer.h"
#include "res/ResourceIds.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/MidiWriter.h"

using namespace platform::testing;

TEST(Keyboard, CtrlOOpensAFileAsTheOpenButtonDoes) {
    harness::ScratchHome home;
    const std::string midi = home.home() + "song.mid";
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(midi));
    harness::RunProgram([&](HWND window) {
        ClearShownFileDialogs();
        QueueFileDialogAnswer(midi);
        PressKey("o", false, false, true);
        ASSERT_TRUE(WaitUntil([&]() { return harness::PlayerOf(window) != nullptr; }));
        ASSERT_EQ(ShownFileDialogs().size(), 1u);
        EXPECT_EQ(ShownFileDialogs()[0].title, "Select an MIDI file");
        EXPECT_EQ(harness::TextOf(GetDlgItem(window, IDC_OUTPUT)), home.home() + "song.wav");

        // While converting, Open is disabled: the shortcut only beeps.
        ASSERT_TRUE(harness::StartConverting(window, midi));
        size_t dialogs = ShownFileDialogs().size();
        int bells = BellsRung();
        PressKey("o", false, false, true);
        Pump(200);
        EXPECT_EQ(ShownFileDialogs().size(), dialogs) << "no file dialog";
        EXPECT_EQ(BellsRung(), bells + 1);
        Click(GetDlgItem(window, IDC_STOP));
        harness::CloseProgram(window);
    });
}

TEST(ScreenReader, EachChangeOfTheStatusLineIsAnnouncedDuringAConversion) {
    harness::ScratchHome home;
    const std::string midi = home.home() + "song.mid";
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(midi));
    harness::RunProgram([&](HWND window) {
        HWND status = GetDlgItem(window, IDC_STATUS);
        ListenToAccessibleName(status);
        ASSERT_TRUE(harness::StartConverting(window, midi));
        // A recording may take a moment to go live: the clock has ticked at least once here.
        ASSERT_TRUE(WaitUntil([&]() {
            std::string now = harness::StatusOf(window);
            return now.rfind("Status : Converting", 0) == 0 && now != "Status : Converting - Used Time: 00:00:00";
        }));
        Click(GetDlgItem(window, IDC_STOP));
        ASSERT_TRUE(WaitUntil([&]() { return harness::StatusOf(window) == "Status : Ready"; }, 2000));
        // Each change is heard once, in order; the clock may have ticked once more before Stop.
        // Convert right after Open may first wait for the song's loudness to be measured.
        std::vector<std::string> heard = HeardNames(status);
        if (!heard.empty() && heard.front() == "Status : Preparing - Measuring the loudness of the music") heard.erase(heard.begin());
        ASSERT_GE(heard.size(), 3u);
        for (size_t i = 0; i + 1 < heard.size(); ++i) {
            char text[64];
            snprintf(text, sizeof(text), "Status : Converting - Used Time: 00:00:%02zu", i);
            EXPECT_EQ(heard[i], text);
        }
        EXPECT_EQ(heard.back(), "Status : Ready");
        harness::CloseProgram(window);
    });
}

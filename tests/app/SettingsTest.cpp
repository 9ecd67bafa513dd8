// The settings the program keeps between runs: defaults, when they are saved, and what
// happens to a damaged settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "mainwindow/ConverterDialog.h"
#include "platform/ProfileStore.h"
#include "platform/User.h"
#include "platform/WinApp.h"
#include "platform/testing/UiDriver.h"
#include "res/ResourceIds.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/PulseServer.h"

using namespace platform::testing;
using harness::RunProgram;
using harness::ScratchHome;
using harness::CloseProgram;
using harness::TextOf;

namespace {

ProfileStore Settings() { return ProfileStore("VarnoltStudio", AfxGetApp()->m_pszAppName.str()); }

}  // namespace

namespace {

// A sound server whose one device is a microphone: nothing the loopback search would take,
// so the search leaves nSearchFlag as start-up read it.
struct MicrophoneOnly {
    MicrophoneOnly() : scope(server) { microphone = LoadNullSource("microphone", "Microphone"); }
    // Members are built in declaration order, so the server exists before scope is made from it.
    // The microphone is loaded in the constructor body, after the scope is in place, and the
    // optional stays empty if loading failed.
    PrivateSoundServer server{false};
    SoundServerScope scope;
    std::optional<uint32_t> microphone;
};

}  // namespace

// With no settings file, the window shows the home folder as output and keeps the input-line list
// visible (search flag 0). The file appears only once the window is closed, holding each default.
TEST(Settings, FirstRunUsesTheDefaultsAndWritesNothingBeforeClosing) {
    ScratchHome home;
    MicrophoneOnly sound;
    ASSERT_TRUE(sound.microphone.has_value());
    ASSERT_FALSE(home.SettingsExist());
    RunProgram([&](HWND window) {
        EXPECT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), home.home()) << "the default output folder";
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, IDC_INPUT_LIST))) << "no loopback line found yet";
        EXPECT_FALSE(home.SettingsExist()) << "reading the settings must not create the file";
        CloseProgram(window);
    });
    ASSERT_TRUE(home.SettingsExist());
    EXPECT_EQ(home.SettingsPath(), std::string(getenv("XDG_CONFIG_HOME")) + "/VarnoltStudio/" +
                                       AfxGetApp()->m_pszAppName.str() + ".ini");
    std::string text = home.ReadSettings();
    // find returns 0 only if the group header is the very first text, with nothing before it.
    EXPECT_EQ(text.find("[Option]"), 0u) << text;
    ProfileStore saved = Settings();
    // The fallback -99 differs from every expected value, so a key that was never written fails
    // instead of passing as 0.
    EXPECT_EQ(saved.GetInt("Option", "nSoundCaptureIndex", -99), 0);
    EXPECT_EQ(saved.GetInt("Option", "nCapturePinIndex", -99), 0);
    EXPECT_EQ(saved.GetInt("Option", "nSearchFlag", -99), 0);
    EXPECT_EQ(saved.GetString("Option", "last_output_folder", "?"), home.home());
    EXPECT_EQ(saved.GetString("Option", "b_only_once", "absent"), "absent") << "only the hint dialog writes it";
}

TEST(Settings, SavedValuesComeBackAndTheTitleBarCloseSavesThem) {
    ScratchHome home;
    std::string folder = home.home() + "Music Out/";
    ProfileStore before = Settings();
    // The test run's one capture device with its one line: what start-up keeps as it is.
    before.WriteInt("Option", "nSoundCaptureIndex", 0);
    before.WriteInt("Option", "nCapturePinIndex", 0);
    before.WriteInt("Option", "nSearchFlag", 1);
    before.WriteString("Option", "last_output_folder", folder);
    before.WriteString("Option", "LastPhotoFolder", "/somewhere/else/");
    RunProgram([&](HWND window) {
        EXPECT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), folder);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, IDC_INPUT_LIST))) << "the loopback line was found before";
        // Change the stored values behind the program's back: the close writes its own.
        Settings().WriteInt("Option", "nSoundCaptureIndex", 7);
        Settings().WriteString("Option", "last_output_folder", "/elsewhere/");
        CloseProgram(window);
    });
    ProfileStore after = Settings();
    // The close writes 0 here rather than the 7 written during the run, and the folder goes back
    // likewise: the close writes the values the program holds, not those on disk.
    EXPECT_EQ(after.GetInt("Option", "nSoundCaptureIndex", -1), 0);
    EXPECT_EQ(after.GetInt("Option", "nCapturePinIndex", -1), 0);
    EXPECT_EQ(after.GetInt("Option", "nSearchFlag", -1), 1);
    EXPECT_EQ(after.GetString("Option", "last_output_folder", ""), folder);
    EXPECT_EQ(after.GetString("Option", "LastPhotoFolder", ""), "/somewhere/else/") << "other keys stay";
}

TEST(Settings, EnterAndEscEndTheProgramWithoutSaving) {
    struct Case {
        const char* what;
        int focus;             // the control that has the focus
        bool fileControlsOn;   // as after a MIDI file was opened
        const char* key;
    };
    // Every case runs in its own scratch home, so a file from an earlier case cannot hide a save.
    const Case cases[] = {
        {"Esc", IDC_OPEN, false, "Escape"},
        {"Enter in the input-line list", IDC_INPUT_LIST, false, "Return"},
        {"Enter on the slider", IDC_LEVEL, false, "Return"},
        {"Enter in the output box", IDC_OUTPUT, true, "Return"},
        {"Enter on the keypad in the output box", IDC_OUTPUT, true, "KP_Enter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchHome home;
        bool ended = RunProgram([&](HWND window) {
            // The window's permanent object is cast to the dialog so the test can call
            // EnableControls on it directly.
            auto* dialog = static_cast<ConverterDialog*>(CWnd::FromHandlePermanent(window));
            if (c.fileControlsOn) dialog->EnableControls(TRUE);
            SetFocus(GetDlgItem(window, c.focus));
            // The short pump lets the focus change be handled before the key arrives.
            Pump(20);
            PressKey(c.key);
            harness::WaitForProgramEnd(window);
        });
        EXPECT_TRUE(ended);
        // No file after the key shows that this way of ending skipped the save that CloseProgram
        // triggers.
        EXPECT_FALSE(home.SettingsExist());
    }
}

TEST(Settings, EnterOnAFocusedButtonPressesItInsteadOfEnding) {
    ScratchHome home;
    RunProgram([&](HWND window) {
        HWND help = GetDlgItem(window, IDC_HELP_BUTTON);
        SetFocus(help);
        Pump(20);
        PressKey("Return");
        Pump(50);
        EXPECT_FALSE(harness::ProgramEnded(window));
        CloseProgram(window);
    });
    // Unlike the cases above, Return here pressed the button, and the later CloseProgram saved the
    // file.
    EXPECT_TRUE(home.SettingsExist());
}

TEST(Settings, DamagedSettingsFileGivesDefaultsAndIsWrittenCleanOnClose) {
    struct Case {
        const char* what;
        std::string contents;
        int searchFlag;          // what start-up must have read
        std::string folder;      // "" means the default (the home folder)
    };
    // The length argument keeps the bytes after the leading zero byte, which a plain C string
    // would drop.
    const Case cases[] = {
        {"binary garbage", std::string("\x00\xff\xfe[Opt\x01ion]\nnSearch", 20), 0, ""},
        {"not numbers", "[Option]\nnSearchFlag=yes\nnSoundCaptureIndex=1x\n", 0, ""},
        {"a broken line among good ones", "[Option]\nnSearchFlag=1\nthis is not a setting\nlast_output_folder=/kept/\n", 1,
         "/kept/"},
        {"a group header cut short", "[Option\nnSearchFlag=1\n", 0, ""},
        {"empty", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchHome home;
        MicrophoneOnly sound;
        ASSERT_TRUE(sound.microphone.has_value());
        home.WriteSettings(c.contents);
        RunProgram([&](HWND window) {
            std::string folder = c.folder.empty() ? home.home() : c.folder;
            EXPECT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), folder);
            // Comparing two booleans checks both ways: the list is hidden exactly when the flag
            // read was 1.
            EXPECT_EQ(IsWindowVisible(GetDlgItem(window, IDC_INPUT_LIST)) == FALSE, c.searchFlag == 1);
            CloseProgram(window);
        });
        std::string text = home.ReadSettings();
        // After the close, every case's file is rewritten to begin with the group header and hold
        // the flag start-up read, with the capture index at 0.
        EXPECT_EQ(text.find("[Option]"), 0u) << text;
        ProfileStore saved = Settings();
        EXPECT_EQ(saved.GetInt("Option", "nSearchFlag", -1), c.searchFlag);
        EXPECT_EQ(saved.GetInt("Option", "nSoundCaptureIndex", -1), 0);
    }
}

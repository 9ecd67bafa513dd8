// The SoundFont chosen from the window's menu and the normalisation setting, through the
// real window: kept in the settings, named in a box when unusable, heard in the WAV.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/midi/MidiPlayback.h"
#include "platform/MessageBox.h"
#include "platform/ProfileStore.h"
#include "platform/User.h"
#include "platform/WinApp.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "res/ResourceIds.h"
#include "settings/Settings.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/SineSoundFont.h"
#include "tests/support/WavFile.h"

using namespace platform::testing;
using harness::CloseProgram;
using harness::OpenThroughDialog;
using harness::RunProgram;
using harness::ScratchHome;
using harness::TextOf;

namespace {

std::string SoundFontSetting() {
    ProfileStore store("VarnoltStudio", AfxGetApp()->m_pszAppName.str());
    return store.GetString(kSettingsSection, kKeySoundFont, "absent");
}

// A4 on the piano for two seconds after a short rest.
testsupport::MidiWriter OneNote() {
    testsupport::MidiWriter song(0, 480);
    int track = song.AddTrack();
    song.Note(track, 240, 1920, 0, 69, 100);
    return song;
}

}  // namespace

// "SoundFont..." in the window's menu: a file that cannot be used is named in a box and
// changes nothing; a usable one is kept in the settings and is what the WAV is played with.
TEST(MidiPlaybackSettings, TheSoundFontChosenFromTheMenuIsKeptAndHeard) {
    ScratchHome home;
    std::string sine = home.home() + "sine.sf2", text = home.home() + "notes.sf2", midi = home.home() + "a4.mid";
    ASSERT_TRUE(testsupport::WriteSineSoundFont(sine));
    FILE* file = fopen(text.c_str(), "w");
    ASSERT_TRUE(file);
    fputs("not a SoundFont\n", file);
    fclose(file);
    ASSERT_TRUE(OneNote().Save(midi));
    RunProgram([&](HWND window) {
        struct Case {
            std::string chosen;
            const char* boxText;  // null: no box
            std::string kept;
        };
        const Case cases[] = {
            {home.home() + "gone.sf2", "gone.sf2 not found.", "absent"},
            {text, "notes.sf2 is not a SoundFont.", "absent"},
            {sine, nullptr, sine},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.chosen);
            ClearShownBoxes();
            ClearShownFileDialogs();
            if (c.boxText) QueueMessageBoxAnswer(IDOK);
            QueueFileDialogAnswer(c.chosen);
            EXPECT_TRUE(harness::ChooseFromMenu(window, "SoundFont..."));
            Pump(100);
            ASSERT_EQ(ShownFileDialogs().size(), 1u);
            EXPECT_EQ(ShownFileDialogs()[0].title, "Select a SoundFont");
            EXPECT_EQ(ShownFileDialogs()[0].filters.at(0).second, "*.sf2;*.sf3");
            ASSERT_EQ(ShownBoxes().size(), c.boxText ? 1u : 0u);
            if (c.boxText) {
                EXPECT_EQ(ShownBoxes()[0].caption, "SoundFont");
                EXPECT_EQ(ShownBoxes()[0].text, "The SoundFont " + c.chosen.substr(0, c.chosen.rfind('/') + 1) + c.boxText);
            }
            EXPECT_EQ(SoundFontSetting(), c.kept);
        }
        OpenThroughDialog(window, midi);
        Click(GetDlgItem(window, IDC_CONVERT));
        EXPECT_TRUE(WaitUntil([&]() { return TextOf(GetDlgItem(window, IDC_STATUS)) == "Status : Ready"; }, 15000));
        CloseProgram(window);
    });
    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(home.home() + "a4.wav", &info, &samples, &problem)) << problem;
    std::vector<float> mono = support::ToMono(samples, static_cast<int>(info.channels));
    EXPECT_LT(support::HarmonicsRatio(mono, static_cast<int>(info.sampleRate), 440), 0.002)
        << "the piano of the usual SoundFont has harmonics, the sine none";
}

// A SoundFont in the settings that has gone is named on Open, with the one played
// instead; loudness= in the settings says how loud songs play, and files that only have
// the older normalize= keep their choice.
TEST(MidiPlaybackSettings, AnUnusableSoundFontIsNamedOnOpenAndTheSettingsReachPlayback) {
    ScratchHome home;
    std::string midi = home.home() + "a4.mid";
    ASSERT_TRUE(OneNote().Save(midi));
    struct Case {
        std::string settings;
        const char* boxText;
        const char* loudness;
    };
    const Case cases[] = {
        {"[Option]\nsoundfont=/nowhere/GM.sf2\nnormalize=0\n",
         "The SoundFont /nowhere/GM.sf2 not found. Playing with /usr/share/sounds/sf2/default-GM.sf2 instead.", "off"},
        {"[Option]\n", nullptr, "peak"},
        {"[Option]\nloudness=-16\nnormalize=0\n", nullptr, "-16"},
        {"[Option]\nloudness=off\n", nullptr, "off"},
        {"[Option]\nloudness=loud\nnormalize=0\n", nullptr, "off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        home.WriteSettings(c.settings);
        RunProgram([&](HWND window) {
            EXPECT_EQ(media::CurrentMidiPlaybackOptions().loudness.Text(), c.loudness);
            ClearShownBoxes();
            if (c.boxText) QueueMessageBoxAnswer(IDOK);
            OpenThroughDialog(window, midi);
            Pump(100);
            ASSERT_EQ(ShownBoxes().size(), c.boxText ? 1u : 0u);
            if (c.boxText) {
                EXPECT_EQ(ShownBoxes()[0].caption, "SoundFont");
                EXPECT_EQ(ShownBoxes()[0].text, c.boxText);
                EXPECT_EQ(ShownBoxes()[0].type & 0xF0, MB_ICONWARNING);
            }
            EXPECT_EQ(WindowTitle(window), "a4.mid   00:00:02") << "the file opens all the same";
            CloseProgram(window);
        });
    }
}

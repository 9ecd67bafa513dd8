// "MIDI Output..." in the window's menu, through the real window: the dialog offers the
// built-in synthesiser and every MIDI input the system lists and keeps the choice; a
// remembered input that has gone is named in a box and the built-in synthesiser plays,
// which the tests tell from another synthesiser by its sine SoundFont.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/MidiOutputDialog.h"
#include "media/midi/MidiPlayback.h"
#include "media/midi/MidiPort.h"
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
#include "tests/support/ExternalSynth.h"
#include "tests/support/EngineDriver.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/RenderComparison.h"
#include "tests/support/SineSoundFont.h"
#include "tests/support/WavFile.h"

using namespace platform::testing;
using harness::CloseProgram;
using harness::RunProgram;
using harness::ScratchHome;
using harness::StatusOf;
using harness::TextOf;
using harness::WithDialog;
using support::ExternalSynth;

namespace {

constexpr const char* kGeneralMidiSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";

std::string MidiOutputSetting() {
    ProfileStore store("VarnoltStudio", AfxGetApp()->m_pszAppName.str());
    return store.GetString(kSettingsSection, kKeyMidiOutput, "absent");
}

std::string PlayingThrough() { return media::CurrentMidiPlaybackOptions().midiOutput; }

// What the dialog showed when it opened.
struct DialogView {
    std::vector<std::string> entries;
    int selected = -1;
    std::string note;
};

// Opens the dialog from the window's menu, looks at it, picks entry `pick` (-1: none) and
// ends it with `button`.
DialogView UseDialog(HWND window, int pick, int button) {
    DialogView seen;
    EXPECT_TRUE(WithDialog(
        "MIDI Output", [&]() { EXPECT_TRUE(harness::ChooseFromMenu(window, "MIDI Output...")); },
        [&](HWND dialog) {
            // The list fills once the system has answered; OK waits for it.
            EXPECT_TRUE(WaitUntil([&]() { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; }, 5000));
            HWND list = GetDlgItem(dialog, IDC_MIDI_OUTPUT_LIST);
            seen.entries = harness::Entries(list);
            seen.selected = static_cast<int>(SendMessage(list, CB_GETCURSEL, 0, 0));
            seen.note = TextOf(GetDlgItem(dialog, IDC_MIDI_OUTPUT_NOTE));
            Pump(100);  // painted as it now is
            CaptureScreen(dialog).SavePng("midi-output-dialog.png");
            if (pick >= 0) ChooseListEntry(list, pick);
            Click(GetDlgItem(dialog, button));
        }));
    return seen;
}

// The box that names an input that has gone.
std::string GoneBoxText(const std::string& port) {
    return "The MIDI output \"" + port + "\" is not there any more: the built-in synthesiser plays instead.";
}

void ExpectGoneBox(const std::string& port) {
    ASSERT_EQ(ShownBoxes().size(), 1u);
    EXPECT_EQ(ShownBoxes()[0].caption, "MIDI Output");
    EXPECT_EQ(ShownBoxes()[0].text.substr(0, GoneBoxText(port).size()), GoneBoxText(port)) << ShownBoxes()[0].text;
    EXPECT_EQ(ShownBoxes()[0].type & 0xF0, MB_ICONWARNING);
}

// A home with A4 for two seconds from the first tick ("a4.mid") and a sine SoundFont
// for the built-in synthesiser; the settings remember `port` as the MIDI output.
struct SineHome {
    explicit SineHome(const std::string& port) {
        testsupport::MidiWriter song(0, 480);
        song.Note(song.AddTrack(), 0, 1920, 0, 69, 100);
        EXPECT_TRUE(song.Save(midi));
        EXPECT_TRUE(testsupport::WriteSineSoundFont(sine));
        home.WriteSettings("[Option]\nmidi_output=" + port + "\nsoundfont=" + sine + "\n");
    }
    ScratchHome home;
    std::string midi = home.home() + "a4.mid";
    std::string sine = home.home() + "sine.sf2";
};

// Opens the song and converts it; the WAV is a4.wav in the home folder. With `box`, the
// conversion starts once a box was shown, as a user would start it after reading it.
void Convert(HWND window, const SineHome& where, bool box = false) {
    harness::OpenThroughDialog(window, where.midi);
    if (box) {
        EXPECT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 5000)) << "the box came";
    }
    Click(GetDlgItem(window, IDC_CONVERT));
    EXPECT_TRUE(WaitUntil([&]() { return StatusOf(window) == "Status : Ready"; }, 15000)) << StatusOf(window);
}

// Harmonics of A4 against A4 in the converted song: near 0 when the sine SoundFont played it.
double HarmonicsOfTheRecording(const SineHome& where) {
    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    EXPECT_TRUE(support::ReadWav(where.home.home() + "a4.wav", &info, &samples, &problem)) << problem;
    return support::HarmonicsRatio(support::ToMono(samples, static_cast<int>(info.channels)), static_cast<int>(info.sampleRate),
                                   testsupport::kSineSoundFontA4);
}

}  // namespace

// With another synthesiser running, the list holds the built-in synthesiser and then every
// input the system lists, as it names them; OK keeps the choice (empty for the built-in
// synthesiser), Cancel keeps the one before, and the dialog opens on the choice kept.
TEST(MidiOutput, TheDialogListsEveryMidiInputAndKeepsTheChoice) {
    std::string why;
    if (!ExternalSynth::Available(&why)) GTEST_SKIP() << why;
    ExternalSynth synth("sv_dialog_synth", kGeneralMidiSoundFont);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    ScratchHome home;
    RunProgram([&](HWND window) {
        std::string problem;
        std::vector<std::string> listed{kBuiltInSynthesiser};
        for (const std::string& port : media::ListMidiOutputPorts(&problem)) listed.push_back(port);
        EXPECT_EQ(problem, "");
        auto found = std::find(listed.begin(), listed.end(), synth.Port());
        ASSERT_NE(found, listed.end()) << "the synth's input is listed";
        const int synthEntry = static_cast<int>(found - listed.begin());
        struct Step {
            const char* what;
            int pick;
            int button;
            int selected;  // when the dialog opened
            std::string kept;
        };
        const Step steps[] = {
            {"the synth, OK", synthEntry, IDOK, 0, synth.Port()},
            {"the built-in synthesiser, Cancel", 0, IDCANCEL, synthEntry, synth.Port()},
            {"the built-in synthesiser, OK", 0, IDOK, synthEntry, ""},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            DialogView seen = UseDialog(window, step.pick, step.button);
            EXPECT_EQ(seen.entries, listed);
            EXPECT_EQ(seen.selected, step.selected);
            EXPECT_EQ(seen.note, "");
            EXPECT_EQ(MidiOutputSetting(), step.kept);
            EXPECT_EQ(PlayingThrough(), step.kept);
        }
        CloseProgram(window);
    });
    EXPECT_NE(home.ReadSettings().find("\nmidi_output=\n"), std::string::npos) << home.ReadSettings();
}

// Where no JACK or PipeWire server runs, the built-in synthesiser is all there is, and the
// dialog says why.
TEST(MidiOutput, WithoutAServerForMidiInputsTheDialogOffersTheBuiltInSynthesiserAndSaysWhy) {
    if (PrivateSoundServer::IsPipeWire()) GTEST_SKIP() << "PipeWire lists MIDI inputs here: the listing cannot fail";
    ScratchHome home;
    RunProgram([&](HWND window) {
        DialogView seen = UseDialog(window, -1, IDOK);
        EXPECT_EQ(seen.entries, std::vector<std::string>{kBuiltInSynthesiser});
        EXPECT_EQ(seen.selected, 0);
        EXPECT_NE(seen.note, "");
        std::string problem;
        media::ListMidiOutputPorts(&problem);
        EXPECT_EQ(seen.note, problem);
        EXPECT_EQ(MidiOutputSetting(), "");
        CloseProgram(window);
    });
}

// A remembered input that the system does not list is named once the window is up; the
// built-in synthesiser plays for the session (Open asks no more), the dialog says so, and
// the setting stays for the next start.
TEST(MidiOutput, ARememberedInputThatIsNotThereIsNamedAtStartAndTheBuiltInSynthesiserPlays) {
    const std::string gone = "sv_nowhere:midi_00";
    SineHome where(gone);
    ClearShownBoxes();
    QueueMessageBoxAnswer(IDOK);
    RunProgram([&](HWND window) {
        EXPECT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 5000));
        ExpectGoneBox(gone);
        EXPECT_EQ(PlayingThrough(), "");
        DialogView seen = UseDialog(window, -1, IDCANCEL);
        EXPECT_EQ(seen.selected, 0) << "the built-in synthesiser is what plays";
        EXPECT_EQ(seen.note.rfind("The MIDI output \"" + gone + "\" is not there now", 0), 0u) << seen.note;
        Convert(window, where);
        EXPECT_EQ(ShownBoxes().size(), 1u) << "Open does not ask again";
        CloseProgram(window);
    });
    EXPECT_LT(HarmonicsOfTheRecording(where), 0.002) << "the built-in synthesiser with the sine SoundFont played";
    EXPECT_EQ(MidiOutputSetting(), gone);
}

// A synth program that quits while the window is up is named when a song is opened, and the
// built-in synthesiser plays it; once the synth is back, the next start plays through it
// again without a box.
TEST(MidiOutput, ASynthThatQuitsIsNamedOnOpenAndIsUsedAgainAfterARestart) {
    std::string why;
    if (!ExternalSynth::Available(&why)) GTEST_SKIP() << why;
    auto synth = std::make_unique<ExternalSynth>("sv_quitting_synth", kGeneralMidiSoundFont);
    ASSERT_TRUE(synth->Ready()) << synth->Problem();
    const std::string port = synth->Port();
    SineHome where(port);
    ClearShownBoxes();
    RunProgram([&](HWND window) {
        Pump(500);
        EXPECT_TRUE(ShownBoxes().empty()) << "the input is there at start";
        EXPECT_EQ(PlayingThrough(), port);
        ASSERT_TRUE(synth->Kill());
        QueueMessageBoxAnswer(IDOK);
        Convert(window, where, true);
        ExpectGoneBox(port);
        EXPECT_EQ(PlayingThrough(), "");
        CloseProgram(window);
    });
    EXPECT_LT(HarmonicsOfTheRecording(where), 0.002) << "the built-in synthesiser with the sine SoundFont played";
    EXPECT_EQ(MidiOutputSetting(), port);

    synth = std::make_unique<ExternalSynth>("sv_quitting_synth", kGeneralMidiSoundFont);
    ASSERT_TRUE(synth->Ready()) << synth->Problem();
    ClearShownBoxes();
    RunProgram([&](HWND window) {
        Pump(500);
        EXPECT_TRUE(ShownBoxes().empty());
        EXPECT_EQ(PlayingThrough(), port);
        CloseProgram(window);
    });
}

// A MIDI server that hangs holds up neither the window nor the dialog: a song opens at
// once (its synthesiser is reached only when it plays), the remembered input is named in a
// box once the wait for the server is over, and the dialog opens at once and says why its
// list holds only the built-in synthesiser.
TEST(MidiOutput, AServerThatHangsHoldsUpNeitherTheWindowNorTheDialog) {
    std::string why;
    if (!ExternalSynth::Available(&why)) GTEST_SKIP() << why;
    ExternalSynth synth("sv_frozen_synth", kGeneralMidiSoundFont);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    SineHome where(synth.Port());
    ClearShownBoxes();
    // Well under the 3 s a listing may wait for a server that does not answer.
    constexpr long kHeldMs = 1500;
    RunProgram([&](HWND window) {
        Pump(500);
        ASSERT_TRUE(ShownBoxes().empty()) << "the input is there at start";
        support::FrozenGraphServer frozen;
        ASSERT_TRUE(frozen.Frozen());
        QueueMessageBoxAnswer(IDOK);
        EXPECT_LT(MillisecondsOf([&] { harness::OpenThroughDialog(window, where.midi); }), kHeldMs) << "opening a song";
        EXPECT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 8000));
        ExpectGoneBox(synth.Port());
        EXPECT_NE(ShownBoxes()[0].text.find("does not answer"), std::string::npos) << ShownBoxes()[0].text;
        std::string waiting, answered;
        bool okWhileWaiting = true;
        EXPECT_TRUE(WithDialog(
            "MIDI Output", [&]() { EXPECT_TRUE(harness::ChooseFromMenu(window, "MIDI Output...")); },
            [&](HWND dialog) {
                waiting = TextOf(GetDlgItem(dialog, IDC_MIDI_OUTPUT_NOTE));
                okWhileWaiting = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
                Pump(100);
                CaptureScreen(dialog).SavePng("midi-output-dialog-waiting.png");
                EXPECT_TRUE(WaitUntil([&]() { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; }, 8000));
                answered = TextOf(GetDlgItem(dialog, IDC_MIDI_OUTPUT_NOTE));
                EXPECT_EQ(harness::Entries(GetDlgItem(dialog, IDC_MIDI_OUTPUT_LIST)), std::vector<std::string>{kBuiltInSynthesiser});
                Click(GetDlgItem(dialog, IDCANCEL));
            }));
        EXPECT_EQ(waiting, "Looking for the MIDI inputs of the system...");
        EXPECT_FALSE(okWhileWaiting) << "nothing to choose from yet";
        EXPECT_NE(answered.find("does not answer"), std::string::npos) << answered;
        CloseProgram(window);
    });
}

// A song converted in the window through another synthesiser, twice in a row: each WAV is
// the song from its time zero as heard to where its sound died away, lined up with the
// built-in synthesiser's render of the same SoundFont at the same gain.
TEST(MidiOutput, ConversionsThroughAnotherSynthesiserLineUpWithTheBuiltInRender) {
    std::string why;
    if (!ExternalSynth::Available(&why)) GTEST_SKIP() << why;
    ExternalSynth synth("sv_window_synth", kGeneralMidiSoundFont, 0.4);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    ScratchHome home;
    testsupport::MidiWriter song = testsupport::MidiWriter::DownbeatSong();
    std::string midi = home.home() + "downbeat.mid", wav = home.home() + "downbeat.wav";
    ASSERT_TRUE(song.Save(midi));
    home.WriteSettings("[Option]\nmidi_output=" + synth.Port() + "\nloudness=off\n");
    std::vector<std::vector<float>> takes;
    int rate = 0;
    const int songMs = static_cast<int>(song.LengthSeconds() * 1000);
    RunProgram(
        [&](HWND window) {
            harness::OpenThroughDialog(window, midi);
            for (int take = 0; take < 2; ++take) {
                Click(GetDlgItem(window, IDC_CONVERT));
                EXPECT_TRUE(WaitUntil([&]() { return StatusOf(window).rfind("Status : Converting", 0) == 0; }, 10000));
                EXPECT_TRUE(WaitUntil([&]() { return StatusOf(window) == "Status : Ready"; }, songMs + 20000)) << StatusOf(window);
                support::WavInfo info;
                std::vector<float> samples;
                std::string problem;
                EXPECT_TRUE(support::ReadWav(wav, &info, &samples, &problem)) << problem;
                rate = static_cast<int>(info.sampleRate);
                takes.push_back(support::ToMono(samples, static_cast<int>(info.channels)));
            }
            CloseProgram(window);
        },
        2 * songMs + 60000);
    ASSERT_EQ(takes.size(), 2u);
    media::MidiPlaybackOptions options = media::CurrentMidiPlaybackOptions();
    options.loudness.kind = media::Loudness::Kind::Off;
    media::SetMidiPlaybackOptions(options);
    std::vector<float> reference = support::RenderedMono(midi, rate);
    ASSERT_FALSE(reference.empty());
    std::vector<double> expected = support::Onsets(reference, rate, -40, 0.05);
    ASSERT_FALSE(expected.empty());
    for (const std::vector<float>& take : takes) {
        EXPECT_GE(support::EnvelopeCorrelation(reference, take, rate, 0.05), 0.9);
        std::vector<double> heard = support::Onsets(take, rate, -40, 0.05);
        ASSERT_FALSE(heard.empty());
        EXPECT_NEAR(heard.front(), expected.front(), 0.002) << "the first sound";
        EXPECT_NEAR(double(take.size()) / rate, double(reference.size()) / rate, 0.5) << "ends where the sound died away";
    }
}

// The synth program killed in the middle of a conversion through it: the window keeps
// answering, a box says the synthesiser quit and names the file, the window is Ready again,
// and the WAV keeps what was recorded, its header matching its data.
TEST(MidiOutput, ASynthKilledMidConversionGivesABoxAndAWholeWav) {
    std::string why;
    if (!ExternalSynth::Available(&why)) GTEST_SKIP() << why;
    ExternalSynth synth("sv_killed_synth", kGeneralMidiSoundFont, 0.4);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    ScratchHome home;
    std::string midi = home.home() + "long.mid", wav = home.home() + "long.wav";
    ASSERT_TRUE(testsupport::MidiWriter::LongSong(30).Save(midi));
    home.WriteSettings("[Option]\nmidi_output=" + synth.Port() + "\n");
    RunProgram([&](HWND window) {
        harness::OpenThroughDialog(window, midi);
        Click(GetDlgItem(window, IDC_CONVERT));
        ASSERT_TRUE(WaitUntil([&]() { return StatusOf(window).rfind("Status : Converting", 0) == 0; }, 15000)) << StatusOf(window);
        Pump(3000);
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        ASSERT_TRUE(synth.Kill());
        ASSERT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 5000)) << "the fault is told";
        EXPECT_EQ(ShownBoxes()[0].caption, "Error");
        // The program and its port go together; the server may tell of either first.
        const std::string& text = ShownBoxes()[0].text;
        const std::string named = "the MIDI output \"" + synth.Port() + "\"";
        EXPECT_TRUE(text.rfind("The recording stopped because the synthesiser program of " + named + " quit.", 0) == 0 ||
                    text.rfind("The recording stopped because " + named + " went away.", 0) == 0)
            << text;
        EXPECT_NE(ShownBoxes()[0].text.find(wav), std::string::npos) << "the box names the file";
        EXPECT_TRUE(WaitUntil([&]() { return StatusOf(window) == "Status : Ready"; }, 3000)) << StatusOf(window);
        CloseProgram(window);
    });
    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(wav, &info, &samples, &problem)) << problem;
    EXPECT_GT(info.frames, info.sampleRate * 2u) << "what was recorded until the synth quit";
}

// The window closed, or the program told to stop by a signal, while another synthesiser
// holds a note: the program silences the synth and waits for that before it ends, so the
// sound card's monitor falls silent within the note's release. The program runs in a
// process of its own (this test program in the role), converting through the synth.
TEST(MidiOutput, ClosingTheWindowOrAStopSignalSilencesTheSynthBeforeTheProgramEnds) {
    std::string why;
    if (!ExternalSynth::Available(&why)) GTEST_SKIP() << why;
    ExternalSynth synth("sv_held_synth", kGeneralMidiSoundFont, 0.4);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    // The monitor is recorded here, as the program records.
    // Strings sound as long as their note is held; released, they fade within a second.
    constexpr double kReleaseSeconds = 1.5;
    struct Case {
        const char* what;
        int signal;  // 0: the window's close button
    };
    const Case cases[] = {{"the close button", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchHome home;
        testsupport::MidiWriter song(0, 480);
        song.AddTrack();
        song.ProgramChange(0, 0, 0, 48);
        song.Note(0, 0, 480 * 60, 0, 60, 100);
        std::string midi = home.home() + "held.mid", monitor = home.home() + "monitor.wav";
        ASSERT_TRUE(song.Save(midi));
        home.WriteSettings("[Option]\nmidi_output=" + synth.Port() + "\n");
        testsupport::TestRecording capture("Loopback_Test", monitor);
        ASSERT_TRUE(capture.recording) << capture.created.reason;
        ASSERT_TRUE(capture.RunUntilLive());
        const auto live = std::chrono::steady_clock::now();

        bool converting = false;
        pid_t pid = harness::StartConvertingProcess(midi, &converting);
        ASSERT_GT(pid, 0);
        Pump(2000);  // the note sounds
        const double endSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - live).count();
        if (c.signal)
            kill(pid, c.signal);
        else
            std::ofstream(midi + ".close") << "close\n";
        int status = 0;
        bool ended = WaitUntil([&]() { return waitpid(pid, &status, WNOHANG) == pid; }, 15000);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        Pump(3000);
        ASSERT_TRUE(capture.StopWhenReadyAndWait(15000));
        ASSERT_TRUE(converting) << "the conversion started";
        EXPECT_TRUE(ended) << "the program ended by itself";
        if (c.signal)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "it ends by the signal: status " << status;
        else
            EXPECT_TRUE(WIFEXITED(status)) << status;

        support::WavInfo wav;
        std::vector<float> samples;
        std::string problem;
        ASSERT_TRUE(support::ReadWav(monitor, &wav, &samples, &problem)) << problem;
        std::vector<float> mono = support::ToMono(samples, static_cast<int>(wav.channels));
        const int rate = static_cast<int>(wav.sampleRate);
        const double length = double(mono.size()) / rate;
        ASSERT_GT(length, endSeconds + kReleaseSeconds + 1) << "the monitor was recorded past the end";
        EXPECT_GT(support::RmsDbfs(mono, size_t((endSeconds - 1) * rate), size_t(endSeconds * rate)), -40) << "the note sounded to the end";
        double last = support::LastSoundTime(mono, rate, -60);
        EXPECT_LT(last, endSeconds + kReleaseSeconds) << "silent within the release; the recording lasts " << length << " s";
    }
}

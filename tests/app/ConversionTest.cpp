// Converting a MIDI file into a WAV file through the real window, as a user does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "mainwindow/ConverterDialog.h"
#include "media/engine/EngineFront.h"
#include "media/midi/MidiRenderer.h"
#include "tests/support/OfflineRender.h"
#include "platform/Debug.h"
#include "platform/MessageBox.h"
#include "platform/ProfileStore.h"
#include "platform/Shell.h"
#include "platform/WinApp.h"
#include "player/PreviewPlayer.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "res/ResourceIds.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/RenderComparison.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/DeepPath.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/PulseServer.h"
#include "tests/support/WavFile.h"

using namespace platform::testing;
using harness::CloseProgram;
using harness::OpenThroughDialog;
using harness::RunProgram;
using harness::ScratchHome;
using harness::TextOf;

namespace {

// Looks up the C++ object behind the program's main window so tests can call its members and set
// its fields directly. The static_cast checks nothing, so pass only the window that RunProgram
// hands over.
ConverterDialog* Dialog(HWND window) { return static_cast<ConverterDialog*>(CWnd::FromHandlePermanent(window)); }

std::string Status(HWND window) { return TextOf(GetDlgItem(window, IDC_STATUS)); }

// The start error box's text for a recording that was to go to `output`.
std::string StartErrorText(const std::string& output) {
    // Gives the fixed part of the start error box, which ends with the output path. Tests that
    // expect a system reason add "\n\n" and that reason after it, so a change to this text must
    // match the program's box word for word.
    return "1. The sound server may be busy or not running. Please check that PulseAudio or PipeWire is running.\n"
           "2. Or the sound device has a problem. The program can not start converting.\n"
           "3. Or the output wav file cannot be written: there is no permission to write it or its folder.\n"
           "4. Or the output wav file's folder does not exist, or its name is too long.\n"
           "\n"
           "The output wav file:\n" +
           output;
}

// Every file below `folder`, folders left out.
std::set<std::string> FilesBelow(const std::string& folder) {
    // Holds files only, not folders, so comparing the set before and after a conversion shows
    // every file that was created anywhere below the folder, however deep.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory()) files.insert(entry.path());
    return files;
}

}  // namespace

TEST(Conversion, TheWholeRoadFromMidiFileToWavFile) {
    ScratchHome home;
    std::filesystem::create_directories(home.home() + "My Songs");
    // A name with spaces, a quote, a semicolon and letters beyond ASCII reaches no shell.
    std::string midi = home.home() + "My Songs/Chanson d'été; take \"1\".mid";
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    ASSERT_TRUE(song.Save(midi));
    // The proposed output goes into the home folder, not beside the song in My Songs. It keeps the
    // song's name, with .wav in place of .mid.
    std::string wav = home.home() + "Chanson d'été; take \"1\".wav";
    // Launches are recorded from here on, so the Play click at the end can be checked through
    // Launches() once the program has closed.
    CaptureLaunches(true);
    ClearLaunches();
    RunProgram([&](HWND window) {
        OpenThroughDialog(window, midi);
        // The title shows only a seconds field here, so this test's caption holds only while the
        // song is shorter than a minute. The cast truncates: a song of 7.6 s is shown as 00:00:07.
        int seconds = static_cast<int>(song.LengthSeconds());
        char caption[128];
        snprintf(caption, sizeof(caption), "Chanson d'été; take \"1\".mid   00:00:%02d", seconds);
        EXPECT_EQ(WindowTitle(window), caption);
        EXPECT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), wav);
        EXPECT_NE(harness::PlayerOf(window), nullptr);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDC_CONVERT)));

        // The window keeps painting while the recording starts: 200 ms after the click the
        // status line on screen already tells the conversion.
        HWND status = GetDlgItem(window, IDC_STATUS);
        // The status line is captured from the screen before and 200 ms after the click. Different
        // pixels show that the window painted while the recording was still starting.
        Image ready = CaptureControlOnScreen(status);
        Click(GetDlgItem(window, IDC_CONVERT));
        Pump(200);
        Image converting = CaptureControlOnScreen(status);
        EXPECT_NE(ready.pixels, converting.pixels) << "the status line was repainted";
        // A song still being measured right after Open shows that first, for a moment.
        EXPECT_TRUE(WaitUntil([&]() { return Status(window) == "Status : Converting - Used Time: 00:00:00"; }, 5000)) << Status(window);
        // While converting, only Stop may be used. Convert, Play and Open are disabled so that no
        // second conversion or load can start.
        for (int id : {IDC_CONVERT, IDC_PLAY, IDC_OPEN}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, id))) << id;
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDC_STOP)));
        // Used Time comes from the timer ticks, one second each. The 4000 ms limit leaves room for
        // a late first tick.
        EXPECT_TRUE(WaitUntil([&]() { return Status(window) == "Status : Converting - Used Time: 00:00:02"; }, 4000));
        CaptureScreen(window).SavePng("main-window-converting.png");
        // The recording ends by itself when the music has ended.
        ASSERT_TRUE(WaitUntil([&]() { return Status(window) == "Status : Ready"; }, static_cast<int>(song.LengthSeconds() * 1000) + 15000));
        for (int id : {IDC_CONVERT, IDC_PLAY, IDC_OPEN, IDC_STOP}) EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, id))) << id;

        // Play is clicked after Ready so that the launch checked at the end opens the finished
        // file.
        Click(GetDlgItem(window, IDC_PLAY));
        CloseProgram(window);
    });
    CaptureLaunches(false);

    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(wav, &info, &samples, &problem)) << problem;
    int rate = static_cast<int>(info.sampleRate);
    std::vector<float> recording = support::ToMono(samples, info.channels);
    // The reference is the same MIDI rendered offline at the file's own rate, so it can be
    // compared with the recording sample for sample.
    std::vector<float> reference = support::RenderedMono(midi, rate, &problem);
    ASSERT_FALSE(reference.empty()) << problem;
    support::Alignment at = support::Align(reference, recording, rate, 5.0);
    // A server that resampled the music (PipeWire) shifts it by a few samples now and then
    // on a busy machine: there every piece is measured at its own best offset.
    const bool resampled = rate != media::MidiRenderer::kDefaultSampleRate;
    // Extra room passed to LocalSegmentCorrelation. It is zero when the rate was not converted, so
    // the segments must match at exactly the alignment found.
    const double slack = resampled ? 0.05 : 0.0;
    // With a converted rate, each piece is correlated at its own best offset. Otherwise the single
    // offset from Align must already give 0.999.
    EXPECT_GE(resampled ? support::PiecewiseCorrelation(reference, recording, at, rate) : at.correlation, 0.999);
    double seconds = static_cast<double>(info.frames) / rate;
    // The ring-out is whatever the render holds past the song's length. A render of 9.5 s for an
    // 8.0 s song gives 1.5 s, so the file must last between 9.5 s and 11.5 s.
    double ringOut = static_cast<double>(reference.size()) / rate - song.LengthSeconds();
    EXPECT_GE(seconds, song.LengthSeconds() + ringOut) << "the whole music with its ring-out";
    EXPECT_LE(seconds, song.LengthSeconds() + ringOut + 2.0) << "and not much more than the start latency";
    std::vector<testsupport::WrittenNote> notes = song.Notes();
    double end = static_cast<double>(reference.size()) / rate;
    // Checks the first note's opening quarter second and everything from the last note to the end
    // of the render, so that neither a cut start nor a cut ring-out goes unnoticed.
    EXPECT_GE(support::LocalSegmentCorrelation(reference, recording, at, rate, notes.front().seconds, 0.25, slack), 0.999);
    EXPECT_GE(support::LocalSegmentCorrelation(reference, recording, at, rate, notes.back().seconds, end - notes.back().seconds, slack),
              0.999);

    // At full level a server recording at the music's own rate (PulseAudio's null sink)
    // passes it through untouched: from its first sample on, the recording is the offline
    // render, sample for sample. PipeWire records at 48 kHz, so it resampled the music:
    // the correlations above are what holds there.
    if (!resampled) {
        std::vector<int16_t> pcm;
        ASSERT_TRUE(media::RenderMidiFile(midi, rate, &pcm, &problem)) << problem;
        // Only 16-bit PCM and 32-bit float come back to the exact int16 values. Scaling by 32768
        // and rounding maps 0.5f to 16384.
        bool exactFormat = (info.formatTag == support::kWavePcm && info.bitsPerSample == 16) ||
                           (info.formatTag == support::kWaveFloat && info.bitsPerSample == 32);
        if (exactFormat && info.channels == 2) {
            size_t frames = pcm.size() / 2;
            // Stops the test before the loop below could read past the recorded samples when the
            // offset plus the render's length exceeds the file.
            ASSERT_LE(static_cast<size_t>(at.offsetFrames) + frames, info.frames);
            size_t differing = 0;
            for (size_t i = 0; i < frames; ++i) {
                // Samples are interleaved in stereo, so frame offset+i starts at index
                // (offset+i)*2.
                size_t at2 = (static_cast<size_t>(at.offsetFrames) + i) * 2;
                for (size_t c = 0; c < 2; ++c)
                    if (std::lround(samples[at2 + c] * 32768.0f) != pcm[2 * i + c]) {
                        ++differing;
                        break;
                    }
            }
            EXPECT_EQ(differing, 0u) << "of " << frames << " frames";
        } else {
            ADD_FAILURE() << "the test servers record 16-bit integer or 32-bit float stereo; this file has format "
                          << info.formatTag << ", " << info.bitsPerSample << " bits, " << info.channels << " channels";
        }
    } else {
        // A converted rate is accepted only at 48 kHz. Any other rate means resampling that was
        // not planned for.
        EXPECT_EQ(info.sampleRate, 48000u) << "PipeWire's rate; any other means an unplanned resampling";
    }

    // Exactly one launch. Its argv holds the WAV path as a single element, byte for byte, quote
    // and semicolon included.
    ASSERT_EQ(Launches().size(), 1u) << "Play opens the WAV file in the desktop's player";
    EXPECT_TRUE(Launches()[0].shell);
    EXPECT_EQ(Launches()[0].argv, std::vector<std::string>{wav});
}

// The window's WAV is the song as the offline render has it: its own leading silence and
// nothing more, nothing of its start lost, the same ring-out. A song that sounds at its very
// first tick shows a cut start; one with a rest first shows lead-in the recording added.
TEST(Conversion, TheWavIsTheSongFromItsFirstSampleToItsLast) {
    struct Case {
        const char* name;
        testsupport::MidiWriter song;
    };
    // One song sounds at its very first tick and one begins with a rest, so both a cut start and
    // added lead-in silence would show.
    const Case cases[] = {{"sounding at tick 0", testsupport::MidiWriter::DownbeatSong()},
                          {"a rest first", testsupport::MidiWriter::TestSong()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchHome home;
        std::string midi = home.home() + "song.mid";
        std::string wav = home.home() + "song.wav";
        ASSERT_TRUE(c.song.Save(midi));
        int songMs = static_cast<int>(c.song.LengthSeconds() * 1000);
        // The second argument, songMs + 40000, stays above the two waits inside, which add up to
        // 10000 + songMs + 15000.
        RunProgram(
            [&](HWND window) {
                OpenThroughDialog(window, midi);
                Click(GetDlgItem(window, IDC_CONVERT));
                EXPECT_TRUE(WaitUntil([&]() { return Status(window).rfind("Status : Converting", 0) == 0; }, 10000));
                EXPECT_TRUE(WaitUntil([&]() { return Status(window) == "Status : Ready"; }, songMs + 15000));
                CloseProgram(window);
            },
            songMs + 40000);

        support::WavInfo info;
        std::vector<float> samples;
        std::string problem;
        ASSERT_TRUE(support::ReadWav(wav, &info, &samples, &problem)) << problem;
        ASSERT_EQ(info.channels, 2u);
        int rate = static_cast<int>(info.sampleRate);
        if (rate == media::MidiRenderer::kDefaultSampleRate) {
            // Recorded at the music's own rate and full level: the render, sample for sample.
            std::vector<int16_t> pcm;
            ASSERT_TRUE(media::RenderMidiFile(midi, rate, &pcm, &problem)) << problem;
            size_t frames = pcm.size() / 2;
            // Equal length shows that nothing was lost at the start and nothing was added at the
            // end.
            EXPECT_EQ(info.frames, frames) << "the same length as the render";
            // firstDifferent starts at frames, meaning none differ. The message below then prints
            // 0 in place of the samples.
            size_t firstDifferent = frames, differing = 0;
            // The loop runs only over the shorter of the two, so a length mismatch reported above
            // cannot make it read out of range.
            for (size_t i = 0; i < std::min<size_t>(frames, info.frames); ++i) {
                bool same = std::lround(samples[2 * i] * 32768.0f) == pcm[2 * i] &&
                            std::lround(samples[2 * i + 1] * 32768.0f) == pcm[2 * i + 1];
                if (same) continue;
                ++differing;
                firstDifferent = std::min(firstDifferent, i);
            }
            EXPECT_EQ(differing, 0u) << "frames differ from frame " << firstDifferent << " of " << frames << " (there: recorded "
                                     << (firstDifferent < frames ? std::lround(samples[2 * firstDifferent] * 32768.0f) : 0)
                                     << ", rendered " << (firstDifferent < frames ? pcm[2 * firstDifferent] : 0) << " on the left)";
        } else {
            // Resampled to the server's rate on the way: both edges within 1 ms of the render
            // resampled the same way, and the music's first 50 ms whole.
            EXPECT_EQ(info.sampleRate, 48000u) << "PipeWire's rate; any other means an unplanned resampling";
            std::vector<float> recording = support::ToMono(samples, 2);
            std::vector<float> reference = support::RenderedMono(midi, rate, &problem);
            ASSERT_FALSE(reference.empty()) << problem;
            // The number of frames in one millisecond: 48000 / 1000 = 48 at PipeWire's rate, so
            // both edges must lie within 48 frames.
            const long ms = rate / 1000;
            support::Alignment at = support::Align(reference, recording, rate, 1.0);
            EXPECT_LE(std::labs(at.offsetFrames), ms) << "the start, in frames";
            EXPECT_LE(std::labs(static_cast<long>(recording.size()) - static_cast<long>(reference.size())), ms)
                << "the length, in frames";
            std::vector<double> onsets = support::Onsets(reference, rate, -40.0, 0.05);
            ASSERT_FALSE(onsets.empty());
            // The first onset found in the reference marks where the music starts. The 50 ms after
            // it must correlate at 0.99, so the start of the music was not smeared or cut.
            EXPECT_GE(support::SegmentCorrelation(reference, recording, at, rate, onsets.front(), 0.05), 0.99)
                << "the first 50 ms of music";
        }
    }
}

TEST(Conversion, StopInTheMiddleKeepsWhatWasPlayed) {
    ScratchHome home;
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    ASSERT_TRUE(song.Save(midi));
    RunProgram([&](HWND window) {
        ASSERT_TRUE(harness::StartConverting(window, midi));
        Pump(3000);
        // The log is cleared just before Stop, so its last entry must come from the stop that the
        // click causes.
        ClearDebugOutput();
        Click(GetDlgItem(window, IDC_STOP));
        // The file ends once what was played until the click has come back from the card.
        EXPECT_TRUE(WaitUntil([&]() { return Status(window) == "Status : Ready"; }, 2000)) << Status(window);
        ASSERT_FALSE(DebugOutput().empty());
        // The message must begin with the full saved path followed by " (". Any details after the
        // parenthesis are not checked.
        EXPECT_EQ(DebugOutput().back().rfind("The recording was saved as " + home.home() + "song.wav (", 0), 0u)
            << "the log says where it went: " << DebugOutput().back();
        EXPECT_EQ(harness::PlayerOf(window)->m_eState, Stopped);
        // A second Stop, or the player's end of file arriving late, changes nothing.
        SetWindowText(GetDlgItem(window, IDC_STATUS), "unchanged");
        Click(GetDlgItem(window, IDC_STOP));
        PostMessage(window, WM_COMMAND, IDC_STOP, 0);
        Pump(100);
        EXPECT_EQ(Status(window), "unchanged");
        CloseProgram(window);
    });
    support::WavInfo info;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(home.home() + "song.wav", &info, nullptr, &problem)) << problem;
    double seconds = static_cast<double>(info.frames) / info.sampleRate;
    // About 3 s were pumped before Stop, so the file must hold more than 2.5 s and less than 5 s.
    EXPECT_GT(seconds, 2.5);
    EXPECT_LT(seconds, 5.0);
}

TEST(Conversion, ClosingTheWindowInTheMiddleKeepsWhatWasPlayed) {
    ScratchHome home;
    std::string midi = home.home() + "song.mid";
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(midi));
    RunProgram([&](HWND window) {
        ASSERT_TRUE(harness::StartConverting(window, midi));
        Pump(3000);
        CloseProgram(window);
    });
    support::WavInfo info;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(home.home() + "song.wav", &info, nullptr, &problem)) << problem;
    double seconds = static_cast<double>(info.frames) / info.sampleRate;
    EXPECT_GT(seconds, 2.5) << "the header counts everything recorded until the window closed";
    EXPECT_LT(seconds, 5.0);
    // Any hidden file left behind would show that the recording was not completed under its final
    // name when the window closed mid-conversion.
    EXPECT_TRUE(harness::HiddenRecordings(home.home()).empty()) << "no half-written hidden file is left";
}

TEST(Conversion, UsedTimeCountsTimerTicks) {
    struct Case {
        int before;
        const char* shown;
    };
    // Each tick adds one second to m_nElapsed and then shows it. 3722 becomes 3723 = 1 h 2 min 3
    // s, and 359999 becomes 360000, which is 100 hours, so the hour field is not limited to two
    // digits.
    const Case cases[] = {{0, "00:00:01"}, {59, "00:01:00"}, {3722, "01:02:03"}, {359999, "100:00:00"}};
    ScratchHome home;
    RunProgram([&](HWND window) {
        ConverterDialog* dialog = Dialog(window);
        for (const Case& c : cases) {
            // The count is set directly and one tick is sent by hand, so the format is tested
            // without waiting for real seconds.
            dialog->m_nElapsed = c.before;
            SendMessage(window, WM_TIMER, kConversionTimer, 0);
            EXPECT_EQ(Status(window), std::string("Status : Converting - Used Time: ") + c.shown);
        }
        CloseProgram(window);
    });
}

TEST(Conversion, ARecordingThatCannotStartSaysWhyAndReturnsToReady) {
    ScratchHome home;
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter::TestSong().Save(midi);
    RunProgram([&](HWND window) {
        OpenThroughDialog(window, midi);
        // The output names a folder that does not exist, so the file cannot be created and the
        // start must fail with ENOENT's text.
        SetWindowText(GetDlgItem(window, IDC_OUTPUT), (home.home() + "no such folder/out.wav").c_str());
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        Click(GetDlgItem(window, IDC_CONVERT));
        EXPECT_TRUE(WaitUntil([&]() { return Status(window) == "Status : Ready"; }, 3000));
        ASSERT_EQ(ShownBoxes().size(), 1u);
        EXPECT_EQ(ShownBoxes()[0].caption, "Start Converting Error");
        EXPECT_EQ(ShownBoxes()[0].text, StartErrorText(home.home() + "no such folder/out.wav") + "\n\nCannot write \"" +
                                            home.home() + "no such folder/out.wav\": No such file or directory.")
            << "the system's own words follow";
        // The program starts the music before the recording. A failed start must also leave the
        // player in Stopped.
        EXPECT_EQ(harness::PlayerOf(window)->m_eState, Stopped) << "the music started is stopped at once";
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDC_CONVERT)));
        CloseProgram(window);
    });
}

TEST(Conversion, EveryPathTheFileSystemTakesIsRecordedWhereTheBoxSaysAndNoOtherIs) {
    ScratchHome home;
    std::string midi = home.home() + "song.mid";
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(midi));
    const std::string out = home.home() + "out/";
    struct Case {
        const char* what;
        std::string output;
        bool records;  // else the file system refuses the name
    };
    // 300 and 4095 bytes of path, and a 255-byte name, are the largest that Linux accepts. A
    // 256-byte name, or a 4096-byte path counting the terminating null of PATH_MAX, is refused
    // with ENAMETOOLONG. That is "File name too long".
    const Case cases[] = {
        {"a 300-byte path with a name beyond ASCII", support::MakeDeepPath(out, 300, "Überlänge – 長い名前.wav"), true},
        {"a name of 255 bytes", out + std::string(249, 'n') + "é.wav", true},
        {"a path of PATH_MAX - 1 bytes", support::MakeDeepPath(out, 4095, "take.wav"), true},
        {"a name of 256 bytes", out + std::string(252, 'n') + ".wav", false},
        {"a path of PATH_MAX bytes", support::MakeDeepPath(out, 4096, "take.wav"), false},
    };
    RunProgram([&](HWND window) {
        OpenThroughDialog(window, midi);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::set<std::string> before = FilesBelow(out);
            SetWindowText(GetDlgItem(window, IDC_OUTPUT), c.output.c_str());
            ClearShownBoxes();
            // An answer is queued only when a box is expected, so an unexpected box cannot be
            // answered by a leftover answer.
            if (!c.records) QueueMessageBoxAnswer(IDOK);
            Click(GetDlgItem(window, IDC_CONVERT));
            if (c.records) {
                ASSERT_TRUE(WaitUntil([&]() { return harness::RecordingLive(window); }, 5000));
                Pump(1000);
                Click(GetDlgItem(window, IDC_STOP));
                // The expected file is added to the "before" set, so the comparison below passes
                // only if exactly this file appeared.
                before.insert(c.output);
            } else {
                ASSERT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 5000));
                EXPECT_EQ(ShownBoxes()[0].caption, "Start Converting Error");
                EXPECT_EQ(ShownBoxes()[0].text.rfind(StartErrorText(c.output) + "\n\nCannot write", 0), 0u) << ShownBoxes()[0].text;
                EXPECT_NE(ShownBoxes()[0].text.find("File name too long"), std::string::npos) << "the system's reason";
            }
            EXPECT_TRUE(WaitUntil([&]() { return Status(window) == "Status : Ready"; }, 3000)) << Status(window);
            EXPECT_EQ(ShownBoxes().size(), c.records ? 0u : 1u);
            EXPECT_EQ(FilesBelow(out), before) << "the recording went to that file, and nothing went anywhere else";
            // Refused names end here. There is no file to read or play.
            if (!c.records) continue;
            support::WavInfo info;
            std::string problem;
            EXPECT_TRUE(support::ReadWav(c.output, &info, nullptr, &problem)) << problem;
            // Play hands the whole path to the desktop's player.
            CaptureLaunches(true);
            ClearLaunches();
            Click(GetDlgItem(window, IDC_PLAY));
            CaptureLaunches(false);
            ASSERT_EQ(Launches().size(), 1u);
            EXPECT_EQ(Launches()[0].argv, std::vector<std::string>{c.output});
            ClearLaunches();
        }
        CloseProgram(window);
    });
}

// A song and its output folder named in Latin-1 bytes (no UTF-8): the window shows their
// display names, keeps their bytes, records where the box says and keeps the folder in its
// settings in a form a settings file can hold.
TEST(Conversion, ASongAndAFolderNamedInLatin1AreRecordedWhereTheBoxSays) {
    ScratchHome home;
    const std::string folder = home.home() + "d\xe9j\xe0 vu/";
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    const std::string midi = folder + "caf\xe9.mid", wav = folder + "caf\xe9.wav";
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(midi));
    // The output folder the last run kept: its file URI, as the program writes it.
    home.WriteSettings("[Option]\nlast_output_folder=file://" + home.home() + "d%E9j%E0%20vu/\nb_only_once=1\n");
    RunProgram([&](HWND window) {
        // The song is handed over by name, without the file dialog. The box must then keep its
        // bytes as they are, not converted to UTF-8.
        Dialog(window)->OpenMidiFile(midi.c_str());  // as a drop or a later launch hands it over
        HWND output = GetDlgItem(window, IDC_OUTPUT);
        EXPECT_EQ(TextOf(output), wav) << "the box holds the name's bytes";
        Click(GetDlgItem(window, IDC_CONVERT));
        ASSERT_TRUE(WaitUntil([&]() { return harness::RecordingLive(window); }, 5000));
        Pump(1000);
        Click(GetDlgItem(window, IDC_STOP));
        EXPECT_TRUE(WaitUntil([&]() { return Status(window) == "Status : Ready"; }, 5000));
        // Typed over, the box holds what the user typed.
        SetWindowText(output, (home.home() + "typed.wav").c_str());
        EXPECT_EQ(TextOf(output), home.home() + "typed.wav");
        CloseProgram(window);
    });
    std::set<std::string> files;
    // Only the folder's own entries are listed. Exactly the song and its WAV show that nothing
    // else was written there.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"caf\xe9.mid", "caf\xe9.wav"})) << "the WAV is where the box said, beside no other file";
    support::WavInfo info;
    std::string problem;
    EXPECT_TRUE(support::ReadWav(wav, &info, nullptr, &problem)) << problem;
    // The song's folder must be stored under the key LastPhotoFolder in the same percent-encoded
    // URI form as above.
    std::string settings = home.ReadSettings();
    EXPECT_NE(settings.find("LastPhotoFolder=file://" + home.home() + "d%E9j%E0%20vu/"), std::string::npos)
        << "the song's folder is kept as a URI: " << settings;
}

TEST(Conversion, LongPathsComeWholeThroughOpenBrowseAndTheSettings) {
    ScratchHome home;
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    const std::string midi = support::MakeDeepPath(home.home() + "in/", 300, "Lied für dich.mid");
    ASSERT_TRUE(song.Save(midi));
    const std::string chosen = support::MakeDeepPath(home.home() + "out/", 4000, "take 1");
    // Each folder is cut after its last '/', so it keeps the trailing slash that the program
    // stores and shows.
    const std::string midiFolder = midi.substr(0, midi.rfind('/') + 1), outFolder = chosen.substr(0, chosen.rfind('/') + 1);
    RunProgram([&](HWND window) {
        OpenThroughDialog(window, midi);
        EXPECT_EQ(WindowTitle(window).rfind("Lied für dich.mid   00:00:", 0), 0u) << WindowTitle(window);
        EXPECT_NE(harness::PlayerOf(window), nullptr);
        QueueFileDialogAnswer(chosen);
        Click(GetDlgItem(window, IDC_BROWSE));
        // The name chosen has no extension, so Browse appends .wav to the full 4000-byte path.
        EXPECT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), chosen + ".wav");
        CloseProgram(window);
    });
    ProfileStore settings("VarnoltStudio", AfxGetApp()->m_pszAppName.str());
    // For these UTF-8 names, both folders are stored as plain paths, not as URIs.
    EXPECT_EQ(settings.GetString("Option", "last_output_folder", ""), outFolder);
    EXPECT_EQ(settings.GetString("Option", "LastPhotoFolder", ""), midiFolder);
    // The next start begins where the last one left off.
    RunProgram([&](HWND window) {
        // The second run starts with the stored output folder in the box, before any song is
        // opened.
        EXPECT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), outFolder);
        ClearShownFileDialogs();
        OpenThroughDialog(window, midi);
        ASSERT_EQ(ShownFileDialogs().size(), 1u);
        // The file dialog opens in the song's stored folder, and the output keeps the stored
        // output folder with the song's name and .wav.
        EXPECT_EQ(ShownFileDialogs()[0].initialFolder, midiFolder);
        EXPECT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), outFolder + "Lied für dich.wav");
        CloseProgram(window);
    });
}

TEST(Conversion, OpenProposesTheOutputAndKeepsTheOldFileOnFailure) {
    ScratchHome home;
    std::string good = home.home() + "Song.Final.mid";
    testsupport::MidiWriter::TestSong().Save(good);
    std::string broken = home.home() + "broken.mid";
    // A file that begins with the MIDI header tag and holds nothing valid after it, so opening it
    // must fail.
    std::ofstream(broken) << "MThd but nothing else";
    RunProgram([&](HWND window) {
        OpenThroughDialog(window, good);
        // Only the final ".mid" is replaced: Song.Final.mid becomes Song.Final.wav, not Song.wav.
        EXPECT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), home.home() + "Song.Final.wav") << "only the last extension goes";
        std::string caption = WindowTitle(window);
        PreviewPlayer* player = harness::PlayerOf(window);
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        OpenThroughDialog(window, broken);
        ASSERT_EQ(ShownBoxes().size(), 1u);
        EXPECT_EQ(ShownBoxes()[0].caption, "Error");
        EXPECT_EQ(ShownBoxes()[0].text, "Cannot open the file and get the total time. \nOr the file May be corrupt.\n\n" + broken);
        EXPECT_EQ(WindowTitle(window), caption) << "the file loaded before stays loaded";
        // The same player object as before: a failed open neither replaces nor frees the one
        // already loaded.
        EXPECT_EQ(harness::PlayerOf(window), player);

        // Play with a missing output file says so.
        SetWindowText(GetDlgItem(window, IDC_OUTPUT), (home.home() + "gone.wav").c_str());
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        Click(GetDlgItem(window, IDC_PLAY));
        ASSERT_EQ(ShownBoxes().size(), 1u);
        EXPECT_EQ(ShownBoxes()[0].text, home.home() + "gone.wav does not exist!");

        // Browse appends .wav and remembers the folder at once.
        std::filesystem::create_directories(home.home() + "My.Music");
        // The .mp3 the user chose becomes .wav, and its folder is written to the settings at once,
        // before any conversion.
        QueueFileDialogAnswer(home.home() + "My.Music/take1.mp3");
        Click(GetDlgItem(window, IDC_BROWSE));
        EXPECT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), home.home() + "My.Music/take1.wav");
        ProfileStore settings("VarnoltStudio", AfxGetApp()->m_pszAppName.str());
        EXPECT_EQ(settings.GetString("Option", "last_output_folder", ""), home.home() + "My.Music/");

        // The player's Close unloads the file.
        PostMessage(window, WM_COMMAND, IDC_CLOSE_MIDI, 0);
        Pump(50);
        EXPECT_EQ(WindowTitle(window), "SONOVERT");
        EXPECT_EQ(harness::PlayerOf(window), nullptr);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, IDC_CONVERT)));
        EXPECT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), home.home() + "My.Music/");
        CloseProgram(window);
    });
}

TEST(Conversion, DisplayNamesAndFolders) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    };
    const Case cases[] = {
        {"/home/u/Music/Song.mid", "Song.mid", "/home/u/Music/"},
        {"/home/u/Music/Song", "Song", "/home/u/Music/"},
        {"Song.mid", "Song.mid", ""},
        {"http://example.org/a.mid", "http://example.org/a.mid", "http://example.org/"},
        {"file:///tmp/a.mid", "file:///tmp/a.mid", "file:///tmp/"},
        {"C:\\Music\\Song.mid", "C:\\Music\\Song.mid", ""},  // one name: backslashes are its own
        {"/a/b:c.mid", "b:c.mid", "/a/"},  // a colon is no scheme's
    };
    ScratchHome home;
    RunProgram([&](HWND window) {
        ConverterDialog* dialog = Dialog(window);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            CString name;
            EXPECT_TRUE(dialog->MakeDisplayName(c.path, name));
            EXPECT_EQ(name.str(), c.name);
            EXPECT_EQ(FolderOf(CString(c.path)).str(), c.folder);
        }
        CString untouched = "kept";
        // An empty path gives false and leaves the string passed in as it was.
        EXPECT_FALSE(dialog->MakeDisplayName("", untouched));
        EXPECT_EQ(untouched.str(), "kept");
        CloseProgram(window);
    });
}

TEST(Conversion, UnpluggingTheDeviceStopsAndKeepsWhatWasRecordedAndItsReturnIsNoticed) {
    ScratchHome home;
    // The engine's new set-up chooses a line again; the input-device hint was dismissed before.
    ProfileStore("VarnoltStudio", AfxGetApp()->m_pszAppName.str()).WriteInt("Option", "b_only_once", 1);
    StereoMixServer mix;
    ASSERT_TRUE(mix.Ready());
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter::TestSong().Save(midi);
    RunProgram([&](HWND window) {
        ASSERT_TRUE(harness::StartConverting(window, midi));
        Pump(1000);
        ClearShownBoxes();
        // One box is expected; a second answer keeps a wrong extra box from holding the test.
        QueueMessageBoxAnswer(IDOK);
        QueueMessageBoxAnswer(IDOK);
        // Unloading the sink takes the recorded device away while the conversion is running.
        ASSERT_TRUE(mix.sink->Unload());
        ASSERT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 5000));
        // An extra second, so that a second box would have time to appear before the count is
        // checked.
        Pump(1000);
        ASSERT_EQ(ShownBoxes().size(), 1u) << ShownBoxes().back().caption << ": " << ShownBoxes().back().text;
        EXPECT_EQ(ShownBoxes()[0].caption, "SONOVERT Audio Capture");
        EXPECT_EQ(ShownBoxes()[0].text, "The selected input device was removed!");
        // Masking with 0xF0 keeps only the icon bits of the box type, so the check is on the icon
        // and ignores the buttons.
        EXPECT_EQ(ShownBoxes()[0].type & 0xF0, static_cast<UINT>(MB_ICONWARNING));
        EXPECT_TRUE(WaitUntil([&]() { return Status(window) == "Status : Ready"; }, 3000));
        // Both lists are emptied once the device is gone.
        EXPECT_EQ(SendMessage(GetDlgItem(window, IDC_DEVICE_LIST), CB_GETCOUNT, 0, 0), 0);
        EXPECT_EQ(SendMessage(GetDlgItem(window, IDC_INPUT_LIST), CB_GETCOUNT, 0, 0), 0);
        support::WavInfo info;
        std::string problem;
        ASSERT_TRUE(support::ReadWav(home.home() + "song.wav", &info, nullptr, &problem)) << problem;
        // About a second was recorded before the unplug; the monitor hands it over in blocks,
        // so a little less may have reached the file.
        EXPECT_GT(static_cast<double>(info.frames) / info.sampleRate, 0.5)
            << "what was recorded up to the unplug stays, in a complete file";
        // Convert then records nothing and says why, each time it is clicked, and keeps
        // none of the writers it tried.
        Pump(100);
        ConverterDialog* dialog = Dialog(window);
        // Two clicks, to show that a failed Convert leaves nothing behind that changes the next
        // attempt. m_recording is null each time.
        for (int click = 1; click <= 2; ++click) {
            SCOPED_TRACE(click);
            ClearShownBoxes();
            QueueMessageBoxAnswer(IDOK);
            Click(GetDlgItem(window, IDC_CONVERT));
            ASSERT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 3000));
            EXPECT_EQ(ShownBoxes()[0].caption, "Start Converting Error");
            EXPECT_EQ(ShownBoxes()[0].text,
                      "There is no input device to record from: it was removed, or none is chosen.\n"
                      "Choose a device and an input line (or wait until the device is back), then press Convert again.");
            EXPECT_EQ(Status(window), "Status : Ready");
            EXPECT_EQ(dialog->m_recording, nullptr);
        }
        // The device comes back (a real module load): the window hears of it although the
        // graph that recorded it is long gone, binds it again and records from it.
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        QueueMessageBoxAnswer(IDOK);
        // The sink is loaded again, as a real module load. The watch must notice even though the
        // recording that used it has ended.
        ASSERT_TRUE(mix.PlugBack());
        ASSERT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 5000));
        Pump(500);
        ASSERT_EQ(ShownBoxes().size(), 1u) << ShownBoxes().back().caption << ": " << ShownBoxes().back().text;
        EXPECT_EQ(ShownBoxes()[0].caption, "SONOVERT Audio Capture");
        EXPECT_EQ(ShownBoxes()[0].text, "The audio input device has been reattached!");
        EXPECT_EQ(ShownBoxes()[0].type & 0xF0, static_cast<UINT>(MB_ICONINFORMATION));
        Pump(50);
        // One device entry comes back, and m_device is set again, so Convert records to again.wav.
        EXPECT_EQ(SendMessage(GetDlgItem(window, IDC_DEVICE_LIST), CB_GETCOUNT, 0, 0), 1);
        EXPECT_TRUE(dialog->m_device);
        SetWindowText(GetDlgItem(window, IDC_OUTPUT), (home.home() + "again.wav").c_str());
        Click(GetDlgItem(window, IDC_CONVERT));
        EXPECT_TRUE(WaitUntil([&]() { return harness::RecordingLive(window); }, 5000));
        Pump(500);
        Click(GetDlgItem(window, IDC_STOP));
        CloseProgram(window);
    });
    // After the program ends, the count of live engine fronts must drop to zero within 2 s. Any
    // that remain outlived the window.
    EXPECT_TRUE(WaitUntil([]() { return media::LiveEngineFronts() == 0; }, 2000))
        << media::LiveEngineFronts() << " playbacks or recordings outlive the program";
    support::WavInfo info;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(home.home() + "again.wav", &info, nullptr, &problem)) << problem;
    EXPECT_GT(static_cast<double>(info.frames) / info.sampleRate, 0.3) << "the device that came back records";
}

TEST(Conversion, ADeviceThatComesBackSetsTheEngineUpAgain) {
    ScratchHome home;
    // The engine's new set-up chooses a line again; the input-device hint was dismissed before.
    ProfileStore("VarnoltStudio", AfxGetApp()->m_pszAppName.str()).WriteInt("Option", "b_only_once", 1);
    RunProgram([&](HWND window) {
        ConverterDialog* dialog = Dialog(window);
        int devices = static_cast<int>(SendMessage(GetDlgItem(window, IDC_DEVICE_LIST), CB_GETCOUNT, 0, 0));
        ASSERT_GT(devices, 0);
        // A return can also reach the window while it still has the device (before its
        // removal was handled). A real server cannot be made to time that on demand, so
        // the watch's news is told here as the watch tells it.
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        // The return is reported while the window still holds its device, the order a real server
        // cannot be made to produce on demand.
        dialog->OnCaptureDeviceBack();
        ASSERT_TRUE(WaitUntil([]() { return !ShownBoxes().empty(); }, 3000));
        EXPECT_EQ(ShownBoxes()[0].caption, "SONOVERT Audio Capture");
        EXPECT_EQ(ShownBoxes()[0].text, "The audio input device has been reattached!");
        EXPECT_EQ(ShownBoxes()[0].type & 0xF0, static_cast<UINT>(MB_ICONINFORMATION));
        Pump(50);
        // The count matches the count before the return. Handling a return must not add a second
        // set of entries.
        EXPECT_EQ(SendMessage(GetDlgItem(window, IDC_DEVICE_LIST), CB_GETCOUNT, 0, 0), devices) << "one set of entries";
        EXPECT_TRUE(dialog->m_device) << "the saved device is bound again";
        EXPECT_EQ(SendMessage(GetDlgItem(window, IDC_INPUT_LIST), CB_GETCURSEL, 0, 0), 0);
        CloseProgram(window);
    });
}

TEST(Conversion, BrowseAsksBeforeAnExistingFileBecomesTheOutput) {
    struct Case {
        const char* typed;     // what the user typed into the save dialog
        int answer;            // to our question, when it comes
        bool asked;            // the program asks (the toolkit asked already for an exact name)
        const char* expected;  // the output box afterwards, relative to home
    };
    // take1 and take1.mp3 both become take1.wav, which exists, so the program asks. With IDNO,
    // before.wav stays. Typing take1.wav exactly leaves the question to the toolkit, and new
    // take.wav does not exist yet.
    const Case cases[] = {
        {"take1", IDNO, true, "before.wav"},
        {"take1", IDYES, true, "take1.wav"},
        {"take1.mp3", IDNO, true, "before.wav"},
        {"take1.wav", 0, false, "take1.wav"},
        {"new take.mp3", 0, false, "new take.wav"},
    };
    ScratchHome home;
    std::ofstream(home.home() + "take1.wav") << "an older recording";
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter::TestSong().Save(midi);
    RunProgram([&](HWND window) {
        OpenThroughDialog(window, midi);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            SetWindowText(GetDlgItem(window, IDC_OUTPUT), (home.home() + "before.wav").c_str());
            // Paints the window with before.wav in the box before the dialog opens.
            UpdateWindow(window);
            ClearShownBoxes();
            ClearShownFileDialogs();
            // An answer is queued only when a question is expected, so an unexpected question in
            // the other cases would fail the size check below.
            if (c.asked) QueueMessageBoxAnswer(c.answer);
            QueueFileDialogAnswer(home.home() + c.typed);
            Click(GetDlgItem(window, IDC_BROWSE));
            ASSERT_EQ(ShownFileDialogs().size(), 1u);
            // Each file dialog is shown with overwrite confirmation turned on, whatever the user
            // then types.
            EXPECT_TRUE(ShownFileDialogs()[0].confirmsOverwrite) << "the toolkit asks about the name chosen in it";
            ASSERT_EQ(ShownBoxes().size(), c.asked ? 1u : 0u);
            if (c.asked) {
                EXPECT_EQ(ShownBoxes()[0].text, "A file named \"take1.wav\" already exists. Do you want to replace it?");
            }
            EXPECT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), home.home() + c.expected);
        }
        CloseProgram(window);
    });
    // Only the output box changed. The older file keeps its text, because choosing a name writes
    // nothing.
    std::ifstream older(home.home() + "take1.wav");
    std::string text((std::istreambuf_iterator<char>(older)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "an older recording") << "choosing a name replaces nothing yet";
}

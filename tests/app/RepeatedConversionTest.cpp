// Converting again and again in one window, as users do: every WAV starts with its music,
// nothing grows from one conversion to the next, and no file is lost on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mainwindow/ConverterDialog.h"
#include "tests/support/OfflineRender.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "res/ResourceIds.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/RenderComparison.h"
#include "tests/support/WavFile.h"

using namespace platform::testing;
using harness::CloseProgram;
using harness::OpenThroughDialog;
using harness::RecordingLive;
using harness::RunProgram;
using harness::ScratchHome;
using harness::StatusOf;
using harness::TextOf;

namespace {

// A song of a little over two seconds: four notes on a piano over bass and drums, the first
// after a short rest. The drums' noise gives every take one unmistakable place against the
// offline render; piano tones alone repeat too evenly for that.
testsupport::MidiWriter ShortSong() {
    testsupport::MidiWriter song(1, 480);
    int track = song.AddTrack();
    song.ProgramChange(track, 0, 0, 0);
    song.ProgramChange(track, 0, 1, 33);
    const int keys[] = {60, 64, 67, 72};
    for (int i = 0; i < 4; ++i) {
        song.Note(track, 240 + 480 * i, 400, 0, keys[i], 100);
        song.Note(track, 240 + 480 * i, 200, 1, keys[i] - 24, 90);
        song.Note(track, 240 + 480 * i, 100, 9, i % 2 ? 38 : 36, 110);
        song.Note(track, 480 + 480 * i, 60, 9, 42, 80);
    }
    song.EndOfTrack(track, 240 + 480 * 4);
    return song;
}

// What one conversion left in the WAV file, against the offline render of its MIDI file.
struct Take {
    bool read = false;
    double leadIn = 0.0;    // seconds of the recording before the render's first sample
    double seconds = 0.0;   // the recording's length
    double expected = 0.0;  // the render's length: the song and its ring-out
    double correlation = 0.0;
};

Take Measure(const std::string& midi, const std::string& wav) {
    Take take;
    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    take.read = support::ReadWav(wav, &info, &samples, &problem);
    EXPECT_TRUE(take.read) << problem;
    if (!take.read) return take;
    int rate = static_cast<int>(info.sampleRate);
    // At the server's rate when it records at another one, resampled as the player does.
    std::vector<float> reference = support::RenderedMono(midi, rate, &problem);
    EXPECT_FALSE(reference.empty()) << problem;
    support::Alignment at = support::Align(reference, support::ToMono(samples, info.channels), rate, 5.0);
    take.leadIn = static_cast<double>(at.offsetFrames) / rate;
    take.seconds = static_cast<double>(info.frames) / rate;
    take.expected = static_cast<double>(reference.size()) / rate;
    take.correlation = at.correlation;
    return take;
}

// Presses Convert and waits until the recording has ended by itself with the music.
bool ConvertToTheEnd(HWND window, double songSeconds) {
    Click(GetDlgItem(window, IDC_CONVERT));
    if (!WaitUntil([&]() { return StatusOf(window) != "Status : Ready"; }, 2000)) return false;
    return WaitUntil([&]() { return StatusOf(window) == "Status : Ready"; }, static_cast<int>(songSeconds * 1000) + 10000);
}

}  // namespace

TEST(RepeatedConversion, EveryTakeStartsWithItsMusicHoweverLongTheWindowSatIdle) {
    ScratchHome home;
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter song = ShortSong();
    ASSERT_TRUE(song.Save(midi));
    std::string wav = home.home() + "song.wav";
    std::vector<Take> takes;
    RunProgram([&](HWND window) {
        OpenThroughDialog(window, midi);
        for (int take = 1; take <= 3; ++take) {
            SCOPED_TRACE(take);
            ASSERT_TRUE(ConvertToTheEnd(window, song.LengthSeconds()));
            takes.push_back(Measure(midi, wav));
            // The window sits idle before the next take; a player left waiting would
            // start the next WAV with this much silence.
            if (take < 3) Pump(10000);
        }
        CloseProgram(window);
    }, 120000);
    ASSERT_EQ(takes.size(), 3u);
    for (size_t i = 0; i < takes.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const Take& t = takes[i];
        printf("take %zu: lead-in %.3f s, %.3f s long for %.3f s of music and ring-out\n", i + 1, t.leadIn, t.seconds, t.expected);
        EXPECT_GE(t.correlation, 0.999);
        EXPECT_GE(t.leadIn, -0.001) << "nothing of the music is missing (a resampled start is exact to 1 ms)";
        EXPECT_LE(t.leadIn, 0.2) << "the music starts at once";
        EXPECT_NEAR(t.seconds - t.leadIn, t.expected, 0.3) << "from its first note on, the song and its ring-out";
    }
}

TEST(RepeatedConversion, AConvertWhileALongSongIsStillMeasuredWaitsAndTheTakeStartsWithItsMusic) {
    ScratchHome home;
    std::string midi = home.home() + "long song.mid";
    // Ten minutes: its loudness takes several seconds to measure after Open.
    testsupport::MidiWriter song = testsupport::MidiWriter::LongSong(600);
    ASSERT_TRUE(song.Save(midi));
    const std::string wav = home.home() + "long song.wav";
    const std::string keepsake = "a recording made elsewhere";
    std::ofstream(wav) << keepsake;
    const std::string preparing = "Status : Preparing - Measuring the loudness of the music";
    bool sawPreparing = false;
    RunProgram([&](HWND window) {
        OpenThroughDialog(window, midi);
        ASSERT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), wav);

        // Stop while the music is being prepared: nothing was recorded, nothing is touched.
        Click(GetDlgItem(window, IDC_CONVERT));
        Pump(100);
        ASSERT_EQ(StatusOf(window), preparing) << "the scan of ten minutes of music outlasts a click";
        CaptureScreen(window).SavePng("main-window-preparing.png");
        EXPECT_FALSE(RecordingLive(window));
        for (int id : {IDC_CONVERT, IDC_PLAY, IDC_OPEN}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, id))) << id;
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDC_STOP)));
        Click(GetDlgItem(window, IDC_STOP));
        EXPECT_EQ(StatusOf(window), "Status : Ready");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDC_CONVERT)));
        Pump(300);
        EXPECT_FALSE(RecordingLive(window)) << "the waiting Convert was called off";
        EXPECT_TRUE(harness::FileText(wav) == keepsake) << "the file the output box named is untouched";
        EXPECT_TRUE(harness::HiddenRecordings(home.home()).empty()) << "no recording was begun";

        // Convert again and let it wait: the recording starts when the music can sound.
        Click(GetDlgItem(window, IDC_CONVERT));
        sawPreparing = StatusOf(window) == preparing;
        ASSERT_TRUE(WaitUntil([&]() { return RecordingLive(window); }, 60000));
        EXPECT_EQ(StatusOf(window).rfind("Status : Converting - Used Time: 00:00:0", 0), 0u) << StatusOf(window);
        Pump(3000);
        Click(GetDlgItem(window, IDC_STOP));
        CloseProgram(window);
    }, 120000);
    EXPECT_TRUE(sawPreparing) << "the second Convert came while the song was still measured";
    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(wav, &info, &samples, &problem)) << problem;
    int rate = static_cast<int>(info.sampleRate);
    std::vector<double> onsets = support::Onsets(support::ToMono(samples, info.channels), rate, -50.0, 0.05);
    ASSERT_FALSE(onsets.empty()) << "the take holds music";
    double firstNote = song.Notes().front().seconds;
    printf("first sound %.3f s into the take, the song's first note at %.3f s\n", onsets.front(), firstNote);
    EXPECT_LE(onsets.front() - firstNote, 0.3) << "no wait for the scan before the music";
}

TEST(RepeatedConversion, TwentyTakesInOneWindowAreAllRightAndHoldNothingBack) {
    ScratchHome home;
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter song = ShortSong();
    ASSERT_TRUE(song.Save(midi));
    std::string wav = home.home() + "song.wav";
    const int kTakes = 20;
    std::vector<Take> takes;
    long residentAfterSecond = 0, residentAtEnd = 0;
    size_t filesAfterSecond = 0, filesAtEnd = 0;
    RunProgram([&](HWND window) {
        OpenThroughDialog(window, midi);
        for (int take = 1; take <= kTakes; ++take) {
            SCOPED_TRACE(take);
            ASSERT_TRUE(ConvertToTheEnd(window, song.LengthSeconds()));
            takes.push_back(Measure(midi, wav));
            if (take == 2) {
                residentAfterSecond = testsupport::ResidentKiB();
                filesAfterSecond = testsupport::OpenFileCount();
            }
        }
        residentAtEnd = testsupport::ResidentKiB();
        filesAtEnd = testsupport::OpenFileCount();
        CloseProgram(window);
    }, 240000);
    ASSERT_EQ(takes.size(), static_cast<size_t>(kTakes));
    for (size_t i = 0; i < takes.size(); ++i) {
        SCOPED_TRACE(i + 1);
        printf("take %zu: lead-in %.3f s, correlation %.6f\n", i + 1, takes[i].leadIn, takes[i].correlation);
        EXPECT_GE(takes[i].correlation, 0.999);
        EXPECT_LE(takes[i].leadIn, 0.2);
        EXPECT_NEAR(takes[i].seconds - takes[i].leadIn, takes[i].expected, 0.3);
    }
    printf("resident memory after take 2: %ld KiB, after take %d: %ld KiB; open files %zu and %zu\n", residentAfterSecond,
           kTakes, residentAtEnd, filesAfterSecond, filesAtEnd);
    EXPECT_EQ(filesAtEnd, filesAfterSecond) << "no file or socket is left open by a take";
    // The allocator keeps some slack; a leak of the recording's buffers would be megabytes
    // a take.
    EXPECT_LT(residentAtEnd - residentAfterSecond, 4 * 1024) << "memory stays flat";
}

TEST(RepeatedConversion, OnlyTheFileBeingWrittenIsReplacedAndOnlyOnceTheRecordingRuns) {
    ScratchHome home;
    std::string midi = home.home() + "song.mid";
    testsupport::MidiWriter song = ShortSong();
    ASSERT_TRUE(song.Save(midi));
    // Files the user already has: at the name Open proposes, and in the folder.
    const std::string proposed = home.home() + "song.wav";
    const std::string typed = home.home() + "other take.wav";
    const std::string keepsake = "a recording made elsewhere";
    std::ofstream(proposed) << keepsake;
    auto unchanged = [&](const std::string& path) {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text == keepsake;
    };
    auto leftovers = [&]() {
        std::vector<std::string> hidden;
        for (const auto& entry : std::filesystem::directory_iterator(home.home())) {
            std::string name = entry.path().filename();
            if (name.rfind(".song", 0) == 0 || name.rfind(".other", 0) == 0) hidden.push_back(name);
        }
        return hidden;
    };
    RunProgram([&](HWND window) {
        OpenThroughDialog(window, midi);
        ASSERT_EQ(TextOf(GetDlgItem(window, IDC_OUTPUT)), proposed);

        // A folder that does not exist: the start fails, and nothing anywhere is touched.
        SetWindowText(GetDlgItem(window, IDC_OUTPUT), (home.home() + "no such folder/song.wav").c_str());
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDOK);
        Click(GetDlgItem(window, IDC_CONVERT));
        EXPECT_TRUE(WaitUntil([&]() { return !ShownBoxes().empty() && StatusOf(window) == "Status : Ready"; }, 5000));
        EXPECT_TRUE(unchanged(proposed));

        // Another name typed over the proposed one: only that file is written.
        SetWindowText(GetDlgItem(window, IDC_OUTPUT), typed.c_str());
        ASSERT_TRUE(ConvertToTheEnd(window, song.LengthSeconds()));
        EXPECT_TRUE(unchanged(proposed)) << "the file at the proposed name is the user's";
        EXPECT_TRUE(Measure(midi, typed).read);

        // The proposed name chosen again: that file, and only that one, is replaced.
        std::ofstream(typed) << keepsake;
        SetWindowText(GetDlgItem(window, IDC_OUTPUT), proposed.c_str());
        ASSERT_TRUE(ConvertToTheEnd(window, song.LengthSeconds()));
        EXPECT_TRUE(unchanged(typed)) << "the name in the box before this take is not touched";
        EXPECT_GE(Measure(midi, proposed).correlation, 0.999);
        CloseProgram(window);
    });
    EXPECT_TRUE(leftovers().empty()) << "no hidden file stays behind: " << (leftovers().empty() ? "" : leftovers()[0]);
}

// `sonovert --record`, run as a user runs it from a shell: the program's own executable in a
// process of its own, no display, recording on the test run's sound server (PulseAudio, or
// PipeWire's pulse server).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/CommandLineRun.h"
#include "tests/harness/ProgramRun.h"
#include "tests/media/MediaFixtures.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ExternalSynth.h"
#include "app/ReportJson.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/RenderComparison.h"
#include "tests/support/WavFile.h"

namespace fs = std::filesystem;
using cli::LinesWith;
using cli::ReadAll;
using cli::ReportRows;
using cli::Screen;
using cli::Sonovert;
using support::ChildOptions;
using support::ChildResult;
using report::Json;

namespace {

// The test run's sound server, and no display.
ChildOptions OnTheSoundServer(bool terminal = false) {
    ChildOptions options;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.terminal = terminal;
    options.timeoutMs = 100000;
    return options;
}

// The files in `folder` that are neither MIDI files nor `kept`.
std::vector<std::string> OtherFiles(const std::string& folder, const std::vector<std::string>& kept) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (entry.path().extension() != ".mid" && std::find(kept.begin(), kept.end(), name) == kept.end()) names.push_back(name);
    }
    return names;
}

// The recording `recorded` of `midi` against the file --render wrote for it. Recorded at the
// music's own rate and full level (PulseAudio's null sink), it is that file, sample for
// sample. A server that resampled the music on its way (PipeWire, 48 kHz) is compared with
// the render resampled the same way: both edges within 1 ms, and each half-second piece
// the same sound (its server shifts the music by a few samples now and then).
void ExpectTheRender(const std::string& recorded, const std::string& rendered) {
    SCOPED_TRACE(recorded);
    support::WavInfo info, renderInfo;
    std::vector<float> samples, render;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(recorded, &info, &samples, &problem)) << problem;
    ASSERT_TRUE(support::ReadWav(rendered, &renderInfo, &render, &problem)) << problem;
    ASSERT_EQ(info.channels, 2u);
    const int rate = static_cast<int>(info.sampleRate);
    if (info.sampleRate == renderInfo.sampleRate) {
        EXPECT_EQ(info.frames, renderInfo.frames) << "as long as the render";
        size_t differing = 0, first = renderInfo.frames;
        for (size_t i = 0; i < std::min(samples.size(), render.size()); ++i) {
            if (std::lround(samples[i] * 32768.0f) == std::lround(render[i] * 32768.0f)) continue;
            ++differing;
            first = std::min(first, i / 2);
        }
        EXPECT_EQ(differing, 0u) << "samples differ from frame " << first << " of " << renderInfo.frames;
        return;
    }
    EXPECT_EQ(info.sampleRate, 48000u) << "PipeWire's rate; any other means an unplanned resampling";
    const std::string resampled = recorded + ".render.wav";
    ASSERT_TRUE(media::testing::ResampleWav(rendered, resampled, rate, &problem)) << problem;
    ASSERT_TRUE(support::ReadWav(resampled, &renderInfo, &render, &problem)) << problem;
    fs::remove(resampled);
    std::vector<float> recording = support::ToMono(samples, 2), reference = support::ToMono(render, 2);
    const long ms = rate / 1000;
    support::Alignment at = support::Align(reference, recording, rate, 1.0);
    EXPECT_LE(std::labs(at.offsetFrames), ms) << "the start, in frames";
    EXPECT_LE(std::labs(static_cast<long>(recording.size()) - static_cast<long>(reference.size())), ms) << "the length, in frames";
    EXPECT_GE(support::PiecewiseCorrelation(reference, recording, at, rate), 0.999);
}

// Waits until `record` has a second of `stem`.mid's sound in the hidden file its recording
// writes in `dir`; false when it did not get that far.
bool WaitUntilRecording(const std::string& dir, const std::string& stem, support::BackgroundChild& record) {
    auto recording = [&] {
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind("." + stem + ".wav.", 0) == 0 && entry.file_size() > 44100 * 4) return true;
        return false;
    };
    for (int i = 0; i < 3000 && record.Running() && !recording(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return recording();
}

constexpr char kSoundFont[] = "/usr/share/sounds/sf2/default-GM.sf2";

}  // namespace

// Two songs in a row, one that sounds at its first tick and one with a rest first, each
// recorded into the WAV that --render writes for it: nothing of either edge lost, nothing
// added. On a terminal each gets its line; the report tells what was recorded.
TEST(CommandLineRecord, TwoSongsInARowAreWhatRenderWrites) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    fs::create_directories(dir + "recorded");
    fs::create_directories(dir + "rendered");
    struct Song {
        const char* name;
        testsupport::MidiWriter song;
    };
    const Song songs[] = {{"downbeat", testsupport::MidiWriter::DownbeatSong()}, {"rest-first", testsupport::MidiWriter::TestSong()}};
    std::vector<std::string> inputs;
    for (const Song& s : songs) {
        inputs.push_back(dir + s.name + ".mid");
        ASSERT_TRUE(s.song.Save(inputs.back()));
    }
    std::vector<std::string> args = {"--record", "-o", dir + "recorded", "--report", dir + "recorded/report.jsonl"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    ChildResult recorded = Sonovert(args, OnTheSoundServer(true));
    ASSERT_TRUE(recorded.exited) << recorded.err;
    EXPECT_EQ(recorded.status, 0) << recorded.err;
    EXPECT_EQ(recorded.err, "");
    args = {"--render", "-o", dir + "rendered"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    ChildResult rendered = Sonovert(args, cli::Headless());
    ASSERT_EQ(rendered.status, 0) << rendered.err;

    std::vector<Json> rows = ReportRows(dir + "recorded/report.jsonl");
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(songs[i].name);
        const std::string wav = dir + "recorded/" + songs[i].name + ".wav";
        ExpectTheRender(wav, dir + "rendered/" + songs[i].name + ".wav");
        std::vector<std::string> lines = LinesWith(Screen(recorded.out), std::string(songs[i].name) + ".mid: ");
        ASSERT_EQ(lines.size(), 1u) << recorded.out;
        EXPECT_NE(lines[0].find(" s of audio in "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("-> " + wav), std::string::npos) << lines[0];

        // What the report says of a recording: what was written and measured in it; what
        // only the offline synthesiser measures is null.
        const Json& row = rows[i];
        EXPECT_EQ(row.Find("input")->text, inputs[i]);
        EXPECT_EQ(row.Find("status")->text, "converted");
        ASSERT_EQ(row.Find("outputs")->items.size(), 1u);
        EXPECT_EQ(row.Find("outputs")->items[0].text, wav);
        support::WavInfo info;
        std::vector<float> samples;
        ASSERT_TRUE(support::ReadWav(wav, &info, &samples, nullptr));
        EXPECT_NEAR(row.Find("audio_seconds")->number, static_cast<double>(info.frames) / info.sampleRate, 0.0005);
        float loudest = 0;
        for (float s : samples) loudest = std::max(loudest, std::fabs(s));
        EXPECT_NEAR(row.Find("peak_dbfs")->number, 20 * std::log10(loudest), 0.01) << "the WAV's own loudest sample";
        EXPECT_EQ(row.Find("notes")->number, static_cast<double>(songs[i].song.Notes().size()));
        for (const char* unmeasured : {"reason", "lufs", "stolen_notes", "trailing_silence_seconds", "silent", "clipped_samples"})
            EXPECT_EQ(row.Find(unmeasured)->type, Json::Type::Null) << unmeasured;
    }
    EXPECT_EQ(OtherFiles(dir + "recorded", {"downbeat.wav", "rest-first.wav", "report.jsonl"}), std::vector<std::string>())
        << "no temporary file left";
}

// A WAV that exists is kept and named, and the next file is recorded; a MIDI port the
// settings name that is not there leaves the built-in synthesiser playing, with a warning.
TEST(CommandLineRecord, AnExistingWavIsKeptAndAMissingPortOfTheSettingsLeavesTheBuiltInSynthesiser) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    const std::string settings = std::string(getenv("XDG_CONFIG_HOME")) + "/VarnoltStudio/sonovert.ini";
    fs::create_directories(fs::path(settings).parent_path());
    std::ofstream(settings) << "[Option]\nmidi_output=gone:midi_in\n";
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(dir + "done.mid"));
    ASSERT_TRUE(testsupport::MidiWriter::DownbeatSong().Save(dir + "tune.mid"));
    const std::string kept = "recorded by an earlier run";
    std::ofstream(dir + "done.wav") << kept;

    ChildResult r = Sonovert({"--record", dir + "done.mid", dir + "tune.mid"}, OnTheSoundServer());
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1) << "one file was not converted";
    EXPECT_NE(r.err.find("sonovert: " + dir + "done.mid: skipped: " + dir + "done.wav exists (--force replaces it)\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("sonovert: the MIDI port \"gone:midi_in\" of the settings is not there ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("), so the built-in synthesiser plays\n"), std::string::npos) << r.err;
    EXPECT_EQ(LinesWith(r.err, "tune.mid").size(), 0u) << r.err;
    EXPECT_EQ(ReadAll(dir + "done.wav"), kept) << "never replaced without --force";
    std::string problem;
    EXPECT_GE(support::PiecewiseCorrelationWithRender(dir + "tune.mid", dir + "tune.wav", &problem), 0.999) << problem;
    EXPECT_EQ(OtherFiles(dir, {"done.wav", "tune.wav"}), std::vector<std::string>()) << "no temporary file left";
}

// --midi-output plays the run through another synthesiser's MIDI input, whatever the
// settings name: the WAV is that synthesiser's sound of the song, in its place. Only a
// PipeWire run can host one here.
TEST(CommandLineRecord, MidiOutputPlaysTheRunThroughAnotherSynthesiser) {
    std::string why;
    if (!support::ExternalSynth::Available(&why)) GTEST_SKIP() << why;
    harness::ScratchHome home;
    const std::string dir = home.home();
    const std::string settings = std::string(getenv("XDG_CONFIG_HOME")) + "/VarnoltStudio/sonovert.ini";
    fs::create_directories(fs::path(settings).parent_path());
    std::ofstream(settings) << "[Option]\nmidi_output=gone:midi_in\n";
    // At FluidSynth's own quiet gain: the built-in synthesiser would bring the song to -1 dBFS.
    support::ExternalSynth synth("sv_record_synth", kSoundFont, 0.2);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    testsupport::MidiWriter song = testsupport::MidiWriter::DownbeatSong();
    ASSERT_TRUE(song.Save(dir + "tune.mid"));

    ChildResult r = Sonovert({"--record", "--midi-output", synth.Port(), dir + "tune.mid"}, OnTheSoundServer());
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "the settings' port is not looked at";
    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(dir + "tune.wav", &info, &samples, &problem)) << problem;
    const int rate = static_cast<int>(info.sampleRate);
    std::vector<float> recording = support::ToMono(samples, info.channels);
    std::vector<float> reference = support::RenderedMono(dir + "tune.mid", rate, &problem);
    ASSERT_FALSE(reference.empty()) << problem;
    EXPECT_LT(support::PeakDbfs(recording), -6.0) << "the other synthesiser played, at its own gain";
    // Another FluidSynth at its own gain, taking events on its server's cycles: the same
    // music over 50 ms windows, its first sound where the song's is.
    EXPECT_GE(support::EnvelopeCorrelation(reference, recording, rate, 0.05), 0.9);
    // Onsets 40 dB under each one's own peak: the synthesisers play at gains of their own.
    std::vector<double> expected = support::Onsets(reference, rate, support::PeakDbfs(reference) - 40, 0.05);
    std::vector<double> heard = support::Onsets(recording, rate, support::PeakDbfs(recording) - 40, 0.05);
    ASSERT_FALSE(expected.empty() || heard.empty());
    EXPECT_NEAR(heard.front(), expected.front(), 0.002) << "the first sound";
}

// A MIDI port or an input line that is not there stops the run before any work: no WAV and
// no report are made.
TEST(CommandLineRecord, AMissingPortOrLineIsBadUsage) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    ASSERT_TRUE(testsupport::MidiWriter::DownbeatSong().Save(dir + "tune.mid"));
    struct Case {
        std::string option;
        std::string said;
    };
    const Case cases[] = {
        {"--midi-output=gone:midi_in", "sonovert: --midi-output gone:midi_in: no such MIDI port ("},
        {"--line=Microphone of Nowhere", "sonovert: --line Microphone of Nowhere: no input line has that name (the lines: \"Monitor of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        ChildResult r = Sonovert({"--record", c.option, "--report", dir + "report.jsonl", dir + "tune.mid"}, OnTheSoundServer());
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << "points at the help";
        EXPECT_EQ(OtherFiles(dir, {}), std::vector<std::string>());
    }
}

// SIGTERM while a song is being recorded ends the run at once: no half-recorded WAV, no
// hidden file, no report line, no next file; the process ends by the signal.
TEST(CommandLineRecord, StoppedInTheMiddleLeavesNoFileAndEndsByTheSignal) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    ASSERT_TRUE(testsupport::MidiWriter::LongSong(120).Save(dir + "long.mid"));
    ASSERT_TRUE(testsupport::MidiWriter::DownbeatSong().Save(dir + "next.mid"));
    support::BackgroundChild record({SONOVERT_PROGRAM, "--record", "--report", dir + "report.jsonl", dir + "long.mid", dir + "next.mid"},
                                    OnTheSoundServer());
    ASSERT_TRUE(WaitUntilRecording(dir, "long", record)) << "the recording did not get under way";
    auto sent = std::chrono::steady_clock::now();
    kill(record.pid(), SIGTERM);
    EXPECT_EQ(record.Wait(10000), -1) << "ended by the signal, as the shell expects";
    // A hang detector only: the run ends within a moment of the signal here.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), 3.0);
    EXPECT_EQ(OtherFiles(dir, {"report.jsonl"}), std::vector<std::string>()) << "left behind";
    EXPECT_EQ(ReadAll(dir + "report.jsonl"), "") << "a file stopped in the middle gets no line";
}

// Stopped in the middle of a note another synthesiser holds, the run silences it before the
// process ends: nothing goes on sounding after the signal.
TEST(CommandLineRecord, StoppedInTheMiddleLeavesTheOtherSynthesiserSilent) {
    std::string why;
    if (!support::ExternalSynth::Available(&why)) GTEST_SKIP() << why;
    harness::ScratchHome home;
    const std::string dir = home.home();
    support::ExternalSynth synth("sv_record_held", kSoundFont);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    testsupport::MidiWriter held(0, 480);
    held.AddTrack();
    held.ProgramChange(0, 0, 0, 48);  // strings: they sound as long as the note is held
    held.Note(0, 0, 480 * 60, 0, 60, 100);
    ASSERT_TRUE(held.Save(dir + "held.mid"));
    support::BackgroundChild record({SONOVERT_PROGRAM, "--record", "--midi-output", synth.Port(), dir + "held.mid"}, OnTheSoundServer());
    ASSERT_TRUE(WaitUntilRecording(dir, "held", record)) << "the recording did not get under way";
    kill(record.pid(), SIGTERM);
    EXPECT_EQ(record.Wait(10000), -1) << "ended by the signal";
    // Past the strings' release, a second of what the output plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ChildResult heard = support::RunChild({"/usr/bin/timeout", "1", "/usr/bin/parec", "--latency-msec=20", "--format=float32le",
                                           "--channels=1", "--rate=48000", "-d", "@DEFAULT_MONITOR@"});
    std::vector<float> samples(heard.out.size() / sizeof(float));
    std::memcpy(samples.data(), heard.out.data(), samples.size() * sizeof(float));
    ASSERT_GT(samples.size(), 24000u) << "half a second at least: " << heard.err;
    EXPECT_LT(support::RmsDbfs(samples), -60.0) << "the held note goes on sounding";
    EXPECT_EQ(OtherFiles(dir, {}), std::vector<std::string>()) << "left behind";
}

// Names are bytes: a song and a folder named in Latin-1 (not UTF-8) are recorded where the
// line says, with the song's own name, and nothing else is left in the folder.
TEST(CommandLineRecord, ASongAndAFolderNamedInLatin1AreRecordedUnderTheirOwnNames) {
    harness::ScratchHome home;
    const std::string dir = home.home() + "caf\xe9 folder/";
    fs::create_directories(dir);
    const std::string midi = dir + "caf\xe9.mid";
    ASSERT_TRUE(testsupport::MidiWriter::DownbeatSong().Save(midi));

    ChildResult r = Sonovert({"--record", "-o", dir, midi}, OnTheSoundServer(true));
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string wav = dir + "caf\xe9.wav";
    EXPECT_EQ(LinesWith(Screen(r.out), "-> " + wav).size(), 1u) << r.out;
    std::string problem;
    EXPECT_GE(support::PiecewiseCorrelationWithRender(midi, wav, &problem), 0.999) << problem;
    EXPECT_EQ(OtherFiles(dir, {"caf\xe9.wav"}), std::vector<std::string>()) << "no other file beside it";
}

// The program's command line, run as a user runs it from a shell: its own executable in a
// process of its own, with no display for what needs none.
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/OfflineRender.h"
#include "res/ResourceIds.h"
#include "tests/app/CommandLineRun.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/ChildProcess.h"
#include "app/ReportJson.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/WavFile.h"

namespace fs = std::filesystem;
using support::ChildOptions;
using support::ChildResult;
using report::Json;
using support::RunChild;

namespace {

using cli::Headless;
using cli::LinesWith;
using cli::ReadAll;
using cli::ReportRows;
using cli::Screen;
using cli::Sonovert;

// A second song unlike the test song: one track, a quarter-second rest, then a short
// melody on the organ.
testsupport::MidiWriter Melody() {
    testsupport::MidiWriter song(0, 480);
    int track = song.AddTrack();
    song.ProgramChange(track, 0, 0, 19);
    const int keys[] = {60, 64, 67, 72, 67, 64};
    for (int i = 0; i < 6; ++i) song.Note(track, 240 + 480 * i, 400, 0, keys[i], 100);
    return song;
}

// A broken MIDI file: the first half of `song`.
void SaveCutInHalf(const testsupport::MidiWriter& song, const std::string& path) {
    std::vector<uint8_t> bytes = song.Bytes();
    bytes.resize(bytes.size() / 2);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// What the test song cut in half plays with: the cut leaves its first three tracks whole (the
// conductor, the piano, which plays to the song's end, and the strings), part of the bass
// and no drums.
const std::vector<std::string> kCutInHalfWarnings = {
    "the MIDI file is truncated (track 4): it plays up to its last whole event",
    "the MIDI file is truncated: it holds 4 of the 5 tracks its header announces",
};

// A file that is no MIDI file at all, whatever its name says.
void SaveText(const std::string& path) { std::ofstream(path) << "These are words, not music.\n"; }

std::vector<float> Mono(const std::vector<float>& stereo) { return support::ToMono(stereo, 2); }

// The WAV the command line wrote is the offline render of its MIDI file, from its first
// note on.
void ExpectOfflineRender(const std::string& wav, const std::string& midi, const testsupport::MidiWriter& song) {
    SCOPED_TRACE(wav);
    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(wav, &info, &samples, &problem)) << problem;
    EXPECT_EQ(info.formatTag, support::kWavePcm);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.bitsPerSample, 16);
    std::vector<int16_t> pcm;
    ASSERT_TRUE(media::RenderMidiFile(midi, static_cast<int>(info.sampleRate), &pcm, &problem)) << problem;
    std::vector<float> reference(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) reference[i] = pcm[i] / 32768.0f;
    support::Alignment a = support::Align(Mono(reference), Mono(samples), static_cast<int>(info.sampleRate), 0.5);
    EXPECT_EQ(a.offsetFrames, 0);
    EXPECT_GE(a.correlation, 0.999);
    EXPECT_EQ(samples.size(), reference.size()) << "the whole song and its ring-out";
    // One synthesis pass gives what the window's scan and playback give, sample for sample.
    size_t differing = 0;
    for (size_t i = 0; i < std::min(samples.size(), pcm.size()); ++i) differing += std::lround(samples[i] * 32768.0f) != pcm[i];
    EXPECT_EQ(differing, 0u);
    std::vector<double> onsets = support::Onsets(Mono(samples), static_cast<int>(info.sampleRate), -60.0, 0.05);
    ASSERT_FALSE(onsets.empty());
    EXPECT_NEAR(onsets[0], song.Notes().front().seconds, 0.010) << "the first note";
}

bool IsNumber(const Json* value) { return value && value->type == Json::Type::Number; }
bool IsNull(const Json* value) { return value && value->type == Json::Type::Null; }
bool IsCount(const Json* value) { return IsNumber(value) && value->number >= 0 && value->number == std::floor(value->number); }

bool IsStrings(const Json* value) {
    return value && value->type == Json::Type::Array &&
           std::all_of(value->items.begin(), value->items.end(), [](const Json& item) { return item.type == Json::Type::String; });
}

// Every record has the same fields, in the same order, each of its type; what was not
// measured is null. Returns the record's status.
std::string ExpectRecordShape(const Json& row) {
    const std::vector<std::string> fields = {
        "input",          "outputs",         "status",          "reason",      "audio_seconds",        "trailing_silence_seconds",
        "seconds_taken",  "peak_dbfs",       "lufs",            "silent",      "clipped_samples",      "silent_channels",
        "stems_max_difference", "notes",     "stolen_notes",    "warnings"};
    EXPECT_EQ(row.Names(), fields);
    EXPECT_EQ(row.Find("input")->type, Json::Type::String);
    EXPECT_TRUE(IsStrings(row.Find("outputs")) && IsStrings(row.Find("warnings")));
    const std::string status = row.Find("status")->text;
    EXPECT_TRUE(status == "converted" || status == "skipped" || status == "failed") << status;
    const Json* taken = row.Find("seconds_taken");
    EXPECT_TRUE(IsNumber(taken) && taken->number >= 0 && taken->number < 100) << "wall time spent on the file";
    const Json* lufs = row.Find("lufs");
    EXPECT_TRUE(IsNull(lufs) || (IsNumber(lufs) && lufs->number < 0 && lufs->number > -70)) << "null until measured";
    if (status == "converted") {
        EXPECT_TRUE(IsNull(row.Find("reason")));
        EXPECT_EQ(row.Find("outputs")->items.size(), 1u) << "the mix";
        EXPECT_TRUE(IsNumber(row.Find("audio_seconds")));
        const Json* peak = row.Find("peak_dbfs");
        EXPECT_TRUE(IsNull(peak) || (IsNumber(peak) && peak->number <= 0)) << "null for silence";
        EXPECT_TRUE(IsCount(row.Find("notes")) && IsCount(row.Find("stolen_notes")));
        if (IsCount(row.Find("notes"))) {
            EXPECT_LE(row.Find("stolen_notes")->number, row.Find("notes")->number);
        }
    } else {
        EXPECT_EQ(row.Find("reason")->type, Json::Type::String);
        EXPECT_TRUE(row.Find("outputs")->items.empty() && row.Find("warnings")->items.empty());
        for (const char* unmeasured : {"audio_seconds", "trailing_silence_seconds", "peak_dbfs", "lufs", "silent", "clipped_samples",
                                       "silent_channels", "stems_max_difference", "notes", "stolen_notes"})
            EXPECT_TRUE(IsNull(row.Find(unmeasured))) << unmeasured;
    }
    return status;
}

// A WAV that reads back whole, as long as its song and at most the longest ring-out more.
void ExpectWholeWav(const std::string& wav, double songSeconds) {
    support::WavInfo info;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(wav, &info, nullptr, &problem)) << wav << ": " << problem;
    double seconds = static_cast<double>(info.frames) / info.sampleRate;
    EXPECT_GE(seconds, songSeconds) << wav;
    EXPECT_LE(seconds, songSeconds + 16.0) << wav;
}

// The names in `folder` that no run of the program should leave behind: anything but WAVs
// and the report.
std::vector<std::string> LeftBehind(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory() && entry.path().extension() != ".wav" && entry.path().filename() != "report.jsonl")
            names.push_back(entry.path());
    return names;
}

}  // namespace

TEST(CommandLine, HelpVersionAndBadUsageNeedNoDisplay) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // a text the standard output shows
        const char* err;  // a text the error output shows
    };
    const std::string version = std::string(kVersionLine) + "\n";
    const Case cases[] = {
        {{"--help"}, 0, "--render", ""},
        {{"-h"}, 0, "-j, --jobs=N", ""},
        {{"--version"}, 0, kVersionLine, ""},
        {{"--render"}, 2, "", "needs at least one FILE.mid"},
        {{"-j", "2", "song.mid"}, 2, "", "go with --render"},
        {{"-h"}, 0, "--rate=N", ""},
        {{"--jobs=many", "--render", "song.mid"}, 2, "", "many"},
        {{"--colour"}, 2, "", "--colour"},
        {{"a.mid", "b.mid"}, 2, "", "use --render for several"},
        {{"--render", "-o", "/nonexistent/sonovert", "song.mid"}, 2, "", "/nonexistent/sonovert: no such folder"},
        {{"--render", "--rate=8000", "song.mid"}, 2, "", "--rate needs a rate from 22050 to 96000"},
        {{"--render", "--rate=192000", "song.mid"}, 2, "", "--rate needs a rate from 22050 to 96000"},
        {{"--rate=48000", "song.mid"}, 2, "", "go with --render"},
        {{"-h"}, 0, "--report=FILE", ""},
        {{"--report=made.jsonl", "song.mid"}, 2, "", "go with --render"},
        {{"-h"}, 0, "--polyphony=N", ""},
        {{"--render", "--polyphony=0", "song.mid"}, 2, "", "--polyphony needs a number of voices from 1 to 65535"},
        {{"--render", "--polyphony=-4", "song.mid"}, 2, "", "--polyphony needs a number of voices from 1 to 65535"},
        {{"--render", "--polyphony=65536", "song.mid"}, 2, "", "--polyphony needs a number of voices from 1 to 65535"},
        {{"--render", "--polyphony=many", "song.mid"}, 2, "", "many"},
        {{"--polyphony=64", "song.mid"}, 2, "", "go with --render"},
        {{"-h"}, 0, "--record", ""},
        {{"-h"}, 0, "--midi-output=PORT", ""},
        {{"-h"}, 0, "--line=NAME", ""},
        {{"--record"}, 2, "", "--record needs at least one FILE.mid"},
        {{"--record", "-j", "2", "song.mid"}, 2, "", "go with --render"},
        {{"--line=Mic", "song.mid"}, 2, "", "--midi-output and --line go with --record"},
        {{"--render", "--midi-output=synth:in", "song.mid"}, 2, "", "--midi-output and --line go with --record"},
        {{"--render", "--record", "song.mid"}, 2, "", "--render and --record go one at a time"},
        {{"-o", "/tmp", "song.mid"}, 2, "", "go with --render or --record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
        ChildResult r = Sonovert(c.args);
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find("--help"), std::string::npos) << "points at the help";
        }
    }
    EXPECT_EQ(Sonovert({"--version"}).out, version);
}

TEST(CommandLine, RenderWritesEachFileKeepsExistingOnesAndNamesBrokenOnes) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong(), melody = Melody();
    ASSERT_TRUE(song.Save(dir + "song.mid"));
    ASSERT_TRUE(melody.Save(dir + "melody.mid"));
    ASSERT_TRUE(song.Save(dir + "done.mid"));
    SaveCutInHalf(song, dir + "broken.mid");
    SaveText(dir + "words.mid");
    const std::string kept = "rendered by an earlier run";
    std::ofstream(dir + "done.wav") << kept;

    // Not a terminal: quiet but for what went wrong. A file whose end is missing plays what
    // it holds, with a warning for each thing mended; one that is no MIDI file is refused.
    ChildResult r = Sonovert(
        {"--render", "-j", "2", dir + "song.mid", dir + "broken.mid", dir + "melody.mid", dir + "done.mid", dir + "words.mid"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> mended;
    for (const std::string& warning : kCutInHalfWarnings) mended.push_back("sonovert: " + dir + "broken.mid: " + warning);
    EXPECT_EQ(LinesWith(r.err, "broken.mid"), mended) << r.err;
    EXPECT_EQ(LinesWith(r.err, "words.mid"), std::vector<std::string>{"sonovert: " + dir + "words.mid: not a MIDI file"}) << r.err;
    ASSERT_EQ(LinesWith(r.err, "done.mid").size(), 1u) << r.err;
    EXPECT_NE(LinesWith(r.err, "done.mid")[0].find("done.wav exists"), std::string::npos) << r.err;
    EXPECT_TRUE(LinesWith(r.err, "song.mid").empty() && LinesWith(r.err, "melody.mid").empty()) << r.err;
    EXPECT_EQ(ReadAll(dir + "done.wav"), kept) << "never overwritten without --force";
    ExpectWholeWav(dir + "broken.wav", song.LengthSeconds());
    EXPECT_FALSE(fs::exists(dir + "words.wav"));
    ExpectOfflineRender(dir + "song.wav", dir + "song.mid", song);
    ExpectOfflineRender(dir + "melody.wav", dir + "melody.mid", melody);
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            EXPECT_TRUE(entry.path().extension() == ".mid" || entry.path().extension() == ".wav") << "left behind: " << entry.path();
        }
    }

    // On a terminal, --force replaces the kept file and each file gets a line of progress.
    r = Sonovert({"--render", "--force", dir + "done.mid", dir + "melody.mid"}, Headless(true));
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* name : {"done.mid", "melody.mid"}) {
        std::vector<std::string> lines = LinesWith(Screen(r.out), name);
        ASSERT_EQ(lines.size(), 1u) << r.out;
        EXPECT_NE(lines[0].find(" s of audio in "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("x)"), std::string::npos) << "the speed: " << lines[0];
    }
    ExpectOfflineRender(dir + "done.wav", dir + "done.mid", song);
}

TEST(CommandLine, RenderIntoAnotherFolderMirrorsEachMidiFilesPlace) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    fs::create_directories(dir + "midi/a");
    fs::create_directories(dir + "midi/b");
    fs::create_directories(dir + "wav");
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong(), melody = Melody();
    ASSERT_TRUE(song.Save(dir + "midi/a/Song One.mid"));
    ASSERT_TRUE(melody.Save(dir + "midi/b/tune.rmi.mid"));
    ASSERT_TRUE(melody.Save(dir + "midi/b/Song One.mid"));
    ASSERT_TRUE(melody.Save(dir + "midi/b/Song One.midi"));
    // Relative names, from the folder the user is in: the same name in two folders gives two
    // files, each at its place below the common folder; two names in one folder that would
    // give one WAV name are told.
    ChildOptions options = Headless();
    options.workingFolder = dir + "midi";
    ChildResult r = Sonovert({"--render", "-o", "../wav", "a/Song One.mid", "b/tune.rmi.mid", "b/Song One.mid", "b/Song One.midi"}, options);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    ExpectOfflineRender(dir + "wav/a/Song One.wav", dir + "midi/a/Song One.mid", song);
    ExpectOfflineRender(dir + "wav/b/tune.rmi.wav", dir + "midi/b/tune.rmi.mid", melody);
    ExpectOfflineRender(dir + "wav/b/Song One.wav", dir + "midi/b/Song One.mid", melody);
    EXPECT_NE(r.err.find("b/Song One.midi: skipped: its WAV name ../wav/b/Song One.wav is also that of b/Song One.mid"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir + "midi/a/Song One.wav")) << "nothing beside the MIDI files";
}

// At another rate the synthesiser itself runs at that rate: the same song, as long, its
// first note where it belongs, nothing resampled.
TEST(CommandLine, RenderAtAnotherRateSynthesisesAtThatRate) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    ASSERT_TRUE(song.Save(dir + "song.mid"));
    support::WavInfo atOwnRate;
    ChildResult own = Sonovert({"--render", "-o", dir, dir + "song.mid"}, Headless());
    ASSERT_EQ(own.status, 0) << own.err;
    ASSERT_TRUE(support::ReadWav(dir + "song.wav", &atOwnRate, nullptr, nullptr));
    for (int rate : {22050, 48000, 96000}) {
        SCOPED_TRACE(rate);
        ChildResult r = Sonovert({"--render", "--force", "--rate=" + std::to_string(rate), "-o", dir, dir + "song.mid"}, Headless());
        ASSERT_EQ(r.status, 0) << r.err;
        support::WavInfo info;
        std::vector<float> samples;
        std::string problem;
        ASSERT_TRUE(support::ReadWav(dir + "song.wav", &info, &samples, &problem)) << problem;
        EXPECT_EQ(info.sampleRate, static_cast<uint32_t>(rate));
        EXPECT_EQ(info.bitsPerSample, 16);
        EXPECT_NEAR(static_cast<double>(info.frames) / rate, static_cast<double>(atOwnRate.frames) / atOwnRate.sampleRate, 0.05)
            << "the song and its ring-out";
        std::vector<double> onsets = support::Onsets(Mono(samples), rate, -60.0, 0.05);
        ASSERT_FALSE(onsets.empty());
        EXPECT_NEAR(onsets[0], song.Notes().front().seconds, 0.010) << "the first note";
    }
}

TEST(CommandLine, RenderRefusesASongOverSixHoursBeforeWorkStarts) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    // About nine hours: one held note at the slowest tempo a file can have.
    testsupport::MidiWriter endless(0, 24);
    int track = endless.AddTrack();
    endless.Tempo(track, 0, 0xFFFFFF);
    endless.Note(track, 0, 24 * 2000, 0, 60, 90);
    ASSERT_GT(endless.LengthSeconds(), 8 * 3600.0);
    ASSERT_TRUE(endless.Save(dir + "endless.mid"));
    ChildResult r = Sonovert({"--render", dir + "endless.mid"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir + "endless.mid: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("longer than six hours"), std::string::npos) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "nothing written";
}

// A song of more events than the reader once took (two million) renders whole; the voices
// given on the command line are those the synthesiser plays with: a chord song played with
// one voice sounds different from the window's, one with more voices than it needs is the
// same. The most voices a synthesiser can have are taken too (they would take 700 MB).
TEST(CommandLine, RenderTakesAnyNumberOfEventsAndTheVoicesItIsGiven) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    ASSERT_TRUE(testsupport::MidiWriter::WriteManyNotes(dir + "busy.mid", 20.0, 1000001));
    // Few voices: the synthesiser looks through all of them for each of the two million
    // events, which with its own 256 takes seconds.
    ChildResult r = Sonovert({"--render", "--polyphony=16", dir + "busy.mid"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("busy.mid: 999985 notes started with all 16 voices in use (--polyphony raises the limit)"), std::string::npos)
        << "a warning, not an error: " << r.err;
    support::WavInfo info;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(dir + "busy.wav", &info, nullptr, &problem)) << problem;
    EXPECT_GE(info.frames, 20u * 44100) << "the whole song";
    EXPECT_LE(info.frames, 36u * 44100) << "and at most its ring-out";

    testsupport::MidiWriter chords(0, 480);
    int track = chords.AddTrack();
    for (uint32_t i = 0; i < 4; ++i) chords.Chord(track, i * 480, 480, 0, {48, 52, 55, 60, 64, 67}, 100);
    ASSERT_TRUE(chords.Save(dir + "chords.mid"));
    std::vector<float> played[3];  // the samples: each file also says which voices made it
    const char* voices[] = {nullptr, "--polyphony=1", "--polyphony=1024"};
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> args = {"--render", "--force", dir + "chords.mid"};
        if (voices[i]) args.insert(args.begin() + 1, voices[i]);
        ChildResult rendered = Sonovert(args);
        ASSERT_TRUE(rendered.exited) << rendered.err;
        EXPECT_EQ(rendered.status, 0) << rendered.err;
        if (i == 1) {
            EXPECT_NE(rendered.err.find("notes started with the one voice in use"), std::string::npos)
                << "the notes a voice was taken from are a warning, no error: " << rendered.err;
        } else {
            EXPECT_EQ(rendered.err, "");
        }
        ASSERT_TRUE(support::ReadWav(dir + "chords.wav", &info, &played[i], &problem)) << problem;
    }
    EXPECT_TRUE(played[1] != played[0]) << "one voice";
    EXPECT_TRUE(played[2] == played[0]) << "more voices than the song needs";
    ChildResult most = Sonovert({"--render", "--polyphony=65535", dir + "missing.mid"});
    ASSERT_TRUE(most.exited) << most.err;
    EXPECT_EQ(most.status, 1) << "not bad usage";
    EXPECT_NE(most.err.find("missing.mid: file not found"), std::string::npos) << most.err;
}

TEST(CommandLine, RenderStoppedByCtrlCLeavesNoHalfWrittenFile) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    ASSERT_TRUE(testsupport::MidiWriter::LongSong(600).Save(dir + "long.mid"));
    ASSERT_TRUE(testsupport::MidiWriter::LongSong(650).Save(dir + "longer.mid"));
    struct Case {
        const char* when;
        int afterMs;
        int signal;
    };
    // The first file is synthesised once into its temporary files and then written: a
    // stop early or late in that pass leaves nothing behind.
    const Case cases[] = {
        {"half a second in", 500, SIGINT},
        {"three seconds in", 3000, SIGINT},
        {"three seconds in", 3000, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.when) + ", signal " + std::to_string(c.signal));
        support::BackgroundChild render({SONOVERT_PROGRAM, "--render", "-j", "1", dir + "long.mid", dir + "longer.mid"},
                                        Headless());
        std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
        ASSERT_TRUE(render.Running()) << "ten minutes of music outlast the wait";
        auto sent = std::chrono::steady_clock::now();
        kill(render.pid(), c.signal);
        EXPECT_EQ(render.Wait(10000), -1) << "ended by the signal, as the shell expects";
        // A hang detector only: the run ends within half a second of the signal here.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), 3.0);
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().extension(), ".mid") << "left behind: " << entry.path();
    }
}

// One record per input: converted, skipped (its WAV exists, or another input takes its WAV
// name), failed (a broken file); each field of its type with a value that fits the file.
TEST(CommandLine, ReportRecordsWhatBecameOfEachFile) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    fs::create_directories(dir + "midi/other");
    fs::create_directories(dir + "wav");
    // A second of rest with no notes: the synthesiser's noise floor alone, far below -1 dBFS
    // even at the largest gain (it never writes digital silence).
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong(), melody = Melody(), silence(0, 480);
    silence.EndOfTrack(silence.AddTrack(), 960);
    ASSERT_TRUE(song.Save(dir + "midi/song.mid"));
    ASSERT_TRUE(silence.Save(dir + "midi/silence.mid"));
    ASSERT_TRUE(song.Save(dir + "midi/done.mid"));
    ASSERT_TRUE(melody.Save(dir + "midi/song.midi"));
    SaveCutInHalf(song, dir + "midi/broken.mid");
    SaveText(dir + "midi/words.mid");
    std::ofstream(dir + "wav/done.wav") << "rendered by an earlier run";
    // A name Linux allows: quotes, a backslash, a tab, a newline, a control character and
    // bytes that are not UTF-8 among UTF-8 ones.
    const std::string odd = "odd \"q\" \\ \t\n\x01 \xff\xc3(\xc3\xa9\xed\xa0\x80.mid";
    ASSERT_TRUE(melody.Save(dir + "midi/" + odd));

    struct Case {
        std::string input;
        const char* status;
        std::string reason;  // a text the reason holds
        const testsupport::MidiWriter* written;
        bool noNotes;
    };
    const Case cases[] = {
        {dir + "midi/song.mid", "converted", "", &song, false},
        {dir + "midi/silence.mid", "converted", "", &silence, true},
        {dir + "midi/done.mid", "skipped", dir + "wav/done.wav exists (--force replaces it)", nullptr, false},
        {dir + "midi/broken.mid", "converted", "", &song, false},
        {dir + "midi/words.mid", "failed", "not a MIDI file", nullptr, false},
        {dir + "midi/song.midi", "skipped", "is also that of " + dir + "midi/song.mid", nullptr, false},
        {dir + "midi/" + odd, "converted", "", &melody, false},
    };
    std::vector<std::string> args = {"--render", "-j", "2", "-o", dir + "wav", "--report", dir + "wav/report.jsonl"};
    for (const Case& c : cases) args.push_back(c.input);
    ChildResult r = Sonovert(args);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // What was mended in the file cut in half, on the error stream and in its record.
    for (const std::string& warning : kCutInHalfWarnings)
        EXPECT_NE(r.err.find("sonovert: " + dir + "midi/broken.mid: " + warning + "\n"), std::string::npos) << r.err;

    std::vector<Json> rows = ReportRows(dir + "wav/report.jsonl");
    ASSERT_EQ(rows.size(), std::size(cases)) << ReadAll(dir + "wav/report.jsonl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto row =
            std::find_if(rows.begin(), rows.end(), [&](const Json& j) { return j.Find("input") && j.Find("input")->text == c.input; });
        ASSERT_NE(row, rows.end()) << "a record of every input, its name byte for byte";
        EXPECT_EQ(ExpectRecordShape(*row), c.status);
        if (c.input == dir + "midi/broken.mid") {
            std::vector<std::string> warnings;
            for (const Json& item : row->Find("warnings")->items) warnings.push_back(item.text);
            EXPECT_EQ(warnings, kCutInHalfWarnings);
        }
        if (!c.written) {
            EXPECT_NE(row->Find("reason")->text.find(c.reason), std::string::npos) << row->Find("reason")->text;
            continue;
        }
        const std::string& wav = row->Find("outputs")->items.at(0).text;
        EXPECT_EQ(wav, dir + "wav/" + fs::path(c.input).stem().string() + ".wav");
        support::WavInfo info;
        std::vector<float> samples;
        std::string problem;
        ASSERT_TRUE(support::ReadWav(wav, &info, &samples, &problem)) << problem;
        const double seconds = row->Find("audio_seconds")->number;
        EXPECT_NEAR(seconds, static_cast<double>(info.frames) / info.sampleRate, 0.001) << "the WAV's own length";
        EXPECT_GE(seconds, c.written->LengthSeconds());
        EXPECT_LE(seconds, c.written->LengthSeconds() + 16.0) << "at most the longest ring-out after the song";
        float loudest = 0;
        for (float s : samples) loudest = std::max(loudest, std::fabs(s));
        const Json* peak = row->Find("peak_dbfs");
        if (loudest == 0) {
            EXPECT_TRUE(IsNull(peak)) << "digital silence has no peak in dBFS";
            continue;
        }
        ASSERT_TRUE(IsNumber(peak));
        EXPECT_NEAR(peak->number, 20 * std::log10(loudest), 0.01) << "the WAV's own loudest sample";
        if (c.noNotes) {
            EXPECT_LT(peak->number, -60.0) << "nothing to bring up to -1 dBFS but the synthesiser's own noise";
        } else {
            EXPECT_NEAR(peak->number, -1.0, 0.1) << "a normalised song";
        }
        EXPECT_LE(row->Find("notes")->number, static_cast<double>(c.written->Notes().size()));
    }

    // Other readers: jq reads every line, and Python gets the odd name's bytes back as it
    // reads file names (UTF-8 with "surrogateescape"), from a report that is strict UTF-8.
    ChildResult jq = RunChild({"/usr/bin/env", "jq", "-r", ".status", dir + "wav/report.jsonl"});
    ASSERT_EQ(jq.status, 0) << jq.err;
    EXPECT_EQ(LinesWith(jq.out, "converted").size(), 4u) << jq.out;
    EXPECT_EQ(LinesWith(jq.out, "skipped").size(), 2u) << jq.out;
    EXPECT_EQ(LinesWith(jq.out, "failed").size(), 1u) << jq.out;
    const char* names =
        "import json, os, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8', errors='strict', newline='\\n'):\n"
        "    sys.stdout.buffer.write(os.fsencode(json.loads(line)['input']) + b'\\0')\n";
    ChildResult python = RunChild({"/usr/bin/env", "python3", "-c", names, dir + "wav/report.jsonl"});
    ASSERT_EQ(python.status, 0) << python.err;
    EXPECT_NE((std::string(1, '\0') + python.out).find(std::string(1, '\0') + dir + "midi/" + odd + '\0'), std::string::npos) << python.out;
}

TEST(CommandLine, ReportThatCannotBeWrittenIsToldAndOneThatCannotBeOpenedStopsAllWork) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    fs::create_directories(dir + "wav");
    ASSERT_TRUE(Melody().Save(dir + "melody.mid"));
    struct Case {
        std::string report;
        int status;
        std::string message;  // on the error stream
        bool rendered;
    };
    const Case cases[] = {
        {dir + "missing/report.jsonl", 2,
         "--report " + dir + "missing/report.jsonl: cannot be opened for appending (No such file or directory)", false},
        {dir + "wav", 2, "--report " + dir + "wav: cannot be opened for appending (Is a directory)", false},
        // A device that is always full: the report opens, its line cannot be written.
        {"/dev/full", 1, "--report /dev/full: the line for " + dir + "melody.mid was not written: No space left on device", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        ChildResult r = Sonovert({"--render", "-o", dir + "wav", "--report", c.report, dir + "melody.mid"});
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find("sonovert: " + c.message + "\n"), std::string::npos) << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("--help"), std::string::npos) << "points at the help";
        }
        EXPECT_EQ(fs::exists(dir + "wav/melody.wav"), c.rendered) << "no work before the report is open";
        EXPECT_FALSE(fs::exists(dir + "missing")) << "no folder made for it";
        fs::remove(dir + "wav/melody.wav");
    }
}

// Two processes append to one report at once, as job runners start them, each with two
// threads: many files each, most of them skipped at once (their WAVs exist), so that the
// appends come in bursts of long lines from four threads. Each line must be whole and each
// input there once.
TEST(CommandLine, ReportSharedByTwoProcessesHoldsWholeLinesOnly) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    fs::create_directories(dir + "midi");
    fs::create_directories(dir + "wav");
    // Names near the system's limit of 255 bytes make lines of several hundred bytes.
    const std::string report = dir + "wav/report.jsonl", padding(200, 'x');
    const size_t kSkipped = 1000;
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> inputs;
    for (const char* process : {"a", "b"}) {
        std::vector<std::string> args = {SONOVERT_PROGRAM, "--render", "-j", "2", "-o", dir + "wav", "--report", report};
        for (size_t i = 0; i < kSkipped; ++i) {
            std::string name = std::string(process) + "-" + std::to_string(i) + "-" + padding;
            ASSERT_TRUE(static_cast<bool>(std::ofstream(dir + "wav/" + name + ".wav") << "done before"));
            inputs.push_back(dir + "midi/" + name + ".mid");
            args.push_back(inputs.back());
        }
        // Last, so that both threads of each process append the skipped files' lines.
        inputs.push_back(dir + "midi/" + process + "-song.mid");
        EXPECT_TRUE(Melody().Save(inputs.back()));
        args.push_back(inputs.back());
        commands.push_back(args);
    }
    {
        support::BackgroundChild a(commands[0], Headless()), b(commands[1], Headless());
        EXPECT_EQ(a.Wait(100000), 1) << "the skipped files";
        EXPECT_EQ(b.Wait(100000), 1) << "the skipped files";
    }
    std::vector<Json> rows = ReportRows(report);
    ASSERT_EQ(rows.size(), inputs.size());
    std::map<std::string, int> seen;
    for (const Json& row : rows) seen[row.Find("input") ? row.Find("input")->text : ""]++;
    for (const std::string& input : inputs) EXPECT_EQ(seen[input], 1) << input;
    EXPECT_EQ(seen.size(), inputs.size());
}

// On a terminal each running file has a live line (percent, speed, time left) rewritten in
// place within the terminal's width, and ends in its line of today; nothing of the live
// line stays on the screen.
TEST(CommandLine, RenderOnATerminalShowsEachRunningFileLive) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(dir + "song.mid"));
    ASSERT_TRUE(Melody().Save(dir + "melody.mid"));
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        ChildResult r = Sonovert({"--render", "--force", "-j", jobs, dir + "song.mid", dir + "melody.mid"}, Headless(true));
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> pieces;  // what each carriage return or new line begins
        std::string piece;
        for (char c : r.out + "\n") {
            if (c != '\r' && c != '\n') {
                piece += c;
                continue;
            }
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        }
        // The live line keeps within the default width of a terminal that does not tell its
        // own, less one column.
        for (const std::string& p : pieces)
            if (p.find('%') != std::string::npos) {
                EXPECT_LE(p.size(), 79u) << p;
            }
        const std::string screen = Screen(r.out);
        for (const char* name : {"song.mid", "melody.mid"}) {
            SCOPED_TRACE(name);
            const std::regex live(std::string(name) + R"(: [0-9]{1,3}% \([0-9]+x, ([0-9]+ min )?[0-9]+ s left\))");
            auto first = std::find_if(pieces.begin(), pieces.end(), [&](const std::string& p) { return std::regex_search(p, live); });
            auto done = std::find_if(pieces.begin(), pieces.end(), [&](const std::string& p) {
                return p.find(name + std::string(": ")) != std::string::npos && p.find(" s of audio in ") != std::string::npos;
            });
            ASSERT_NE(first, pieces.end()) << r.out;
            ASSERT_NE(done, pieces.end()) << r.out;
            EXPECT_LT(first - pieces.begin(), done - pieces.begin()) << "live before its end";
            EXPECT_EQ(LinesWith(screen, name).size(), 1u) << screen;
        }
        EXPECT_EQ(screen.find('%'), std::string::npos) << "the live line is gone at the end: " << screen;
    }
}

namespace {

// Whether a process of group `group` still runs (zombies aside): the renderers that xargs
// started go on for a moment after it.
bool GroupRuns(pid_t group) {
    std::error_code error;
    for (auto entry = fs::directory_iterator("/proc", error); entry != fs::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = ReadAll(entry->path().string() + "/stat");
        size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        char state = 0;
        int parent = 0, pgrp = 0;
        if (sscanf(stat.c_str() + end + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group && state != 'Z') return true;
    }
    return false;
}

struct FileStamp {
    ino_t inode;
    timespec modified;
};

FileStamp StampOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return {st.st_ino, st.st_mtim};
}

}  // namespace

// The archive recipe of the manual, run as written through the shell: find | xargs with two
// processes appending to one report, stopped part-way (SIGTERM to the whole job, once some
// WAVs are written and not all), then the same command again. It requires:
// - after the stop: no temporary file in the output folder, every WAV there whole (it reads
//   back, as long as its song), every report line whole, and the inputs with a line exactly
//   those with a WAV, once each, "converted";
// - after the re-run: every input has its whole WAV; the WAVs of the first run are the same
//   files (inode and modification time), so nothing was rendered twice; the re-run added one
//   line per input, "converted" for the files left and "skipped" (its WAV exists) for those
//   done before; so each input has exactly one "converted" line in the whole report.
TEST(CommandLine, ArchiveRecipeStoppedPartWayAndRunAgainRendersEachFileOnce) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    fs::create_directories(dir + "midi/set");
    fs::create_directories(dir + "wav");
    const int kFiles = 6;
    std::map<std::string, double> songs;  // input as the report names it -> its length
    for (int i = 0; i < kFiles; ++i) {
        testsupport::MidiWriter song = testsupport::MidiWriter::LongSong(20 + i);
        std::string input = "midi/set/piece" + std::to_string(i) + ".mid";
        ASSERT_TRUE(song.Save(dir + input));
        songs[input] = song.LengthSeconds();
    }
    // Each batch's outputs take their places below the one base folder.
    auto wavOf = [](const std::string& input) { return "wav/set/" + fs::path(input).stem().string() + ".wav"; };
    const std::string command =
        "find midi -name '*.mid' -print0 | xargs -0 -n 2 -P 2 sonovert --render -j 1 -o wav --base midi --report wav/report.jsonl";
    ChildOptions options = Headless();
    options.workingFolder = dir;
    const char* path = getenv("PATH");
    options.setEnv.push_back({"PATH", fs::path(SONOVERT_PROGRAM).parent_path().string() + ":" + (path ? path : "/usr/bin:/bin")});
    auto wavsDone = [&] {
        std::vector<std::string> done;
        for (const auto& [input, seconds] : songs)
            if (fs::exists(dir + wavOf(input))) done.push_back(input);
        return done;
    };

    std::vector<std::string> firstDone;
    {
        support::BackgroundChild run({"/bin/sh", "-c", command}, options);
        const pid_t group = run.pid();
        while (run.Running()) {
            firstDone = wavsDone();
            if (!firstDone.empty() && firstDone.size() < size_t(kFiles)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(firstDone.empty() || firstDone.size() == size_t(kFiles)) << "the job ended before it could be stopped part-way";
        kill(-group, SIGTERM);
        EXPECT_NE(run.Wait(20000), support::BackgroundChild::kStillRunning);
        // A hang detector only: the renderers end within a second of the signal.
        for (int i = 0; i < 2000 && GroupRuns(group); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(GroupRuns(group)) << "a renderer outlived the stop";
    }
    firstDone = wavsDone();  // a file may have been finished as the stop came
    ASSERT_LT(firstDone.size(), size_t(kFiles));
    EXPECT_EQ(LeftBehind(dir + "wav"), std::vector<std::string>()) << "temporary files";
    std::map<std::string, FileStamp> stamps;
    for (const std::string& input : firstDone) {
        ExpectWholeWav(dir + wavOf(input), songs[input]);
        stamps[input] = StampOf(dir + wavOf(input));
    }
    std::vector<Json> firstRows = ReportRows(dir + "wav/report.jsonl");
    ASSERT_EQ(firstRows.size(), firstDone.size()) << "a line for each WAV written, none for the files stopped";
    for (const Json& row : firstRows) {
        EXPECT_EQ(ExpectRecordShape(row), "converted");
        const std::string& input = row.Find("input")->text;
        EXPECT_EQ(std::count(firstDone.begin(), firstDone.end(), input), 1) << input;
        EXPECT_EQ(row.Find("outputs")->items.at(0).text, wavOf(input));
    }

    ChildResult again = RunChild({"/bin/sh", "-c", command}, options);
    ASSERT_TRUE(again.exited) << again.err;
    EXPECT_EQ(again.status, 123) << "xargs: a batch named the files done before as skipped\n" << again.err;
    EXPECT_EQ(LeftBehind(dir + "wav"), std::vector<std::string>()) << "temporary files";
    for (const auto& [input, seconds] : songs) ExpectWholeWav(dir + wavOf(input), seconds);
    for (const auto& [input, stamp] : stamps) {
        FileStamp now = StampOf(dir + wavOf(input));
        EXPECT_EQ(now.inode, stamp.inode) << input << " rendered again";
        EXPECT_TRUE(now.modified.tv_sec == stamp.modified.tv_sec && now.modified.tv_nsec == stamp.modified.tv_nsec)
            << input << " rendered again";
    }
    std::vector<Json> rows = ReportRows(dir + "wav/report.jsonl");
    ASSERT_EQ(rows.size(), firstRows.size() + kFiles) << ReadAll(dir + "wav/report.jsonl");
    std::map<std::string, int> converted;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string status = ExpectRecordShape(rows[i]);
        const std::string& input = rows[i].Find("input")->text;
        ASSERT_EQ(songs.count(input), 1u) << input;
        if (status == "converted") ++converted[input];
        if (i < firstRows.size()) continue;
        const bool doneBefore = stamps.count(input) > 0;
        EXPECT_EQ(status, doneBefore ? "skipped" : "converted") << input;
        if (doneBefore) {
            EXPECT_EQ(rows[i].Find("reason")->text, wavOf(input) + " exists (--force replaces it)");
        }
    }
    for (const auto& [input, seconds] : songs) EXPECT_EQ(converted[input], 1) << input;
}

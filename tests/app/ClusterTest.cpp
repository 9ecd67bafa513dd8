// Rendering collections: lists of files, outputs that mirror their inputs' places, shards
// of one list on several machines (a real one-machine Slurm cluster runs them as a job
// array), and the shards' reports merged into one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ReportJson.h"
#include "tests/app/CommandLineRun.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/SineSoundFont.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/SlurmCluster.h"
#include "tests/support/WavFile.h"

namespace fs = std::filesystem;
using cli::Headless;
using cli::ReadAll;
using cli::ReportRows;
using cli::Sonovert;
using support::ChildResult;

namespace {

// A short song of its own for each index: two notes whose pitches the index sets.
testsupport::MidiWriter SongNumber(int index) {
    testsupport::MidiWriter song(0, 480);
    song.AddTrack();
    song.ProgramChange(0, 0, 0, index % 8);
    song.Note(0, 0, 240, 0, 48 + index % 24, 100);
    song.Note(0, 240, 240, 0, 60 + index / 3 % 12, 90);
    return song;
}

// 24 songs in nested folders whose names repeat from folder to folder, below `root`;
// their paths.
std::vector<std::string> NestedCollection(const std::string& root) {
    const char* folders[] = {"pop/", "jazz/", "jazz/live/"};
    std::vector<std::string> files;
    for (int i = 0; i < 24; ++i) {
        std::string path = root + folders[i % 3] + "track" + std::to_string(i / 3) + ".mid";
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(SongNumber(i).Save(path));
        files.push_back(path);
    }
    return files;
}

// Every file below `root`, as its path relative to it, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadAll(entry.path().string());
    return files;
}

std::string Lines(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
}

// The array job of the manual's recipe, as a script in `dir`, rendering the list `list`
// into `dir`/array/wav with a report per task.
std::string ArrayScript(const std::string& dir, const std::string& list) {
    const std::string script = dir + "render.sbatch";
    std::ofstream(script) << "#!/bin/sh\n"
                             "#SBATCH --array=0-2\n"
                             "#SBATCH --cpus-per-task=1\n"
                             "#SBATCH --output=" + dir + "array/logs/%a.log\n"
                             "exec '" SONOVERT_PROGRAM "' --render --files-from '" + list + "' --shard auto -j \"${SLURM_CPUS_PER_TASK:-1}\" "
                             "-o '" + dir + "array/wav' --report '" + dir + "array/report.%s.jsonl'\n";
    return script;
}

// Submits `script` and waits for the whole array to end.
ChildResult SubmitAndWait(const support::SlurmCluster& cluster, const std::string& script) {
    return cluster.Run({"/usr/bin/sbatch", "--wait", "--export=ALL,PULSE_SERVER=unix:/nonexistent/sonovert/native", script}, 300000);
}

}  // namespace

// A list read from a file (one a line, or NUL-separated) or from standard input, with
// outputs at their inputs' places below the base folder; an input outside it is named.
TEST(Collections, ListsAreReadAsTheyComeAndOutputsMirrorTheirPlaces) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    std::vector<std::string> files = NestedCollection(dir + "songs/");
    std::ofstream(dir + "lines.txt") << Lines({files[0], files[1]}) << files[2] << "\r\n\n";
    std::ofstream(dir + "nul.list", std::ios::binary) << files[3] << '\0' << files[4] << '\0';
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string stdinText;  // piped in when not empty
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {"a list of lines", {"--files-from", dir + "lines.txt"}, "", {"pop/track0.wav", "jazz/track0.wav", "jazz/live/track0.wav"}},
        {"a NUL-separated list", {"--files-from", dir + "nul.list", "-0"}, "", {"pop/track1.wav", "jazz/track1.wav"}},
        {"standard input", {"--files-from", "-"}, Lines({files[5], files[8]}), {"jazz/live/track1.wav", "jazz/live/track2.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir + "out");
        fs::create_directories(dir + "out");
        std::vector<std::string> args = {"--render", "-o", dir + "out", "--base", dir + "songs"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r;
        if (c.stdinText.empty()) {
            r = Sonovert(args, Headless());
        } else {
            std::ofstream(dir + "stdin.txt") << c.stdinText;
            std::string command = "exec \"$0\" \"$@\" < '" + dir + "stdin.txt'";
            args.insert(args.begin(), {"/bin/sh", "-c", command, SONOVERT_PROGRAM});
            r = support::RunChild(args, Headless());
        }
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::string> written;
        for (const auto& [name, bytes] : FilesBelow(dir + "out")) written.insert(name);
        EXPECT_EQ(written, std::set<std::string>(c.outputs.begin(), c.outputs.end()));
    }
    // An input outside the base folder cannot take a place below it: it is named, the
    // others are done.
    std::ofstream(dir + "outside.mid") << ReadAll(files[0]);
    ChildResult r = Sonovert({"--render", "--force", "-o", dir + "out", "--base", dir + "songs", files[0], dir + "outside.mid"}, Headless());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("outside.mid: it is not below the base folder"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir + "out/outside.wav"));
}

// Every shard of one list is its own part of it: run one by one, the shards convert each
// file once, and together they are the list.
TEST(Collections, TheShardsOfAListAreDisjointAndMakeItWhole) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    std::vector<std::string> files = NestedCollection(dir + "songs/");
    std::ofstream(dir + "all.txt") << Lines(files);
    fs::create_directories(dir + "out");
    std::multiset<std::string> converted;
    for (int shard = 0; shard < 3; ++shard) {
        SCOPED_TRACE(shard);
        std::string given = std::to_string(shard) + "/3";
        ChildResult r = Sonovert({"--render", "--files-from", dir + "all.txt", "--shard", given, "-o", dir + "out", "--report",
                                  dir + "report.%s.jsonl"},
                                 Headless());
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("shard " + std::to_string(shard) + " of 3 (--shard " + given + ")"), std::string::npos) << r.err;
        for (const report::Json& row : ReportRows(dir + "report." + std::to_string(shard) + ".jsonl")) converted.insert(row.Find("input")->text);
    }
    EXPECT_EQ(converted, std::multiset<std::string>(files.begin(), files.end())) << "each file in exactly one shard";
    ChildResult bad = Sonovert({"--render", "--shard", "3/3", files[0]}, Headless());
    EXPECT_EQ(bad.status, 2) << bad.err;
    ChildResult noArray = Sonovert({"--render", "--shard", "auto", files[0]}, Headless());
    EXPECT_EQ(noArray.status, 2);
    EXPECT_NE(noArray.err.find("neither a Slurm array task"), std::string::npos) << noArray.err;
}

// Reports merge to one line per input: the latest success over any failure, the failed
// inputs in a list that --files-from takes back.
TEST(Collections, MergedReportsKeepTheLatestSuccessAndListTheFailures) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    std::vector<std::string> files = NestedCollection(dir + "songs/");
    const std::string broken = dir + "songs/broken.mid";
    std::ofstream(broken) << "not a song";
    // A first run fails on one file that is mended before a second run; one stays broken.
    fs::rename(files[1], dir + "away.mid");
    ChildResult first = Sonovert({"--render", "--report", dir + "first.jsonl", files[0], files[1], broken}, Headless());
    EXPECT_EQ(first.status, 1) << first.err;
    fs::rename(dir + "away.mid", files[1]);
    ChildResult second = Sonovert({"--render", "--report", dir + "second.jsonl", files[0], files[1]}, Headless());
    EXPECT_EQ(second.status, 1) << second.err << " (the first file is there already)";

    // The second report first: the order of the reports does not let a failure win, nor a
    // skip hide the conversion it found.
    ChildResult merged = Sonovert({"--merge-reports", dir + "merged.jsonl", dir + "second.jsonl", dir + "first.jsonl"}, Headless());
    ASSERT_TRUE(merged.exited);
    EXPECT_EQ(merged.status, 1) << "an input still failed: " << merged.err;
    std::map<std::string, std::string> statusOf;
    std::vector<report::Json> rows = ReportRows(dir + "merged.jsonl");
    for (const report::Json& row : rows) statusOf[row.Find("input")->text] = row.Find("status")->text;
    EXPECT_EQ(rows.size(), 3u) << "one line per input";
    EXPECT_EQ(statusOf[files[0]], "converted") << "not hidden by the skip of the file it made";
    EXPECT_EQ(statusOf[files[1]], "converted");
    EXPECT_EQ(statusOf[broken], "failed");
    EXPECT_EQ(ReadAll(dir + "merged.jsonl.failed"), broken + "\n");
    EXPECT_NE(merged.out.find("3 files: 2 converted"), std::string::npos) << merged.out;
    EXPECT_NE(merged.out.find("failed, by reason:"), std::string::npos) << merged.out;
    EXPECT_NE(merged.out.find("slowest:"), std::string::npos) << merged.out;

    // The list of failures is taken back as it is.
    std::ofstream(broken) << ReadAll(files[2]);
    ChildResult again = Sonovert({"--render", "--files-from", dir + "merged.jsonl.failed"}, Headless());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(fs::exists(dir + "songs/broken.wav"));
}

// A run finds what an earlier run made: a file made with the same settings is done, one
// made with others (another SoundFont, another loudness) is made again and said so, and a
// file the program did not make is never replaced.
TEST(Collections, ARunRedoesWhatOtherSettingsMadeAndSkipsWhatTheseMade) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    std::vector<std::string> files = NestedCollection(dir + "songs/");
    files.resize(3);
    fs::create_directories(dir + "out");
    const std::string font = dir + "sine.sf2";
    ASSERT_TRUE(testsupport::WriteSineSoundFont(font));
    std::vector<std::string> args = {"--render", "-o", dir + "out", "--base", dir + "songs", "--report", dir + "report.jsonl"};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(Sonovert(args, Headless()).status, 0);
    std::map<std::string, std::string> first = FilesBelow(dir + "out");
    std::map<std::string, fs::file_time_type> stamps;
    for (const auto& [name, bytes] : first) stamps[name] = fs::last_write_time(dir + "out/" + name);

    // The same settings: every file is done already.
    ChildResult same = Sonovert(args, Headless());
    EXPECT_EQ(same.status, 1) << "each file named as skipped: " << same.err;
    for (const auto& [name, stamp] : stamps) EXPECT_EQ(fs::last_write_time(dir + "out/" + name), stamp) << name << " untouched";

    // Other settings: every file again, each time.
    const struct {
        const char* what;
        std::string option;
        std::string said;  // what the files then say of what made them
    } changes[] = {{"another SoundFont", "--soundfont=" + font, "soundfont sine.sf2"},
                   {"another loudness", "--loudness=off", "loudness off"},
                   {"split over two synthesisers", "--split=2", "split 2"}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        std::map<std::string, std::string> before = FilesBelow(dir + "out");
        args.push_back(change.option);
        ChildResult other = Sonovert(args, Headless());
        EXPECT_EQ(other.status, 0) << other.err;
        EXPECT_EQ(cli::LinesWith(other.err, "made again").size(), files.size()) << other.err;
        std::map<std::string, std::string> again = FilesBelow(dir + "out");
        EXPECT_EQ(again.size(), before.size());
        for (const auto& [name, bytes] : again) {
            EXPECT_TRUE(bytes != before[name]) << name << " made again";
            EXPECT_NE(bytes.find(change.said), std::string::npos) << name << " says what made it";
        }
    }

    ChildResult missing = Sonovert({"--render", "--soundfont", dir + "none.sf2", files[0]}, Headless());
    EXPECT_EQ(missing.status, 2) << "a SoundFont that is not there is bad usage: " << missing.err;
    EXPECT_NE(missing.err.find("--soundfont " + dir + "none.sf2: "), std::string::npos) << missing.err;

    // A WAV of the user's where an output would go stays as it is.
    ASSERT_TRUE(SongNumber(30).Save(dir + "songs/pop/mine.mid"));
    std::ofstream(dir + "out/pop/mine.wav") << "a file of the user's";
    ChildResult mine = Sonovert({"--render", "-o", dir + "out", "--base", dir + "songs", dir + "songs/pop/mine.mid"}, Headless());
    EXPECT_EQ(mine.status, 1) << mine.err;
    EXPECT_NE(mine.err.find("exists (--force replaces it)"), std::string::npos) << mine.err;
    EXPECT_EQ(ReadAll(dir + "out/pop/mine.wav"), "a file of the user's");
}

// Songs that would not end, within their guards: one whose end of track is an hour after
// its last note, one whose organ note a pedal that is never released holds to its end ten
// minutes later. Each renders in seconds, its report saying how long the silence at its end
// was; without the guards the song keeps its own length, as the window plays it.
TEST(Guards, ARunEndsWhateverTheSongsEndSays) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    testsupport::MidiWriter late(0, 480), organ(0, 480);
    late.AddTrack();
    late.Note(0, 0, 960, 0, 60, 100);          // one second of piano
    late.EndOfTrack(0, 480 * 2 * 3600);        // its end of track an hour later
    organ.AddTrack();
    organ.ProgramChange(0, 0, 0, 19);          // church organ: it sounds while held
    organ.Controller(0, 0, 0, 64, 127);        // the pedal, never let go
    organ.Note(0, 0, 960, 0, 60, 100);
    organ.EndOfTrack(0, 480 * 2 * 600);        // ten minutes
    ASSERT_TRUE(late.Save(dir + "late.mid") && organ.Save(dir + "organ.mid"));
    struct Case {
        const char* what;
        std::string midi;
        std::string guard;
        double longestSeconds;   // the file at most
        double shortestSeconds;  // and at least
        double longestSilence;   // at its end
    };
    const Case cases[] = {
        {"an end of track an hour late", dir + "late.mid", "--max-silence=2", 1 + 2 + 6, 1 + 2, 2 + 0.1},
        {"a note a pedal holds for ten minutes", dir + "organ.mid", "--max-tail=3", 1 + 3 + 0.01, 1 + 3 - 0.01, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string report = dir + "report.jsonl";
        fs::remove(report);
        auto start = std::chrono::steady_clock::now();
        ChildResult r = Sonovert({"--render", "--force", c.guard, "--report", report, c.midi}, Headless());
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(took, 20.0) << "seconds, not the song's own length";
        std::vector<report::Json> rows = ReportRows(report);
        ASSERT_EQ(rows.size(), 1u);
        double seconds = rows[0].Find("audio_seconds")->number;
        EXPECT_LE(seconds, c.longestSeconds);
        EXPECT_GE(seconds, c.shortestSeconds);
        const double silence = rows[0].Find("trailing_silence_seconds")->number;
        EXPECT_GE(silence, 0.0);
        EXPECT_LE(silence, c.longestSilence) << "the report says how long the silence at the end was";
    }
    // The held organ still sounds as the tail guard ends it: it is faded out over its last
    // half second, to silence.
    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(dir + "organ.wav", &info, &samples, &problem)) << problem;
    const size_t frames = info.frames, rate = info.sampleRate;
    auto loudest = [&](double from, double to) {
        float peak = 0;
        for (size_t i = size_t(from * rate) * 2; i < std::min(frames, size_t(to * rate)) * 2; ++i) peak = std::max(peak, std::fabs(samples[i]));
        return peak;
    };
    double end = double(frames) / rate;
    EXPECT_GT(loudest(end - 1.0, end - 0.6), 0.01) << "sounding before the fade";
    EXPECT_LT(loudest(end - 0.01, end), loudest(end - 0.5, end - 0.4) / 10) << "faded out to its end";
}

// A file over its time is given up: nothing of it is left, the report says "timeout", and
// the run goes on to the next file.
TEST(Guards, AFileOverItsTimeIsGivenUpAndLeavesNothing) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    fs::create_directories(dir + "out");
    ASSERT_TRUE(testsupport::MidiWriter::LongSong(1800).Save(dir + "long.mid"));
    ASSERT_TRUE(SongNumber(1).Save(dir + "short.mid"));
    ChildResult r = Sonovert({"--render", "-j", "1", "--timeout=0.5", "-o", dir + "out", "--report", dir + "report.jsonl", dir + "long.mid",
                              dir + "short.mid"},
                             Headless());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("long.mid: timeout: it took longer than --timeout 0.5 s"), std::string::npos) << r.err;
    std::map<std::string, std::string> status;
    for (const report::Json& row : ReportRows(dir + "report.jsonl")) status[fs::path(row.Find("input")->text).filename()] = row.Find("status")->text;
    EXPECT_EQ(status["long.mid"], "timeout");
    EXPECT_EQ(status["short.mid"], "converted");
    std::set<std::string> left;
    for (const auto& [name, bytes] : FilesBelow(dir + "out")) left.insert(name);
    EXPECT_EQ(left, std::set<std::string>{"short.wav"}) << "no file of the long song, not even a temporary one";
    EXPECT_EQ(Sonovert({"--render", "--timeout=soon", dir + "short.mid"}, Headless()).status, 2);
}

// The labels beside a render: every note at its place by the song's own tempo map (three
// tempos here), found in the WAV within a millisecond of its label; the sustain pedal's
// interval; a drum marked as one.
TEST(Labels, EachNoteIsWhereItsLabelSaysAndThePedalIsThere) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    const std::string font = dir + "sine.sf2";
    ASSERT_TRUE(testsupport::WriteSineSoundFont(font));
    testsupport::MidiWriter song(1, 480);
    int tempo = song.AddTrack(), tones = song.AddTrack();
    song.Tempo(tempo, 0, 500000);
    song.Tempo(tempo, 480 * 4, 375000);
    song.Tempo(tempo, 480 * 8, 650000);
    // Sine tones, dry: no reverb or chorus to fill the gaps between them.
    song.Controller(tones, 0, 0, 91, 0);
    song.Controller(tones, 0, 0, 93, 0);
    // The pedal after the tones, which it would join into one sound.
    song.Controller(tones, 240 * 14, 0, 64, 127);
    song.Controller(tones, 240 * 16, 0, 64, 0);
    for (uint32_t i = 0; i < 12; ++i) song.Note(tones, 240 + i * 240, 100, 0, 60 + int(i), 100);
    song.Note(tones, 240 * 13, 100, 9, 36, 100);  // a kick on the drum channel
    ASSERT_TRUE(song.Save(dir + "song.mid"));
    ChildResult r = Sonovert({"--render", "--soundfont", font, "--labels", "--report", dir + "report.jsonl", dir + "song.mid"}, Headless());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<report::Json> rows = ReportRows(dir + "report.jsonl");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].Find("outputs")->items.size(), 2u);
    EXPECT_EQ(rows[0].Find("outputs")->items[1].text, dir + "song.notes.tsv");

    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(dir + "song.wav", &info, &samples, &problem)) << problem;
    const int rate = int(info.sampleRate);
    std::vector<double> heard = support::Onsets(support::ToMono(samples, 2), rate, -40, 0.03);

    std::istringstream labels(ReadAll(dir + "song.notes.tsv"));
    std::string line;
    std::getline(labels, line);
    EXPECT_EQ(line, "kind\tonset_seconds\toffset_seconds\tonset_frame\toffset_frame\tchannel\tprogram\tbank\tpitch\tvelocity\tdrum");
    std::vector<double> tonesAt;
    int sustains = 0, drums = 0;
    while (std::getline(labels, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        ASSERT_EQ(f.size(), 11u) << line;
        const double onset = std::stod(f[1]), offset = std::stod(f[2]);
        EXPECT_EQ(std::stoll(f[3]), std::llround(onset * rate)) << line;
        EXPECT_EQ(std::stoll(f[4]), std::llround(offset * rate)) << line;
        if (f[0] == "sustain") {
            ++sustains;
            EXPECT_NEAR(onset, song.SecondsAt(240 * 14), 1e-6);
            EXPECT_NEAR(offset, song.SecondsAt(240 * 16), 1e-6);
            continue;
        }
        if (f[10] == "1") {
            ++drums;
            EXPECT_EQ(f[5], "10");
            continue;
        }
        const uint32_t tick = 240 + uint32_t(tonesAt.size()) * 240;
        tonesAt.push_back(onset);
        EXPECT_NEAR(offset, song.SecondsAt(tick + 100), 1e-6) << "its note off, by the tempo map";
        EXPECT_EQ(f[8], std::to_string(60 + tonesAt.size() - 1));
        EXPECT_EQ(f[9], "100");
    }
    EXPECT_EQ(sustains, 1);
    EXPECT_EQ(drums, 1);
    ASSERT_EQ(tonesAt.size(), 12u);
    for (size_t i = 0; i < tonesAt.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(tonesAt[i], song.SecondsAt(240 + uint32_t(i) * 240), 1e-6) << "by the tempo map";
        auto nearest = std::min_element(heard.begin(), heard.end(), [&](double a, double b) { return std::fabs(a - tonesAt[i]) < std::fabs(b - tonesAt[i]); });
        ASSERT_NE(nearest, heard.end());
        EXPECT_NEAR(*nearest, tonesAt[i], 0.001) << "heard in the WAV within a millisecond of its label";
    }
}

// What the report says of each file's sound: a silent file is kept but makes the run's
// exit status 1 unless allowed; with stems, the channel the SoundFont has nothing for (its
// drums: a melodic program it lacks falls back to its piano) is named as silent, and the
// channels add up to the mix.
TEST(Quality, TheReportTellsSilenceSilentChannelsAndTheStemsSum) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    const std::string font = dir + "sine.sf2";  // one program, 0, and no drums
    ASSERT_TRUE(testsupport::WriteSineSoundFont(font));
    testsupport::MidiWriter tones(0, 480), missing(0, 480);
    tones.AddTrack();
    tones.Note(0, 0, 480, 0, 69, 100);
    tones.Note(0, 0, 480, 9, 36, 100);  // a kick on channel 10
    missing.AddTrack();
    missing.Note(0, 0, 480, 9, 36, 100);
    ASSERT_TRUE(tones.Save(dir + "tones.mid") && missing.Save(dir + "missing.mid"));
    auto render = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--render", "--force", "--soundfont", font, "--report", dir + "report.jsonl"};
        args.insert(args.end(), extra.begin(), extra.end());
        fs::remove(dir + "report.jsonl");
        ChildResult r = Sonovert(args, Headless());
        std::vector<report::Json> rows = ReportRows(dir + "report.jsonl");
        return std::make_pair(r, rows);
    };
    auto [stems, stemRows] = render({"--stems", dir + "tones.mid"});
    EXPECT_EQ(stems.status, 0) << stems.err;
    ASSERT_EQ(stemRows.size(), 1u);
    const report::Json& row = stemRows[0];
    EXPECT_EQ(row.Find("silent")->type, report::Json::Type::Bool);
    EXPECT_FALSE(row.Find("silent")->boolean);
    EXPECT_EQ(row.Find("clipped_samples")->number, 0) << "the limiter keeps every sample under full scale";
    ASSERT_EQ(row.Find("silent_channels")->type, report::Json::Type::Array);
    ASSERT_EQ(row.Find("silent_channels")->items.size(), 1u);
    EXPECT_EQ(row.Find("silent_channels")->items[0].number, 10) << "the drums the SoundFont does not have";
    EXPECT_LT(row.Find("stems_max_difference")->number, 1e-4) << "the channels add up to the mix";

    auto [plain, plainRows] = render({dir + "tones.mid"});
    ASSERT_EQ(plainRows.size(), 1u);
    EXPECT_EQ(plainRows[0].Find("silent_channels")->type, report::Json::Type::Null) << "measured with --stems only";

    auto [silent, silentRows] = render({dir + "missing.mid"});
    EXPECT_EQ(silent.status, 1) << "a silent file is no whole conversion: " << silent.err;
    ASSERT_EQ(silentRows.size(), 1u);
    EXPECT_EQ(silentRows[0].Find("status")->text, "converted");
    EXPECT_TRUE(silentRows[0].Find("silent")->boolean);
    EXPECT_NE(silent.err.find("silent: nothing in it is above -60 dBFS"), std::string::npos) << silent.err;
    EXPECT_TRUE(fs::exists(dir + "missing.wav")) << "kept all the same";
    auto [allowed, allowedRows] = render({"--allow-silent", dir + "missing.mid"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
}

// The instruments a render plays with: SoundFont and DLS files stacked in the order given,
// a later file's instruments before an earlier one's, and an RMID file's own bank on top of
// them (at its DBNK's bank when it has one). Each render is compared, sample for sample,
// with the one whose stack holds the instruments that must have sounded.
TEST(Instruments, FilesStackInOrderAndAnRmidPlaysTheBankItCarries) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    const std::string gm = "/usr/share/sounds/sf2/default-GM.sf2", sine = dir + "sine.dls";
    ASSERT_TRUE(testsupport::WriteSineDls(sine));
    testsupport::MidiWriter song(0, 480);
    song.AddTrack();
    song.Note(0, 0, 480, 0, 69, 100);  // program 0: the sine where the DLS file is on top
    ASSERT_TRUE(song.Save(dir + "a4.mid"));
    ASSERT_TRUE(testsupport::WriteRmid(dir + "carried.rmi", song.Bytes(), sine));
    ASSERT_TRUE(testsupport::WriteRmid(dir + "offset.rmi", song.Bytes(), sine, 1));
    ASSERT_TRUE(testsupport::WriteRmid(dir + "bare.rmi", song.Bytes(), ""));
    auto render = [&](const std::string& input, const std::vector<std::string>& fonts) {
        std::vector<std::string> args = {"--render", "--force", "-o", dir, input};
        for (const std::string& font : fonts) args.insert(args.end(), {"--soundfont", font});
        ChildResult r = Sonovert(args, Headless());
        EXPECT_EQ(r.status, 0) << r.err;
        support::WavInfo info;
        std::vector<float> samples;
        std::string problem;
        std::string wav = dir + fs::path(input).stem().string() + ".wav";
        EXPECT_TRUE(support::ReadWav(wav, &info, &samples, &problem)) << problem;
        fs::remove(wav);
        return samples;
    };
    const std::vector<float> piano = render(dir + "a4.mid", {gm}), pure = render(dir + "a4.mid", {sine});
    ASSERT_FALSE(piano.empty());
    ASSERT_FALSE(pure.empty());
    EXPECT_LT(support::HarmonicsRatio(support::ToMono(pure, 2), 44100, 440.0), 0.01) << "the DLS file's sine sounded";
    EXPECT_GT(support::HarmonicsRatio(support::ToMono(piano, 2), 44100, 440.0), 0.01) << "the General MIDI piano is no sine";

    const struct {
        const char* what;
        std::string input;
        std::vector<std::string> fonts;
        bool sine;  // else the piano
    } cases[] = {
        {"the DLS file given last comes first", dir + "a4.mid", {gm, sine}, true},
        {"the SoundFont given last comes first", dir + "a4.mid", {sine, gm}, false},
        {"the bank an RMID file carries comes first", dir + "carried.rmi", {gm}, true},
        {"even with the default SoundFont", dir + "carried.rmi", {}, true},
        {"a DBNK of 1 puts it on bank 1, which the song does not play", dir + "offset.rmi", {gm}, false},
        {"an RMID file without a bank plays the SoundFonts", dir + "bare.rmi", {gm}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> got = render(c.input, c.fonts);
        EXPECT_TRUE(got == (c.sine ? pure : piano)) << got.size() << " samples";
    }

    std::ofstream(dir + "not-a-bank.dls") << "RIFF....WAVE";
    ChildResult wrong = Sonovert({"--render", "--soundfont", dir + "not-a-bank.dls", dir + "a4.mid"}, Headless());
    EXPECT_EQ(wrong.status, 2) << wrong.err;
    EXPECT_NE(wrong.err.find("--soundfont " + dir + "not-a-bank.dls: is not a SoundFont"), std::string::npos) << wrong.err;
}

// One song on several cores: its channels split over synthesisers rendered side by side.
// The same split gives the same file whatever else runs beside it; against one synthesiser
// the song is the same song (same length, notes and loudness, the sum close to it), not
// the same samples.
TEST(OneSong, ASplitSongIsTheSameSongAndTheSameFileEachTime) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    std::vector<std::string> songs;
    for (int s = 0; s < 2; ++s) {
        testsupport::MidiWriter song(1, 480);
        for (int channel = 0; channel < 16; ++channel) {
            song.AddTrack();
            song.ProgramChange(channel, 0, channel, (channel * 8 + s) % 128);
            for (int k = 0; k < 16; ++k) song.Note(channel, uint32_t(k * 240), 200, channel, 40 + (k * 7 + channel * 5 + s) % 40, 80);
        }
        songs.push_back(dir + "song" + std::to_string(s) + ".mid");
        ASSERT_TRUE(song.Save(songs.back()));
    }
    auto render = [&](const std::string& folder, std::vector<std::string> extra) {
        fs::create_directories(dir + folder);
        std::vector<std::string> args = {"--render", "--format", "wav32f", "-o", dir + folder, "--report", dir + folder + "/report.jsonl"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), songs.begin(), songs.end());
        ChildResult r = Sonovert(args, Headless());
        EXPECT_EQ(r.status, 0) << r.err;
        return FilesBelow(dir + folder);
    };
    std::map<std::string, std::string> one = render("one", {}), split = render("split", {"--split", "2", "-j", "1"}),
                                       again = render("again", {"--split", "2", "-j", "2"}),
                                       many = render("many", {"--split", "3"});
    for (const std::string& name : {std::string("song0.wav"), std::string("song1.wav")}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(split.count(name) && again.count(name) && one.count(name));
        EXPECT_TRUE(split[name] == again[name]) << "byte for byte, whatever -j";
        EXPECT_TRUE(split[name] != many[name]) << "three parts are another split";

        std::vector<float> a, b;
        support::WavInfo infoA, infoB;
        std::string problem;
        ASSERT_TRUE(support::ReadWav(dir + "one/" + name, &infoA, &a, &problem)) << problem;
        ASSERT_TRUE(support::ReadWav(dir + "split/" + name, &infoB, &b, &problem)) << problem;
        ASSERT_EQ(a.size(), b.size()) << "the same length to the frame";
        double signal = 0, error = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            signal += double(a[i]) * a[i];
            error += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        }
        // A channel lost or played twice, or a part a frame late, is far below this; what
        // differs are the attacks (measured near 47 dB for such a song).
        EXPECT_GT(10 * std::log10(signal / std::max(error, 1e-30)), 30.0) << "the sum is the song";
    }
    auto byInput = [](const std::string& report) {
        std::map<std::string, report::Json> rows;
        for (report::Json& row : ReportRows(report)) rows[row.Find("input")->text] = row;
        return rows;
    };
    std::map<std::string, report::Json> oneRows = byInput(dir + "one/report.jsonl"), splitRows = byInput(dir + "split/report.jsonl");
    for (const std::string& song : songs) {
        ASSERT_TRUE(oneRows.count(song) && splitRows.count(song)) << song;
        EXPECT_EQ(oneRows[song].Find("notes")->number, splitRows[song].Find("notes")->number);
        EXPECT_EQ(splitRows[song].Find("stolen_notes")->number, 0) << "each part has voices enough for this song";
    }

    ChildResult stems = Sonovert({"--render", "--split", "2", "--stems", songs[0]}, Headless());
    EXPECT_EQ(stems.status, 2) << stems.err;
    EXPECT_NE(stems.err.find("--split and --stems go one at a time"), std::string::npos) << stems.err;
}

// A Slurm job array as a cluster user submits it: three tasks over one list, each taking
// its shard from the array's variables and writing its own report, then the reports
// merged. Every input once, the files byte for byte those of one machine's run.
TEST(Cluster, AJobArrayRendersEachSongOnceAndAsOneMachineDoes) {
    support::SlurmCluster cluster;
    ASSERT_TRUE(cluster.Ready()) << cluster.Problem();
    harness::ScratchHome home;
    const std::string dir = home.home();
    std::vector<std::string> files = NestedCollection(dir + "songs/");
    std::ofstream(dir + "all.txt") << Lines(files);
    fs::create_directories(dir + "one");
    fs::create_directories(dir + "array/logs");
    fs::create_directories(dir + "array/wav");

    ChildResult one = Sonovert({"--render", "--files-from", dir + "all.txt", "-o", dir + "one"}, Headless());
    ASSERT_EQ(one.status, 0) << one.err;

    // As the manual's recipe has it.
    ChildResult submitted = SubmitAndWait(cluster, ArrayScript(dir, dir + "all.txt"));
    ASSERT_TRUE(submitted.exited) << submitted.err;
    EXPECT_EQ(submitted.status, 0) << submitted.out << submitted.err << ReadAll(dir + "array/logs/0.log");
    for (int task = 0; task < 3; ++task)
        EXPECT_NE(ReadAll(dir + "array/logs/" + std::to_string(task) + ".log").find("shard " + std::to_string(task) + " of 3 (SLURM_ARRAY_TASK_ID="),
                  std::string::npos)
            << "each task says which shard it took";

    std::vector<std::string> reports;
    for (int task = 0; task < 3; ++task) reports.push_back(dir + "array/report." + std::to_string(task) + ".jsonl");
    std::vector<std::string> args = {"--merge-reports", dir + "array/merged.jsonl"};
    args.insert(args.end(), reports.begin(), reports.end());
    ChildResult merged = Sonovert(args, Headless());
    EXPECT_EQ(merged.status, 0) << merged.err;
    std::multiset<std::string> inputs;
    for (const report::Json& row : ReportRows(dir + "array/merged.jsonl")) {
        inputs.insert(row.Find("input")->text);
        EXPECT_EQ(row.Find("status")->text, "converted");
    }
    EXPECT_EQ(inputs, std::multiset<std::string>(files.begin(), files.end())) << "every input once";
    EXPECT_NE(merged.out.find("24 files: 24 converted"), std::string::npos) << merged.out;
    std::map<std::string, std::string> fromArray = FilesBelow(dir + "array/wav"), fromOne = FilesBelow(dir + "one");
    EXPECT_EQ(fromArray.size(), 24u);
    EXPECT_TRUE(fromArray == fromOne) << "the array's files are byte for byte one machine's";
}

// One task of an array stopped by the scheduler in the middle of a file (scancel --signal
// TERM), the array submitted again as a user would: no temporary file is left, the files
// finished before are untouched, and every input is converted exactly once over both runs.
TEST(Cluster, ATaskStoppedMidFileAndTheArrayRunAgainConvertEachSongOnce) {
    support::SlurmCluster cluster;
    ASSERT_TRUE(cluster.Ready()) << cluster.Problem();
    harness::ScratchHome home;
    const std::string dir = home.home();
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        std::string path = dir + "songs/" + (i % 2 ? "a/" : "b/") + "long" + std::to_string(i) + ".mid";
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(testsupport::MidiWriter::LongSong(40 + i).Save(path));
        files.push_back(path);
    }
    std::ofstream(dir + "all.txt") << Lines(files);
    fs::create_directories(dir + "array/logs");
    fs::create_directories(dir + "array/wav");
    const std::string script = ArrayScript(dir, dir + "all.txt");
    // Submitted in the background: task 0 is stopped once its first file is done.
    ChildResult submitted = cluster.Run({"/usr/bin/sbatch", "--parsable", "--export=ALL,PULSE_SERVER=unix:/nonexistent/sonovert/native", script});
    ASSERT_EQ(submitted.status, 0) << submitted.err;
    const std::string job = submitted.out.substr(0, submitted.out.find_first_of(";\n"));
    auto firstReportLines = [&] { return cli::LinesWith(ReadAll(dir + "array/report.0.jsonl"), "converted").size(); };
    for (int i = 0; i < 600 && firstReportLines() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(firstReportLines(), 0u) << "task 0 finished a file";
    ChildResult stopped = cluster.Run({"/usr/bin/scancel", "--signal=TERM", "--full", job + "_0"});
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    // The array's end: no task of it left.
    for (int i = 0; i < 1200; ++i) {
        ChildResult queue = cluster.Run({"/usr/bin/squeue", "-h", "-j", job});
        if (queue.out.find_first_not_of(" \n") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::map<std::string, std::pair<ino_t, timespec>> stamps;
    for (const auto& [name, bytes] : FilesBelow(dir + "array/wav")) {
        struct stat st {};
        ASSERT_EQ(stat((dir + "array/wav/" + name).c_str(), &st), 0);
        EXPECT_EQ(name.find("/."), std::string::npos) << name << ": no temporary file is left";
        stamps[name] = {st.st_ino, st.st_mtim};
    }
    EXPECT_LT(stamps.size(), files.size()) << "the stop came before the task's last file";

    ChildResult again = SubmitAndWait(cluster, script);
    ASSERT_TRUE(again.exited) << again.err;
    std::map<std::string, std::string> wavs = FilesBelow(dir + "array/wav");
    EXPECT_EQ(wavs.size(), files.size());
    for (const auto& [name, bytes] : wavs) EXPECT_EQ(name.find("/."), std::string::npos) << name << ": no temporary file is left";
    for (const auto& [name, stamp] : stamps) {
        struct stat st {};
        ASSERT_EQ(stat((dir + "array/wav/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, stamp.first) << name << " untouched";
        EXPECT_TRUE(st.st_mtim.tv_sec == stamp.second.tv_sec && st.st_mtim.tv_nsec == stamp.second.tv_nsec) << name << " untouched";
    }
    std::multiset<std::string> converted;
    for (int task = 0; task < 3; ++task)
        for (const report::Json& row : ReportRows(dir + "array/report." + std::to_string(task) + ".jsonl"))
            if (row.Find("status")->text == "converted") converted.insert(row.Find("input")->text);
    EXPECT_EQ(converted, std::multiset<std::string>(files.begin(), files.end())) << "each input converted exactly once";
}

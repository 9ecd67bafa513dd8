// What --render writes besides its 16-bit WAV: other sample formats and FLAC, and other
// loudness choices; read back with other programs' readers (libsndfile, sox, libebur128).
#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/midi/MidiPlayback.h"
#include "tests/support/OfflineRender.h"
#include "tests/app/CommandLineRun.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MidiWriter.h"

namespace fs = std::filesystem;
using cli::Headless;
using cli::Sonovert;
using support::ChildResult;

namespace {

// A file as libsndfile reads it: its format and its frames as floats (1.0 = full scale).
struct Read {
    bool ok = false;
    int format = 0;
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
    std::string problem;
};

Read ReadSound(const std::string& path) {
    Read read;
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        read.problem = sf_strerror(nullptr);
        return read;
    }
    read.format = info.format;
    read.rate = info.samplerate;
    read.channels = info.channels;
    read.samples.resize(size_t(info.frames) * size_t(info.channels));
    read.ok = sf_readf_float(file, read.samples.data(), info.frames) == info.frames;
    sf_close(file);
    return read;
}

// sox reads the file and says nothing about it on its error output, but that a float file
// from libsndfile lacks a part of the format chunk that only sox misses.
std::string SoxComplaints(const std::string& path) {
    ChildResult r = support::RunChild({"/usr/bin/sox", "-V2", path, "-n", "stat"}, support::ChildOptions());
    if (!r.exited || r.status != 0) return "sox failed: " + r.err;
    std::string complaints, line;
    std::istringstream lines(r.err);
    while (std::getline(lines, line)) {
        if (line.find(" WARN wav: wave header missing extended part of fmt chunk") != std::string::npos) continue;
        if (line.find("WARN") != std::string::npos || line.find("FAIL") != std::string::npos) complaints += line + "\n";
    }
    return complaints;
}

struct MeasuredLoudness {
    double lufs = -HUGE_VAL;
    double truePeakDb = -HUGE_VAL;
};

MeasuredLoudness MeasureLoudness(const Read& read) {
    ebur128_state* meter = ebur128_init(static_cast<unsigned>(read.channels), static_cast<unsigned long>(read.rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(meter, read.samples.data(), read.samples.size() / size_t(read.channels));
    MeasuredLoudness result;
    ebur128_loudness_global(meter, &result.lufs);
    double peak = 0;
    for (unsigned c = 0; c < unsigned(read.channels); ++c) {
        double value = 0;
        ebur128_true_peak(meter, c, &value);
        peak = std::max(peak, value);
    }
    result.truePeakDb = 20 * std::log10(peak);
    ebur128_destroy(&meter);
    return result;
}

// Renders `midi` into `dir` with `options`, replacing what an earlier case wrote.
ChildResult Render(const std::string& dir, const std::string& midi, std::vector<std::string> options,
                   const support::ChildOptions& run = Headless()) {
    std::vector<std::string> args = {"--render", "--force", "-o", dir};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(midi);
    return Sonovert(args, run);
}

// A melody at a moderate level; with a loud chord after it when `loudEnding`.
testsupport::MidiWriter Melody(bool loudEnding) {
    testsupport::MidiWriter song(0, 480);
    int track = song.AddTrack();
    song.ProgramChange(track, 0, 0, 0);
    const int keys[] = {60, 64, 67, 72, 67, 64, 60, 55};
    for (int i = 0; i < 8; ++i) song.Note(track, 240 + 480 * uint32_t(i), 400, 0, keys[i], 70);
    if (loudEnding) song.Chord(track, 480 * 16, 960, 0, {36, 48, 60, 64, 67, 72}, 127);
    return song;
}

// A few short loud knocks in a lot of silence: its loudness is low for its peak.
testsupport::MidiWriter Knocks() {
    testsupport::MidiWriter song(0, 480);
    int track = song.AddTrack();
    for (int i = 0; i < 3; ++i) song.Note(track, 480 * 8 * uint32_t(i), 30, 9, 37, 127);
    return song;
}

}  // namespace

TEST(RenderFormats, EachFormatReadsBackAsTheSameMusicInEveryReader) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(dir + "song.mid"));
    ChildResult plain = Render(dir, dir + "song.mid", {});
    ASSERT_EQ(plain.status, 0) << plain.err;
    Read wav16 = ReadSound(dir + "song.wav");
    ASSERT_TRUE(wav16.ok) << wav16.problem;
    ASSERT_EQ(wav16.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    struct Case {
        const char* format;
        const char* file;
        int sndfileFormat;
        double tolerance;  // from the 16-bit file's samples: its rounding and the other's
    };
    const Case cases[] = {
        {"wav16", "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.0},
        {"wav24", "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0.6 / 32768 + 1.0 / 8388608},
        {"wav32f", "song.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.6 / 32768},
        {"flac", "song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        fs::remove(dir + "song.wav");
        fs::remove(dir + "song.flac");
        ChildResult r = Render(dir, dir + "song.mid", {std::string("--format=") + c.format});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        Read read = ReadSound(dir + c.file);
        ASSERT_TRUE(read.ok) << read.problem;
        EXPECT_EQ(read.format, c.sndfileFormat);
        EXPECT_EQ(read.rate, 44100);
        EXPECT_EQ(read.channels, 2);
        ASSERT_EQ(read.samples.size(), wav16.samples.size()) << "the same frames, ring-out included";
        // Integer files scale full scale to 32767 (8388607) and readers divide by 32768:
        // a sample of the 16-bit file reads 1/32767 of itself smaller than the sound.
        size_t outside = 0;
        for (size_t i = 0; i < read.samples.size(); ++i) {
            double scale = c.tolerance > 0 ? std::fabs(wav16.samples[i]) / 32767 : 0.0;
            outside += std::fabs(read.samples[i] - wav16.samples[i]) > c.tolerance + scale;
        }
        EXPECT_EQ(outside, 0u);
        EXPECT_EQ(SoxComplaints(dir + c.file), "");
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
            }
        }
    }

    // FLAC at another rate: the synthesiser runs at that rate.
    ChildResult r = Render(dir, dir + "song.mid", {"--format=flac", "--rate=48000"});
    ASSERT_EQ(r.status, 0) << r.err;
    Read flac48 = ReadSound(dir + "song.flac");
    ASSERT_TRUE(flac48.ok) << flac48.problem;
    EXPECT_EQ(flac48.rate, 48000);
    EXPECT_NEAR(double(flac48.samples.size()) / 2 / 48000, double(wav16.samples.size()) / 2 / 44100, 0.05);
}

// A float WAV at 48 kHz passes 4 GiB after 3.1 hours: a song longer than that renders to
// RF64, which libsndfile and sox read to its end; a short one stays a plain WAV. The songs
// are a few notes, a long rest and a last note, quick to synthesise.
TEST(RenderFormats, AWavPast4GiBIsRf64AndReadsToItsEnd) {
    struct Case {
        const char* name;
        double lastNoteSeconds;
        const char* magic;
        int sndfileFormat;
    };
    const Case cases[] = {
        {"short", 5.0, "RIFF", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"past 4 GiB", 3.25 * 3600, "RF64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
    };
    constexpr int kRate = 48000;
    constexpr uint64_t kFrameBytes = 2 * sizeof(float);
    harness::ScratchHome home;
    const std::string dir = home.home();
    const std::string wav = dir + "song.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The render keeps the song's frames beside the WAV until the WAV is written.
        const double needed = 2.0 * (c.lastNoteSeconds + 20) * kRate * kFrameBytes;
        const double available = double(fs::space(dir).available);
        if (available < needed * 1.1)
            GTEST_SKIP() << dir << " has " << available / 1e9 << " GB free; rendering " << c.name << " takes " << needed / 1e9 << " GB";
        testsupport::MidiWriter song(0, 480);  // 960 ticks a second at the first tempo
        int track = song.AddTrack();
        for (uint32_t i = 0; i < 3; ++i) song.Note(track, 480 * i, 400, 0, 60 + 4 * int(i), 100);
        song.Note(track, uint32_t(c.lastNoteSeconds * 960), 480, 0, 72, 110);
        ASSERT_TRUE(song.Save(dir + "song.mid"));

        support::ChildOptions run = Headless();
        run.timeoutMs = 600000;
        const auto start = std::chrono::steady_clock::now();
        ChildResult r = Render(dir, dir + "song.mid", {"--format=wav32f", "--rate=48000"}, run);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(r.exited) << r.err;
        ASSERT_EQ(r.status, 0) << r.err;
        const uint64_t size = fs::file_size(wav);
        printf("%s: %.0f s of music rendered in %.1f s, %llu bytes\n", c.name, song.LengthSeconds(), took, (unsigned long long)size);

        char magic[4] = {};
        std::ifstream(wav, std::ios::binary).read(magic, sizeof magic);
        EXPECT_EQ(std::string(magic, sizeof magic), c.magic);

        // libsndfile: the header covers the whole file, and every frame reads, the last note
        // where the song has it.
        SF_INFO info{};
        SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
        ASSERT_TRUE(file) << sf_strerror(nullptr);
        EXPECT_EQ(info.format, c.sndfileFormat);
        EXPECT_EQ(info.samplerate, kRate);
        const uint64_t frames = uint64_t(info.frames);
        EXPECT_LT(size - frames * kFrameBytes, 512u) << "besides the samples, only the header";
        EXPECT_GE(double(frames) / kRate, song.LengthSeconds());
        EXPECT_LE(double(frames) / kRate, song.LengthSeconds() + 16) << "the song and its ring-out";
        const uint64_t lastNoteFrame = uint64_t(c.lastNoteSeconds * kRate);
        std::vector<float> block(2 * 65536);
        uint64_t read = 0;
        float lastNotePeak = 0, restPeak = 0;
        for (sf_count_t got; (got = sf_readf_float(file, block.data(), 65536)) > 0; read += uint64_t(got)) {
            for (sf_count_t k = 0; k < got; ++k) {
                const uint64_t at = read + uint64_t(k);
                const float level = std::max(std::fabs(block[2 * size_t(k)]), std::fabs(block[2 * size_t(k) + 1]));
                if (at >= lastNoteFrame && at < lastNoteFrame + kRate / 2) lastNotePeak = std::max(lastNotePeak, level);
                if (at + kRate < lastNoteFrame && at > 4 * uint64_t(kRate)) restPeak = std::max(restPeak, level);
            }
        }
        sf_close(file);
        EXPECT_EQ(read, frames) << "libsndfile reads every frame";
        EXPECT_GT(lastNotePeak, 0.01f) << "the last note sounds where the song has it";
        EXPECT_LT(restPeak, 0.001f) << "the rest before it is silent";

        // sox: the same length from the header, and the same samples read to the end.
        ChildResult header = support::RunChild({"/usr/bin/sox", "--i", "-s", wav}, support::ChildOptions());
        EXPECT_EQ(header.out, std::to_string(frames) + "\n") << header.err;
        support::ChildOptions slow;
        slow.timeoutMs = 600000;
        ChildResult stat = support::RunChild({"/usr/bin/sox", wav, "-n", "stat"}, slow);
        ASSERT_EQ(stat.status, 0) << stat.err;
        const size_t samplesRead = stat.err.find("Samples read:");
        ASSERT_NE(samplesRead, std::string::npos) << stat.err;
        EXPECT_EQ(std::strtoull(stat.err.c_str() + samplesRead + 13, nullptr, 10), 2 * frames) << stat.err;
        fs::remove(wav);
    }
}

TEST(RenderFormats, BadFormatsAndLoudnessesAreRefusedBeforeAnyWork) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{"--render", "--format=mp3", "song.mid"}, "--format needs wav16, wav24, wav32f or flac"},
        {{"--render", "--loudness=loud", "song.mid"}, "--loudness needs peak, off or a loudness in LUFS"},
        {{"--render", "--loudness=-80", "song.mid"}, "--loudness needs peak, off or a loudness in LUFS"},
        {{"--render", "--loudness=0", "song.mid"}, "--loudness needs peak, off or a loudness in LUFS"},
        {{"--format=flac", "song.mid"}, "go with --render"},
        {{"--loudness=-23", "song.mid"}, "go with --render"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        ChildResult r = Sonovert(c.args);
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// A loudness target brings songs of different levels to it, true peak at most -1 dBTP;
// where that ceiling stops a song short of the target, it is as loud as the ceiling lets
// it be and the run says so.
TEST(RenderFormats, ALoudnessTargetIsReachedOrTheCeilingSaysWhy) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(dir + "song.mid"));
    ASSERT_TRUE(Melody(false).Save(dir + "melody.mid"));
    ASSERT_TRUE(Knocks().Save(dir + "knocks.mid"));
    struct Case {
        const char* file;
        const char* target;
        bool held;
    };
    const Case cases[] = {
        {"song", "-23", false}, {"melody", "-23", false}, {"song", "-16", false}, {"knocks", "-8", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + c.target);
        for (const char* format : {"wav16", "wav32f"}) {
            SCOPED_TRACE(format);
            ChildResult r = Render(dir, dir + c.file + ".mid", {std::string("--loudness=") + c.target, std::string("--format=") + format});
            ASSERT_EQ(r.status, 0) << r.err;
            Read read = ReadSound(dir + c.file + ".wav");
            ASSERT_TRUE(read.ok) << read.problem;
            MeasuredLoudness measured = MeasureLoudness(read);
            EXPECT_LE(measured.truePeakDb, -1.0 + 0.05);
            if (c.held) {
                EXPECT_LT(measured.lufs, std::stod(c.target) - 0.5);
                EXPECT_NEAR(measured.truePeakDb, -1.0, 0.2) << "as loud as the ceiling lets it be";
                EXPECT_NE(r.err.find("true-peak ceiling held the song"), std::string::npos) << r.err;
            } else {
                EXPECT_NEAR(measured.lufs, std::stod(c.target), 0.5);
                EXPECT_EQ(r.err, "");
            }
        }
    }
}

// Without normalisation every song plays at the synthesiser's own level: a song and the
// same song with a loud chord after it start out sample for sample alike. With the peak
// normalisation the chord lowers the second song's gain.
TEST(RenderFormats, LoudnessOffKeepsSongsAtOneGain) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    testsupport::MidiWriter quiet = Melody(false);
    ASSERT_TRUE(quiet.Save(dir + "quiet.mid"));
    ASSERT_TRUE(Melody(true).Save(dir + "ending.mid"));
    const size_t melodyEnd = size_t(quiet.Notes().back().seconds * 44100);
    struct Case {
        const char* loudness;
        bool sameGain;
    };
    for (const Case& c : {Case{"off", true}, Case{"peak", false}}) {
        SCOPED_TRACE(c.loudness);
        for (const char* name : {"quiet.mid", "ending.mid"}) {
            ChildResult r = Render(dir, dir + name, {std::string("--loudness=") + c.loudness});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        Read a = ReadSound(dir + "quiet.wav"), b = ReadSound(dir + "ending.wav");
        ASSERT_TRUE(a.ok && b.ok);
        ASSERT_GT(a.samples.size(), 2 * melodyEnd);
        ASSERT_GT(b.samples.size(), 2 * melodyEnd);
        double energyA = 0, energyB = 0;
        size_t differing = 0;
        for (size_t i = 0; i < 2 * melodyEnd; ++i) {
            energyA += double(a.samples[i]) * a.samples[i];
            energyB += double(b.samples[i]) * b.samples[i];
            differing += a.samples[i] != b.samples[i];
        }
        if (c.sameGain) {
            EXPECT_EQ(differing, 0u) << "the melody is the same at one gain";
        } else {
            EXPECT_GT(energyA, 2.0 * energyB) << "the loud chord brought the second song's melody down";
        }
    }
}

// The window plays with the loudness its settings choose; its playback of a song is the
// file --render writes with the same choice, sample for sample.
TEST(RenderFormats, TheWindowsLoudnessTargetPlaysAsRenderWritesIt) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(dir + "song.mid"));
    ChildResult r = Render(dir, dir + "song.mid", {"--loudness=-20"});
    ASSERT_EQ(r.status, 0) << r.err;
    Read rendered = ReadSound(dir + "song.wav");
    ASSERT_TRUE(rendered.ok) << rendered.problem;

    media::MidiPlaybackOptions saved = media::CurrentMidiPlaybackOptions(), options = saved;
    ASSERT_TRUE(media::Loudness::Parse("-20", &options.loudness));
    media::SetMidiPlaybackOptions(options);
    std::vector<int16_t> played;
    std::string problem;
    bool made = media::RenderMidiFile(dir + "song.mid", 44100, &played, &problem);
    media::SetMidiPlaybackOptions(saved);
    ASSERT_TRUE(made) << problem;
    ASSERT_EQ(played.size(), rendered.samples.size());
    size_t differing = 0;
    for (size_t i = 0; i < played.size(); ++i) differing += std::lround(rendered.samples[i] * 32768.0f) != played[i];
    EXPECT_EQ(differing, 0u);
}

// --stems writes one file per MIDI channel that sounds, beside the mix and as long as it,
// each with its own reverb and chorus; at the mix's gain they add up to the mix.
TEST(RenderFormats, StemsAddUpToTheMix) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    // Piano on channel 1, strings on 2, bass on 3, drums on 10; nothing on the others.
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(dir + "song.mid"));
    const std::vector<std::string> sounding = {"ch01", "ch02", "ch03", "ch10"};
    struct Case {
        const char* format;
        const char* extension;
        double tolerance;  // of the stems' sum from the mix, per stem
    };
    const Case cases[] = {
        {"wav32f", ".wav", 1e-4 / 4},
        {"wav16", ".wav", 1.0 / 32768},
        {"flac", ".flac", 1.0 / 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() != ".mid" && entry.is_regular_file()) fs::remove(entry.path());
        }
        ChildResult r = Render(dir, dir + "song.mid", {"--stems", std::string("--format=") + c.format});
        ASSERT_EQ(r.status, 0) << r.err;
        Read mix = ReadSound(dir + "song" + c.extension);
        ASSERT_TRUE(mix.ok) << mix.problem;
        std::vector<double> sum(mix.samples.size(), 0.0);
        for (int channel = 1; channel <= 16; ++channel) {
            char name[16];
            snprintf(name, sizeof(name), "ch%02d", channel);
            std::string path = dir + "song." + name + c.extension;
            bool expected = std::find(sounding.begin(), sounding.end(), name) != sounding.end();
            ASSERT_EQ(fs::exists(path), expected) << path;
            if (!expected) continue;
            Read stem = ReadSound(path);
            ASSERT_TRUE(stem.ok) << stem.problem;
            ASSERT_EQ(stem.samples.size(), mix.samples.size()) << "as long as the mix: " << name;
            double energy = 0;
            for (size_t i = 0; i < sum.size(); ++i) {
                sum[i] += stem.samples[i];
                energy += double(stem.samples[i]) * stem.samples[i];
            }
            EXPECT_GT(energy, 1.0) << "the channel's music is in its file: " << name;
        }
        size_t outside = 0;
        double largest = 0;
        for (size_t i = 0; i < sum.size(); ++i) {
            double off = std::fabs(sum[i] - mix.samples[i]);
            largest = std::max(largest, off);
            outside += off > c.tolerance * double(sounding.size()) + std::fabs(mix.samples[i]) / 32767;
        }
        EXPECT_EQ(outside, 0u) << "largest difference " << largest;
    }

    // Without --stems the mix is the same music, within the rounding of the channels' sum.
    ChildResult r = Render(dir, dir + "song.mid", {"--format=wav32f"});
    ASSERT_EQ(r.status, 0) << r.err;
    Read plain = ReadSound(dir + "song.wav");
    ASSERT_TRUE(plain.ok);
    ChildResult again = Render(dir, dir + "song.mid", {"--format=wav32f", "--stems"});
    ASSERT_EQ(again.status, 0) << again.err;
    Read withStems = ReadSound(dir + "song.wav");
    ASSERT_EQ(withStems.samples.size(), plain.samples.size());
    double largest = 0;
    for (size_t i = 0; i < plain.samples.size(); ++i) largest = std::max(largest, double(std::fabs(plain.samples[i] - withStems.samples[i])));
    EXPECT_LT(largest, 1e-4);
}

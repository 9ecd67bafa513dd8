// The program's command line, run as a user runs it from a shell: its own executable in a
// process of its own, with no display for what needs none.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/midi/OfflineRender.h"
#include "res/ResourceIds.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/WavFile.h"

namespace fs = std::filesystem;
using support::ChildOptions;
using support::ChildResult;
using support::RunChild;

namespace {

// No display and no sound server: the command line must not need them.
ChildOptions Headless(bool terminal = false) {
    ChildOptions options;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER"};
    options.setEnv = {{"PULSE_SERVER", "unix:/nonexistent/sonovert/native"}};
    options.terminal = terminal;
    options.timeoutMs = 100000;
    return options;
}

ChildResult Sonovert(std::vector<std::string> args, const ChildOptions& options = Headless()) {
    args.insert(args.begin(), SONOVERT_PROGRAM);
    return RunChild(args, options);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

// The lines of `text` that mention `word`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& word) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(word) != std::string::npos) lines.push_back(line);
    return lines;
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
        {{"-h"}, 0, "--polyphony=N", ""},
        {{"--render", "--polyphony=0", "song.mid"}, 2, "", "--polyphony needs a number of voices from 1 to 65535"},
        {{"--render", "--polyphony=-4", "song.mid"}, 2, "", "--polyphony needs a number of voices from 1 to 65535"},
        {{"--render", "--polyphony=65536", "song.mid"}, 2, "", "--polyphony needs a number of voices from 1 to 65535"},
        {{"--render", "--polyphony=many", "song.mid"}, 2, "", "many"},
        {{"--polyphony=64", "song.mid"}, 2, "", "go with --render"},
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
    std::vector<uint8_t> bytes = song.Bytes();
    bytes.resize(bytes.size() / 2);
    std::ofstream(dir + "broken.mid", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string kept = "rendered by an earlier run";
    std::ofstream(dir + "done.wav") << kept;

    // Not a terminal: quiet but for what went wrong.
    ChildResult r = Sonovert({"--render", "-j", "2", dir + "song.mid", dir + "broken.mid", dir + "melody.mid", dir + "done.mid"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(LinesWith(r.err, "broken.mid").size(), 1u) << r.err;
    EXPECT_NE(r.err.find(dir + "broken.mid: the MIDI file is truncated"), std::string::npos) << r.err;
    ASSERT_EQ(LinesWith(r.err, "done.mid").size(), 1u) << r.err;
    EXPECT_NE(LinesWith(r.err, "done.mid")[0].find("done.wav exists"), std::string::npos) << r.err;
    EXPECT_TRUE(LinesWith(r.err, "song.mid").empty() && LinesWith(r.err, "melody.mid").empty()) << r.err;
    EXPECT_EQ(ReadAll(dir + "done.wav"), kept) << "never overwritten without --force";
    EXPECT_FALSE(fs::exists(dir + "broken.wav"));
    ExpectOfflineRender(dir + "song.wav", dir + "song.mid", song);
    ExpectOfflineRender(dir + "melody.wav", dir + "melody.mid", melody);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << "left behind: " << entry.path();

    // On a terminal, --force replaces the kept file and each file gets a line of progress.
    r = Sonovert({"--render", "--force", dir + "done.mid", dir + "melody.mid"}, Headless(true));
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* name : {"done.mid", "melody.mid"}) {
        std::vector<std::string> lines = LinesWith(r.out, name);
        ASSERT_EQ(lines.size(), 1u) << r.out;
        EXPECT_NE(lines[0].find(" s of audio in "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("x)"), std::string::npos) << "the speed: " << lines[0];
    }
    ExpectOfflineRender(dir + "done.wav", dir + "done.mid", song);
}

TEST(CommandLine, RenderIntoAnotherFolderNamesEachWavAfterItsMidiFile) {
    harness::ScratchHome home;
    const std::string dir = home.home();
    fs::create_directories(dir + "midi/a");
    fs::create_directories(dir + "midi/b");
    fs::create_directories(dir + "wav");
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong(), melody = Melody();
    ASSERT_TRUE(song.Save(dir + "midi/a/Song One.mid"));
    ASSERT_TRUE(melody.Save(dir + "midi/b/tune.rmi.mid"));
    ASSERT_TRUE(melody.Save(dir + "midi/b/Song One.mid"));
    // Relative names, from the folder the user is in; two inputs that would give one name.
    ChildOptions options = Headless();
    options.workingFolder = dir + "midi";
    ChildResult r = Sonovert({"--render", "-o", "../wav", "a/Song One.mid", "b/tune.rmi.mid", "b/Song One.mid"}, options);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    ExpectOfflineRender(dir + "wav/Song One.wav", dir + "midi/a/Song One.mid", song);
    ExpectOfflineRender(dir + "wav/tune.rmi.wav", dir + "midi/b/tune.rmi.mid", melody);
    EXPECT_NE(r.err.find("b/Song One.mid: skipped: its WAV name ../wav/Song One.wav is also that of a/Song One.mid"),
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

TEST(CommandLine, RenderRefusesASongTooLongForAWavBeforeWorkStarts) {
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
    // The loader refuses songs over six hours; a WAV passes its 4 GiB limit after 6.76.
    bool toldWhy = r.err.find("over the format's 4 GiB limit") != std::string::npos ||
                   r.err.find("longer than six hours") != std::string::npos;
    EXPECT_TRUE(toldWhy) << r.err;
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
    EXPECT_EQ(r.err, "");
    support::WavInfo info;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(dir + "busy.wav", &info, nullptr, &problem)) << problem;
    EXPECT_GE(info.frames, 20u * 44100) << "the whole song";
    EXPECT_LE(info.frames, 36u * 44100) << "and at most its ring-out";

    testsupport::MidiWriter chords(0, 480);
    int track = chords.AddTrack();
    for (uint32_t i = 0; i < 4; ++i) chords.Chord(track, i * 480, 480, 0, {48, 52, 55, 60, 64, 67}, 100);
    ASSERT_TRUE(chords.Save(dir + "chords.mid"));
    std::string played[3];
    const char* voices[] = {nullptr, "--polyphony=1", "--polyphony=1024"};
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> args = {"--render", "--force", dir + "chords.mid"};
        if (voices[i]) args.insert(args.begin() + 1, voices[i]);
        ChildResult rendered = Sonovert(args);
        ASSERT_TRUE(rendered.exited) << rendered.err;
        EXPECT_EQ(rendered.status, 0) << rendered.err;
        EXPECT_EQ(rendered.err, "") << "the notes a voice was taken from are no error";
        played[i] = ReadAll(dir + "chords.wav");
    }
    EXPECT_NE(played[1], played[0]) << "one voice";
    EXPECT_EQ(played[2], played[0]) << "more voices than the song needs";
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

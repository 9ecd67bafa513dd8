// Music played by another synthesiser through its MIDI port, and recorded: FluidSynth's own
// program as a JACK client of the test run's PipeWire stands in for a sound module. Its
// sound comes back through the sound card after a delay the program cannot know.
// Real parts throughout; PipeWire runs only (a PulseAudio machine has no MIDI ports).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/midi/MidiPlayback.h"
#include "media/midi/MidiPort.h"
#include "media/midi/MidiSong.h"
#include "platform/testing/UiDriver.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ExternalSynth.h"
#include "tests/support/EngineDriver.h"
#include "tests/support/JackMidiListener.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/RenderComparison.h"
#include "tests/support/WavFile.h"

using namespace testsupport;
using platform::testing::MillisecondsOf;
using platform::testing::Pump;
using platform::testing::WaitUntil;

namespace {

const char kSoundFont[] = "/usr/share/sounds/sf2/default-GM.sf2";
// The built-in synthesiser's own gain, so that both play at one level.
constexpr double kGain = 0.4;

// Plays through `port` for the life of the scope.
struct PortChoice {
    media::MidiPlaybackOptions saved = media::CurrentMidiPlaybackOptions();
    // The built-in synthesiser then renders at the synth program's gain: the same sound.
    explicit PortChoice(const std::string& port) {
        media::MidiPlaybackOptions options = saved;
        options.midiOutput = port;
        options.loudness.kind = media::Loudness::Kind::Off;
        media::SetMidiPlaybackOptions(options);
    }
    ~PortChoice() { media::SetMidiPlaybackOptions(saved); }
};

// A recording and the music through the chosen port, both running, for tests that break
// in mid-song.
struct Session {
    TestRecording capture;
    TestPlayback player;
    Session(const std::string& midi, const std::string& wav) : capture("Loopback_Test", wav), player(midi) {
        if (capture.recording) capture.recording->Run();
        if (player.playback) player.playback->Run();
    }
    bool Ready() const { return capture.recording && player.playback; }
};

// Records `midi` played through the chosen port, from Run to the player's end.
Take Record(const std::string& midi, const std::string& wav, double seconds) {
    Take take;
    Session session(midi, wav);
    if (!session.Ready()) {
        take.problem = "no recording or no playback: " + session.capture.created.reason + session.player.opened.reason;
        return take;
    }
    bool complete = session.player.WaitForEnd(seconds + 20);
    session.player.playback->Stop();
    session.capture.StopWhenReadyAndWait(15000);
    if (!complete) {
        take.problem = "the music's end was not told";
        return take;
    }
    return ReadTake(wav);
}

std::vector<float> Normalised(std::vector<float> x) {
    float peak = 0;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    if (peak > 0)
        for (float& v : x) v /= peak;
    return x;
}

// Both cores kept busy, at the priority of any program, for the life of the scope.
class BusyCores {
public:
    BusyCores() {
        unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            m_threads.emplace_back([this] {
                volatile uint64_t spins = 0;
                while (!m_stop.load(std::memory_order_relaxed)) spins = spins + 1;
            });
    }
    ~BusyCores() {
        m_stop = true;
        for (std::thread& t : m_threads) t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

bool IsOnset(const support::JackMidiListener::Arrival& a) { return a.size == 3 && (a.bytes[0] & 0xF0) == 0x90 && a.bytes[2] > 0; }
bool IsGmReset(const support::JackMidiListener::Arrival& a) { return a.size == 6 && a.bytes[0] == 0xF0 && a.bytes[1] == 0x7E; }

class OtherSynth : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!support::ExternalSynth::Available(&why)) GTEST_SKIP() << why;
    }
};

}  // namespace

// The WAV starts on the song's time zero as heard and ends when the synth's sound has died
// away: the same music, in the same place, as the built-in synthesiser's render.
TEST_F(OtherSynth, TheRecordingLinesUpWithTheBuiltInRender) {
    support::ExternalSynth synth("sv_synth", kSoundFont, kGain);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    PortChoice choice(synth.Port());
    struct Case {
        const char* name;
        MidiWriter song;
    };
    const Case cases[] = {{"sounding at tick 0", MidiWriter::DownbeatSong()}, {"a rest first", MidiWriter::TestSong()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        std::string midi = scratch.Path("song.mid"), wav = scratch.Path("song.wav");
        ASSERT_TRUE(c.song.Save(midi));
        // The same music: FluidSynth's program at the server's 48 kHz, taking events on its
        // cycles, sounds like the built-in synthesiser over 50 ms windows (its own offline
        // render at 48 kHz measures 0.99 there, 0.98 over 10 ms; its takes here 0.93-0.98).
        Take take = Record(midi, wav, c.song.LengthSeconds());
        ASSERT_TRUE(take.ok) << take.problem;
        int rate = static_cast<int>(take.info.sampleRate);
        std::vector<float> reference = Normalised(support::RenderedMono(midi, rate));
        std::vector<float> recording = Normalised(take.mono);
        EXPECT_GE(support::EnvelopeCorrelation(reference, recording, rate, 0.05), 0.9);
        // In the same place: the first sound within 2 ms (that is the alignment), every
        // later onset within the synth's cycle of 256 frames and a millisecond.
        std::vector<double> expected = support::Onsets(reference, rate, -40, 0.05);
        std::vector<double> heard = support::Onsets(recording, rate, -40, 0.05);
        ASSERT_FALSE(heard.empty());
        ASSERT_FALSE(expected.empty());
        EXPECT_NEAR(heard.front(), expected.front(), 0.002) << "the first sound";
        for (size_t i = 1; i < std::min(expected.size(), heard.size()); ++i) EXPECT_NEAR(heard[i], expected[i], 0.0065) << "onset " << i;
        double length = double(recording.size()) / rate, renderLength = double(reference.size()) / rate;
        EXPECT_NEAR(length, renderLength, 0.5) << "ends where the sound died away";
    }
}

// Each song starts on a synth reset: what one song set up (its program, a GS part's
// setting) does not leak into the next, which sets nothing up itself.
TEST_F(OtherSynth, NothingOfOneSongLeaksIntoTheNext) {
    support::ExternalSynth synth("sv_synth_two", kSoundFont, kGain);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    PortChoice choice(synth.Port());
    Scratch scratch;
    MidiWriter first(1, 480), second(1, 480), leaked(1, 480);
    int a = first.AddTrack(), b = second.AddTrack(), c = leaked.AddTrack();
    first.GsDataSet(a, 0, 0x40, 0x00, 0x7F, 0x00);   // GS reset: the song speaks GS
    first.ProgramChange(a, 0, 0, 48);                // strings
    first.GsDataSet(a, 10, 0x40, 0x11, 0x15, 0x02);  // channel 1 made a drum part
    first.Note(a, 480, 960, 0, 60, 100);
    for (MidiWriter* song : {&second, &leaked}) {
        int t = song == &second ? b : c;
        if (song == &leaked) song->ProgramChange(t, 0, 0, 48);
        for (int i = 0; i < 4; ++i) song->Note(t, 480 + 480 * uint32_t(i), 400, 0, 64 + i, 100);
    }
    std::string firstMidi = scratch.Path("first.mid"), secondMidi = scratch.Path("second.mid"), leakedMidi = scratch.Path("leaked.mid");
    ASSERT_TRUE(first.Save(firstMidi) && second.Save(secondMidi) && leaked.Save(leakedMidi));
    Take one = Record(firstMidi, scratch.Path("first.wav"), first.LengthSeconds());
    ASSERT_TRUE(one.ok) << one.problem;
    Take two = Record(secondMidi, scratch.Path("second.wav"), second.LengthSeconds());
    ASSERT_TRUE(two.ok) << two.problem;
    int rate = static_cast<int>(two.info.sampleRate);
    std::vector<float> heard = Normalised(two.mono);
    double asItself = support::EnvelopeCorrelation(Normalised(support::RenderedMono(secondMidi, rate)), heard, rate, 0.05);
    double asLeaked = support::EnvelopeCorrelation(Normalised(support::RenderedMono(leakedMidi, rate)), heard, rate, 0.05);
    EXPECT_GE(asItself, 0.9) << "the second song as it is";
    EXPECT_GT(asItself, asLeaked + 0.05) << "not with the first song's strings";
    std::vector<double> onsets = support::Onsets(heard, rate, -40, 0.05);
    EXPECT_FALSE(onsets.empty());
}

// Stop in the middle silences the synth: nothing rings on past the release.
TEST_F(OtherSynth, StopLeavesNoHangingNote) {
    support::ExternalSynth synth("sv_synth_stop", kSoundFont, kGain);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    PortChoice choice(synth.Port());
    Scratch scratch;
    MidiWriter song(0, 480);
    song.AddTrack();
    song.ProgramChange(0, 0, 0, 48);  // strings: they sound as long as the note is held
    song.Note(0, 0, 480 * 40, 0, 60, 100);
    std::string midi = scratch.Path("held.mid"), wav = scratch.Path("held.wav");
    ASSERT_TRUE(song.Save(midi));
    Session session(midi, wav);
    ASSERT_TRUE(session.Ready());
    Pump(3000);
    session.player.playback->Stop();
    Pump(3000);
    ASSERT_TRUE(session.capture.StopWhenReadyAndWait(15000));
    Take take = ReadTake(wav);
    ASSERT_TRUE(take.ok) << take.problem;
    int rate = static_cast<int>(take.info.sampleRate);
    EXPECT_GT(support::RmsDbfs(take.mono, 0, static_cast<size_t>(rate)), -40) << "the note sounded";
    double last = support::LastSoundTime(take.mono, rate, -60);
    EXPECT_LT(last, 3.0 + 1.5) << "silent within the release after Stop";
}

// The synth program quits mid-song: the player says so, and the WAV keeps what was
// recorded in a well-formed file.
TEST_F(OtherSynth, TheSynthQuittingStopsTheMusicWithItsCause) {
    support::ExternalSynth synth("sv_synth_quit", kSoundFont, kGain);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    PortChoice choice(synth.Port());
    Scratch scratch;
    MidiWriter song = MidiWriter::TestSong();
    std::string midi = scratch.Path("song.mid"), wav = scratch.Path("song.wav");
    ASSERT_TRUE(song.Save(midi));
    Session session(midi, wav);
    ASSERT_TRUE(session.Ready());
    Pump(3000);
    synth.Kill();
    std::optional<media::Fault> fault = session.player.WaitForFault(5);
    ASSERT_TRUE(fault);
    EXPECT_TRUE(fault->cause == media::Cause::SynthQuit || fault->cause == media::Cause::MidiPortGone) << int(fault->cause);
    session.player.playback->Stop();
    ASSERT_TRUE(session.capture.StopWhenReadyAndWait(15000));
    Take take = ReadTake(wav);
    ASSERT_TRUE(take.ok) << take.problem;
    EXPECT_GT(take.info.frames, take.info.sampleRate * 2u) << "what was recorded is kept";
}

// A synth whose sound does not reach the recorded line (not linked to it, as with the wrong
// line chosen): the recording stops 5 s after the first note with that cause, and what it
// recorded is a well-formed file; the music is silenced when the player stops.
TEST_F(OtherSynth, NoSoundComingBackStopsTheRecordingWithItsCause) {
    support::ExternalSynth synth("sv_synth_unheard", kSoundFont, kGain);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    for (const char* side : {":left", ":right"}) {
        std::string sink = std::string("sonovert_test:playback_") + (side[1] == 'l' ? "FL" : "FR");
        support::ChildResult unlinked = support::RunChild({"/usr/bin/pw-link", "-d", "sv_synth_unheard" + std::string(side), sink});
        ASSERT_EQ(unlinked.status, 0) << unlinked.err;
    }
    PortChoice choice(synth.Port());
    Scratch scratch;
    MidiWriter song = MidiWriter::TestSong();
    std::string midi = scratch.Path("song.mid"), wav = scratch.Path("song.wav");
    ASSERT_TRUE(song.Save(midi));
    Session session(midi, wav);
    ASSERT_TRUE(session.Ready());
    std::optional<media::Fault> fault = session.capture.WaitForFault(10);
    ASSERT_TRUE(fault) << "the recording stops by itself";
    EXPECT_EQ(fault->cause, media::Cause::NoSoundBack) << fault->reason;
    session.player.playback->Stop();
    ASSERT_TRUE(session.capture.StopWhenReadyAndWait(15000));
    Take take = ReadTake(wav);
    ASSERT_TRUE(take.ok) << take.problem;
    // What was recorded: the line's silence from the song's time zero by the clocks to the
    // fault, every time (the cut held it while it waited for a first sound).
    EXPECT_GT(take.info.frames, take.info.sampleRate * 3u);
    EXPECT_LT(support::PeakDbfs(take.mono), -60.0);
}

// Nothing waits for the port's server: a port that is not there, or a server that hangs,
// stops the music with its cause once it is played, while building and starting the
// player return at once. A server that runs on again is used again.
TEST_F(OtherSynth, APortThatCannotBeReachedStopsTheMusicWithItsCauseAndHoldsNothing) {
    support::ExternalSynth synth("sv_synth_reach", kSoundFont, kGain);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    Scratch scratch;
    MidiWriter song = MidiWriter::DownbeatSong();
    std::string midi = scratch.Path("song.mid");
    ASSERT_TRUE(song.Save(midi));
    struct Case {
        const char* what;
        std::string port;
        bool frozen;
        media::Cause cause;
    };
    const Case cases[] = {
        {"a port that is not there", "sv_nowhere:midi_00", false, media::Cause::MidiPortGone},
        {"a server that hangs", synth.Port(), true, media::Cause::MidiServerGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortChoice choice(c.port);
        std::optional<support::FrozenGraphServer> frozen;
        if (c.frozen) {
            frozen.emplace();
            ASSERT_TRUE(frozen->Frozen());
        }
        std::unique_ptr<TestPlayback> player;
        EXPECT_LT(MillisecondsOf([&] { player = std::make_unique<TestPlayback>(midi); }), 1000) << "opening it";
        ASSERT_TRUE(player->playback) << player->opened.reason;
        EXPECT_LT(MillisecondsOf([&] { player->playback->Run(); }), 1000) << "starting it";
        std::optional<media::Fault> fault = player->WaitForFault(10);
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->cause, c.cause) << fault->reason;
        EXPECT_FALSE(fault->reason.empty()) << "why the port cannot be reached";
        EXPECT_LT(MillisecondsOf([&] { player.reset(); }), 1000) << "letting it go";
    }
    // The server thawed: the connection it could not make then leaves, and a new player
    // plays through the synth to the end.
    PortChoice choice(synth.Port());
    TestPlayback again(midi);
    ASSERT_TRUE(again.playback) << again.opened.reason;
    again.playback->Run();
    EXPECT_TRUE(again.WaitForEnd(song.LengthSeconds() + 10));
}

// Pause silences the synth and holds the place; Run goes on from there; a seek while
// playing goes to the new place. The position is the song time sent.
TEST_F(OtherSynth, PauseAndSeekWorkAsWithTheBuiltInSynthesiser) {
    support::ExternalSynth synth("sv_synth_pause", kSoundFont, kGain);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    PortChoice choice(synth.Port());
    Scratch scratch;
    MidiWriter song = MidiWriter::LongSong(30);
    std::string midi = scratch.Path("long.mid");
    ASSERT_TRUE(song.Save(midi));
    TestPlayback player(midi);
    ASSERT_TRUE(player.playback) << player.opened.reason;
    media::Playback& playback = *player.playback;
    auto position = [&] { return double(playback.Position()) / 1e9; };
    playback.Run();
    Pump(2000);
    EXPECT_NEAR(position(), 1.8, 0.4) << "the song time sent after 2 s (its start waits a moment for the reset)";
    playback.Pause();
    double paused = position();
    Pump(1000);
    EXPECT_NEAR(position(), paused, 0.001) << "the place is held";
    playback.Run();
    Pump(1000);
    EXPECT_NEAR(position(), paused + 0.8, 0.4) << "and played on from";
    ASSERT_FALSE(playback.Seek(20'000'000'000));
    Pump(1000);
    EXPECT_NEAR(position(), 20.8, 0.4);
    playback.Stop();
    EXPECT_EQ(position(), 0.0);
}

// With both cores busy, every onset of a song goes out on its own frame, take after take:
// a test client of the server hears 20 takes through the synth's link, each onset within
// one server cycle of its place (counted from the take's first onset). The figures go to
// the test's output: how many onsets came late, and the worst by how many frames.
TEST_F(OtherSynth, UnderLoadEveryOnsetGoesOutWithinOneCycleOfItsPlace) {
    support::ExternalSynth synth("sv_synth_load", kSoundFont, kGain);
    ASSERT_TRUE(synth.Ready()) << synth.Problem();
    support::JackMidiListener listener("sv_listener");
    ASSERT_TRUE(listener.Ready()) << listener.Problem();
    // Outputs of earlier tests are gone: the only output of ours is this test's.
    ASSERT_TRUE(media::FinishMidiPortOutputs(5000));
    // 40 onsets in two seconds: a run of short notes, and chords off the beats.
    MidiWriter writer(0, 480);
    int track = writer.AddTrack();
    writer.ProgramChange(track, 0, 0, 0);
    for (uint32_t step = 0; step < 32; ++step) writer.Note(track, step * 60, 50, 0, 60 + int(step % 12), 90);
    for (uint32_t beat = 0; beat < 4; ++beat) writer.Chord(track, beat * 480 + 30, 200, 1, {48, 55}, 80);
    Scratch scratch;
    std::string midi = scratch.Path("load.mid");
    ASSERT_TRUE(writer.Save(midi));
    std::string error;
    std::shared_ptr<const media::MidiSong> song = media::MidiSong::Load(midi, &error);
    ASSERT_TRUE(song) << error;
    std::vector<int64_t> places;  // each onset's frame from the song's start
    for (media::MidiSong::Cursor c(*song); !c.AtEnd(); c.Next())
        if ((c.Event().status & 0xF0) == 0x90 && c.Event().data2 > 0) places.push_back(std::llround(c.Seconds() * listener.Rate()));
    ASSERT_EQ(places.size(), 40u);

    BusyCores busy;
    std::unique_ptr<media::MidiPortOutput> output = media::MidiPortOutput::Connect(synth.Port());
    auto playToTheEnd = [&] {
        output->Play(song, 0, true);
        return WaitUntil([&] { return output->Finished() || output->CurrentFault() != media::MidiPortOutput::Fault::None; }, 20000) &&
               output->CurrentFault() == media::MidiPortOutput::Fault::None;
    };
    // The first take makes the connection, and the listener links to it meanwhile.
    output->Play(song, 0, true);
    std::vector<std::string> ours;
    ASSERT_TRUE(WaitUntil([&] { return !(ours = listener.Outputs("^sonovert.*:midi_out$")).empty(); }, 5000));
    ASSERT_EQ(ours.size(), 1u);
    ASSERT_TRUE(listener.ListenTo(ours.front()));
    ASSERT_TRUE(WaitUntil([&] { return output->Finished(); }, 20000));
    Pump(100);
    const size_t before = listener.Arrivals().size();
    constexpr int kTakes = 20;
    for (int take = 0; take < kTakes; ++take) ASSERT_TRUE(playToTheEnd()) << "take " << take;
    const int64_t cycle = listener.CycleFrames();
    output.reset();
    ASSERT_TRUE(media::FinishMidiPortOutputs(5000));

    std::vector<support::JackMidiListener::Arrival> heard = listener.Arrivals();
    heard.erase(heard.begin(), heard.begin() + long(before));
    std::vector<std::vector<uint32_t>> takes;  // the onsets' arrival frames, take by take
    for (const auto& a : heard) {
        if (IsGmReset(a)) takes.emplace_back();
        if (IsOnset(a) && !takes.empty()) takes.back().push_back(a.frame);
    }
    ASSERT_EQ(takes.size(), size_t(kTakes)) << "every take starts on a reset";
    int late = 0;
    int64_t worst = 0;
    for (size_t t = 0; t < takes.size(); ++t) {
        SCOPED_TRACE("take " + std::to_string(t));
        ASSERT_EQ(takes[t].size(), places.size()) << "every onset arrived";
        for (size_t i = 1; i < places.size(); ++i) {
            int64_t off = int64_t(int32_t(takes[t][i] - takes[t][0])) - (places[i] - places[0]);
            late += off > 0;
            worst = std::max(worst, std::abs(off));
            EXPECT_LE(std::abs(off), cycle) << "onset " << i << " is " << off << " frames off its place";
        }
    }
    RecordProperty("late_onsets", late);
    RecordProperty("worst_lateness_frames", int(worst));
    printf("under load, %d takes: %d of %zu onsets late, the worst %lld frames off (one cycle: %lld frames)\n", kTakes, late,
           size_t(kTakes) * (places.size() - 1), static_cast<long long>(worst), static_cast<long long>(cycle));
}

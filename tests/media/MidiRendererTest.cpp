// Synthesis with the real fluidsynth and the system SoundFont: when notes sound, how loud
// the result is, how the end rings out, and that seeking restarts playback faithfully.
#include "media/midi/MidiRenderer.h"

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "media/midi/LoadedSong.h"
#include "media/midi/MidiPlayback.h"
#include "media/midi/MidiSong.h"
#include "tests/support/OfflineRender.h"
#include "media/midi/StreamRender.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/SineSoundFont.h"

namespace {

using media::MidiRenderer;
using media::MidiSong;
using testsupport::MidiWriter;
using Samples = std::vector<int16_t>;

constexpr int kRate = 44100;
// -90 dBFS in 16-bit samples: about one step.
constexpr int kMinus90Dbfs = 1;

std::unique_ptr<MidiSong> SongOf(const MidiWriter& writer) {
    std::vector<uint8_t> bytes = writer.Bytes();
    std::string error;
    std::unique_ptr<MidiSong> song = MidiSong::LoadFromMemory(bytes.data(), bytes.size(), &error);
    EXPECT_TRUE(song) << error;
    return song;
}

std::unique_ptr<MidiRenderer> RendererOf(const MidiSong& song) {
    std::string error;
    std::unique_ptr<MidiRenderer> renderer =
        MidiRenderer::Create(song, kRate, MidiRenderer::kDefaultSoundFont, &error);
    EXPECT_TRUE(renderer) << error;
    return renderer;
}

// Renders until the renderer finishes; `limitFrames` stops a runaway render.
Samples RenderAll(MidiRenderer& renderer, size_t blockFrames = 1024, size_t limitFrames = 120 * kRate) {
    Samples out;
    Samples block(2 * blockFrames);
    while (!renderer.Finished() && out.size() / 2 < limitFrames) {
        size_t frames = renderer.Render(block.data(), blockFrames);
        out.insert(out.end(), block.begin(), block.begin() + long(2 * frames));
    }
    return out;
}

Samples RenderFrames(MidiRenderer& renderer, size_t frames) {
    Samples out(2 * frames);
    out.resize(2 * renderer.Render(out.data(), frames));
    return out;
}

int Level(const Samples& samples, size_t frame) {
    return std::max(std::abs(int(samples[2 * frame])), std::abs(int(samples[2 * frame + 1])));
}

int Peak(const Samples& samples, size_t from = 0, size_t to = SIZE_MAX) {
    int peak = 0;
    for (size_t f = from; f < std::min(to, samples.size() / 2); ++f) peak = std::max(peak, Level(samples, f));
    return peak;
}

double Dbfs(int level) { return 20 * std::log10(std::max(level, 1) / 32768.0); }

size_t Frames(double seconds) { return size_t(std::llround(seconds * kRate)); }

// Short, sharp notes (claves on the drum channel) with room between them, through four
// tempo changes, after a rest of half a second.
MidiWriter OnsetSong() {
    MidiWriter song(1, 480);
    int conductor = song.AddTrack();
    int drums = song.AddTrack();
    song.Tempo(conductor, 0, 500000);
    song.Tempo(conductor, 4 * 480 + 100, 666667);
    song.Tempo(conductor, 8 * 480, 375000);
    song.Tempo(conductor, 12 * 480 + 7, 857143);
    for (uint32_t i = 0; i < 16; ++i) song.Note(drums, 480 + i * 480 + (i * 37) % 100, 120, 9, 75, 120);
    return song;
}

// An onset is the first frame louder than both a floor and eight times the loudest frame
// of the 10 ms that end 2 ms before it (so the attack itself does not raise the bar).
std::vector<double> Onsets(const Samples& samples) {
    const size_t window = Frames(0.010), gap = Frames(0.002), refractory = Frames(0.1);
    std::vector<double> onsets;
    size_t next = window + gap;
    for (size_t f = next; f < samples.size() / 2; ++f) {
        if (f < next) continue;
        int level = Level(samples, f);
        if (level <= 200) continue;
        if (level > 8 * Peak(samples, f - window - gap, f - gap)) {
            onsets.push_back(double(f) / kRate);
            next = f + refractory;
        }
    }
    return onsets;
}

TEST(MidiRenderer, NotesSoundAtTheirTimesAfterASilentRest) {
    MidiWriter writer = OnsetSong();
    std::unique_ptr<MidiSong> song = SongOf(writer);
    ASSERT_TRUE(song);
    std::unique_ptr<MidiRenderer> renderer = RendererOf(*song);
    ASSERT_TRUE(renderer);
    Samples samples = RenderAll(*renderer);

    std::vector<testsupport::WrittenNote> notes = writer.Notes();
    // The rest renders as digital silence up to the first note.
    EXPECT_EQ(Peak(samples, 0, Frames(notes.front().seconds - 0.001)), 0);
    std::vector<double> onsets = Onsets(samples);
    ASSERT_EQ(onsets.size(), notes.size());
    double worst = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        // fluidsynth starts notes only between blocks of 64 frames (1.45 ms), and the
        // renderer picks the nearest one.
        EXPECT_NEAR(onsets[i], notes[i].seconds, 0.0015) << "note " << i;
        worst = std::max(worst, std::fabs(onsets[i] - notes[i].seconds));
    }
    std::printf("[ figures  ] worst onset error %.3f ms over %zu notes\n", worst * 1000, notes.size());
}

TEST(MidiRenderer, RingOutEndsJustBelowMinus90Dbfs) {
    MidiWriter writer = MidiWriter::TestSong();
    std::unique_ptr<MidiSong> song = SongOf(writer);
    ASSERT_TRUE(song);
    std::unique_ptr<MidiRenderer> renderer = RendererOf(*song);
    ASSERT_TRUE(renderer);
    Samples samples = RenderAll(*renderer);
    ASSERT_TRUE(renderer->Finished());

    size_t frames = samples.size() / 2;
    size_t songEnd = Frames(song->LengthSeconds());
    ASSERT_GT(frames, songEnd);
    // The held chord's release and the reverb sound on after the song's own end...
    EXPECT_GT(Dbfs(Peak(samples, songEnd + Frames(0.05), songEnd + Frames(0.1))), -60.0);
    // ...and the stream ends soon after they have faded below -90 dBFS.
    size_t lastAudible = frames;
    while (lastAudible > 0 && Level(samples, lastAudible - 1) <= kMinus90Dbfs) --lastAudible;
    EXPECT_LE(Peak(samples, frames - Frames(0.010)), kMinus90Dbfs);
    EXPECT_LE(frames - lastAudible, Frames(0.030));
    EXPECT_LT(frames - songEnd, Frames(5.0));
    std::printf("[ figures  ] ring-out %.3f s after the song's end; %.1f ms below -90 dBFS at the end\n",
                double(frames - songEnd) / kRate, 1000.0 * double(frames - lastAudible) / kRate);
}

TEST(MidiRenderer, NotesLeftOnAreReleasedAtTheEnd) {
    // An organ chord with the sustain pedal down, never let go before the end of the file.
    MidiWriter writer(0, 480);
    int track = writer.AddTrack();
    writer.ProgramChange(track, 0, 0, 19);
    writer.Controller(track, 0, 0, 64, 127);
    writer.NoteOn(track, 0, 0, 60, 100);
    writer.NoteOn(track, 0, 0, 67, 100);
    writer.EndOfTrack(track, 960);
    std::unique_ptr<MidiSong> song = SongOf(writer);
    ASSERT_TRUE(song);
    std::unique_ptr<MidiRenderer> renderer = RendererOf(*song);
    ASSERT_TRUE(renderer);
    Samples samples = RenderAll(*renderer, 1024, Frames(song->LengthSeconds() + 20.0));
    EXPECT_TRUE(renderer->Finished());
    // Far from the 15 s that end a ring-out which never fades.
    EXPECT_LT(samples.size() / 2, Frames(song->LengthSeconds() + 5.0));
}

struct LevelCase {
    const char* name;
    std::function<MidiWriter()> make;
    double lowestPeakDbfs;
    double highestPeakDbfs;
};

struct Loudness {
    double peakDbfs;
    size_t clipped;
};

Loudness LoudnessOf(const Samples& samples) {
    size_t clipped = 0;
    for (int16_t s : samples) clipped += (s >= 32767 || s <= -32767) ? 1 : 0;
    return {Dbfs(Peak(samples)), clipped};
}

class MidiRendererLevels : public testing::TestWithParam<LevelCase> {};

TEST_P(MidiRendererLevels, PeakInRangeAndNothingClips) {
    std::unique_ptr<MidiSong> song = SongOf(GetParam().make());
    ASSERT_TRUE(song);
    std::unique_ptr<MidiRenderer> renderer = RendererOf(*song);
    ASSERT_TRUE(renderer);
    Loudness level = LoudnessOf(RenderAll(*renderer, 4096));
    EXPECT_EQ(level.clipped, 0u);
    EXPECT_GE(level.peakDbfs, GetParam().lowestPeakDbfs);
    EXPECT_LE(level.peakDbfs, GetParam().highestPeakDbfs);
    std::printf("[ figures  ] %s: peak %.2f dBFS, %zu clipped samples\n", GetParam().name, level.peakDbfs,
                level.clipped);
}

INSTANTIATE_TEST_SUITE_P(
    Songs, MidiRendererLevels,
    testing::Values(LevelCase{"TestSong", [] { return MidiWriter::TestSong(); }, -6.0, -1.0},
                    // Far over full scale before the limiter, which holds it just under -1 dBFS.
                    LevelCase{"DenseSong", [] { return MidiWriter::DenseSong(); }, -3.0, -0.99}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// One quiet flute line, soft and with its channel turned down.
MidiWriter QuietSoloMelody() {
    MidiWriter song(0, 480);
    int track = song.AddTrack();
    song.ProgramChange(track, 0, 0, 73);
    song.Controller(track, 0, 0, 7, 70);
    const int keys[] = {72, 74, 76, 77, 79, 77, 76, 74, 72, 71, 72};
    uint32_t tick = 240;
    for (int key : keys) {
        song.Note(track, tick, 400, 0, key, 60);
        tick += 480;
    }
    return song;
}

// Sixteen channels each playing a line of its own at a moderate level, drums on 10.
MidiWriter SixteenChannelSong() {
    MidiWriter song(1, 480);
    for (int channel = 0; channel < 16; ++channel) {
        int track = song.AddTrack();
        if (channel != 9) song.ProgramChange(track, 0, channel, (channel * 8 + 1) % 128);
        for (uint32_t beat = 0; beat < 12; ++beat) {
            int key = channel == 9 ? (beat % 2 ? 38 : 36) : 40 + 3 * channel % 30 + int(beat % 5);
            song.Note(track, 120 + beat * 480 + uint32_t(channel) * 7, 360, channel, key, 80);
        }
    }
    return song;
}

class MidiNormalisedLevels : public testing::TestWithParam<LevelCase> {};

// However loud a song is at the synth's own level, normalised it peaks at -1 dBFS: the
// scan's gain brings it there and the limiter, now only a guard, leaves it alone.
TEST_P(MidiNormalisedLevels, PeakJustUnderMinusOneDbfsAndNothingClips) {
    std::unique_ptr<MidiSong> song = SongOf(GetParam().make());
    ASSERT_TRUE(song);
    std::unique_ptr<MidiRenderer> plain = RendererOf(*song);
    ASSERT_TRUE(plain);
    Loudness before = LoudnessOf(RenderAll(*plain, 4096));
    std::shared_ptr<media::LoadedSong> loaded = media::LoadedSong::Adopt(std::move(song));
    std::string error;
    std::unique_ptr<MidiRenderer> renderer = media::CreateSongRenderer(*loaded, kRate, &error);
    ASSERT_TRUE(renderer) << error;
    Loudness after = LoudnessOf(RenderAll(*renderer, 4096));
    EXPECT_EQ(after.clipped, 0u);
    EXPECT_GE(after.peakDbfs, GetParam().lowestPeakDbfs);
    EXPECT_LE(after.peakDbfs, GetParam().highestPeakDbfs);
    std::printf("[ figures  ] %s: peak %.2f dBFS with the limiter alone, %.2f dBFS normalised, "
                "%zu clipped samples; scan %.2f s\n",
                GetParam().name, before.peakDbfs, after.peakDbfs, after.clipped, loaded->ScanTime().count());
}

// One synthesis pass (the song at the synth's own level, then brought to its gain) gives
// exactly what the scan and a render at the scan's gain give, ring-out included; without a
// gain exactly what a renderer plays at the synth's own level under its limiter.
TEST_P(MidiNormalisedLevels, OnePassIsTheScannedRenderSampleForSample) {
    std::unique_ptr<MidiSong> song = SongOf(GetParam().make());
    ASSERT_TRUE(song);
    std::unique_ptr<MidiRenderer> plain = RendererOf(*song);
    ASSERT_TRUE(plain);
    Samples atOwnLevel = RenderAll(*plain, 4096);
    std::unique_ptr<MidiRenderer> onePass = RendererOf(*song);
    ASSERT_TRUE(onePass);
    std::shared_ptr<media::LoadedSong> loaded = media::LoadedSong::Adopt(std::move(song));
    std::string error;
    std::unique_ptr<MidiRenderer> scanned = media::CreateSongRenderer(*loaded, kRate, &error);
    ASSERT_TRUE(scanned) << error;
    Samples normalised = RenderAll(*scanned, 4096);

    std::vector<float> raw, block(2 * 3000);
    float peak = 0;
    while (!onePass->Finished()) {
        size_t frames = onePass->RenderRaw(block.data(), 3000);
        for (size_t i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::fabs(block[i]));
        raw.insert(raw.end(), block.begin(), block.begin() + long(2 * frames));
    }
    struct Shaping {
        const char* what;
        std::optional<double> gain;
        const Samples& expected;
    };
    const Shaping shapings[] = {{"normalised", MidiRenderer::NormalGain(peak), normalised}, {"at the synth's own level", std::nullopt, atOwnLevel}};
    for (const Shaping& shaping : shapings) {
        SCOPED_TRACE(shaping.what);
        onePass->BeginShape(shaping.gain);
        Samples shaped(raw.size());
        size_t frames = 0;
        // Fed in blocks of another size than the render's, as a file is read back.
        for (size_t at = 0; at < raw.size() / 2 && !onePass->Finished(); at += 1777)
            frames += onePass->Shape(raw.data() + 2 * at, std::min<size_t>(1777, raw.size() / 2 - at), shaped.data() + 2 * frames);
        shaped.resize(2 * frames);
        EXPECT_TRUE(onePass->Finished());
        ASSERT_EQ(shaped.size(), shaping.expected.size()) << "the same ring-out";
        EXPECT_TRUE(shaped == shaping.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Songs, MidiNormalisedLevels,
    testing::Values(LevelCase{"QuietSoloMelody", QuietSoloMelody, -1.5, -0.9},
                    LevelCase{"SixteenChannels", SixteenChannelSong, -1.5, -0.9},
                    LevelCase{"ClipsAtTheDefaultGain", [] { return MidiWriter::DenseSong(); }, -1.5, -0.9}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// Puts the playback options back as they were, however the test ends.
struct OptionsRestorer {
    const media::MidiPlaybackOptions saved = media::CurrentMidiPlaybackOptions();
    ~OptionsRestorer() { media::SetMidiPlaybackOptions(saved); }
};

// With normalisation off in the settings, a song plays at the synth's own level.
TEST(MidiRenderer, NormalisationOffPlaysAtTheSynthsOwnLevel) {
    OptionsRestorer restorer;
    media::MidiPlaybackOptions off = restorer.saved;
    off.loudness.kind = media::Loudness::Kind::Off;
    media::SetMidiPlaybackOptions(off);
    std::unique_ptr<MidiSong> song = SongOf(QuietSoloMelody());
    ASSERT_TRUE(song);
    std::unique_ptr<MidiRenderer> plain = RendererOf(*song);
    ASSERT_TRUE(plain);
    Samples expected = RenderAll(*plain);
    std::shared_ptr<media::LoadedSong> loaded = media::LoadedSong::Adopt(std::move(song));
    media::SetMidiPlaybackOptions(restorer.saved);
    std::string error;
    std::unique_ptr<MidiRenderer> renderer = media::CreateSongRenderer(*loaded, kRate, &error);
    ASSERT_TRUE(renderer) << error;
    EXPECT_TRUE(RenderAll(*renderer) == expected);
    EXPECT_EQ(loaded->ScanTime().count(), 0.0);
}

// RMS level in dBFS of the frames from `from` to `to` seconds.
double LevelDbfs(const Samples& samples, double from, double to) {
    double sum = 0;
    size_t count = 0;
    for (size_t f = Frames(from); f < std::min(Frames(to), samples.size() / 2); ++f, ++count)
        sum += double(samples[2 * f]) * samples[2 * f] + double(samples[2 * f + 1]) * samples[2 * f + 1];
    return 10 * std::log10(std::max(sum / std::max<size_t>(2 * count, 1), 1e-9) / (32768.0 * 32768.0));
}

// How far apart two renders are: the RMS of their difference against the RMS of `b`.
double Difference(const Samples& a, const Samples& b) {
    double diff = 0, power = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        double x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        diff += (x - y) * (x - y);
        power += y * y;
    }
    return std::sqrt(diff / std::max(power, 1.0));
}

// A snare hit on `channel` after half a second, with the set-up messages before it.
MidiWriter SnareOn(int channel, const std::function<void(MidiWriter&, int)>& setUp) {
    MidiWriter song(0, 480);
    int track = song.AddTrack();
    setUp(song, track);
    song.Note(track, 480, 240, channel, 38, 110);
    return song;
}

Samples RenderSong(const MidiWriter& writer) {
    std::unique_ptr<MidiSong> song = SongOf(writer);
    std::unique_ptr<MidiRenderer> renderer = song ? RendererOf(*song) : nullptr;
    return renderer ? RenderAll(*renderer) : Samples();
}

// GS files make a channel other than 10 a drum part ("use for rhythm part", address
// 40 1x 15): the message reaches the synth as device 0x10, in order before the note.
TEST(MidiRenderer, GsRhythmPartMakesChannelElevenADrumPart) {
    auto nothing = [](MidiWriter&, int) {};
    auto gsRhythm = [](MidiWriter& song, int track) {
        song.SysEx(track, 0, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});  // GS reset
        song.GsDataSet(track, 10, 0x40, 0x1A, 0x15, 0x01);  // part 11 (channel 11) plays rhythm map 1
    };
    Samples drumOnTen = RenderSong(SnareOn(9, nothing));
    Samples gsOnEleven = RenderSong(SnareOn(10, gsRhythm));
    Samples pianoOnEleven = RenderSong(SnareOn(10, nothing));
    ASSERT_FALSE(drumOnTen.empty());
    EXPECT_GT(LevelDbfs(gsOnEleven, 0.5, 0.8), -40.0);
    EXPECT_LT(Difference(gsOnEleven, drumOnTen), 0.05);
    EXPECT_GT(Difference(pianoOnEleven, drumOnTen), 0.5);
    std::printf("[ figures  ] snare on channel 11 after GS rhythm part vs channel 10: %.4f; without: %.4f\n",
                Difference(gsOnEleven, drumOnTen), Difference(pianoOnEleven, drumOnTen));
}

// A GM reset in mid-song resets the controllers as the synth defines (volume back to 100),
// during playback and when a seek passes over it.
TEST(MidiRenderer, GmResetInMidSongResetsControllers) {
    auto song = [](bool reset) {
        MidiWriter writer(0, 480);
        int track = writer.AddTrack();
        writer.Controller(track, 0, 0, 7, 20);
        writer.Note(track, 240, 240, 0, 60, 100);
        if (reset) writer.SysEx(track, 960, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
        writer.Note(track, 1200, 240, 0, 60, 100);
        return writer;
    };
    struct Case {
        bool reset;
        double lowestRiseDb, highestRiseDb;
    };
    for (const Case& c : {Case{true, 20.0, 60.0}, Case{false, -1.0, 1.0}}) {
        SCOPED_TRACE(c.reset ? "with the reset" : "without it");
        Samples played = RenderSong(song(c.reset));
        double rise = LevelDbfs(played, 1.3, 1.45) - LevelDbfs(played, 0.3, 0.45);
        EXPECT_GE(rise, c.lowestRiseDb);
        EXPECT_LE(rise, c.highestRiseDb);

        std::unique_ptr<MidiSong> parsed = SongOf(song(c.reset));
        ASSERT_TRUE(parsed);
        std::unique_ptr<MidiRenderer> renderer = RendererOf(*parsed);
        ASSERT_TRUE(renderer);
        renderer->SeekTo(1.1);
        Samples afterSeek = RenderAll(*renderer);
        EXPECT_NEAR(LevelDbfs(afterSeek, 0.2, 0.35), LevelDbfs(played, 1.3, 1.45), 1.0);
    }
}

// Power of `frequency` in the left channel from `from` to `to` seconds (Goertzel).
double PowerAt(const Samples& samples, double frequency, double from, double to) {
    double k = 2 * std::cos(2 * M_PI * frequency / kRate), s1 = 0, s2 = 0;
    for (size_t f = Frames(from); f < std::min(Frames(to), samples.size() / 2); ++f) {
        double s0 = samples[2 * f] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The second to fourth harmonics of A4 against the fundamental: next to nothing for a sine.
double HarmonicShare(const Samples& samples) {
    double fundamental = PowerAt(samples, 440, 0.3, 0.8);
    double harmonics = PowerAt(samples, 880, 0.3, 0.8) + PowerAt(samples, 1320, 0.3, 0.8) + PowerAt(samples, 1760, 0.3, 0.8);
    return harmonics / std::max(fundamental, 1.0);
}

// The SoundFont in the settings is the one songs are played with; one that cannot be
// read is named, with the SoundFont played instead.
TEST(MidiRenderer, TheChosenSoundFontIsPlayedAndAnUnusableOneIsNamed) {
    char folder[] = "/tmp/sonovert-sf-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string sine = std::string(folder) + "/sine.sf2", missing = std::string(folder) + "/gone.sf2";
    ASSERT_TRUE(testsupport::WriteSineSoundFont(sine));
    MidiWriter writer(0, 480);
    int track = writer.AddTrack();
    writer.Note(track, 240, 960, 0, 69, 100);
    OptionsRestorer restorer;
    const media::MidiPlaybackOptions saved = restorer.saved;
    struct Case {
        std::string chosen;
        std::string played;
        bool sine;
        const char* problemPart;
    };
    const Case cases[] = {
        {sine, sine, true, nullptr},
        {"", MidiRenderer::kDefaultSoundFont, false, nullptr},
        {missing, MidiRenderer::kDefaultSoundFont, false, "gone.sf2 not found. Playing with /usr/share/sounds/sf2/default-GM.sf2 instead."},
        {folder, MidiRenderer::kDefaultSoundFont, false, "is not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        media::MidiPlaybackOptions options = saved;
        options.soundFont = c.chosen;
        media::SetMidiPlaybackOptions(options);
        media::SoundFontChoice choice = media::ChooseSoundFont();
        EXPECT_EQ(choice.path, c.played);
        if (c.problemPart) EXPECT_NE(choice.problem.find(c.problemPart), std::string::npos) << choice.problem;
        else EXPECT_EQ(choice.problem, "");
        std::shared_ptr<media::LoadedSong> song = media::LoadedSong::Adopt(SongOf(writer));
        ASSERT_TRUE(song);
        EXPECT_EQ(song->SoundFont(), c.played);
        std::string error;
        std::unique_ptr<MidiRenderer> renderer = media::CreateSongRenderer(*song, kRate, &error);
        ASSERT_TRUE(renderer) << error;
        Samples played = RenderAll(*renderer);
        double share = HarmonicShare(played);
        if (c.sine) EXPECT_LT(share, 0.002);
        else EXPECT_GT(share, 0.01);
        EXPECT_GT(LevelDbfs(played, 0.3, 0.8), -20.0);
        std::printf("[ figures  ] %s: harmonics %.4f of the fundamental\n", c.played.c_str(), share);
    }
    std::filesystem::remove_all(folder);
}

TEST(MidiRenderer, TwoRenderersAtOnceEachPlayTheWholeSong) {
    std::unique_ptr<MidiSong> song = SongOf(MidiWriter::TestSong());
    ASSERT_TRUE(song);
    std::unique_ptr<MidiRenderer> reference = RendererOf(*song);
    ASSERT_TRUE(reference);
    Samples expected = RenderAll(*reference);

    // Side by side on one thread, in blocks of different sizes...
    std::unique_ptr<MidiRenderer> probe = RendererOf(*song);
    std::unique_ptr<MidiRenderer> player = RendererOf(*song);
    ASSERT_TRUE(probe && player);
    Samples fromProbe, fromPlayer;
    Samples block(2 * 1000);
    while (!probe->Finished() || !player->Finished()) {
        size_t n = probe->Render(block.data(), 333);
        fromProbe.insert(fromProbe.end(), block.begin(), block.begin() + long(2 * n));
        n = player->Render(block.data(), 1000);
        fromPlayer.insert(fromPlayer.end(), block.begin(), block.begin() + long(2 * n));
    }
    EXPECT_TRUE(fromProbe == expected);
    EXPECT_TRUE(fromPlayer == expected);

    // ...and on two threads at the same time.
    Samples onThreads[2];
    std::vector<std::thread> threads;
    for (Samples& out : onThreads)
        threads.emplace_back([&song, &out] {
            std::string error;
            std::unique_ptr<MidiRenderer> renderer =
                MidiRenderer::Create(*song, kRate, MidiRenderer::kDefaultSoundFont, &error);
            if (renderer) out = RenderAll(*renderer, 777);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(onThreads[0] == expected);
    EXPECT_TRUE(onThreads[1] == expected);
}

TEST(MidiRenderer, SeekToTheStartPlaysExactlyWhatANewRendererPlays) {
    std::unique_ptr<MidiSong> song = SongOf(MidiWriter::TestSong());
    ASSERT_TRUE(song);
    std::unique_ptr<MidiRenderer> fresh = RendererOf(*song);
    ASSERT_TRUE(fresh);
    Samples expected = RenderAll(*fresh);

    std::unique_ptr<MidiRenderer> renderer = RendererOf(*song);
    ASSERT_TRUE(renderer);
    // Part way through (notes sounding, reverb full), then after the very end.
    for (size_t playedFrames : {Frames(3.0) + 17, SIZE_MAX}) {
        if (playedFrames == SIZE_MAX) RenderAll(*renderer);
        else EXPECT_EQ(RenderFrames(*renderer, playedFrames).size() / 2, playedFrames);
        renderer->SeekTo(0);
        EXPECT_EQ(renderer->FramePosition(), 0u);
        EXPECT_FALSE(renderer->Finished());
        Samples again = RenderAll(*renderer, 512);
        ASSERT_EQ(again.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < again.size(); ++i) differing += again[i] != expected[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "after playing " << playedFrames << " frames";
    }
}

TEST(MidiRenderer, SeekToTheMiddleRestoresProgramsControllersAndBends) {
    // A violin, quieter and bent up a tone, set up at the start; a note before and after
    // the seek target.
    MidiWriter writer(0, 480);
    int track = writer.AddTrack();
    writer.ProgramChange(track, 0, 0, 40);
    writer.Controller(track, 0, 0, 7, 70);
    writer.Note(track, 0, 240, 0, 67, 100);
    writer.Controller(track, 200, 0, 10, 20);  // Pan to the left.
    writer.PitchBend(track, 300, 0, 0x3000);    // Up a semitone.
    writer.Note(track, 2880, 480, 0, 69, 100);
    writer.EndOfTrack(track, 3840);
    std::unique_ptr<MidiSong> song = SongOf(writer);
    ASSERT_TRUE(song);
    std::unique_ptr<MidiRenderer> fresh = RendererOf(*song);
    ASSERT_TRUE(fresh);
    Samples expected = RenderAll(*fresh);

    // A target on fluidsynth's block grid, so both renders start the late note together.
    const size_t target = 64 * 1378;
    std::unique_ptr<MidiRenderer> renderer = RendererOf(*song);
    ASSERT_TRUE(renderer);
    renderer->SeekTo(double(target) / kRate);
    EXPECT_EQ(renderer->FramePosition(), target);
    Samples resumed = RenderFrames(*renderer, Frames(1.5));
    ASSERT_EQ(resumed.size(), 2 * Frames(1.5));

    int worst = 0;
    for (size_t i = 0; i < resumed.size(); ++i)
        worst = std::max(worst, std::abs(resumed[i] - expected[2 * target + i]));
    EXPECT_GT(Peak(resumed), 1000);  // The late note sounds...
    EXPECT_LE(worst, 8);             // ...as it does when played through from the start.
}

TEST(MidiRenderer, SeekBeyondTheEndFinishesPromptly) {
    std::unique_ptr<MidiSong> song = SongOf(MidiWriter::TestSong());
    ASSERT_TRUE(song);
    std::unique_ptr<MidiRenderer> renderer = RendererOf(*song);
    ASSERT_TRUE(renderer);
    renderer->SeekTo(1e9);
    EXPECT_EQ(renderer->FramePosition(), uint64_t(Frames(song->LengthSeconds())));
    Samples rest = RenderAll(*renderer);
    EXPECT_TRUE(renderer->Finished());
    EXPECT_LE(rest.size() / 2, Frames(0.05));
    EXPECT_LE(Peak(rest), kMinus90Dbfs);
}

TEST(MidiRenderer, UnusableSoundFontsAreRefusedWithAReason) {
    std::unique_ptr<MidiSong> song = SongOf(MidiWriter::TestSong());
    ASSERT_TRUE(song);
    char folder[] = "/tmp/sonovert-sf2-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string text = std::string(folder) + "/text.sf2";
    std::ofstream(text) << "not a SoundFont\n";
    struct Case {
        std::string path;
        const char* reasonPart;
    };
    const Case cases[] = {{std::string(folder) + "/missing.sf2", "missing.sf2 not found"},
                          {"", "SoundFont  not found"},
                          {folder, "is not a file"},
                          {text, "text.sf2 is not a SoundFont"}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(MidiRenderer::Create(*song, kRate, c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.path << ": " << error;
    }
    std::filesystem::remove_all(folder);
}

// Eight chords of eight notes on the piano, each held until the next one starts: every
// chord starts while the last one's release still sounds.
MidiWriter ChordSong() {
    MidiWriter song(0, 480);
    int track = song.AddTrack();
    for (uint32_t i = 0; i < 8; ++i) song.Chord(track, i * 480, 480, 0, {48, 52, 55, 60, 64, 67, 72, 76}, 100);
    return song;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A render counts the notes its song starts, and those that found every voice of the synth
// sounding (the synth then cut one short to play them): none with the voices the window
// plays with, most of them with few voices, which then sound different. Only then is there a
// warning, and it names the option that helps.
TEST(StreamRender, CountsTheNotesThatStartedWithEveryVoiceInUse) {
    char folder[] = "/tmp/sonovert-voices-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string midi = std::string(folder) + "/chords.mid";
    MidiWriter writer = ChordSong();
    ASSERT_TRUE(writer.Save(midi));
    const uint64_t notes = writer.Notes().size();
    struct Case {
        int polyphony;  // 0: the window's
        uint64_t fewestStolen, mostStolen;
    };
    // With one voice, each chord's notes all find it taken: by the last chord's release,
    // then by each other.
    const Case cases[] = {{0, 0, 0}, {12, 1, notes}, {1, notes - 1, notes}};
    std::string firstWav;
    for (const Case& c : cases) {
        SCOPED_TRACE("polyphony " + std::to_string(c.polyphony));
        media::RenderSettings settings;
        settings.polyphony = c.polyphony;
        std::string error;
        std::unique_ptr<media::StreamRender> render = media::StreamRender::Open(midi, &error, settings);
        ASSERT_TRUE(render) << error;
        const std::string wav = std::string(folder) + "/chords-" + std::to_string(c.polyphony) + ".wav";
        media::RenderFacts facts;
        ASSERT_TRUE(render->WriteWav(wav, false, &facts, nullptr, &error)) << error;
        EXPECT_EQ(facts.notes, notes);
        EXPECT_GE(facts.stolenNotes, c.fewestStolen);
        EXPECT_LE(facts.stolenNotes, c.mostStolen);
        if (c.mostStolen == 0) {
            EXPECT_TRUE(facts.warnings.empty());
            firstWav = ReadWhole(wav);
        } else {
            ASSERT_EQ(facts.warnings.size(), 1u);
            EXPECT_NE(facts.warnings[0].find(std::to_string(facts.stolenNotes) + " note"), std::string::npos) << facts.warnings[0];
            const std::string voices = c.polyphony == 1 ? "the one voice" : "all " + std::to_string(c.polyphony) + " voices";
            EXPECT_NE(facts.warnings[0].find("started with " + voices + " in use"), std::string::npos) << facts.warnings[0];
            EXPECT_NE(facts.warnings[0].find("--polyphony"), std::string::npos) << facts.warnings[0];
            EXPECT_NE(ReadWhole(wav), firstWav) << "notes cut short sound different";
        }
    }
    std::filesystem::remove_all(folder);
}

// Voices beyond what the synthesiser can have are refused with a reason.
TEST(MidiRenderer, PolyphonyOutsideTheSynthsRangeIsRefused) {
    std::unique_ptr<MidiSong> song = SongOf(ChordSong());
    ASSERT_TRUE(song);
    for (int polyphony : {-1, MidiRenderer::kMaxPolyphony + 1}) {
        std::string error;
        EXPECT_FALSE(MidiRenderer::Create(*song, kRate, MidiRenderer::kDefaultSoundFont, &error, polyphony)) << polyphony;
        EXPECT_NE(error.find("polyphony"), std::string::npos) << error;
    }
    for (int polyphony : {1, 1024}) {
        std::string error;
        std::unique_ptr<MidiRenderer> renderer = MidiRenderer::Create(*song, kRate, MidiRenderer::kDefaultSoundFont, &error, polyphony);
        ASSERT_TRUE(renderer) << error;
        EXPECT_EQ(renderer->Polyphony(), polyphony);
    }
}

TEST(OfflineRender, RendersAFileAsTheRendererDoesAndReportsFailures) {
    char folder[] = "/tmp/sonovert-offline-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string path = std::string(folder) + "/song.mid";
    MidiWriter writer = MidiWriter::TestSong();
    ASSERT_TRUE(writer.Save(path));
    // The file plays as the program plays its songs: normalised, with the chosen SoundFont.
    std::shared_ptr<media::LoadedSong> song = media::LoadedSong::Adopt(SongOf(writer));
    ASSERT_TRUE(song);
    std::string reason;
    std::unique_ptr<MidiRenderer> renderer = media::CreateSongRenderer(*song, kRate, &reason);
    ASSERT_TRUE(renderer) << reason;
    Samples expected = RenderAll(*renderer);

    Samples rendered;
    std::string error;
    EXPECT_TRUE(media::RenderMidiFile(path, kRate, &rendered, &error)) << error;
    EXPECT_TRUE(rendered == expected);
    EXPECT_FALSE(media::RenderMidiFile(std::string(folder) + "/missing.mid", kRate, &rendered, &error));
    EXPECT_NE(error.find("not found"), std::string::npos) << error;
    std::filesystem::remove_all(folder);
}

}  // namespace

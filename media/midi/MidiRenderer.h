#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {

class CarriedBank;
class MidiSong;

// The instruments a renderer plays with: SoundFont (SF2, SF3) or DLS files stacked as the
// synthesiser stacks them, each later file's instruments before the earlier ones', and on
// top the bank the song's own file carries.
struct SoundFontStack {
    std::vector<std::string> files;
    std::shared_ptr<const CarriedBank> carried;
};

// Synthesises a song with its own fluidsynth synth into interleaved stereo S16LE.
// SysEx messages reach the synth in order with the other events, addressed as device 16
// (0x10, what GS and XG files use). At the song's own end it lets every note go, renders
// on until the release and reverb have faded below about -90 dBFS (at most 15 s more),
// then reports Finished. A soft limiter just under -1 dBFS keeps dense songs from
// clipping; a normalised renderer plays at its own gain and the limiter only guards.
//
// One thread at a time may use a renderer; separate renderers are independent and may run
// on different threads. The song must outlive the renderer.
class MidiRenderer {
public:
    static constexpr int kDefaultSampleRate = 44100;
    // Debian's General MIDI SoundFont, the first of the usual places (MidiPlayback.h).
    static constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
    // The peak level a normalised song plays at: -1 dBFS.
    static constexpr double kNormalPeak = 0.89125094;
    // A song nearly silent throughout is not raised past this (+60 dB): what little it holds
    // is then most likely noise.
    static constexpr double kMaxNormalGain = 1000.0;
    // The gain that brings a song whose loudest sample is `peak` (> 0) to kNormalPeak.
    static double NormalGain(double peak) { return peak < kNormalPeak / kMaxNormalGain ? kMaxNormalGain : kNormalPeak / peak; }

    // The most voices a synth can be given.
    static constexpr int kMaxPolyphony = 65535;

    // Returns null and a short English reason when the SoundFont is missing or unusable.
    // The synth sounds at most `polyphony` voices at once (1 to kMaxPolyphony; 0: the
    // synthesiser's own default, what the window plays with).
    static std::unique_ptr<MidiRenderer> Create(const MidiSong& song, int sampleRate, const std::string& soundFontPath, std::string* error,
                                                int polyphony = 0);
    static std::unique_ptr<MidiRenderer> Create(const MidiSong& song, int sampleRate, const SoundFontStack& soundFonts, std::string* error,
                                                int polyphony = 0);
    ~MidiRenderer();
    MidiRenderer(const MidiRenderer&) = delete;
    MidiRenderer& operator=(const MidiRenderer&) = delete;

    // Writes up to `frames` stereo frames to `out` (2 * frames samples) and returns how
    // many it wrote: all of them, except at the very end of the ring-out.
    size_t Render(int16_t* out, size_t frames);
    bool Finished() const;
    // Restarts playback at `seconds` with a fresh synth: restores the programs,
    // controllers and pitch bends in force at that time (notes already started are not
    // restarted) and resumes from there. SeekTo(0) then plays exactly what a new renderer
    // plays.
    void SeekTo(double seconds);
    // Frames rendered since the start of the song (a seek moves it to the target).
    uint64_t FramePosition() const;
    int SampleRate() const;
    int Polyphony() const;

    // The notes started since the start of the song (or the last seek), and how many of them
    // started while every voice was sounding: the synth then cut a voice short for each.
    struct NoteCounts {
        uint64_t started = 0;
        uint64_t withEveryVoiceInUse = 0;
    };
    NoteCounts Notes() const;

    // Plays at `gain` times the synth's own level, a gain that brings the song's loudest
    // sample to kNormalPeak; the limiter then starts only above that and stays under
    // -0.1 dBFS. Call before rendering.
    void Normalise(double gain);
    // Renders the whole song from the start without its limiter and returns the loudest
    // sample (1.0 = full scale; more when the song would clip). Stops early, returning a
    // negative value, once `cancel` is set. The renderer is finished afterwards.
    double MeasurePeak(const std::atomic<bool>& cancel);

    // One pass instead of a scan and a render. RenderRaw renders the song from its start at
    // the synthesiser's own level, without gain or limiter, into interleaved stereo floats
    // (2 * frames), ringing out until the sound is quiet at any gain normalisation could
    // choose; Finished() after the last. Then BeginShape and Shape turn those frames, fed
    // again in order, into exactly what Render plays at `gain` (none: the synthesiser's own
    // level under its limiter), up to its own end of the ring-out. `shaped`, when given,
    // gets the same frames before they are rounded to 16 bits (2 * frames floats).
    // `factors`, when given, gets each frame's gain under the limiter (frames floats): what
    // the raw frame was multiplied by.
    size_t RenderRaw(float* out, size_t frames);
    void BeginShape(std::optional<double> gain);
    size_t Shape(const float* raw, size_t frames, int16_t* out, float* shaped = nullptr, float* factors = nullptr);

    // Stems: every MIDI channel synthesised on its own, with reverb and chorus of its own,
    // the mix their sum. EnableStems starts a synth made that way (before rendering; false
    // with a reason when it cannot be); RenderRawStems is RenderRaw that also puts each
    // frame's channels into `stems` (2 * kStemChannels floats a frame: channel 1 left and
    // right, then channel 2...).
    static constexpr int kStemChannels = 16;
    bool EnableStems(std::string* error);

    // Guards for songs that would not end, counted from the song's last note event (its
    // last note let go, or started): with `maxSilenceSeconds` the song's end comes at most
    // that long after it, whatever its end of track says (the notes are then let go and
    // ring out as at any end); with `maxTailSeconds` whatever still sounds that long after
    // it is faded out over its last half second and ends there. 0: no guard. Before
    // rendering; the live player never sets them.
    void SetGuards(double maxSilenceSeconds, double maxTailSeconds);
    // Where the song's last note event is, in seconds.
    double LastNoteSeconds() const;
    size_t RenderRawStems(float* mix, float* stems, size_t frames);

    // One song on several cores, for RenderRaw: the song's channels shared among `parts`
    // synthesisers (each with the SoundFonts, every SysEx message and an equal share of the
    // polyphony, so a dense song sounds no more voices than on one), rendered side by side on
    // as many threads and summed in a fixed order: the same number of parts gives the same
    // samples on any machine. It is not one synth's sound to the sample: a fluidsynth voice
    // carries a trace of the note it last played into the start of its next one, and the
    // parts reuse voices in another order, so attacks differ a little; and each part steals
    // voices among its own channels. Fewer parts are made when fewer channels play notes.
    // Before rendering, after SetGuards; not with stems. False with a reason when a
    // synthesiser cannot be made.
    bool Split(int parts, std::string* error);
    int Parts() const;

private:
    struct Impl;
    class Crew;
    explicit MidiRenderer(std::unique_ptr<Impl> impl);
    size_t RenderParts(float* out, size_t frames);
    // Create without its guard against running out of memory.
    static std::unique_ptr<MidiRenderer> CreateOrFail(const MidiSong& song, int sampleRate, const SoundFontStack& soundFonts,
                                                      std::string* error, int polyphony);

    std::unique_ptr<Impl> m_impl;
    // With Split: the other parts' synthesisers, their threads and their frames.
    std::vector<std::unique_ptr<Impl>> m_parts;
    std::unique_ptr<Crew> m_crew;
    std::vector<std::vector<float>> m_partFrames;
};

}  // namespace media

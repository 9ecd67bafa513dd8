#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/midi/Loudness.h"

namespace media {

class LoadedSong;
class MidiSong;
class MidiRenderer;

// The kinds of file a render writes.
enum class RenderFormat {
    Wav16,       // 16-bit integer WAV, what the window records
    Wav24,       // 24-bit integer WAV
    Wav32Float,  // 32-bit float WAV
    Flac,        // FLAC of the 16-bit samples: decodes to exactly the Wav16 file's samples
};
// "wav16", "wav24", "wav32f" or "flac"; false for anything else.
bool ParseRenderFormat(const std::string& text, RenderFormat* format);
// The file name extension a format's files get: ".wav" or ".flac".
const char* ExtensionOf(RenderFormat format);

// What a render is asked for beyond the song; the defaults give what the window records.
struct RenderSettings {
    int rate = 0;       // samples a second the synthesiser runs at; 0: the music's own 44100
    int polyphony = 0;  // voices the synthesiser may sound at once, 1 to 65535; 0: as the window plays
    RenderFormat format = RenderFormat::Wav16;
    std::optional<Loudness> loudness;  // none: as the window plays songs
    // Also measure the song's integrated loudness for RenderFacts::lufs (about 2 % more
    // time); a loudness target measures it anyway.
    bool measureLoudness = false;
    // Also one file per MIDI channel that sounds, NAME.ch01.ext to NAME.ch16.ext beside the
    // mix, from the same pass and at the mix's gain: the channels add up to the mix.
    bool stems = false;
    // What made the files, kept in each of them (SoundFileComment reads it back); empty for
    // nothing.
    std::string fingerprint;
    // Guards for songs that would not end (see MidiRenderer::SetGuards); 0: none.
    double maxSilenceSeconds = 0;
    double maxTailSeconds = 0;
    // A file that takes longer than this (wall time) is ended, nothing of it kept; 0: none.
    double timeoutSeconds = 0;
    // SoundFont or DLS files stacked in this order (see SoundFontStack); none: the window's
    // choice. The instruments an RMID file carries play on top either way.
    std::vector<std::string> soundFonts;
    // Synthesisers each song's channels are shared among, side by side (MidiRenderer::Split);
    // 1: one, what the window plays.
    int parts = 1;
};

// What a finished render found and wrote, for the caller's report.
struct RenderFacts {
    std::vector<std::string> outputs;  // the files written, the mix first
    uint64_t frames = 0;               // stereo frames in each
    double seconds = 0.0;              // frames at the sample rate
    double peakDbfs = 0.0;             // the loudest sample written; -infinity for silence
    std::optional<double> lufs;        // integrated loudness at the song's gain; none for silence
    uint64_t notes = 0;                // notes the song starts
    uint64_t stolenNotes = 0;          // notes that started while every voice was in use
    double trailingSilenceSeconds = 0; // at the end, below -60 dBFS
    bool silent = false;               // nothing in the mix above -60 dBFS
    uint64_t clippedSamples = 0;       // samples of the mix at full scale
    // With stems: the MIDI channels (1-16) that had notes but made no sound (a program the
    // SoundFont lacks), and the largest difference between the channels' sum and the mix
    // (full scale 1.0). None without stems.
    std::optional<std::vector<int>> silentChannels;
    std::optional<double> stemsMaxDifference;
    bool timedOut = false;             // ended by RenderSettings::timeoutSeconds
    std::vector<std::string> warnings;
};

// Told now and then how far a render is, as a fraction from 0 to 1; on the rendering thread.
using RenderProgress = std::function<void(double fraction)>;

// Renders one MIDI file into a stereo WAV or FLAC file the way the live MIDI source plays
// it (same synth, SoundFont, gain and ring-out), in one synthesis pass: the song is
// synthesised once at the synthesiser's own level into an intermediate (memory for a short
// song, an unnamed file beside the target for a long one) while its loudest sample and its
// loudness are measured, then brought to its gain and written. Memory stays flat whatever
// the song's length. The file is written under a hidden name beside the target and renamed
// only once complete and on the disk: a failed render leaves nothing, and an existing file
// is replaced only when asked to.
//
// One thread at a time may use an instance; separate instances may run on different
// threads at once.
class StreamRender {
public:
    // Loads and checks the song and makes its renderer, synthesising at `rate` samples a
    // second (0: the music's own 44100; nothing is resampled afterwards). A damaged song plays
    // what it holds (see MidiSong::Load), and what was mended is among each render's
    // warnings. Returns null and a short English reason when the file or the SoundFont
    // cannot be used.
    static std::unique_ptr<StreamRender> Open(const std::string& midiPath, std::string* error,
                                              const RenderSettings& settings = RenderSettings());
    ~StreamRender();
    StreamRender(const StreamRender&) = delete;
    StreamRender& operator=(const StreamRender&) = delete;

    // The song's own length, as Open shows it.
    double LengthSeconds() const;
    // The song as it is rendered.
    const MidiSong& Song() const;

    // Renders the whole song into `wavPath`. Without `overwrite` an existing file is kept
    // and the call fails with `*exists` set. Returns false and a short English reason on
    // failure; `*facts` (when given) tells what was written. Once `*stop` (when given)
    // turns true, it gives up between two blocks and writes nothing. `progress` (when
    // given) hears how far it is.
    bool WriteWav(const std::string& wavPath, bool overwrite, RenderFacts* facts, bool* exists, std::string* error,
                  const std::atomic<bool>* stop = nullptr, const RenderProgress& progress = nullptr);
    int SampleRate() const;

private:
    StreamRender(std::shared_ptr<LoadedSong> song, std::unique_ptr<MidiRenderer> renderer, const RenderSettings& settings,
                 const Loudness& loudness);
    // True when a WAV could pass 4 GiB: the song, the longest ring-out and the header. Such
    // a WAV is written to become RF64 when it does; the others stay plain WAV files.
    bool MayPass4GiB() const;

    std::shared_ptr<LoadedSong> m_song;
    std::unique_ptr<MidiRenderer> m_renderer;
    RenderSettings m_settings;
    Loudness m_loudness;
    std::vector<std::string> m_repairs;  // what the reader mended in the song, a warning each
};

}  // namespace media

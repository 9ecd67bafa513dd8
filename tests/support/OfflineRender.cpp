/*
 * Builds the renderer that plays a loaded song and renders a whole MIDI file into interleaved
 * 16-bit stereo. RenderMidiFile opens the song and passes it to CreateSongRenderer. That function
 * refuses a song without a SoundFont, creates the renderer, and waits for the song's gain before
 * normalising to it. The loop then renders fixed-size blocks into the growing output until the
 * renderer reports it has finished.
 */
#include "tests/support/OfflineRender.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>

#include "media/midi/LoadedSong.h"
#include "media/midi/MidiRenderer.h"

namespace media {

std::unique_ptr<MidiRenderer> CreateSongRenderer(LoadedSong& song, int sampleRate, std::string* error) {
    if (song.SoundFont().empty()) {
        if (error) *error = "no SoundFont can be used";
        return nullptr;
    }
    std::unique_ptr<MidiRenderer> renderer = MidiRenderer::Create(song.Song(), sampleRate, song.SoundFont(), error);
    if (!renderer) return nullptr;
    // This flag stays false and nothing here sets it, so it cannot cut the wait short.
    const std::atomic<bool> never{false};
    std::optional<double> gain;
    // Normalises only when the wait succeeds and yields a gain; otherwise the renderer keeps its
    // own level.
    if (song.WaitForGain(never, &gain) && gain) renderer->Normalise(*gain);
    return renderer;
}

bool RenderMidiFile(const std::string& path, int sampleRate, std::vector<int16_t>* interleavedStereo, std::string* error) {
    std::string reason;
    std::shared_ptr<LoadedSong> song = LoadedSong::Open(path, &reason);
    std::unique_ptr<MidiRenderer> renderer;
    if (song) renderer = CreateSongRenderer(*song, sampleRate, &reason);
    if (!renderer || !interleavedStereo) {
        // A missing output vector takes precedence over the reason left by Open or
        // CreateSongRenderer.
        if (error) *error = interleavedStereo ? reason : "no place for the samples";
        return false;
    }
    // Large blocks keep the per-call overhead negligible.
    constexpr size_t kBlockFrames = 16384;
    std::vector<int16_t>& out = *interleavedStereo;
    try {
        out.clear();
        // Room for the song and its ring-out, up to ten minutes; longer songs grow it.
        double expectedSeconds = std::min(song->Song().LengthSeconds() + 2.0, 600.0);
        // For example, a 60 s song at 44100 Hz reserves 62 * 44100 * 2 = 5,468,400 samples.
        out.reserve(size_t(expectedSeconds * sampleRate) * 2);
        while (!renderer->Finished()) {
            size_t at = out.size();
            out.resize(at + 2 * kBlockFrames);
            // Render returns the frames it wrote, so a final block of 1000 frames shrinks the
            // output to at + 2000 samples.
            out.resize(at + 2 * renderer->Render(out.data() + at, kBlockFrames));
        }
    } catch (const std::bad_alloc&) {
        // The partial render is dropped, so the caller never gets a truncated song.
        out.clear();
        if (error) *error = "not enough memory for the whole song";
        return false;
    }
    if (error) error->clear();
    return true;
}

}  // namespace media

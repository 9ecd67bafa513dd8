// libFuzzer entry point: arbitrary bytes go through MIDI loading, strict and with damage
// mended, and whatever loads has its first second rendered, so that the reader's checks and
// the renderer's event handling meet hostile input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/midi/MidiRenderer.h"
#include "media/midi/MidiSong.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    std::unique_ptr<media::MidiSong> strict = media::MidiSong::LoadFromMemory(data, size, &error);
    // Every refusal comes with a reason for the user.
    if (!strict && error.empty()) __builtin_trap();
    std::vector<std::string> repairs;
    std::unique_ptr<media::MidiSong> song = media::MidiSong::LoadFromMemory(data, size, &error, nullptr, &repairs);
    if (!song) {
        // What loads as it is loads mended too.
        if (strict || error.empty()) __builtin_trap();
        return 0;
    }
    // A file is mended exactly when it could not load as it is.
    if (bool(strict) == !repairs.empty()) __builtin_trap();
    constexpr int kRate = 44100;
    std::unique_ptr<media::MidiRenderer> renderer =
        media::MidiRenderer::Create(*song, kRate, media::MidiRenderer::kDefaultSoundFont, &error);
    if (!renderer) return 0;
    std::vector<int16_t> block(2 * 4410);
    size_t frames = 0;
    for (int i = 0; i < 10 && !renderer->Finished(); ++i) frames += renderer->Render(block.data(), 4410);
    if (renderer->FramePosition() != frames) __builtin_trap();
    return 0;
}

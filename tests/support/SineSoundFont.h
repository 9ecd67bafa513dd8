#pragma once
// Writes the smallest SoundFont 2 file a synth plays: one preset (bank 0, program 0) whose
// only instrument is a looped sine wave tuned so that key 69 sounds at 440 Hz. Played with
// it, any General MIDI song on a melodic channel becomes pure sine tones, easy to tell
// from any real SoundFont.

#include <string>

namespace testsupport {

constexpr double kSineSoundFontA4 = 440.0;

// Writes the file at `path`; false when it cannot be written.
bool WriteSineSoundFont(const std::string& path);

}  // namespace testsupport

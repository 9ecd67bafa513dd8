#pragma once
// Writes the smallest SoundFont 2 file a synth plays: one preset (bank 0, program 0) whose
// only instrument is a looped sine wave tuned so that key 69 sounds at 440 Hz. Played with
// it, any General MIDI song on a melodic channel becomes pure sine tones, easy to tell
// from any real SoundFont.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

constexpr double kSineSoundFontA4 = 440.0;

// Writes the file at `path`; false when it cannot be written.
bool WriteSineSoundFont(const std::string& path);

// The same sine as a DLS file's one instrument, at bank 0 and `program`.
bool WriteSineDls(const std::string& path, int program = 0);

// An RMID file: the Standard MIDI File `song` wrapped, with the bank file at `bankPath`
// (DLS or SoundFont) carried beside it unless empty, and a DBNK tag of `bankOffset` unless
// it is negative.
bool WriteRmid(const std::string& path, const std::vector<uint8_t>& song, const std::string& bankPath, int bankOffset = -1);

}  // namespace testsupport

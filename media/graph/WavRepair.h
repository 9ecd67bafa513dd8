#pragma once
// Puts right the sizes in a WAV file's header after a recording that could not end
// normally (a full disk, a write error): the RIFF and data sizes are set to what the file
// really holds, cut to whole sample frames, so every reader plays what was recorded.

#include <string>

namespace media {

// False when the file is not a RIFF WAVE file with a format and a data chunk, or cannot
// be written.
bool RepairWavSizes(const std::string& path);

}  // namespace media

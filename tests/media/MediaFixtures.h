#pragma once
// Media files made on the spot for tests, with GStreamer, so tests need no GStreamer of
// their own. Any thread.

#include <cstdint>
#include <string>

namespace media::testing {

// A short clip with a moving test picture (Motion JPEG in AVI), and a tone when asked.
bool WriteTestVideo(const std::string& path, int width, int height, double seconds, bool withAudio, std::string* error);
// A short tone as a WAV file, to play like any other sound file.
bool WriteTestTone(const std::string& path, double seconds, std::string* error);
// A copy of the WAV file `in` at another sample rate, as 32-bit float, written to `out`,
// resampled as the playback graphs resample (GStreamer's resampler at its defaults).
bool ResampleWav(const std::string& in, const std::string& out, int rate, std::string* error);

// Ends playback stream `index` of the server PULSE_SERVER names from the server's side, as
// the server does when it drops a client (what `pacmd kill-sink-input` asks; pactl has no
// such command). Through the server's own protocol, so PipeWire's pulse server ends it too.
bool KillSinkInput(uint32_t index);

}  // namespace media::testing

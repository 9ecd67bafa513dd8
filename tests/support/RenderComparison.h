#pragma once
// How a recorded WAV file compares with the offline render of the MIDI file it recorded.
// The music is rendered at the MIDI source's own rate (44.1 kHz). A server that records at
// another rate (PipeWire: 48 kHz) resampled it on the way, so such a recording is compared
// with the render resampled the same way; a render made at the recording's rate would not
// do (two renders at different rates differ in phase: reverb, chorus, voices).

#include <string>
#include <vector>

namespace support {

// The offline render of `midi` at the music's own rate, resampled to `rate` when that is
// another one, mixed to mono; empty with `problem` set when it cannot be made.
std::vector<float> RenderedMono(const std::string& midi, int rate, std::string* problem = nullptr);

// The correlation of the recording in `wav` with the render of `midi`, at the best offset
// within 5 s (1 = the same sound); -1 with `problem` set when the file cannot be read.
double CorrelationWithRender(const std::string& midi, const std::string& wav, std::string* problem);

}  // namespace support

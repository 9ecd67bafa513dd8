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

// Whether the recording in `wav` is the music of `midi`, for tests about which line was
// recorded rather than about exact samples: PiecewiseCorrelation (AudioAnalysis.h) of the
// recording with the render. PipeWire's server on a busy machine now and then
// shifts the music by a few samples, which lowers the whole-file correlation of a recording
// that is otherwise the music (measured: 0.997 in a CI run, 0.5 with both cores busy); a
// recording of the wrong line, silent or another sound, stays near 0 here as well.
// -1 with `problem` set when the file cannot be read.
double PiecewiseCorrelationWithRender(const std::string& midi, const std::string& wav, std::string* problem);

}  // namespace support

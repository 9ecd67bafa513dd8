#pragma once
// How a recorded WAV file compares with the offline render of the MIDI file it recorded.

#include <string>
#include <vector>

namespace support {

// The offline render of `midi` at `rate`, mixed to mono.
std::vector<float> RenderedMono(const std::string& midi, int rate);

// The correlation of the recording in `wav` with the render of `midi`, at the best offset
// within 5 s (1 = the same sound); -1 with `problem` set when the file cannot be read.
double CorrelationWithRender(const std::string& midi, const std::string& wav, std::string* problem);

}  // namespace support

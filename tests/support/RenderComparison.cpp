#include "tests/support/RenderComparison.h"

#include <gtest/gtest.h>

#include "media/midi/OfflineRender.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/WavFile.h"

namespace support {

std::vector<float> RenderedMono(const std::string& midi, int rate) {
    std::vector<int16_t> pcm;
    std::string error;
    EXPECT_TRUE(media::RenderMidiFile(midi, rate, &pcm, &error)) << error;
    std::vector<float> stereo(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) stereo[i] = pcm[i] / 32768.0f;
    return ToMono(stereo, 2);
}

double CorrelationWithRender(const std::string& midi, const std::string& wav, std::string* problem) {
    WavInfo info;
    std::vector<float> samples;
    if (!ReadWav(wav, &info, &samples, problem)) return -1.0;
    int rate = static_cast<int>(info.sampleRate);
    return Align(RenderedMono(midi, rate), ToMono(samples, info.channels), rate, 5.0).correlation;
}

}  // namespace support

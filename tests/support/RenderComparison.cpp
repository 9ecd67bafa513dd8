/*
 * Compares a recorded WAV file with the offline render of its MIDI file. RenderedMono renders
 * 16-bit stereo, turns it into floats and, when the recording's rate differs from the renderer's
 * own, passes the render through two temporary WAV files and GStreamer's resampler before mixing
 * it to mono. RecordingAndRender reads the recording and builds a render at the recording's rate.
 * The two public comparisons align the pair within 5 s and report either the whole-signal
 * correlation or PiecewiseCorrelation over that alignment.
 */
#include "tests/support/RenderComparison.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "media/midi/MidiRenderer.h"
#include "tests/support/OfflineRender.h"
#include "tests/media/MediaFixtures.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/WavFile.h"

namespace support {

std::vector<float> RenderedMono(const std::string& midi, int rate, std::string* problem) {
    const int ownRate = media::MidiRenderer::kDefaultSampleRate;
    std::vector<int16_t> pcm;
    std::string error;
    if (!media::RenderMidiFile(midi, ownRate, &pcm, &error)) {
        if (problem) *problem = error;
        return {};
    }
    std::vector<float> stereo(pcm.size());
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0. The samples stay
    // interleaved left, right.
    for (size_t i = 0; i < pcm.size(); ++i) stereo[i] = pcm[i] / 32768.0f;
    if (rate != ownRate) {
        // Through files of plain names: GStreamer's pipeline text takes no quoting of its own.
        std::string base = (std::filesystem::temp_directory_path() / ("sonovert-render-" + std::to_string(getpid()))).string();
        WavInfo info;
        info.formatTag = kWaveFloat;
        info.bitsPerSample = 32;
        info.channels = 2;
        info.sampleRate = static_cast<uint32_t>(ownRate);
        // Each step runs only if the one before it succeeded. ReadWav replaces both info and
        // stereo with the resampled file's contents.
        bool made = WriteWav(base + ".wav", info, stereo) &&
                    media::testing::ResampleWav(base + ".wav", base + "-resampled.wav", rate, &error) &&
                    ReadWav(base + "-resampled.wav", &info, &stereo, &error);
        // Both files are removed whether or not the chain succeeded.
        std::filesystem::remove(base + ".wav");
        std::filesystem::remove(base + "-resampled.wav");
        if (!made) {
            if (problem) *problem = error;
            return {};
        }
    }
    return ToMono(stereo, 2);
}

namespace {

// The recording in `wav` and the render of `midi` at its rate, both mono; false with
// `problem` set when either cannot be had.
bool RecordingAndRender(const std::string& midi, const std::string& wav, std::vector<float>* recording,
                        std::vector<float>* reference, int* rate, std::string* problem) {
    WavInfo info;
    std::vector<float> samples;
    if (!ReadWav(wav, &info, &samples, problem)) return false;
    *rate = static_cast<int>(info.sampleRate);
    *reference = RenderedMono(midi, *rate, problem);
    *recording = ToMono(samples, info.channels);
    // An empty render means RenderedMono failed, and it has already set problem.
    return !reference->empty();
}

}  // namespace

double CorrelationWithRender(const std::string& midi, const std::string& wav, std::string* problem) {
    std::vector<float> recording, reference;
    int rate = 0;
    if (!RecordingAndRender(midi, wav, &recording, &reference, &rate, problem)) return -1.0;
    return Align(reference, recording, rate, 5.0).correlation;
}

double PiecewiseCorrelationWithRender(const std::string& midi, const std::string& wav, std::string* problem) {
    std::vector<float> recording, reference;
    int rate = 0;
    if (!RecordingAndRender(midi, wav, &recording, &reference, &rate, problem)) return -1.0;
    return PiecewiseCorrelation(reference, recording, Align(reference, recording, rate, 5.0), rate);
}

}  // namespace support

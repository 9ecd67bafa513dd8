/*
 * Turns a loudness setting into the gain a song plays at. Parse and Text convert the setting to
 * and from its text form. MeasureLevels renders the song offline in blocks through a
 * LoudnessMeter, a wrapper over libebur128, and GainFor turns the levels it finds into a gain. A
 * target's gain is the decibel gap between target and measured loudness, lowered to keep the true
 * peak under the ceiling and capped at MidiRenderer's largest gain.
 */
#include "media/midi/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "media/midi/MidiRenderer.h"

namespace media {

bool Loudness::Parse(const std::string& text, Loudness* out) {
    if (text == "peak" || text == "off") {
        out->kind = text == "peak" ? Kind::Peak : Kind::Off;
        return true;
    }
    if (text.empty()) return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The number must use up the whole text, so "-23 dB" fails, and it must lie from -70 to -1
    // inclusive; on failure `*out` is left unchanged.
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < -70.0 || value > -1.0) return false;
    out->kind = Kind::Target;
    out->targetLufs = value;
    return true;
}

std::string Loudness::Text() const {
    if (kind == Kind::Peak) return "peak";
    if (kind == Kind::Off) return "off";
    char text[32];
    // %g gives "-23" for -23 and "-16.5" for -16.5, text that Parse reads back to the same target.
    std::snprintf(text, sizeof(text), "%g", targetLufs);
    return text;
}

std::optional<double> GainFor(const Loudness& loudness, const SongLevels& levels, bool* heldByCeiling) {
    if (heldByCeiling) *heldByCeiling = false;
    // A peak of zero means the render was silent, so no gain makes sense and the synthesiser's
    // level stays.
    if (loudness.kind == Loudness::Kind::Off || levels.peak <= 0) return std::nullopt;
    // A song too quiet to pass the loudness gate has -infinity LUFS; it falls back to peak
    // normalisation instead.
    if (loudness.kind == Loudness::Kind::Peak || !std::isfinite(levels.lufs)) return MidiRenderer::NormalGain(levels.peak);
    // Decibels to a linear factor: a target of -23 with a song measured at -30 gives 10^(7/20),
    // about 2.24.
    double gain = std::pow(10.0, (loudness.targetLufs - levels.lufs) / 20.0);
    // When no true peak was measured it is 0, so the sample peak still bounds the gain.
    double room = std::max(levels.truePeak, levels.peak);
    // With gain 2.24 and room 0.6 the result 1.34 exceeds 0.891, so the gain drops to 0.891 / 0.6,
    // about 1.49.
    if (gain * room > kTruePeakCeiling) {
        gain = kTruePeakCeiling / room;
        if (heldByCeiling) *heldByCeiling = true;
    }
    // This cap applies after the ceiling and does not set `*heldByCeiling`.
    return std::min(gain, MidiRenderer::kMaxNormalGain);
}

struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
};

LoudnessMeter::LoudnessMeter(int rate, bool truePeak) : m_state(std::make_unique<State>()), m_truePeak(truePeak) {
    // Two interleaved channels; if init fails the meter stays null, and every method below then
    // does nothing or reports no measurement.
    m_state->meter = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I | (truePeak ? EBUR128_MODE_TRUE_PEAK : 0));
}

LoudnessMeter::~LoudnessMeter() {
    if (m_state->meter) ebur128_destroy(&m_state->meter);
}

void LoudnessMeter::Add(const float* frames, size_t count) {
    if (m_state->meter && count > 0) ebur128_add_frames_float(m_state->meter, frames, count);
}

double LoudnessMeter::Lufs() const {
    double lufs = -HUGE_VAL;
    if (!m_state->meter || ebur128_loudness_global(m_state->meter, &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
    return std::isfinite(lufs) ? lufs : -HUGE_VAL;
}

double LoudnessMeter::TruePeak() const {
    if (!m_state->meter || !m_truePeak) return 0.0;
    double peak = 0.0;
    for (unsigned int channel = 0; channel < 2; ++channel) {
        double value = 0.0;
        if (ebur128_true_peak(m_state->meter, channel, &value) == EBUR128_SUCCESS) peak = std::max(peak, value);
    }
    return peak;
}

SongLevels MeasureLevels(MidiRenderer& renderer, const std::atomic<bool>& cancel) {
    constexpr size_t kBlockFrames = 4096;
    std::vector<float> frames(2 * kBlockFrames);
    LoudnessMeter meter(renderer.SampleRate(), true);
    SongLevels levels;
    // Cancellation is checked once per block, so a set flag ends the scan after at most 4096 more
    // frames.
    while (!renderer.Finished() && !cancel.load(std::memory_order_relaxed)) {
        size_t n = renderer.RenderRaw(frames.data(), kBlockFrames);
        // `n` counts frames, each with two interleaved samples, so 2 * n values are scanned for
        // the sample peak.
        for (size_t i = 0; i < 2 * n; ++i) levels.peak = std::max(levels.peak, double(std::fabs(frames[i])));
        meter.Add(frames.data(), n);
    }
    levels.lufs = meter.Lufs();
    levels.truePeak = meter.TruePeak();
    return levels;
}

}  // namespace media

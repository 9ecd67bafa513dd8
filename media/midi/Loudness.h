#pragma once
// How loud songs are played and rendered, and the measurements that decide a song's gain:
// its loudest sample, its integrated loudness (EBU R128) and its true peak.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace media {

class MidiRenderer;

struct Loudness {
    enum class Kind {
        Peak,    // every song with its loudest sample at -1 dBFS
        Target,  // every song at `targetLufs`, its true peak kept at or below -1 dBTP
        Off,     // the synthesiser's own level for every song: songs keep their relative loudness
    };
    Kind kind = Kind::Peak;
    double targetLufs = -23.0;

    // "peak", "off", or an integrated loudness in LUFS from -70 to -1 (e.g. "-23", "-16.5").
    // False, leaving `*out` alone, for anything else.
    static bool Parse(const std::string& text, Loudness* out);
    std::string Text() const;
    bool operator==(const Loudness& other) const { return kind == other.kind && (kind != Kind::Target || targetLufs == other.targetLufs); }
};

// The true peak a loudness target leaves room for: -1 dBTP.
constexpr double kTruePeakCeiling = 0.89125094;

// What a song's gain is decided from, measured at the synthesiser's own level.
struct SongLevels {
    double peak = 0.0;        // the loudest sample (1.0 = full scale)
    double lufs = -HUGE_VAL;  // integrated loudness; -infinity when nothing passed the gate
    double truePeak = 0.0;    // the loudest point between samples too (4x oversampled)
};

// The gain for a song under `loudness`, none for the synthesiser's own level (off, or a
// song with no sound). `*heldByCeiling` (when given) tells whether the true-peak ceiling
// kept a target from being reached.
std::optional<double> GainFor(const Loudness& loudness, const SongLevels& levels, bool* heldByCeiling = nullptr);

// Renders the whole song from its start at the synthesiser's own level and measures it;
// gives up, with what it has so far, once `cancel` is set.
SongLevels MeasureLevels(MidiRenderer& renderer, const std::atomic<bool>& cancel);

// Integrated loudness and true peak of stereo frames, after libebur128.
class LoudnessMeter {
public:
    // `truePeak`: also measure the true peak, which costs some more time.
    LoudnessMeter(int rate, bool truePeak);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void Add(const float* frames, size_t count);
    double Lufs() const;      // -infinity when nothing passed the gate
    double TruePeak() const;  // 0 unless measured

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_truePeak;
};

}  // namespace media

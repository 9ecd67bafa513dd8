/*
 * Compares a recording with a reference render: it finds the offset between them, scores how alike
 * they are, and locates dropouts. Align runs in two stages. Envelope and EnvelopeCorrelations
 * score every block lag at once with one FFT and prefix sums, peak picking keeps up to three
 * candidates, and then BestLagNear and CorrelationAtLag settle each candidate at full rate. Fft
 * builds its twiddle and bit-reversal tables once; Transform only reads them, so one instance
 * serves several transforms of its size. FindGaps works from prefix energy sums of both signals,
 * and the segment and piecewise correlations call Align again on short stretches.
 */
#include "tests/support/AudioAnalysis.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace support {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Amplitude dB, so -20 dB gives 0.1 and -60 dB gives 0.001.
double DbToAmplitude(double db)
{
    return std::pow(10.0, db / 20.0);
}

double AmplitudeToDb(double amplitude)
{
    // Silence returns -infinity instead of calling log10(0).
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

// Smallest power of two not below n: 5 gives 8, 8 gives 8, and 0 gives 1.
size_t NextPowerOfTwo(size_t n)
{
    size_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

// Running sums for a Pearson correlation, in double so that minutes of audio stay exact enough.
struct PearsonSums {
    // Count, sums of each side, sums of squares and sum of cross products, which are enough to
    // form the Pearson coefficient without a second pass.
    double n = 0, a = 0, b = 0, aa = 0, bb = 0, ab = 0;

    void Add(double x, double y)
    {
        n += 1;
        a += x;
        b += y;
        aa += x * x;
        bb += y * y;
        ab += x * y;
    }

    double Value() const { return Pearson(n, a, b, aa, bb, ab); }

    // Also takes sums built elsewhere, such as the prefix-sum windows in EnvelopeCorrelations. va
    // and vb are n times each side's variance.
    static double Pearson(double n, double a, double b, double aa, double bb, double ab)
    {
        if (n < 2) {
            return 0.0;
        }
        const double va = aa - a * a / n;
        const double vb = bb - b * b / n;
        // Written as !(x > 0) so that a NaN variance also yields 0, as does a constant side.
        if (!(va > 0.0) || !(vb > 0.0)) {
            return 0.0;
        }
        // The clamp holds rounding that lands just past ±1.
        return std::clamp((ab - a * b / n) / std::sqrt(va * vb), -1.0, 1.0);
    }
};

// Pearson correlation of reference[i] with recording[i + lag] over the part both have.
double CorrelationAtLag(const std::vector<float>& reference, const std::vector<float>& recording, long lag)
{
    // Limits i so that both indexes stay in range. For lag -3 with 10 samples each, i runs from 3
    // to 9 and reads recording[0..6]. With no overlap the loop does not run, and Value gives 0.
    const long begin = std::max(0L, -lag);
    const long end = std::min(static_cast<long>(reference.size()), static_cast<long>(recording.size()) - lag);
    PearsonSums sums;
    for (long i = begin; i < end; ++i) {
        sums.Add(reference[i], recording[i + lag]);
    }
    return sums.Value();
}

// After a forward FFT of a + i·b (a, b real), Σ_k conj(A[k])·B[k] term k; its inverse FFT is
// the cross-correlation Σ a[n]·b[n + lag]. Written out because std::complex's operator*
// guards against infinities and is many times slower.
std::complex<double> CrossPower(const std::vector<std::complex<double>>& z, size_t k)
{
    const size_t n = z.size();
    const std::complex<double> zk = z[k];
    // The mask gives (n − k) mod n only when n is a power of two. For n = 8, k = 3 reads z[5], and
    // k = 0 reads z[0].
    const std::complex<double> zm = z[(n - k) & (n - 1)];
    // A = (Z[k] + conj(Z[n−k]))/2, B = (Z[k] − conj(Z[n−k]))/(2i)
    const double aRe = 0.5 * (zk.real() + zm.real());
    const double aIm = 0.5 * (zk.imag() - zm.imag());
    const double bRe = 0.5 * (zk.imag() + zm.imag());
    const double bIm = -0.5 * (zk.real() - zm.real());
    // conj(A)·B expanded: (aRe − i·aIm)(bRe + i·bIm).
    return {aRe * bRe + aIm * bIm, aRe * bIm - aIm * bRe};
}

// RMS of each `block` samples (the last block may be shorter).
std::vector<double> Envelope(const std::vector<float>& x, size_t block)
{
    // Rounds the block count up. With 10 samples and a block of 4 this gives 3 blocks; the last
    // holds 2 samples and is divided by 2, not 4.
    std::vector<double> envelope((x.size() + block - 1) / block);
    for (size_t b = 0; b < envelope.size(); ++b) {
        const size_t begin = b * block;
        const size_t end = std::min(x.size(), begin + block);
        double sum = 0.0;
        for (size_t i = begin; i < end; ++i) {
            sum += static_cast<double>(x[i]) * x[i];
        }
        envelope[b] = std::sqrt(sum / static_cast<double>(end - begin));
    }
    return envelope;
}

std::vector<double> PrefixSums(const std::vector<double>& x, bool squared)
{
    // sums[i] is the total of the first i values, so any range [b, e) sums to sums[e] − sums[b].
    std::vector<double> sums(x.size() + 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i) {
        sums[i + 1] = sums[i] + (squared ? x[i] * x[i] : x[i]);
    }
    return sums;
}

// Pearson correlation of the envelopes at every block lag in [lagLo, lagHi] (index lag − lagLo);
// lags that overlap fewer than `minOverlap` blocks score −2 so that they are never chosen.
std::vector<double> EnvelopeCorrelations(const std::vector<double>& a, const std::vector<double>& b, long lagLo,
                                         long lagHi, long minOverlap)
{
    const long na = static_cast<long>(a.size());
    const long nb = static_cast<long>(b.size());
    // n ≥ na + nb keeps the circular correlation from wrapping lags onto each other: a negative
    // lag lands at n + lag, past every positive one. For na = 3 and nb = 4, n = 8.
    const size_t n = NextPowerOfTwo(a.size() + b.size());
    std::vector<std::complex<double>> z(n);
    for (size_t i = 0; i < n; ++i) {
        // a goes in the real part and b in the imaginary part, so one forward transform serves
        // both; CrossPower separates them again.
        z[i] = {i < a.size() ? a[i] : 0.0, i < b.size() ? b[i] : 0.0};
    }
    const Fft fft(n);
    fft.Transform(z, false);
    std::vector<std::complex<double>> cross(n);
    for (size_t k = 0; k < n; ++k) {
        cross[k] = CrossPower(z, k);
    }
    fft.Transform(cross, true);

    const std::vector<double> pa = PrefixSums(a, false), paa = PrefixSums(a, true);
    const std::vector<double> pb = PrefixSums(b, false), pbb = PrefixSums(b, true);
    // Lags skipped below keep -2, which is under any Pearson value, so they are never picked as
    // peaks.
    std::vector<double> scores(static_cast<size_t>(lagHi - lagLo + 1), -2.0);
    for (long lag = lagLo; lag <= lagHi; ++lag) {
        const long begin = std::max(0L, -lag);
        const long end = std::min(na, nb - lag);
        if (end - begin < minOverlap) {
            continue;
        }
        // The inverse transform's real part is Σ a[i]·b[i + lag] over the overlap; a negative lag
        // is read from index n + lag.
        const double ab = cross[static_cast<size_t>(lag >= 0 ? lag : static_cast<long>(n) + lag)].real();
        // Window sums come from the prefix arrays: a over [begin, end) and b over [begin + lag,
        // end + lag), at O(1) per lag.
        scores[static_cast<size_t>(lag - lagLo)] =
            PearsonSums::Pearson(static_cast<double>(end - begin), pa[end] - pa[begin], pb[end + lag] - pb[begin + lag],
                                 paa[end] - paa[begin], pbb[end + lag] - pbb[begin + lag], ab);
    }
    return scores;
}

// The lag in [lagLo, lagHi] with the largest full-rate cross-correlation Σ reference[i]·
// recording[i + lag], computed block by block with `fft`: each block of the reference is
// transformed together with the stretch of the recording every lag in the window can reach,
// and the cross powers of all blocks add up to the correlation of the whole overlap.
long BestLagNear(const std::vector<float>& reference, const std::vector<float>& recording, long lagLo, long lagHi,
                 const Fft& fft)
{
    const long n = static_cast<long>(fft.size());
    const long span = lagHi - lagLo + 1;
    // A block plus the span − 1 extra recording samples fills at most n, so no product wraps.
    // Align sizes the FFT at four times the widest span or more, which keeps blockLength at about
    // three quarters of n or above.
    const long blockLength = n - span + 1;
    const long nRef = static_cast<long>(reference.size());
    const long nRec = static_cast<long>(recording.size());
    // Only reference samples that meet an in-range recording sample at some lag in the window
    // contribute: i + lagHi ≥ 0 and i + lagLo < nRec.
    const long begin = std::max(0L, -lagHi);
    const long end = std::min(nRef, nRec - lagLo);
    std::vector<std::complex<double>> z(static_cast<size_t>(n));
    std::vector<std::complex<double>> sum(static_cast<size_t>(n), 0.0);
    for (long start = begin; start < end; start += blockLength) {
        const long length = std::min(blockLength, end - start);
        for (long j = 0; j < n; ++j) {
            // Output bin j of this block then holds Σ reference[start + m]·recording[start + lagLo
            // + m + j], which is the lag lagLo + j.
            const long at = start + lagLo + j;
            const double re = j < length ? reference[static_cast<size_t>(start + j)] : 0.0;
            // The limit of length + span − 1 keeps m + j, at most length + span − 2, below n.
            // Recording samples outside the array count as 0.
            const double im = j < length + span - 1 && at >= 0 && at < nRec ? recording[static_cast<size_t>(at)] : 0.0;
            z[static_cast<size_t>(j)] = {re, im};
        }
        fft.Transform(z, false);
        for (long k = 0; k < n; ++k) {
            // The transform is linear, so summing the blocks' cross powers and inverting once
            // gives the correlation over the whole overlap.
            sum[static_cast<size_t>(k)] += CrossPower(z, static_cast<size_t>(k));
        }
    }
    fft.Transform(sum, true);
    // Scans bins 0..span − 1 only. On ties the earlier, lower lag stays.
    long best = 0;
    for (long j = 1; j < span; ++j) {
        if (sum[static_cast<size_t>(j)].real() > sum[static_cast<size_t>(best)].real()) {
            best = j;
        }
    }
    return lagLo + best;
}

}  // namespace

std::vector<float> ToMono(const std::vector<float>& interleaved, int channels)
{
    // A non-positive channel count returns empty rather than dividing by zero.
    if (channels <= 0) {
        return {};
    }
    const size_t c = static_cast<size_t>(channels);
    // Integer division drops a partial frame: 7 samples over 2 channels give 3 frames.
    std::vector<float> mono(interleaved.size() / c);
    for (size_t frame = 0; frame < mono.size(); ++frame) {
        double sum = 0.0;
        for (size_t ch = 0; ch < c; ++ch) {
            sum += interleaved[frame * c + ch];
        }
        mono[frame] = static_cast<float>(sum / static_cast<double>(c));
    }
    return mono;
}

Fft::Fft(size_t size) : m_size(size)
{
    // size & (size − 1) is zero only for powers of two, so 1 passes and 0 is rejected separately.
    if (size == 0 || (size & (size - 1)) != 0) {
        throw std::invalid_argument("FFT size must be a power of two");
    }
    // Half the table is enough because each stage reads index k·step with k < length/2, which
    // stays below N/2.
    m_twiddles.resize(size / 2);
    for (size_t k = 0; k < size / 2; ++k) {
        const double angle = -2.0 * kPi * static_cast<double>(k) / static_cast<double>(size);
        m_twiddles[k] = {std::cos(angle), std::sin(angle)};
    }
    m_reversed.resize(size);
    // bits = log2(size); a size of 1 gives 0 bits and the reversed index 0.
    int bits = 0;
    while ((size_t{1} << bits) < size) {
        ++bits;
    }
    for (size_t i = 0; i < size; ++i) {
        size_t r = 0;
        for (int b = 0; b < bits; ++b) {
            // Mirrors the index's bits. For size 8, 1 (001) maps to 4 (100) and 6 (110) maps to 3
            // (011).
            r |= ((i >> b) & 1) << (bits - 1 - b);
        }
        m_reversed[i] = r;
    }
}

void Fft::Transform(std::vector<std::complex<double>>& data, bool inverse) const
{
    if (data.size() != m_size) {
        throw std::invalid_argument("FFT input has the wrong size");
    }
    for (size_t i = 0; i < m_size; ++i) {
        // Swapping only when i is below its partner moves each pair once; a second swap would undo
        // the first.
        if (i < m_reversed[i]) {
            std::swap(data[i], data[m_reversed[i]]);
        }
    }
    // Negating the twiddles' imaginary part conjugates them, which turns e^(−…) into the inverse's
    // e^(+…).
    const double sign = inverse ? -1.0 : 1.0;
    for (size_t length = 2; length <= m_size; length <<= 1) {
        const size_t half = length / 2;
        // Maps the stage twiddle e^(−2πik/length) to table index k·N/length. For N = 8 and length
        // 4, k = 1 reads entry 2.
        const size_t step = m_size / length;
        for (size_t start = 0; start < m_size; start += length) {
            for (size_t k = 0; k < half; ++k) {
                const std::complex<double> w = m_twiddles[k * step];
                const double wRe = w.real();
                const double wIm = sign * w.imag();
                std::complex<double>& a = data[start + k];
                std::complex<double>& b = data[start + k + half];
                const double tRe = b.real() * wRe - b.imag() * wIm;
                const double tIm = b.real() * wIm + b.imag() * wRe;
                // b is assigned before a because it needs a's value from before this butterfly.
                b = {a.real() - tRe, a.imag() - tIm};
                a = {a.real() + tRe, a.imag() + tIm};
            }
        }
    }
    if (inverse) {
        // Only the inverse carries the 1/N factor, matching the header's definition.
        const double scale = 1.0 / static_cast<double>(m_size);
        for (std::complex<double>& value : data) {
            value = {value.real() * scale, value.imag() * scale};
        }
    }
}

Alignment Align(const std::vector<float>& reference, const std::vector<float>& recording, int sampleRate,
                double maxOffsetSeconds)
{
    if (reference.empty() || recording.empty() || sampleRate <= 0) {
        return {};
    }
    const long nRef = static_cast<long>(reference.size());
    const long nRec = static_cast<long>(recording.size());
    // The limit in frames: 0.5 s at 48000 Hz gives 24000, and a negative limit gives 0.
    const long maxLag = std::max(0L, std::lround(maxOffsetSeconds * sampleRate));
    // Also keeps at least one sample overlapping: at lag −(nRef − 1) the reference's last sample
    // meets recording[0].
    const long lo = std::max(-maxLag, -(nRef - 1));
    const long hi = std::min(maxLag, nRec - 1);
    if (lo > hi) {
        return {};
    }

    // Coarse: 1 ms envelopes are short enough to correlate over all lags at once, and their
    // shape does not depend on the phase of the waveform within a block.
    const long block = std::max(1, sampleRate / 1000);
    const std::vector<double> envRef = Envelope(reference, static_cast<size_t>(block));
    const std::vector<double> envRec = Envelope(recording, static_cast<size_t>(block));
    auto silent = [](const std::vector<double>& envelope) {
        return std::all_of(envelope.begin(), envelope.end(), [](double e) { return e == 0.0; });
    };
    // A signal whose blocks are all zero returns the default {0, 0}.
    if (silent(envRef) || silent(envRec)) {
        return {};
    }
    const long nEnvRef = static_cast<long>(envRef.size());
    const long nEnvRec = static_cast<long>(envRec.size());
    // Widened by a block each side because lo / block truncates toward zero. For lo = −100 and
    // block 48 this gives −2 − 1 = −3.
    const long blockLo = std::max(-(nEnvRef - 1), lo / block - 1);
    const long blockHi = std::min(nEnvRec - 1, hi / block + 1);
    // Requires an overlap of half the shorter envelope, and at least 2 blocks so that Pearson has
    // points to work on.
    const long minOverlap = std::max(2L, std::min(nEnvRef, nEnvRec) / 2);
    const std::vector<double> scores = EnvelopeCorrelations(envRef, envRec, blockLo, blockHi, minOverlap);

    // Envelope peaks can be broad or repeat with the music, so a few of the best local
    // maxima are checked at full rate.
    std::vector<std::pair<double, long>> peaks;
    for (long i = 0; i < static_cast<long>(scores.size()); ++i) {
        const double s = scores[static_cast<size_t>(i)];
        // ≥ on the left and > on the right make a flat top of equal scores yield only its last
        // index as a peak.
        const bool left = i == 0 || s >= scores[static_cast<size_t>(i - 1)];
        const bool right = i + 1 == static_cast<long>(scores.size()) || s > scores[static_cast<size_t>(i + 1)];
        if (s > 0.0 && left && right) {
            peaks.emplace_back(s, blockLo + i);
        }
    }
    std::sort(peaks.begin(), peaks.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    constexpr size_t kMaxCandidates = 3;
    constexpr long kMargin = 3;  // blocks either side searched at full rate
    std::vector<long> candidates;
    for (const auto& peak : peaks) {
        // Stops after three candidates, or at the first peak below half the best score; peaks are
        // in descending order.
        if (candidates.size() == kMaxCandidates || peak.first < 0.5 * peaks.front().first) {
            break;
        }
        // A peak within kMargin blocks of a chosen candidate would search an overlapping lag
        // window, so it is skipped.
        const bool distinct = std::all_of(candidates.begin(), candidates.end(),
                                          [&](long c) { return std::abs(c - peak.second) > kMargin; });
        if (distinct) {
            candidates.push_back(peak.second);
        }
    }
    if (candidates.empty()) {
        // A flat envelope (a steady tone, say) gives nothing to go on; look around no offset.
        candidates.push_back(std::clamp(0L, blockLo, blockHi));
    }

    // Fine: full-rate cross-correlation a few blocks either side of each candidate.
    const Fft fft(NextPowerOfTwo(static_cast<size_t>(std::max(8192L, 4 * (2 * kMargin * block + 1)))));
    // Starts below any Pearson value so that the first scored candidate wins.
    Alignment best{0, -2.0};
    for (const long candidate : candidates) {
        // Candidate blocks become sample lags, clipped to [lo, hi]; clipping can leave an empty
        // window.
        const long lagLo = std::max(lo, (candidate - kMargin) * block);
        const long lagHi = std::min(hi, (candidate + kMargin) * block);
        if (lagLo > lagHi) {
            continue;
        }
        const long lag = BestLagNear(reference, recording, lagLo, lagHi, fft);
        // BestLagNear's raw sum grows with gain and overlap, so candidates are compared by their
        // Pearson value instead.
        const double correlation = CorrelationAtLag(reference, recording, lag);
        if (correlation > best.correlation) {
            best = {lag, correlation};
        }
    }
    // Still −2 only when every candidate window was empty.
    if (best.correlation < -1.0) {
        return {};
    }
    return best;
}

std::vector<float> AlignedCopy(const std::vector<float>& recording, long offsetFrames, size_t length)
{
    std::vector<float> aligned(length, 0.0f);
    for (size_t i = 0; i < length; ++i) {
        // With an offset of 100, aligned[0] is recording[100]; with −50, the first 50 samples stay
        // 0.
        const long at = static_cast<long>(i) + offsetFrames;
        if (at >= 0 && at < static_cast<long>(recording.size())) {
            aligned[i] = recording[static_cast<size_t>(at)];
        }
    }
    return aligned;
}

std::vector<double> Onsets(const std::vector<float>& mono, int sampleRate, double thresholdDb,
                           double minSilenceSeconds)
{
    std::vector<double> onsets;
    if (sampleRate <= 0) {
        return onsets;
    }
    const double threshold = DbToAmplitude(thresholdDb);
    const size_t minSilence = static_cast<size_t>(std::max(0L, std::lround(minSilenceSeconds * sampleRate)));
    // Starts at the limit so that a loud first sample counts as an onset at time 0.
    size_t silent = minSilence;  // the start of the signal counts as silence
    for (size_t i = 0; i < mono.size(); ++i) {
        if (std::fabs(mono[i]) > threshold) {
            // At 48000 Hz with 0.01 s this limit is 480: a loud sample after 480 quiet ones starts
            // an onset, but one after 479 does not.
            if (silent >= minSilence) {
                onsets.push_back(static_cast<double>(i) / sampleRate);
            }
            silent = 0;
        } else {
            ++silent;
        }
    }
    return onsets;
}

std::vector<Gap> FindGaps(const std::vector<float>& reference, const std::vector<float>& alignedRecording,
                          int sampleRate, const GapOptions& options)
{
    const size_t n = reference.size();
    if (n == 0 || sampleRate <= 0) {
        return {};
    }
    // Indexes past the recording's end read as silence.
    auto recordingAt = [&](size_t i) -> double { return i < alignedRecording.size() ? alignedRecording[i] : 0.0; };
    // Prefix energies as in PrefixSums, so any window's energy is a single subtraction.
    std::vector<double> refEnergy(n + 1, 0.0), recEnergy(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) {
        refEnergy[i + 1] = refEnergy[i] + static_cast<double>(reference[i]) * reference[i];
        recEnergy[i + 1] = recEnergy[i] + recordingAt(i) * recordingAt(i);
    }
    // Window starts every `hop`, plus one flush with the end so that the tail is covered.
    auto windowStarts = [n](size_t length, size_t hop) {
        std::vector<size_t> starts;
        // With n = 10, length 4 and hop 3, starts are 0, 3 and 6, which already ends flush. With n
        // = 11, 7 is added to cover the tail.
        for (size_t s = 0; s + length <= n; s += hop) {
            starts.push_back(s);
        }
        if (starts.empty() || starts.back() + length < n) {
            starts.push_back(n - length);
        }
        return starts;
    };
    auto samples = [sampleRate](double seconds) {
        // At least one sample, so a zero hop cannot stall windowStarts.
        return static_cast<size_t>(std::max(1L, std::lround(seconds * sampleRate)));
    };

    const size_t window = std::min(n, samples(options.windowSeconds));
    const std::vector<size_t> starts = windowStarts(window, samples(options.hopSeconds));
    // Power ratio, so the dB value is divided by 10: −50 dB gives 1e-5.
    const double soundMeanSquare = std::pow(10.0, options.soundDb / 10.0);
    auto hasSound = [&](size_t start, size_t length) {
        return (refEnergy[start + length] - refEnergy[start]) / static_cast<double>(length) > soundMeanSquare;
    };

    std::vector<double> ratios;
    for (const size_t s : starts) {
        if (hasSound(s, window)) {
            // Only windows with sound are used, so the denominator is positive.
            ratios.push_back((recEnergy[s + window] - recEnergy[s]) / (refEnergy[s + window] - refEnergy[s]));
        }
    }
    if (ratios.empty()) {
        return {};
    }
    // Picks the median without a full sort; with an even count it takes the upper middle value.
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2), ratios.end());
    double gain = ratios[ratios.size() / 2];
    // 1e-6 is −60 dB in power.
    if (gain < 1e-6) {
        gain = 1.0;
    }
    // With a gain of 1 and dropDb 20 this gives 0.01: a window holding under 1% of the reference's
    // energy is flagged.
    const double dropFactor = gain * std::pow(10.0, -options.dropDb / 10.0);

    std::vector<std::pair<size_t, size_t>> spans;
    for (const size_t s : starts) {
        const double ref = refEnergy[s + window] - refEnergy[s];
        const double rec = recEnergy[s + window] - recEnergy[s];
        if (hasSound(s, window) && rec < dropFactor * ref) {
            spans.emplace_back(s, s + window);
        }
    }
    if (options.minCorrelation > 0.0) {
        const size_t length = std::min(n, samples(options.correlationWindowSeconds));
        // Correlation windows hop a quarter of their length, and at least one sample.
        for (const size_t s : windowStarts(length, std::max<size_t>(1, length / 4))) {
            if (!hasSound(s, length)) {
                continue;
            }
            PearsonSums sums;
            for (size_t i = s; i < s + length; ++i) {
                sums.Add(reference[i], recordingAt(i));
            }
            if (sums.Value() < options.minCorrelation) {
                spans.emplace_back(s, s + length);
            }
        }
    }

    // Sorting by start lets a single pass merge them.
    std::sort(spans.begin(), spans.end());
    std::vector<Gap> gaps;
    auto report = [&](size_t begin, size_t end) {
        const double length = static_cast<double>(end - begin) / sampleRate;
        // The length filter applies to merged gaps, not to single windows.
        if (length >= options.minLengthSeconds) {
            gaps.push_back({static_cast<double>(begin) / sampleRate, length});
        }
    };
    for (size_t i = 0; i < spans.size();) {
        size_t begin = spans[i].first;
        size_t end = spans[i].second;
        // A span starting at or before the running end is absorbed. For example, (0,96), (24,120)
        // and (200,296) become (0,120) and (200,296).
        for (++i; i < spans.size() && spans[i].first <= end; ++i) {
            end = std::max(end, spans[i].second);
        }
        report(begin, end);
    }
    return gaps;
}

double PeakDbfs(const std::vector<float>& samples)
{
    double peak = 0.0;
    for (const float s : samples) {
        peak = std::max(peak, static_cast<double>(std::fabs(s)));
    }
    return AmplitudeToDb(peak);
}

size_t ClippedSamples(const std::vector<float>& samples, double threshold)
{
    return static_cast<size_t>(std::count_if(samples.begin(), samples.end(),
                                             [threshold](float s) { return std::fabs(s) >= threshold; }));
}

double RmsDbfs(const std::vector<float>& samples, size_t from, size_t to)
{
    // Clamps to so that the default of max covers the whole vector.
    to = std::min(to, samples.size());
    if (from >= to) {
        return -std::numeric_limits<double>::infinity();
    }
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return AmplitudeToDb(std::sqrt(sum / static_cast<double>(to - from)));
}

double LastSoundTime(const std::vector<float>& mono, int sampleRate, double thresholdDb)
{
    const double threshold = DbToAmplitude(thresholdDb);
    // i-- > 0 visits indexes from size − 1 down to 0 and handles an empty signal without wrapping.
    for (size_t i = mono.size(); i-- > 0;) {
        if (std::fabs(mono[i]) > threshold) {
            return static_cast<double>(i) / sampleRate;
        }
    }
    return -1.0;
}

double SegmentCorrelation(const std::vector<float>& reference, const std::vector<float>& recording,
                          const Alignment& alignment, int sampleRate, double startSeconds, double lengthSeconds)
{
    const long nRef = static_cast<long>(reference.size());
    const long nRec = static_cast<long>(recording.size());
    // Both ends are rounded and clamped to the reference, with end ≥ begin, so an empty range
    // gives 0.
    const long begin = std::clamp(std::lround(startSeconds * sampleRate), 0L, nRef);
    const long end = std::clamp(std::lround((startSeconds + lengthSeconds) * sampleRate), begin, nRef);
    PearsonSums sums;
    for (long i = begin; i < end; ++i) {
        const long at = i + alignment.offsetFrames;
        sums.Add(reference[static_cast<size_t>(i)], at >= 0 && at < nRec ? recording[static_cast<size_t>(at)] : 0.0);
    }
    return sums.Value();
}

double LocalSegmentCorrelation(const std::vector<float>& reference, const std::vector<float>& recording,
                               const Alignment& alignment, int sampleRate, double startSeconds, double lengthSeconds,
                               double slackSeconds)
{
    const long nRef = static_cast<long>(reference.size());
    const long begin = std::clamp(std::lround(startSeconds * sampleRate), 0L, nRef);
    const long end = std::clamp(std::lround((startSeconds + lengthSeconds) * sampleRate), begin, nRef);
    // Without slack, or for an empty stretch, this falls back to the fixed-offset correlation.
    const long slack = std::max(0L, std::lround(slackSeconds * sampleRate));
    if (slack == 0 || end == begin) {
        return SegmentCorrelation(reference, recording, alignment, sampleRate, startSeconds, lengthSeconds);
    }
    // The stretch, and what the recording holds from `slack` before to `slack` after where
    // the whole file's offset puts it; the stretch must lie wholly inside that.
    std::vector<float> part(reference.begin() + begin, reference.begin() + end);
    // Holds the stretch plus slack on each side; recording samples outside the array stay 0.
    std::vector<float> heard(static_cast<size_t>(end - begin + 2 * slack), 0.0f);
    // The recording index that the whole-file offset pairs with begin, moved back by slack.
    const long from = begin + alignment.offsetFrames - slack;
    for (long i = 0; i < static_cast<long>(heard.size()); ++i) {
        const long at = from + i;
        if (at >= 0 && at < static_cast<long>(recording.size())) {
            heard[static_cast<size_t>(i)] = recording[static_cast<size_t>(at)];
        }
    }
    // In heard, the stretch sits at lag slack when unshifted. Align searches lags up to 2·slack
    // and returns only the best match's correlation, which is 0 if either side is silent.
    return Align(part, heard, sampleRate, 2.0 * static_cast<double>(slack) / sampleRate).correlation;
}

double PiecewiseCorrelation(const std::vector<float>& reference, const std::vector<float>& recording,
                            const Alignment& alignment, int sampleRate)
{
    // Half-second pieces. A trailing piece shorter than that is not scored.
    const long piece = sampleRate / 2;
    std::vector<double> correlations;
    for (long begin = 0; begin + piece <= static_cast<long>(reference.size()); begin += piece) {
        if (RmsDbfs(reference, static_cast<size_t>(begin), static_cast<size_t>(begin + piece)) < -50.0) {
            continue;
        }
        correlations.push_back(LocalSegmentCorrelation(reference, recording, alignment, sampleRate,
                                                       static_cast<double>(begin) / sampleRate, 0.5, 0.05));
    }
    if (correlations.empty()) {
        return 0.0;
    }
    // The median keeps a few shifted or lost pieces from moving the result.
    std::nth_element(correlations.begin(), correlations.begin() + static_cast<long>(correlations.size() / 2),
                     correlations.end());
    return correlations[correlations.size() / 2];
}

double HarmonicsRatio(const std::vector<float>& mono, int sampleRate, double fundamental) {
    size_t loudest = 0;
    for (size_t i = 0; i < mono.size(); ++i) {
        if (std::fabs(mono[i]) > std::fabs(mono[loudest])) {
            loudest = i;
        }
    }
    const size_t rate = static_cast<size_t>(sampleRate);
    // The loudest sample is found first, then a one-second window starts a quarter second before
    // it, clipped to the signal. With the peak at 0.1 s and 48000 Hz, the window covers samples 0
    // to 48000.
    const size_t from = loudest > rate / 4 ? loudest - rate / 4 : 0;
    const size_t to = std::min(mono.size(), from + rate);
    auto power = [&](double frequency) {
        // Goertzel: coefficient 2·cos(2πf/fs) with the recursion s0 = x + k·s1 − s2; the power is
        // s1² + s2² − k·s1·s2.
        const double k = 2.0 * std::cos(2.0 * kPi * frequency / sampleRate);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = from; i < to; ++i) {
            const double s0 = mono[i] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - k * s1 * s2;
    };
    const double base = power(fundamental);
    // !(base > 0) also turns a NaN power into +infinity.
    if (!(base > 0.0)) {
        return std::numeric_limits<double>::infinity();
    }
    return (power(2 * fundamental) + power(3 * fundamental) + power(4 * fundamental)) / base;
}

}  // namespace support

namespace support {

double EnvelopeCorrelation(const std::vector<float>& a, const std::vector<float>& b, int sampleRate, double windowSeconds) {
    // Samples per window, truncated and at least 1: 0.01 s at 48000 Hz gives 480.
    const size_t window = std::max<size_t>(1, static_cast<size_t>(windowSeconds * sampleRate));
    // The count comes from the longer signal, so the shorter one's trailing windows stay 0, as if
    // padded with silence.
    const size_t windows = (std::max(a.size(), b.size()) + window - 1) / window;
    auto envelope = [&](const std::vector<float>& x) {
        std::vector<double> e(windows, 0.0);
        // Energy adds into window i / window; the RMS then divides by the full window size, even
        // for a partial last window.
        for (size_t i = 0; i < x.size(); ++i) e[i / window] += double(x[i]) * x[i];
        for (double& v : e) v = std::sqrt(v / window);
        return e;
    };
    std::vector<double> ea = envelope(a), eb = envelope(b);
    double ma = 0, mb = 0;
    // The means come first, then centred sums, which give Pearson's r over the envelopes.
    for (size_t i = 0; i < windows; ++i) ma += ea[i], mb += eb[i];
    ma /= windows;
    mb /= windows;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < windows; ++i) {
        sab += (ea[i] - ma) * (eb[i] - mb);
        saa += (ea[i] - ma) * (ea[i] - ma);
        sbb += (eb[i] - mb) * (eb[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

}  // namespace support

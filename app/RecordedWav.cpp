#include "app/RecordedWav.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

bool ReadRecordedWav(const std::string& path, RecordedWav* wav) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return false;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    bool ok = (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64) && info.channels > 0;
    // Integers read as fractions of full scale (divided by 2^(bits-1)), floats as they are.
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    double loudest = 0;
    std::vector<double> block(size_t(std::max(info.channels, 1)) * 4096);
    sf_count_t frames = 0;
    for (sf_count_t got; ok && (got = sf_readf_double(file, block.data(), 4096)) > 0; frames += got)
        for (sf_count_t i = 0; i < got * info.channels; ++i) loudest = std::max(loudest, std::fabs(block[size_t(i)]));
    ok = ok && frames == info.frames;
    sf_close(file);
    if (!ok) return false;
    wav->frames = uint64_t(frames);
    wav->rate = info.samplerate;
    wav->peakDbfs = loudest > 0 ? 20 * std::log10(loudest) : -INFINITY;
    return true;
}

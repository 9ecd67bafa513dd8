#include "app/RecordedWav.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

bool ReadRecordedWav(const std::string& path, RecordedWav* wav) {
    // Through a descriptor: libsndfile refuses paths longer than its own buffer, and a
    // recording may have any path the file system takes.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) {
        close(fd);
        return false;
    }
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

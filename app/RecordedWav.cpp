#include "app/RecordedWav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveFloat = 3;
constexpr uint16_t kWaveExtensible = 0xFFFE;

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};

uint32_t Little(const unsigned char* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// One sample at `bytes` as a fraction of full scale, by the file's sample type.
double SampleAt(const unsigned char* bytes, bool isFloat, int bits) {
    if (isFloat && bits == 32) {
        float value;
        memcpy(&value, bytes, sizeof value);
        return value;
    }
    if (isFloat) {
        double value;
        memcpy(&value, bytes, sizeof value);
        return value;
    }
    if (bits == 8) return (int(bytes[0]) - 128) / 128.0;
    // Little-endian two's complement, sign taken from the top byte.
    const int count = bits / 8;
    int64_t value = int64_t(Little(bytes, count));
    if (bytes[count - 1] & 0x80) value -= int64_t(1) << bits;
    return double(value) / double(int64_t(1) << (bits - 1));
}

}  // namespace

bool ReadRecordedWav(const std::string& path, RecordedWav* wav) {
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "rbe"));
    unsigned char head[12];
    if (!file || fread(head, 1, sizeof head, file.get()) != sizeof head || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    uint16_t tag = 0;
    int channels = 0, bits = 0;
    unsigned char chunk[8];
    while (fread(chunk, 1, sizeof chunk, file.get()) == sizeof chunk) {
        const uint32_t size = Little(chunk + 4, 4);
        if (memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char format[40] = {};
            if (size < 16 || fread(format, 1, std::min<size_t>(size, sizeof format), file.get()) < 16) return false;
            tag = uint16_t(Little(format, 2));
            channels = int(Little(format + 2, 2));
            wav->rate = int(Little(format + 4, 4));
            bits = int(Little(format + 14, 2));
            // An extensible format says its real kind in the first bytes of its subformat.
            if (tag == kWaveExtensible && size >= 26) tag = uint16_t(Little(format + 24, 2));
            if (fseek(file.get(), long(size + (size & 1)) - long(std::min<size_t>(size, sizeof format)), SEEK_CUR) != 0) return false;
            continue;
        }
        if (memcmp(chunk, "data", 4) != 0) {
            if (fseek(file.get(), long(size + (size & 1)), SEEK_CUR) != 0) return false;
            continue;
        }
        const bool isFloat = tag == kWaveFloat;
        if ((tag != kWavePcm && !isFloat) || channels <= 0 || wav->rate <= 0 || bits % 8 != 0 || bits < 8 || bits > 64 ||
            (isFloat && bits != 32 && bits != 64) || (!isFloat && bits > 32))
            return false;
        const size_t sampleBytes = size_t(bits / 8), frameBytes = sampleBytes * size_t(channels);
        wav->frames = size / frameBytes;
        double loudest = 0;
        std::vector<unsigned char> block(frameBytes * 4096);
        for (uint64_t left = wav->frames * frameBytes; left > 0;) {
            size_t got = fread(block.data(), 1, size_t(std::min<uint64_t>(left, block.size())), file.get());
            if (got == 0) return false;
            for (size_t at = 0; at + sampleBytes <= got; at += sampleBytes)
                loudest = std::max(loudest, std::fabs(SampleAt(block.data() + at, isFloat, bits)));
            left -= got;
        }
        wav->peakDbfs = loudest > 0 ? 20 * std::log10(loudest) : -INFINITY;
        return true;
    }
    return false;
}

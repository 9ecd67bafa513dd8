/*
 * Reads and writes WAV files for tests. ReadWav first walks the RIFF chunk list itself through
 * CheckSizes, comparing every header size with the file's real length and noting the data size and
 * whether fmt names kWaveExtensible. Only after that does libsndfile decode the samples as floats,
 * and its frame count must match the data chunk exactly. WriteWav builds the whole file in memory,
 * with samples from EncodeSample, and writes it in one go.
 */
#include "tests/support/WavFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace support {
namespace {

// The 14 bytes that follow the 16-bit subformat code in the GUIDs KSDATAFORMAT_SUBTYPE_PCM and
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT ({0000000X-0000-0010-8000-00AA00389B71}, as stored).
constexpr unsigned char kSubformatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t U16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t U32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A chunk id made readable for a message (ids of broken files may hold any bytes).
std::string Id(const unsigned char* p)
{
    // Printable ASCII is kept as it is. Any other byte becomes \xHH, so a zero byte shows as \x00.
    std::string id;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x7F) {
            id += static_cast<char>(c);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            id += "\\x";
            id += kHex[c >> 4];
            id += kHex[c & 15];
        }
    }
    return id;
}

// The loop always writes at least one digit: 0 gives 0x0, and 0xFFFFFFFF gives 0xFFFFFFFF.
std::string Hex(uint32_t value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), kHex[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// Returns false so callers can write return Fail(...). problem may be null.
bool Fail(std::string* problem, const std::string& text)
{
    if (problem) {
        *problem = text;
    }
    return false;
}

bool SupportedBits(uint16_t formatTag, uint16_t bits)
{
    if (formatTag == kWavePcm) {
        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }
    if (formatTag == kWaveFloat) {
        return bits == 32 || bits == 64;
    }
    return false;
}

// What the header says about the file's size, checked against the file itself: libsndfile
// forgives a header that was never finished or covers more or less than the file holds,
// and those are what a writer cut off by a crash leaves.
struct Layout {
    uint64_t dataBytes = 0;
    bool haveData = false;
    bool extensible = false;
};

// The stream must be at the file's start. On success, layout holds the data chunk's size.
bool CheckSizes(std::ifstream& in, uint64_t fileSize, Layout* layout, std::string* problem)
{
    unsigned char head[12];
    if (fileSize == 0) {
        return Fail(problem, "file is empty");
    }
    if (fileSize < 12 || !in.read(reinterpret_cast<char*>(head), 12)) {
        return Fail(problem, "file is too short for a RIFF header: " + std::to_string(fileSize) + " bytes");
    }
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if (!rf64 && std::memcmp(head, "RIFF", 4) != 0) {
        return Fail(problem, "not a RIFF file: it starts with '" + Id(head) + "'");
    }
    if (std::memcmp(head + 8, "WAVE", 4) != 0) {
        return Fail(problem, "RIFF form type is '" + Id(head + 8) + "', not 'WAVE'");
    }
    uint64_t riffSize = U32(head + 4);
    // For RIFF, a size of 0 or 0xFFFFFFFF means the header was never finished. RF64 keeps its real
    // size in ds64, so its 32-bit field is not judged here.
    if (!rf64 && (riffSize == 0 || riffSize == 0xFFFFFFFFu)) {
        return Fail(problem, "RIFF size is " + Hex(uint32_t(riffSize)) + " in a file of " + std::to_string(fileSize) +
                                 " bytes: the header was never finished (unfinished write?)");
    }
    uint64_t rf64DataSize = 0;
    bool lastChunkOdd = false;
    bool lastPadMissing = false;
    // Each pass reads one chunk header at pos and skips the body and any pad byte. The loop ends
    // when pos reaches or passes the file's end.
    for (uint64_t pos = 12; pos < fileSize;) {
        unsigned char header[28];
        if (fileSize - pos < 8) {
            return Fail(problem, std::to_string(fileSize - pos) + " stray bytes after the last chunk at offset " +
                                     std::to_string(pos));
        }
        // A read that ran short leaves the stream failed, and seekg does nothing on a failed
        // stream, so the state is cleared first.
        in.clear();
        in.seekg(std::streamoff(pos));
        // Reads up to 28 bytes: the 8-byte header plus enough body for ds64's two 64-bit sizes or
        // fmt's format tag. Near the end of the file, only what remains is read.
        in.read(reinterpret_cast<char*>(header), std::streamsize(std::min<uint64_t>(sizeof header, fileSize - pos)));
        const std::string id = Id(header);
        uint64_t size = U32(header + 4);
        // Counts the bytes after this chunk's 8-byte header, up to the end of the file.
        const uint64_t present = fileSize - pos - 8;
        if (rf64 && pos == 12) {
            // RF64's sizes are in its first chunk, 64 bits each.
            if (id != "ds64" || size < 20 || present < 20) {
                return Fail(problem, "RF64 file without its ds64 chunk first");
            }
            riffSize = U32(header + 8) | uint64_t(U32(header + 12)) << 32;
            rf64DataSize = U32(header + 16) | uint64_t(U32(header + 20)) << 32;
        }
        const bool isData = id == "data";
        // In RF64, a data size of 0xFFFFFFFF defers to the 64-bit size from ds64.
        if (isData && rf64 && size == 0xFFFFFFFFu) {
            size = rf64DataSize;
        } else if (isData && (size == 0xFFFFFFFFu || (size == 0 && present > 0))) {
            return Fail(problem, "data chunk size is " + Hex(uint32_t(size)) + " but " + std::to_string(present) +
                                     " bytes follow: the header was never finished (unfinished write?)");
        }
        // For example, a data chunk at offset 36 in a 1000-byte file that claims 2000 bytes has
        // present = 956 and fails here.
        if (size > present) {
            if (isData) {
                return Fail(problem, "data chunk is truncated: its header says " + std::to_string(size) +
                                         " bytes, only " + std::to_string(present) + " are present");
            }
            return Fail(problem, "chunk '" + id + "' at offset " + std::to_string(pos) + " says " +
                                     std::to_string(size) + " bytes, only " + std::to_string(present) +
                                     " are present");
        }
        if (id == "fmt " && size >= 2) {
            layout->extensible = U16(header + 8) == kWaveExtensible;
        }
        if (isData) {
            // A second data chunk is refused, because dataBytes describes only one chunk.
            if (layout->haveData) {
                return Fail(problem, "more than one data chunk");
            }
            layout->haveData = true;
            layout->dataBytes = size;
        }
        // Chunks are word-aligned: an odd-sized one is followed by a pad byte.
        lastChunkOdd = (size & 1) != 0;
        // An odd chunk that ends exactly at the file's end has no pad byte. pos then passes
        // fileSize by one, which ends the loop.
        lastPadMissing = lastChunkOdd && size == present;
        pos += 8 + size + (lastChunkOdd ? 1 : 0);
    }
    // Writers disagree on whether the final pad byte is written and counted; allow either.
    const uint64_t riffEnd = 8 + riffSize;
    // Take a 16-byte fmt chunk and a 1-byte data chunk. With no pad the file is 45 bytes, and a
    // RIFF size of 37 or 38 passes. With the pad written the file is 46 bytes, and 38 or 37
    // passes.
    const bool riffSizeFits = riffEnd == fileSize || (lastChunkOdd && !lastPadMissing && riffEnd + 1 == fileSize) ||
                              (lastPadMissing && riffEnd == fileSize + 1);
    if (!riffSizeFits) {
        return Fail(problem, "RIFF size is " + std::to_string(riffSize) + " but the file holds " +
                                 std::to_string(fileSize - 8) + " bytes after the RIFF header");
    }
    return true;
}

// The sample format libsndfile found, as a WAV header names it; false for the others.
bool SampleFormat(int format, uint16_t* tag, uint16_t* bits)
{
    // format & SF_FORMAT_SUBMASK drops the container type and leaves the encoding to compare.
    // 8-bit WAV PCM is listed as unsigned.
    static const struct {
        int subtype;
        uint16_t tag;
        uint16_t bits;
    } kFormats[] = {
        {SF_FORMAT_PCM_U8, kWavePcm, 8},   {SF_FORMAT_PCM_16, kWavePcm, 16}, {SF_FORMAT_PCM_24, kWavePcm, 24},
        {SF_FORMAT_PCM_32, kWavePcm, 32},  {SF_FORMAT_FLOAT, kWaveFloat, 32}, {SF_FORMAT_DOUBLE, kWaveFloat, 64},
    };
    for (const auto& known : kFormats) {
        if ((format & SF_FORMAT_SUBMASK) == known.subtype) {
            *tag = known.tag;
            *bits = known.bits;
            return true;
        }
    }
    return false;
}

void PutU16(std::string& out, uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& out, uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

void EncodeSample(std::string& out, float sample, uint16_t formatTag, uint16_t bits)
{
    if (formatTag == kWaveFloat) {
        if (bits == 32) {
            uint32_t raw;
            std::memcpy(&raw, &sample, sizeof raw);
            PutU32(out, raw);
        } else {
            // The double's 64 bits are written low word first, which gives a little-endian byte
            // order.
            const double value = sample;
            uint64_t raw;
            std::memcpy(&raw, &value, sizeof raw);
            PutU32(out, static_cast<uint32_t>(raw));
            PutU32(out, static_cast<uint32_t>(raw >> 32));
        }
        return;
    }
    // full is 2^(bits-1); for 16 bits that is 32768. So 0.5 becomes 16384, 1.0 rounds to 32768 and
    // is clamped to 32767, and -1.0 stays -32768.
    const double full = std::ldexp(1.0, bits - 1);
    double scaled = std::nearbyint(static_cast<double>(sample) * full);
    scaled = std::clamp(scaled, -full, full - 1.0);
    const int64_t value = static_cast<int64_t>(scaled);
    if (bits == 8) {
        // 8-bit WAV samples are unsigned: 0.0 is written as 128 and -1.0 as 0.
        out += static_cast<char>(value + 128);
        return;
    }
    // Writes the low bits/8 bytes of the two's-complement value, low byte first, so -1 at 24 bits
    // becomes FF FF FF.
    const uint32_t raw = static_cast<uint32_t>(value);
    for (int byte = 0; byte < bits / 8; ++byte) {
        out += static_cast<char>((raw >> (8 * byte)) & 0xFF);
    }
}

}  // namespace

bool ReadWav(const std::string& path, WavInfo* info, std::vector<float>* samples, std::string* problem)
{
    Layout layout;
    {
        // The file is opened at its end so tellg gives its size. The stream closes at the end of
        // this block, before libsndfile opens the file.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) {
            return Fail(problem, "cannot open " + path);
        }
        const uint64_t fileSize = static_cast<uint64_t>(in.tellg());
        in.seekg(0);
        if (!CheckSizes(in, fileSize, &layout, problem)) {
            return false;
        }
    }
    // Through a descriptor: libsndfile refuses paths longer than its own buffer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Fail(problem, "cannot open " + path);
    }
    SF_INFO sf{};
    // With SF_TRUE, libsndfile takes ownership of the descriptor and closes it in sf_close, so it
    // is closed here only when opening fails.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &sf, SF_TRUE);
    if (!file) {
        close(fd);
        return Fail(problem, std::string("libsndfile refuses it: ") + sf_strerror(nullptr));
    }
    WavInfo found;
    const bool known = SampleFormat(sf.format, &found.formatTag, &found.bitsPerSample);
    found.channels = static_cast<uint16_t>(sf.channels);
    found.sampleRate = static_cast<uint32_t>(sf.samplerate);
    // Counts whole bytes per frame: 2 channels of 24 bits give 6.
    found.blockAlign = static_cast<uint16_t>(found.channels * (found.bitsPerSample / 8));
    found.byteRate = found.sampleRate * found.blockAlign;
    found.dataBytes = layout.dataBytes;
    found.extensible = layout.extensible;
    found.frames = static_cast<uint64_t>(sf.frames);
    std::vector<float> read;
    // Samples are decoded only for a known format and only when the caller asked for them.
    if (known && samples) {
        read.resize(found.frames * found.channels);
        if (sf_readf_float(file, read.data(), sf.frames) != sf.frames) {
            sf_close(file);
            return Fail(problem, "libsndfile read fewer than its " + std::to_string(found.frames) + " frames");
        }
    }
    sf_close(file);
    if (!known) {
        return Fail(problem, "unsupported sample format " + Hex(static_cast<uint32_t>(sf.format)) +
                                 " (only PCM of 8, 16, 24, 32 bits and IEEE float of 32 and 64)");
    }
    // Stereo 16-bit frames are 4 bytes, so a 1002-byte data chunk fails here, and a 1000-byte
    // chunk must yield exactly 250 frames in the next check.
    if (found.dataBytes % found.blockAlign != 0) {
        return Fail(problem, "data size " + std::to_string(found.dataBytes) + " is not a whole number of " +
                                 std::to_string(found.blockAlign) + "-byte frames");
    }
    if (found.frames * found.blockAlign != found.dataBytes) {
        return Fail(problem, "libsndfile reads " + std::to_string(found.frames) + " frames from a data chunk of " +
                                 std::to_string(found.dataBytes) + " bytes");
    }
    // The outputs change only on success; every failure above leaves them as they were.
    if (samples) {
        *samples = std::move(read);
    }
    if (info) {
        *info = found;
    }
    if (problem) {
        problem->clear();
    }
    return true;
}

bool WriteWav(const std::string& path, const WavInfo& info, const std::vector<float>& samples)
{
    // Refuses zero channels, a zero rate, a width SupportedBits rejects, and a sample count that
    // would leave a partial frame.
    if (info.channels == 0 || info.sampleRate == 0 || !SupportedBits(info.formatTag, info.bitsPerSample) ||
        samples.size() % info.channels != 0) {
        return false;
    }
    const uint32_t blockAlign = static_cast<uint32_t>(info.channels) * (info.bitsPerSample / 8);
    const uint64_t dataBytes = static_cast<uint64_t>(samples.size()) * (info.bitsPerSample / 8);
    // The fmt body is 16 bytes for plain PCM and 18 for float, which carries cbSize. The
    // extensible form takes 40 bytes, with 22 extra.
    const uint32_t formatSize = info.extensible ? 40 : (info.formatTag == kWavePcm ? 16 : 18);
    const uint64_t pad = dataBytes & 1;
    // The RIFF size covers "WAVE", both chunks with their headers, and the pad. For example, 1000
    // stereo 16-bit samples give 2000 data bytes and 4 + 24 + 2008 = 2036, a 2044-byte file.
    const uint64_t riffSize = 4 + (8 + formatSize) + (8 + dataBytes + pad);
    // A size too big for the 32-bit RIFF fields is refused, as is a byte rate over 32 bits.
    if (riffSize > 0xFFFFFFFFu || static_cast<uint64_t>(info.sampleRate) * blockAlign > 0xFFFFFFFFu) {
        return false;
    }

    std::string out;
    out.reserve(static_cast<size_t>(riffSize + 8));
    out += "RIFF";
    PutU32(out, static_cast<uint32_t>(riffSize));
    out += "WAVE";
    out += "fmt ";
    PutU32(out, formatSize);
    PutU16(out, info.extensible ? kWaveExtensible : info.formatTag);
    PutU16(out, info.channels);
    PutU32(out, info.sampleRate);
    PutU32(out, info.sampleRate * blockAlign);
    PutU16(out, blockAlign);
    PutU16(out, info.bitsPerSample);
    if (info.extensible) {
        PutU16(out, 22);
        PutU16(out, info.bitsPerSample);
        // Front left/right for stereo, front centre for mono; other layouts stay unassigned.
        PutU32(out, info.channels == 2 ? 0x3 : (info.channels == 1 ? 0x4 : 0));
        PutU16(out, info.formatTag);  // the subformat GUID: its code, then the fixed tail
        out.append(reinterpret_cast<const char*>(kSubformatGuidTail), sizeof kSubformatGuidTail);
    } else if (formatSize == 18) {
        PutU16(out, 0);  // non-PCM formats carry cbSize
    }
    out += "data";
    // The data size leaves out the pad byte that follows the samples.
    PutU32(out, static_cast<uint32_t>(dataBytes));
    for (const float sample : samples) {
        EncodeSample(out, sample, info.formatTag, info.bitsPerSample);
    }
    if (pad) {
        out += '\0';
    }

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Closing before the check means errors from the final flush are counted.
    file.close();
    return static_cast<bool>(file);
}

}  // namespace support

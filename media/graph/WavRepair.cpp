/*
 * Repairs a WAV file's sizes in place. It opens the file read-write, checks the RIFF/WAVE header,
 * and walks the chunks to take the block align from the format chunk and the start of the data
 * chunk's body. It then truncates the tail to whole frames and rewrites the RIFF size at offset 4
 * and the data size just before the data. Any failed step makes the result false.
 */
#include "media/graph/WavRepair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace media {
namespace {

uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

void PutLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool ReadAt(int fd, void* out, size_t size, off_t at) { return pread(fd, out, size, at) == static_cast<ssize_t>(size); }

bool WriteLe32At(int fd, uint32_t value, off_t at) {
    unsigned char bytes[4];
    PutLe32(bytes, value);
    return pwrite(fd, bytes, 4, at) == 4;
}

}  // namespace

bool RepairWavSizes(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    unsigned char head[12];
    ok = ok && ReadAt(fd, head, sizeof(head), 0) && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0;
    // Walk the chunks up to the data chunk; the writer put the format chunk before it.
    off_t at = 12;
    uint32_t blockAlign = 0;
    off_t dataAt = -1;
    // Stops once a chunk header would not fit in the file; a short read leaves dataAt at -1, which
    // fails below.
    while (ok && dataAt < 0 && at + 8 <= st.st_size) {
        unsigned char chunk[8];
        if (!ReadAt(fd, chunk, sizeof(chunk), at)) break;
        uint32_t size = Le32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < sizeof(fmt) || !ReadAt(fd, fmt, sizeof(fmt), at + 8)) break;
            // Block align is bytes 12 and 13 of the format body, after the tag, channels, rate and
            // byte rate.
            blockAlign = fmt[12] | (fmt[13] << 8);
        } else if (memcmp(chunk, "data", 4) == 0) {
            dataAt = at + 8;
            break;
        }
        // Chunk bodies are padded to even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    // A zero block align would divide by zero below; it also rejects a data chunk that comes
    // before any format chunk.
    ok = ok && dataAt >= 0 && blockAlign > 0;
    if (ok) {
        uint64_t bytes = static_cast<uint64_t>(st.st_size - dataAt);
        // For example, 1003 bytes after the data start with a block align of 4 keep 1000.
        bytes -= bytes % blockAlign;
        // Keeps dataAt + bytes within 32 bits, in whole frames: with dataAt 44 and block align 4
        // the cap is (4294967295 - 44) / 4 * 4 = 4294967248.
        bytes = std::min<uint64_t>(bytes, (0xFFFFFFFFull - static_cast<uint64_t>(dataAt)) / blockAlign * blockAlign);
        // A frame cut in half by the fault is dropped; shortening needs no free space.
        ok = ftruncate(fd, dataAt + static_cast<off_t>(bytes)) == 0 &&
             WriteLe32At(fd, static_cast<uint32_t>(dataAt + static_cast<off_t>(bytes) - 8), 4) &&
             WriteLe32At(fd, static_cast<uint32_t>(bytes), dataAt - 4);
    }
    if (close(fd) != 0) ok = false;
    return ok;
}

}  // namespace media

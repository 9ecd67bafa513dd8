/*
 * Reads an RMID file whole and walks its top-level chunks. It looks for an embedded RIFF form of
 * kind DLS or SoundFont and for a DBNK tag inside a LIST INFO chunk. The bank's bytes, header
 * included, are copied into a nameless temporary file. The object owns that file's descriptor and
 * closes it when destroyed. Path() reaches the file through /proc/self/fd, so it stays readable
 * only while the object lives.
 */
#include "media/midi/CarriedBank.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/FileBeside.h"

namespace media {
namespace {

uint32_t ReadLe32(const uint8_t* p) { return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]; }

}  // namespace

CarriedBank::CarriedBank(int fd, int bankOffset, const char* kind)
    : m_fd(fd), m_path("/proc/self/fd/" + std::to_string(fd)), m_bankOffset(bankOffset), m_kind(kind) {}

CarriedBank::~CarriedBank() { close(m_fd); }

std::shared_ptr<const CarriedBank> CarriedBank::Read(const std::string& midiPath, std::string* error) {
    if (error) error->clear();
    int in = open(midiPath.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as carrying no bank: null with `*error` left empty.
    if (in < 0) return nullptr;
    struct stat info {};
    std::vector<uint8_t> bytes;
    uint8_t head[12];
    bool riff = fstat(in, &info) == 0 && S_ISREG(info.st_mode) && pread(in, head, sizeof head, 0) == ssize_t(sizeof head) &&
                std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0;
    if (riff) {
        bytes.resize(size_t(info.st_size));
        // The whole file is read into memory at once; a short read counts as no RMID file.
        riff = pread(in, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
    }
    close(in);
    if (!riff) return nullptr;

    // The wrapper's chunks: the song ("data"), its tags (LIST INFO, where DBNK sits) and
    // the bank, itself a RIFF form of kind "DLS " or "sfbk".
    const uint8_t* d = bytes.data();
    const size_t n = bytes.size();
    const uint8_t* bank = nullptr;
    size_t bankSize = 0;
    const char* kind = nullptr;
    int offset = 0;
    for (size_t at = 12; n - at >= 8;) {
        size_t length = ReadLe32(d + at + 4);
        size_t body = at + 8;
        // A chunk claiming more bytes than remain ends the walk; the chunks before it still count.
        if (length > n - body) break;  // a cut wrapper: what is whole is used
        if (std::memcmp(d + at, "RIFF", 4) == 0 && length >= 4) {
            if (std::memcmp(d + body, "DLS ", 4) == 0) kind = "DLS";
            if (std::memcmp(d + body, "sfbk", 4) == 0) kind = "SoundFont";
            // The first bank found is kept; later banks are not copied.
            if (kind && !bank) {
                bank = d + at;
                bankSize = 8 + length;
            }
        } else if (std::memcmp(d + at, "LIST", 4) == 0 && length >= 4 && std::memcmp(d + body, "INFO", 4) == 0) {
            // Walks the INFO tags within the LIST body's bounds, with the same even padding as the
            // outer chunks.
            for (size_t tag = body + 4; body + length - tag >= 8;) {
                size_t tagLength = ReadLe32(d + tag + 4);
                if (tagLength > body + length - tag - 8) break;
                // Only the tag's first byte is used, capped at 127: a value of 200 gives an offset
                // of 127.
                if (std::memcmp(d + tag, "DBNK", 4) == 0 && tagLength >= 1) offset = std::min<int>(d[tag + 8], 127);
                tag += 8 + tagLength + (tagLength & 1);
            }
        }
        at = body + length + (length & 1);
    }
    if (!bank) return nullptr;
    int problem = 0;
    int fd = OpenNamelessFile(g_get_tmp_dir(), &problem);
    // Only here does a reason get set: a bank was found but could not be stored, with the error
    // number the helpers reported.
    if (fd < 0 || !WriteAll(fd, bank, bankSize, &problem)) {
        if (error) *error = std::string("the instruments it carries cannot be kept (") + std::strerror(problem) + ")";
        if (fd >= 0) close(fd);
        return nullptr;
    }
    // bankSize includes the 8-byte RIFF header, so the temporary file holds a complete bank.
    return std::shared_ptr<const CarriedBank>(new CarriedBank(fd, offset, kind));
}

}  // namespace media

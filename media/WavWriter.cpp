/*
 * Writes WAV files through a descriptor: the constructor builds the whole header in memory, Begin
 * writes it at offset 0, Append adds sample bytes up to a size that the header's 32-bit fields can
 * still describe, and KeepSizesCurrent patches the RIFF, data and fact sizes in place while the
 * file grows. Finish pads odd data, writes the final sizes and syncs; EndAfterFault is the
 * alternative ending after a failed write. Begin must come before any Append, and either Finish or
 * EndAfterFault comes last.
 */
#include "media/WavWriter.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>


namespace media {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr int64_t kSizesEveryUs = 250 * 1000;
constexpr int64_t kSyncEveryUs = 1000 * 1000;

void Put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void PutTag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// pwrite at an absolute offset leaves the file position alone, so Append's sequential writes keep
// going from the end of the data.
bool PutLe32At(int fd, uint32_t value, size_t at) {
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return pwrite(fd, bytes, 4, off_t(at)) == 4;
}

int64_t MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace


WavWriter::WavWriter(int fd, const WavFormat& format) : m_fd(fd), m_format(format) {
    const bool isFloat = format.isFloat;
    // More than two channels of integers say which speakers they are for; float stays
    // WAVE_FORMAT_IEEE_FLOAT, which sox reads without a warning where it is extensible.
    const bool extensible = format.channels > 2 && !isFloat;
    const uint32_t frameBytes = uint32_t(format.FrameBytes());
    std::vector<unsigned char>& h = m_header;
    PutTag(h, "RIFF");
    Put32(h, 0);
    PutTag(h, "WAVE");
    PutTag(h, "fmt ");
    // The fmt chunk is 16 bytes for PCM, 18 for float (with a zero extension size), and 40 for
    // extensible (18 plus 22 extension bytes).
    Put32(h, extensible ? 40 : isFloat ? 18 : 16);
    Put16(h, extensible ? kFormatExtensible : isFloat ? kFormatFloat : kFormatPcm);
    Put16(h, uint16_t(format.channels));
    Put32(h, uint32_t(format.rate));
    // The byte rate is the rate times the frame size; for example, 44100 Hz stereo 16-bit gives
    // 4-byte frames and 176400 bytes per second.
    Put32(h, uint32_t(format.rate) * frameBytes);
    Put16(h, uint16_t(frameBytes));
    Put16(h, uint16_t(format.bits));
    if (extensible) {
        // The sub-format GUID is the format tag followed by the standard tail.
        static const unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        Put16(h, 22);
        Put16(h, uint16_t(format.bits));
        Put32(h, format.speakerMask);
        Put16(h, isFloat ? kFormatFloat : kFormatPcm);
        h.insert(h.end(), kGuidTail, kGuidTail + sizeof(kGuidTail));
    } else if (isFloat) {
        Put16(h, 0);
    }
    if (isFloat || extensible) {
        PutTag(h, "fact");
        Put32(h, 4);
        // This offset lets WriteSizes patch the frame count later; it stays 0 for plain PCM, and
        // WriteSizes then skips the fact chunk.
        m_factAt = h.size();
        Put32(h, 0);
    }
    PutTag(h, "data");
    m_dataSizeAt = h.size();
    Put32(h, 0);
    // The data limit is the largest whole number of frames that keeps header plus data at or below
    // 0xFFFFFFFE; for example, a 44-byte PCM header with 4-byte frames gives 4294967248.
    m_dataLimit = frameBytes ? (0xFFFFFFFEull - h.size()) / frameBytes * frameBytes : 0;
}

bool WavWriter::Begin(int* error) {
    // pwrite does not move the offset, so the seek puts it at the end of the header, where Append
    // writes.
    if (pwrite(m_fd, m_header.data(), m_header.size(), 0) != ssize_t(m_header.size()) ||
        lseek(m_fd, off_t(m_header.size()), SEEK_SET) < 0) {
        *error = errno ? errno : ENOSPC;
        return false;
    }
    m_sizesWrittenAt = m_syncedAt = MonotonicUs();
    return true;
}

bool WavWriter::Append(const void* data, size_t bytes, int* error) {
    size_t left = bytes;
    // A chunk that crosses the limit is cut to fit and marks the file full; the return is then
    // false even when WriteAll succeeded, with *error 0.
    if (m_dataBytes + left > m_dataLimit) {
        left = size_t(m_dataLimit - m_dataBytes);
        m_full = true;
    }
    size_t written = 0;
    bool ok = WriteAll(m_fd, data, left, error, &written);
    m_dataBytes += written;
    return ok && !m_full;
}

bool WavWriter::WriteSizes() {
    // The RIFF size counts everything after its first 8 bytes, plus the pad byte when the data
    // length is odd; for example, a 44-byte header and 1001 data bytes give 1038.
    uint64_t riff = m_header.size() - 8 + m_dataBytes + (m_dataBytes & 1);
    bool ok = PutLe32At(m_fd, uint32_t(riff), 4) && PutLe32At(m_fd, uint32_t(m_dataBytes), m_dataSizeAt);
    if (m_factAt) ok = ok && PutLe32At(m_fd, uint32_t(m_dataBytes / uint64_t(m_format.FrameBytes())), m_factAt);
    m_sizesWrittenAt = MonotonicUs();
    return ok;
}

void WavWriter::KeepSizesCurrent() {
    if (MonotonicUs() - m_sizesWrittenAt < kSizesEveryUs) return;
    WriteSizes();
    if (m_sizesWrittenAt - m_syncedAt >= kSyncEveryUs) {
        // Without this the new sizes could sit in memory while the samples reached the disk.
        fdatasync(m_fd);
        m_syncedAt = m_sizesWrittenAt;
    }
}

bool WavWriter::Finish(int* error) {
    *error = 0;
    // RIFF chunks end on even offsets, so a zero byte goes just past odd-length data, matching the
    // pad byte that WriteSizes counted.
    if (m_dataBytes & 1) {
        static const unsigned char kPad = 0;
        if (pwrite(m_fd, &kPad, 1, off_t(m_header.size() + m_dataBytes)) != 1) {
            *error = errno ? errno : ENOSPC;
            return false;
        }
    }
    if (!WriteSizes() || fdatasync(m_fd) != 0) {
        *error = errno ? errno : EIO;
        return false;
    }
    return true;
}

void WavWriter::EndAfterFault() {
    // A trailing partial frame is dropped; for example, with 6-byte frames, 1000 bytes become 996.
    m_dataBytes -= m_dataBytes % uint64_t(m_format.FrameBytes());
    if (ftruncate(m_fd, off_t(m_header.size() + m_dataBytes)) != 0) {
        // The size stays as it is; the header then covers less than the file holds.
    }
    WriteSizes();
}

}  // namespace media

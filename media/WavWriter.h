#pragma once
// The one way this program writes WAV files, for the recording and for --render alike: the
// header layout and the sizes kept up to date while the file grows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/FileBeside.h"

namespace media {

struct WavFormat {
    bool isFloat = false;
    int bits = 16;  // bits per sample: 8, 16, 24 or 32 for integers, 32 or 64 for float
    int channels = 2;
    int rate = 44100;
    // The WAV speaker mask of the channels; used only where the layout says which speakers
    // the channels are for (more than two channels of integers). 0: none claimed.
    uint32_t speakerMask = 0;

    int FrameBytes() const { return channels * (bits / 8); }
};

// Writes a WAV file into an open descriptor from its start: integer PCM, or IEEE float
// with the fact chunk such files need; more than two channels of integers as
// WAVE_FORMAT_EXTENSIBLE. A data chunk of odd size gets its pad byte at the end.
//
// The sizes in the header are rewritten at least four times a second while samples come,
// and reach the disk (fdatasync) at most once a second and at the end, so that a file cut
// off by a crash or a power failure plays up to its last moments in every reader.
class WavWriter {
public:
    WavWriter(int fd, const WavFormat& format);

    // Writes the header with every size 0 and moves past it; false with `*error` (an
    // errno value) when that failed.
    bool Begin(int* error);
    // Appends samples. Stops short of the format's 4 GiB limit: then Full() and false with
    // `*error` 0; a failed write gives false with its errno value.
    bool Append(const void* data, size_t bytes, int* error);
    bool Full() const { return m_full; }
    // Rewrites the sizes when the last time was a quarter of a second ago.
    void KeepSizesCurrent();
    // The pad byte when needed, the sizes, and everything onto the disk; false with
    // `*error` on failure.
    bool Finish(int* error);
    // After a failed write: cuts a half-written frame and puts the sizes right. Rewriting
    // bytes that are already on disk needs no free space, so this works on a full disk.
    void EndAfterFault();

    uint64_t DataBytes() const { return m_dataBytes; }
    size_t HeaderBytes() const { return m_header.size(); }

private:
    bool WriteSizes();

    int m_fd;
    WavFormat m_format;
    std::vector<unsigned char> m_header;  // with every size still 0
    size_t m_factAt = 0;                  // the fact chunk's frame count, or 0 without one
    size_t m_dataSizeAt = 0;
    uint64_t m_dataBytes = 0;
    uint64_t m_dataLimit = 0;  // the most data a header can describe, in whole frames
    bool m_full = false;
    int64_t m_sizesWrittenAt = 0;  // monotonic microseconds
    int64_t m_syncedAt = 0;
};

}  // namespace media

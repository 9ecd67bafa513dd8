#pragma once
// The one way this program writes sound files, for the recording and for --render alike:
// libsndfile lays out the file, and the sizes in its header are kept up to date while it
// grows.

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace media {

struct SoundFormat {
    enum class Container {
        Wav,   // a file known to end below 4 GiB
        Rf64,  // one that may pass it: a plain RIFF header below 4 GiB, RF64 past it
        Flac,  // 16-bit samples
    };
    Container container = Container::Wav;
    bool isFloat = false;
    int bits = 16;  // bits per sample: 8, 16, 24 or 32 for integers, 32 or 64 for float
    int channels = 2;
    int rate = 44100;
    // The WAV speaker mask of the channels, for the headers that say which speakers the
    // channels are for (more than two channels of integers, and RF64). 0: none claimed.
    uint32_t speakerMask = 0;
    // A note kept in the file's header (a WAV's LIST/INFO comment, a FLAC's COMMENT tag);
    // empty for none.
    std::string comment;
    // Floats also get libsndfile's PEAK chunk: their peak, and the moment it was written,
    // which makes two writes of the same samples two different files.
    bool peakChunk = true;

    int FrameBytes() const { return channels * (bits / 8); }
};

// Writes a sound file into an open descriptor from its start, which stays open. A WAV file
// holds integer PCM, or IEEE float with its fact chunk; more than two channels of integers
// are WAVE_FORMAT_EXTENSIBLE.
//
// The sizes in the header are rewritten at least four times a second while samples come,
// and reach the disk (fdatasync) at most once a second and at the end, so that a file cut
// off by a crash or a power failure plays up to its last moments in every reader.
class SoundFileWriter {
public:
    SoundFileWriter(int fd, const SoundFormat& format);
    // Without Finish(): the header is written as libsndfile closes, but nothing is synced.
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Writes the header; false with `*error` (an errno value) when that failed.
    bool Begin(int* error);
    // Appends whole frames as they are laid out in the file (for FLAC: 16-bit integers);
    // false with `*error` (an errno value) when the file did not take them all.
    bool Append(const void* data, size_t bytes, int* error);
    // Rewrites the sizes when the last time was a quarter of a second ago.
    void KeepSizesCurrent();
    // The end of the file, its sizes, and everything onto the disk; false with `*error`
    // on failure.
    bool Finish(int* error);
    // After a failed write: cuts a half-written frame and puts the sizes right. Rewriting
    // bytes that are already on disk needs no free space, so this works on a full disk.
    void EndAfterFault();

    uint64_t DataBytes() const { return m_dataBytes; }

private:
    int m_fd;
    SoundFormat m_format;
    SNDFILE* m_file = nullptr;
    int64_t m_dataAt = 0;  // where the samples start in the file
    uint64_t m_dataBytes = 0;
    int64_t m_sizesWrittenAt = 0;  // monotonic microseconds
    int64_t m_syncedAt = 0;
};

// The note a sound file keeps in its header (see SoundFormat::comment); empty when it has
// none or cannot be read.
std::string SoundFileComment(const std::string& path);

}  // namespace media

#include "media/SoundFileWriter.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace media {
namespace {

constexpr int64_t kSizesEveryUs = 250 * 1000;
constexpr int64_t kSyncEveryUs = 1000 * 1000;

int64_t MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int SubtypeOf(const SoundFormat& format) {
    if (format.container == SoundFormat::Container::Flac) return SF_FORMAT_PCM_16;
    if (format.isFloat) return format.bits == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
    switch (format.bits) {
    case 8: return SF_FORMAT_PCM_U8;
    case 24: return SF_FORMAT_PCM_24;
    case 32: return SF_FORMAT_PCM_32;
    default: return SF_FORMAT_PCM_16;
    }
}

int MajorOf(const SoundFormat& format) {
    switch (format.container) {
    case SoundFormat::Container::Flac: return SF_FORMAT_FLAC;
    case SoundFormat::Container::Rf64: return SF_FORMAT_RF64;
    default: return format.channels > 2 && !format.isFloat ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
    }
}

// The speakers of a WAV speaker mask, bit by bit, as libsndfile names them.
std::vector<int> ChannelMap(uint32_t mask) {
    static const int kSpeakers[] = {
        SF_CHANNEL_MAP_LEFT,
        SF_CHANNEL_MAP_RIGHT,
        SF_CHANNEL_MAP_CENTER,
        SF_CHANNEL_MAP_LFE,
        SF_CHANNEL_MAP_REAR_LEFT,
        SF_CHANNEL_MAP_REAR_RIGHT,
        SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
        SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
        SF_CHANNEL_MAP_REAR_CENTER,
        SF_CHANNEL_MAP_SIDE_LEFT,
        SF_CHANNEL_MAP_SIDE_RIGHT,
        SF_CHANNEL_MAP_TOP_CENTER,
        SF_CHANNEL_MAP_TOP_FRONT_LEFT,
        SF_CHANNEL_MAP_TOP_FRONT_CENTER,
        SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
        SF_CHANNEL_MAP_TOP_REAR_LEFT,
        SF_CHANNEL_MAP_TOP_REAR_CENTER,
        SF_CHANNEL_MAP_TOP_REAR_RIGHT,
    };
    std::vector<int> map;
    for (int bit = 0; bit < int(sizeof(kSpeakers) / sizeof(kSpeakers[0])); ++bit)
        if (mask & (1u << bit)) map.push_back(kSpeakers[bit]);
    return map;
}

// The errno value of a libsndfile call that failed: a failed write leaves the system's
// own; a write the disk took nothing of leaves none, which is a full disk.
int ErrorOfFailedCall() { return errno ? errno : ENOSPC; }

}  // namespace

SoundFileWriter::SoundFileWriter(int fd, const SoundFormat& format) : m_fd(fd), m_format(format) {}

SoundFileWriter::~SoundFileWriter() {
    if (m_file) sf_close(m_file);
}

bool SoundFileWriter::Begin(int* error) {
    SF_INFO info{};
    info.samplerate = m_format.rate;
    info.channels = m_format.channels;
    info.format = MajorOf(m_format) | SubtypeOf(m_format);
    errno = 0;
    m_file = sf_open_fd(m_fd, SFM_WRITE, &info, SF_FALSE);
    if (!m_file) {
        *error = errno ? errno : EINVAL;
        return false;
    }
    m_sizesWrittenAt = m_syncedAt = MonotonicUs();
    // Set before any sample, the note goes into the header, ahead of the samples.
    if (!m_format.comment.empty()) sf_set_string(m_file, SF_STR_COMMENT, m_format.comment.c_str());
    // FLAC's encoder writes its header with the first samples and its sizes at the end.
    if (m_format.container == SoundFormat::Container::Flac) return true;
    if (!m_format.peakChunk) sf_command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_command(m_file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    if (std::vector<int> map = ChannelMap(m_format.speakerMask); int(map.size()) == m_format.channels)
        sf_command(m_file, SFC_SET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int)));
    // The header as it stays, so that the samples start where it ends.
    errno = 0;
    sf_command(m_file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    m_dataAt = lseek(m_fd, 0, SEEK_CUR);
    if (sf_error(m_file) != SF_ERR_NO_ERROR || m_dataAt < 0) {
        *error = ErrorOfFailedCall();
        return false;
    }
    return true;
}

bool SoundFileWriter::Append(const void* data, size_t bytes, int* error) {
    errno = 0;
    // Integers go in as they are; floats as samples, so that libsndfile's PEAK chunk tells
    // their peak; FLAC's encoder takes samples too.
    const size_t sampleBytes = size_t(m_format.bits / 8);
    const sf_count_t samples = sf_count_t(bytes / sampleBytes);
    sf_count_t taken;
    if (m_format.container == SoundFormat::Container::Flac)
        taken = sf_write_short(m_file, static_cast<const short*>(data), samples);
    else if (m_format.isFloat && m_format.bits == 64)
        taken = sf_write_double(m_file, static_cast<const double*>(data), samples);
    else if (m_format.isFloat)
        taken = sf_write_float(m_file, static_cast<const float*>(data), samples);
    else
        taken = sf_write_raw(m_file, data, sf_count_t(bytes)) / sf_count_t(sampleBytes);
    const uint64_t written = uint64_t(taken) * sampleBytes;
    m_dataBytes += written;
    if (written == bytes) return true;
    *error = ErrorOfFailedCall();
    return false;
}

void SoundFileWriter::KeepSizesCurrent() {
    if (m_format.container == SoundFormat::Container::Flac || MonotonicUs() - m_sizesWrittenAt < kSizesEveryUs) return;
    sf_command(m_file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    m_sizesWrittenAt = MonotonicUs();
    if (m_sizesWrittenAt - m_syncedAt >= kSyncEveryUs) {
        // Without this the new sizes could sit in memory while the samples reached the disk.
        fdatasync(m_fd);
        m_syncedAt = m_sizesWrittenAt;
    }
}

bool SoundFileWriter::Finish(int* error) {
    *error = 0;
    if (!m_file) {
        *error = EBADF;
        return false;
    }
    errno = 0;
    const int closed = sf_close(m_file);
    m_file = nullptr;
    if (closed != 0) {
        *error = ErrorOfFailedCall();
        return false;
    }
    if (fdatasync(m_fd) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

void SoundFileWriter::EndAfterFault() {
    if (m_format.container == SoundFormat::Container::Flac) return;
    m_dataBytes -= m_dataBytes % uint64_t(m_format.FrameBytes());
    if (ftruncate(m_fd, off_t(m_dataAt + int64_t(m_dataBytes))) != 0) {
        // The size stays as it is; the header then covers less than the file holds.
    }
    // libsndfile takes the sizes from the file's length.
    sf_command(m_file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

std::string SoundFileComment(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    const char* comment = sf_get_string(file, SF_STR_COMMENT);
    std::string text = comment ? comment : "";
    sf_close(file);
    return text;
}

}  // namespace media

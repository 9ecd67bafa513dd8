#include "media/midi/StreamRender.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "media/midi/LoadedSong.h"
#include "media/midi/MidiRenderer.h"
#include "media/midi/MidiSong.h"
#include "media/midi/OfflineRender.h"

namespace media {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WAV samples are written as the CPU holds them");

constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * 2;
constexpr uint64_t kHeaderBytes = 44;
// MidiRenderer rings out for at most 15 s after the song's end; one more second covers
// the rounding of the song's length to frames.
constexpr double kLongestRingOutSeconds = 16.0;
// Large blocks keep the per-call overhead negligible; 64 KiB of samples at a time.
constexpr size_t kBlockFrames = 16384;

void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The canonical 44-byte PCM header for `dataBytes` of 16-bit stereo samples.
void MakeHeader(uint8_t* h, int rate, uint32_t dataBytes) {
    memcpy(h, "RIFF", 4);
    PutLe(h + 4, 36 + dataBytes, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    PutLe(h + 16, 16, 4);
    PutLe(h + 20, 1, 2);  // PCM
    PutLe(h + 22, kChannels, 2);
    PutLe(h + 24, static_cast<uint32_t>(rate), 4);
    PutLe(h + 28, static_cast<uint32_t>(rate) * kBytesPerFrame, 4);
    PutLe(h + 32, kBytesPerFrame, 2);
    PutLe(h + 34, 16, 2);
    memcpy(h + 36, "data", 4);
    PutLe(h + 40, dataBytes, 4);
}

std::string WriteFailure(int error) {
    if (error == ENOSPC || error == EDQUOT) return "the disk is full";
    return std::string("the WAV file could not be written (") + strerror(error) + ")";
}

bool WriteAll(int fd, const void* data, size_t size, int* error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A temporary file beside the target, removed unless it was renamed into place.
class TemporaryWav {
public:
    explicit TemporaryWav(const std::string& target) : m_path(target + ".XXXXXX.part") {
        m_fd = mkstemps(m_path.data(), 5);
        if (m_fd >= 0) fchmod(m_fd, 0644 & ~CurrentUmask());
    }
    ~TemporaryWav() {
        if (m_fd >= 0) close(m_fd);
        if (!m_kept) unlink(m_path.c_str());
    }
    int fd() const { return m_fd; }
    int Close() {
        int result = close(m_fd);
        m_fd = -1;
        return result;
    }
    // Moves the file to `target`; without `overwrite` an existing target is kept and
    // EEXIST returned.
    int MoveTo(const std::string& target, bool overwrite) {
        int result = overwrite ? rename(m_path.c_str(), target.c_str())
                               : renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (result != 0) return errno;
        m_kept = true;
        return 0;
    }

private:
    static mode_t CurrentUmask() {
        mode_t mask = umask(0);
        umask(mask);
        return mask;
    }
    std::string m_path;
    int m_fd = -1;
    bool m_kept = false;
};

}  // namespace

StreamRender::StreamRender(std::shared_ptr<LoadedSong> song, std::unique_ptr<MidiRenderer> renderer)
    : m_song(std::move(song)), m_renderer(std::move(renderer)) {}

StreamRender::~StreamRender() = default;

std::unique_ptr<StreamRender> StreamRender::Open(const std::string& midiPath, std::string* error, const std::atomic<bool>* stop) {
    std::string reason;
    std::unique_ptr<MidiSong> parsed = MidiSong::Load(midiPath, &reason);
    if (!parsed) {
        if (error) *error = reason;
        return nullptr;
    }
    // The renderer the live MIDI source uses too (its rate, SoundFont and normalised
    // gain), so the file sounds as Convert records it.
    std::shared_ptr<LoadedSong> song = LoadedSong::Adopt(std::move(parsed));
    std::unique_ptr<MidiRenderer> renderer = CreateSongRenderer(*song, MidiRenderer::kDefaultSampleRate, &reason, stop);
    if (!renderer) {
        if (error) *error = reason;
        return nullptr;
    }
    return std::unique_ptr<StreamRender>(new StreamRender(std::move(song), std::move(renderer)));
}

double StreamRender::LengthSeconds() const { return m_song->Song().LengthSeconds(); }

int StreamRender::SampleRate() const { return m_renderer->SampleRate(); }

uint64_t StreamRender::MaxWavBytes() const {
    double frames = (m_song->Song().LengthSeconds() + kLongestRingOutSeconds) * m_renderer->SampleRate();
    return kHeaderBytes + static_cast<uint64_t>(frames + 1.0) * kBytesPerFrame;
}

bool StreamRender::FitsInWav() const { return MaxWavBytes() <= 0xFFFFFFFFull; }

bool StreamRender::WriteWav(const std::string& wavPath, bool overwrite, uint64_t* frames, bool* exists, std::string* error,
                            const std::atomic<bool>* stop) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    if (frames) *frames = 0;
    if (exists) *exists = false;
    if (!FitsInWav()) return fail("the WAV would pass the format's 4 GiB limit");
    struct stat st;
    if (!overwrite && stat(wavPath.c_str(), &st) == 0) {
        if (exists) *exists = true;
        return fail("the WAV file already exists");
    }
    TemporaryWav temporary(wavPath);
    if (temporary.fd() < 0) return fail(std::string("the WAV file cannot be created (") + strerror(errno) + ")");

    uint8_t header[kHeaderBytes];
    MakeHeader(header, m_renderer->SampleRate(), 0);
    int writeError = 0;
    if (!WriteAll(temporary.fd(), header, sizeof(header), &writeError)) return fail(WriteFailure(writeError));
    std::vector<int16_t> block(kBlockFrames * kChannels);
    uint64_t written = 0;
    while (!m_renderer->Finished()) {
        if (stop && *stop) return fail("stopped");
        size_t n = m_renderer->Render(block.data(), kBlockFrames);
        if (!WriteAll(temporary.fd(), block.data(), n * kBytesPerFrame, &writeError)) return fail(WriteFailure(writeError));
        written += n;
    }
    MakeHeader(header, m_renderer->SampleRate(), static_cast<uint32_t>(written * kBytesPerFrame));
    if (pwrite(temporary.fd(), header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header))) return fail(WriteFailure(errno));
    if (temporary.Close() != 0) return fail(WriteFailure(errno));
    if (int moved = temporary.MoveTo(wavPath, overwrite); moved != 0) {
        if (moved == EEXIST) {
            if (exists) *exists = true;
            return fail("the WAV file already exists");
        }
        return fail(std::string("the WAV file cannot be put in place (") + strerror(moved) + ")");
    }
    if (frames) *frames = written;
    return true;
}

}  // namespace media

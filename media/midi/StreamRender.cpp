#include "media/midi/StreamRender.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "media/midi/LoadedSong.h"
#include "media/midi/MidiPlayback.h"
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

// The song's frames at the synthesiser's own level, between the two halves of a render:
// in memory for a short song, else in an unnamed file beside the target, which the system
// removes whatever ends the program.
class RawFrames {
public:
    bool Open(const std::string& folder, double expectedSeconds, int* error) {
        if (expectedSeconds <= kInMemorySeconds) return true;
        m_fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            std::string path = (folder.empty() ? std::string(".") : folder) + "/.sonovert-render.XXXXXX";
            m_fd = mkstemp(path.data());
            if (m_fd >= 0) unlink(path.c_str());
        }
        if (m_fd < 0) *error = errno;
        return m_fd >= 0;
    }
    ~RawFrames() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Append(const float* frames, size_t count, int* error) {
        if (m_fd < 0) {
            m_memory.insert(m_memory.end(), frames, frames + count * kChannels);
            return true;
        }
        return WriteAll(m_fd, frames, count * kChannels * sizeof(float), error);
    }
    bool Rewind(int* error) {
        m_read = 0;
        if (m_fd >= 0 && lseek(m_fd, 0, SEEK_SET) != 0) {
            *error = errno;
            return false;
        }
        return true;
    }
    // Up to `count` frames into `frames`; 0 at the end. `*error` is set on a read error.
    size_t Read(float* frames, size_t count, int* error) {
        *error = 0;
        if (m_fd < 0) {
            size_t n = std::min(count, (m_memory.size() - m_read) / kChannels);
            std::copy_n(m_memory.begin() + long(m_read), n * kChannels, frames);
            m_read += n * kChannels;
            return n;
        }
        size_t want = count * kChannels * sizeof(float), have = 0;
        auto* bytes = reinterpret_cast<char*>(frames);
        while (have < want) {
            ssize_t n = read(m_fd, bytes + have, want - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *error = errno;
                return 0;
            }
            if (n == 0) break;
            have += size_t(n);
        }
        return have / (kChannels * sizeof(float));
    }

private:
    // Two minutes of stereo floats: 42 MB at 44.1 kHz.
    static constexpr double kInMemorySeconds = 120.0;
    std::vector<float> m_memory;
    size_t m_read = 0;
    int m_fd = -1;
};

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

StreamRender::StreamRender(std::shared_ptr<LoadedSong> song, std::unique_ptr<MidiRenderer> renderer, const RenderSettings& settings,
                           bool normalize)
    : m_song(std::move(song)), m_renderer(std::move(renderer)), m_settings(settings), m_normalize(normalize) {}

StreamRender::~StreamRender() = default;

std::unique_ptr<StreamRender> StreamRender::Open(const std::string& midiPath, std::string* error, const RenderSettings& settings) {
    const int rate = settings.rate;
    std::string reason;
    std::unique_ptr<MidiSong> parsed = MidiSong::Load(midiPath, &reason);
    if (!parsed) {
        if (error) *error = reason;
        return nullptr;
    }
    // The synthesiser the live MIDI source uses too (its rate and SoundFont); the song's
    // loudness is found in the same pass that renders it, not by a scan of its own.
    std::shared_ptr<LoadedSong> song = LoadedSong::Adopt(std::move(parsed), false);
    if (song->SoundFont().empty()) {
        if (error) *error = "no SoundFont can be used";
        return nullptr;
    }
    std::unique_ptr<MidiRenderer> renderer = MidiRenderer::Create(song->Song(), rate > 0 ? rate : MidiRenderer::kDefaultSampleRate,
                                                                  song->SoundFont(), &reason, settings.polyphony);
    if (!renderer) {
        if (error) *error = reason;
        return nullptr;
    }
    bool normalize = CurrentMidiPlaybackOptions().normalize;
    return std::unique_ptr<StreamRender>(new StreamRender(std::move(song), std::move(renderer), settings, normalize));
}

double StreamRender::LengthSeconds() const { return m_song->Song().LengthSeconds(); }

int StreamRender::SampleRate() const { return m_renderer->SampleRate(); }

uint64_t StreamRender::MaxWavBytes() const {
    double frames = (m_song->Song().LengthSeconds() + kLongestRingOutSeconds) * m_renderer->SampleRate();
    return kHeaderBytes + static_cast<uint64_t>(frames + 1.0) * kBytesPerFrame;
}

bool StreamRender::FitsInWav() const { return MaxWavBytes() <= 0xFFFFFFFFull; }

bool StreamRender::WriteWav(const std::string& wavPath, bool overwrite, RenderFacts* facts, bool* exists, std::string* error,
                            const std::atomic<bool>* stop, const RenderProgress& progress) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    if (facts) *facts = RenderFacts();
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
    // The one synthesis pass, at the synthesiser's own level; its loudest sample gives the
    // gain, as the window's loudness scan does.
    RawFrames raw;
    if (!raw.Open(FolderOf(wavPath), LengthSeconds() + kLongestRingOutSeconds, &writeError)) return fail(WriteFailure(writeError));
    std::vector<float> floats(kBlockFrames * kChannels);
    float peak = 0;
    // The song and a short ring-out: most of the time goes into this pass.
    const double expectedFrames = std::max(1.0, (LengthSeconds() + 1.0) * m_renderer->SampleRate());
    while (!m_renderer->Finished()) {
        if (stop && *stop) return fail("stopped");
        size_t n = m_renderer->RenderRaw(floats.data(), kBlockFrames);
        for (size_t i = 0; i < n * kChannels; ++i) peak = std::max(peak, std::fabs(floats[i]));
        if (progress) progress(std::min(1.0, double(m_renderer->FramePosition()) / expectedFrames));
        if (!raw.Append(floats.data(), n, &writeError)) return fail(WriteFailure(writeError));
    }
    std::optional<double> gain;
    if (m_normalize && peak > 0) gain = MidiRenderer::NormalGain(peak);
    m_renderer->BeginShape(gain);
    if (!raw.Rewind(&writeError)) return fail(WriteFailure(writeError));
    std::vector<int16_t> block(kBlockFrames * kChannels);
    uint64_t written = 0;
    int loudest = 0;
    for (;;) {
        if (stop && *stop) return fail("stopped");
        size_t got = raw.Read(floats.data(), kBlockFrames, &writeError);
        if (writeError) return fail(WriteFailure(writeError));
        size_t n = m_renderer->Shape(floats.data(), got, block.data());
        for (size_t i = 0; i < n * kChannels; ++i) loudest = std::max(loudest, std::abs(int(block[i])));
        if (!WriteAll(temporary.fd(), block.data(), n * kBytesPerFrame, &writeError)) return fail(WriteFailure(writeError));
        written += n;
        if (n < got || got == 0) break;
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
    if (progress) progress(1.0);
    if (facts) {
        facts->outputs = {wavPath};
        facts->frames = written;
        facts->seconds = double(written) / m_renderer->SampleRate();
        facts->peakDbfs = loudest > 0 ? 20.0 * std::log10(loudest / 32768.0) : -HUGE_VAL;
        MidiRenderer::NoteCounts notes = m_renderer->Notes();
        facts->notes = notes.started;
        facts->stolenNotes = notes.withEveryVoiceInUse;
        if (notes.withEveryVoiceInUse > 0)
            facts->warnings.push_back(std::to_string(notes.withEveryVoiceInUse) + (notes.withEveryVoiceInUse == 1 ? " note" : " notes") +
                                      " started with all " + std::to_string(m_renderer->Polyphony()) +
                                      " voices in use (--polyphony raises the limit)");
    }
    return true;
}

}  // namespace media

#include "media/midi/StreamRender.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "media/FileBeside.h"
#include "media/SoundFileWriter.h"
#include "media/midi/CarriedBank.h"
#include "media/midi/LoadedSong.h"
#include "media/midi/MidiPlayback.h"
#include "media/midi/MidiRenderer.h"
#include "media/midi/MidiSong.h"

namespace media {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WAV samples are written as the CPU holds them");

constexpr int kChannels = 2;
// More than any header libsndfile writes before a render's samples.
constexpr uint64_t kLongestHeaderBytes = 1024;  // with the fingerprint's note
// MidiRenderer rings out for at most 15 s after the song's end; one more second covers
// the rounding of the song's length to frames.
constexpr double kLongestRingOutSeconds = 16.0;
// Large blocks keep the per-call overhead negligible; 64 KiB of samples at a time.
constexpr size_t kBlockFrames = 16384;
// What the report counts as silence: below -60 dBFS.
constexpr float kSilenceAmplitude = 0.001f;
// A sample at full scale: one a 16-bit file holds as its largest value.
constexpr float kFullScale = 32767.0f / 32768.0f;

std::string WriteFailure(int error) {
    if (error == ENOSPC || error == EDQUOT) return "the disk is full";
    return std::string("the file could not be written (") + strerror(error) + ")";
}

// The song's frames at the synthesiser's own level, between the two halves of a render:
// in memory for a short song, else in an unnamed file beside the target, which the system
// removes whatever ends the program.
class RawFrames {
public:
    // `width`: floats a frame (2 for the mix, more with the stems beside it).
    bool Open(const std::string& folder, double expectedSeconds, size_t width, int* error) {
        m_width = width;
        if (expectedSeconds * double(width) <= kInMemorySeconds * kChannels) return true;
        m_fd = OpenNamelessFile(folder, error);
        return m_fd >= 0;
    }
    ~RawFrames() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Append(const float* frames, size_t count, int* error) {
        if (m_fd < 0) {
            m_memory.insert(m_memory.end(), frames, frames + count * m_width);
            return true;
        }
        return WriteAll(m_fd, frames, count * m_width * sizeof(float), error);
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
            size_t n = std::min(count, (m_memory.size() - m_read) / m_width);
            std::copy_n(m_memory.begin() + long(m_read), n * m_width, frames);
            m_read += n * m_width;
            return n;
        }
        size_t want = count * m_width * sizeof(float), have = 0;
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
        return have / (m_width * sizeof(float));
    }

private:
    // Two minutes of stereo floats: 42 MB at 44.1 kHz (less time with stems).
    static constexpr double kInMemorySeconds = 120.0;
    size_t m_width = kChannels;
    std::vector<float> m_memory;
    size_t m_read = 0;
    int m_fd = -1;
};

// Where the shaped frames go: a file of the asked sample format. `pcm` and `shaped` are
// the same frames, rounded to 16 bits and not.
class Output {
public:
    Output(int fd, RenderFormat format, int rate, bool mayPass4GiB, const std::string& comment)
        : m_writer(fd, FormatOf(format, rate, mayPass4GiB, comment)), m_format(format) {}
    bool Begin(int* error) { return m_writer.Begin(error); }
    bool Write(const int16_t* pcm, const float* shaped, size_t frames, int* error) {
        const size_t samples = frames * kChannels;
        switch (m_format) {
        case RenderFormat::Wav24:
            m_bytes.resize(samples * 3);
            for (size_t i = 0; i < samples; ++i) {
                long v = std::clamp(std::lrint(double(shaped[i]) * 8388607.0), -8388608L, 8388607L);
                m_peak = std::max(m_peak, std::abs(double(v)) / 8388608.0);
                for (int b = 0; b < 3; ++b) m_bytes[3 * i + size_t(b)] = uint8_t(uint32_t(v) >> (8 * b));
            }
            return Append(m_bytes.data(), m_bytes.size(), error);
        case RenderFormat::Wav32Float:
            for (size_t i = 0; i < samples; ++i) m_peak = std::max(m_peak, double(std::fabs(shaped[i])));
            return Append(shaped, samples * sizeof(float), error);
        default:
            for (size_t i = 0; i < samples; ++i) m_peak = std::max(m_peak, std::abs(double(pcm[i])) / 32768.0);
            return Append(pcm, samples * sizeof(int16_t), error);
        }
    }
    bool Finish(int* error) { return m_writer.Finish(error); }
    // The largest magnitude written so far, 1.0 = full scale.
    double Peak() const { return m_peak; }

private:
    static SoundFormat FormatOf(RenderFormat format, int rate, bool mayPass4GiB, const std::string& comment) {
        SoundFormat sound;
        sound.comment = comment;
        // A render is the same file each time it is made, to the byte.
        sound.peakChunk = false;
        sound.container = format == RenderFormat::Flac ? SoundFormat::Container::Flac
                          : mayPass4GiB                ? SoundFormat::Container::Rf64
                                                       : SoundFormat::Container::Wav;
        sound.isFloat = format == RenderFormat::Wav32Float;
        sound.bits = format == RenderFormat::Wav24 ? 24 : format == RenderFormat::Wav32Float ? 32 : 16;
        sound.channels = kChannels;
        sound.rate = rate;
        sound.speakerMask = 0x3;  // front left, front right
        return sound;
    }
    bool Append(const void* data, size_t bytes, int* error) {
        if (!m_writer.Append(data, bytes, error)) return false;
        m_writer.KeepSizesCurrent();
        return true;
    }
    SoundFileWriter m_writer;
    RenderFormat m_format;
    std::vector<uint8_t> m_bytes;
    double m_peak = 0.0;
};

int BytesPerFrame(RenderFormat format) {
    switch (format) {
    case RenderFormat::Wav24: return kChannels * 3;
    case RenderFormat::Wav32Float: return kChannels * 4;
    default: return kChannels * 2;
    }
}

// A channel's file beside the mix's: NAME.ch01.wav for the first MIDI channel.
std::string StemPath(const std::string& mixPath, int channel) {
    size_t dot = mixPath.rfind('.');
    size_t slash = mixPath.rfind('/');
    std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? mixPath : mixPath.substr(0, dot);
    std::string extension = stem.size() < mixPath.size() ? mixPath.substr(stem.size()) : std::string();
    char suffix[8];
    snprintf(suffix, sizeof(suffix), ".ch%02d", channel + 1);
    return stem + suffix + extension;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool ParseRenderFormat(const std::string& text, RenderFormat* format) {
    static const std::pair<const char*, RenderFormat> kNames[] = {
        {"wav16", RenderFormat::Wav16}, {"wav24", RenderFormat::Wav24}, {"wav32f", RenderFormat::Wav32Float}, {"flac", RenderFormat::Flac}};
    for (const auto& [name, value] : kNames) {
        if (text == name) {
            *format = value;
            return true;
        }
    }
    return false;
}

const char* ExtensionOf(RenderFormat format) { return format == RenderFormat::Flac ? ".flac" : ".wav"; }

StreamRender::StreamRender(std::shared_ptr<LoadedSong> song, std::unique_ptr<MidiRenderer> renderer, const RenderSettings& settings,
                           const Loudness& loudness)
    : m_song(std::move(song)), m_renderer(std::move(renderer)), m_settings(settings), m_loudness(loudness) {}

StreamRender::~StreamRender() = default;

std::unique_ptr<StreamRender> StreamRender::Open(const std::string& midiPath, std::string* error, const RenderSettings& settings) {
    const int rate = settings.rate;
    std::string reason;
    // A batch converts what players would play: a damaged file gives what it holds, and
    // each render of it says what was mended.
    std::vector<std::string> repairs;
    std::unique_ptr<MidiSong> parsed = MidiSong::Load(midiPath, &reason, nullptr, &repairs);
    if (!parsed) {
        if (error) *error = reason;
        return nullptr;
    }
    // The synthesiser the live MIDI source uses too (its rate and SoundFont); the song's
    // loudness is found in the same pass that renders it, not by a scan of its own.
    std::shared_ptr<LoadedSong> song = LoadedSong::Adopt(std::move(parsed), false);
    SoundFontStack soundFonts;
    soundFonts.files = settings.soundFonts;
    if (soundFonts.files.empty() && !song->SoundFont().empty()) soundFonts.files.push_back(song->SoundFont());
    if (soundFonts.files.empty()) {
        if (error) *error = "no SoundFont can be used";
        return nullptr;
    }
    soundFonts.carried = CarriedBank::Read(midiPath, &reason);
    if (!soundFonts.carried && !reason.empty()) {
        if (error) *error = reason;
        return nullptr;
    }
    std::unique_ptr<MidiRenderer> renderer = MidiRenderer::Create(song->Song(), rate > 0 ? rate : MidiRenderer::kDefaultSampleRate,
                                                                  soundFonts, &reason, settings.polyphony);
    if (!renderer || (settings.stems && !renderer->EnableStems(&reason))) {
        if (error) *error = reason;
        return nullptr;
    }
    renderer->SetGuards(settings.maxSilenceSeconds, settings.maxTailSeconds);
    if (settings.parts > 1 && !renderer->Split(settings.parts, &reason)) {
        if (error) *error = reason;
        return nullptr;
    }
    Loudness loudness = settings.loudness.value_or(CurrentMidiPlaybackOptions().loudness);
    std::unique_ptr<StreamRender> render(new StreamRender(std::move(song), std::move(renderer), settings, loudness));
    render->m_repairs = std::move(repairs);
    return render;
}

double StreamRender::LengthSeconds() const { return m_song->Song().LengthSeconds(); }

const MidiSong& StreamRender::Song() const { return m_song->Song(); }

int StreamRender::SampleRate() const { return m_renderer->SampleRate(); }

bool StreamRender::MayPass4GiB() const {
    double frames = (m_song->Song().LengthSeconds() + kLongestRingOutSeconds) * m_renderer->SampleRate();
    return kLongestHeaderBytes + static_cast<uint64_t>(frames + 1.0) * uint64_t(BytesPerFrame(m_settings.format)) > 0xFFFFFFFFull;
}

bool StreamRender::WriteWav(const std::string& wavPath, bool overwrite, RenderFacts* facts, bool* exists, std::string* error,
                            const std::atomic<bool>* stop, const RenderProgress& progress) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    if (facts) {
        *facts = RenderFacts();
        facts->warnings = m_repairs;
    }
    if (exists) *exists = false;
    struct stat st;
    if (!overwrite && stat(wavPath.c_str(), &st) == 0) {
        if (exists) *exists = true;
        return fail("the WAV file already exists");
    }
    // The one synthesis pass, at the synthesiser's own level; what it measures gives the
    // gain, as the window's loudness scan does. With stems, each frame's channels are kept
    // beside the mix.
    const bool withStems = m_settings.stems;
    constexpr int kStems = MidiRenderer::kStemChannels;
    const size_t width = withStems ? size_t(kChannels * (1 + kStems)) : size_t(kChannels);
    int writeError = 0;
    RawFrames raw;
    if (!raw.Open(FolderOf(wavPath), LengthSeconds() + kLongestRingOutSeconds, width, &writeError)) return fail(WriteFailure(writeError));
    std::vector<float> mix(kBlockFrames * kChannels), stems(withStems ? kBlockFrames * kChannels * kStems : 0);
    std::vector<float> frames(withStems ? kBlockFrames * width : 0);
    const int rate = m_renderer->SampleRate();
    // The song and a short ring-out: most of the time goes into this pass.
    const double expectedFrames = std::max(1.0, (LengthSeconds() + 1.0) * rate);
    const bool toTarget = m_loudness.kind == Loudness::Kind::Target;
    std::optional<LoudnessMeter> meter;
    if (toTarget || m_settings.measureLoudness) meter.emplace(rate, toTarget);
    SongLevels levels;
    float peak = 0;
    std::vector<float> stemPeaks(kStems, 0.0f);
    float stemsDifference = 0;  // the largest |sum of the channels - mix|, at the synthesiser's level
    // A file over its time is ended where it is: its temporary files go with this call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(m_settings.timeoutSeconds);
    auto overTime = [&] {
        if (m_settings.timeoutSeconds <= 0 || std::chrono::steady_clock::now() < deadline) return false;
        if (facts) facts->timedOut = true;
        return true;
    };
    while (!m_renderer->Finished()) {
        if (stop && *stop) return fail("stopped");
        if (overTime()) return fail("it took longer than its time");
        size_t n = withStems ? m_renderer->RenderRawStems(mix.data(), stems.data(), kBlockFrames)
                             : m_renderer->RenderRaw(mix.data(), kBlockFrames);
        for (size_t i = 0; i < n * kChannels; ++i) peak = std::max(peak, std::fabs(mix[i]));
        if (meter) meter->Add(mix.data(), n);
        const float* block = mix.data();
        if (withStems) {
            for (size_t k = 0; k < n; ++k) {
                float* frame = frames.data() + k * width;
                std::copy_n(mix.data() + kChannels * k, kChannels, frame);
                std::copy_n(stems.data() + kChannels * kStems * k, kChannels * kStems, frame + kChannels);
                float sum[kChannels] = {};
                for (size_t j = 0; j < size_t(kChannels * kStems); ++j) {
                    stemPeaks[j / kChannels] = std::max(stemPeaks[j / kChannels], std::fabs(frame[kChannels + j]));
                    sum[j % kChannels] += frame[kChannels + j];
                }
                for (int side = 0; side < kChannels; ++side) stemsDifference = std::max(stemsDifference, std::fabs(sum[side] - frame[side]));
            }
            block = frames.data();
        }
        if (!raw.Append(block, n, &writeError)) return fail(WriteFailure(writeError));
        if (progress) progress(std::min(1.0, double(m_renderer->FramePosition()) / expectedFrames));
    }
    levels.peak = peak;
    if (meter) {
        levels.lufs = meter->Lufs();
        levels.truePeak = meter->TruePeak();
    }
    bool heldByCeiling = false;
    std::optional<double> gain = GainFor(m_loudness, levels, &heldByCeiling);
    m_renderer->BeginShape(gain);
    if (!raw.Rewind(&writeError)) return fail(WriteFailure(writeError));

    // The files: the mix, then each channel that reaches one 16-bit step at the song's gain.
    struct Target {
        std::string path;
        int channel;  // -1 for the mix
        std::unique_ptr<FileBeside> file;
        std::unique_ptr<Output> output;
    };
    std::vector<Target> targets;
    targets.push_back({wavPath, -1, nullptr, nullptr});
    for (int c = 0; c < kStems && withStems; ++c) {
        if (stemPeaks[size_t(c)] * gain.value_or(1.0) >= 1.0 / 32768) targets.push_back({StemPath(wavPath, c), c, nullptr, nullptr});
    }
    for (Target& target : targets) {
        if (!overwrite && target.channel >= 0 && stat(target.path.c_str(), &st) == 0) {
            if (exists) *exists = true;
            return fail(target.path + " already exists");
        }
        target.file = std::make_unique<FileBeside>(target.path);
        if (target.file->fd() < 0) return fail(std::string("the file cannot be created (") + strerror(target.file->Error()) + ")");
        target.output = std::make_unique<Output>(target.file->fd(), m_settings.format, rate, MayPass4GiB(), m_settings.fingerprint);
        if (!target.output->Begin(&writeError)) return fail(WriteFailure(writeError));
    }
    std::vector<int16_t> pcm(kBlockFrames * kChannels), stemPcm(withStems ? kBlockFrames * kChannels : 0);
    std::vector<float> shaped(kBlockFrames * kChannels), stemShaped(withStems ? kBlockFrames * kChannels : 0);
    std::vector<float> factors(kBlockFrames);
    uint64_t written = 0;
    uint64_t lastSound = 0;  // frames up to the last one above -60 dBFS
    uint64_t clipped = 0;
    for (;;) {
        if (stop && *stop) return fail("stopped");
        if (overTime()) return fail("it took longer than its time");
        size_t got = raw.Read(withStems ? frames.data() : mix.data(), kBlockFrames, &writeError);
        if (writeError) return fail(WriteFailure(writeError));
        if (withStems) {
            for (size_t k = 0; k < got; ++k) std::copy_n(frames.data() + k * width, kChannels, mix.data() + kChannels * k);
        }
        size_t n = m_renderer->Shape(mix.data(), got, pcm.data(), shaped.data(), factors.data());
        for (size_t k = 0; k < n; ++k) {
            float loudest = std::max(std::fabs(shaped[2 * k]), std::fabs(shaped[2 * k + 1]));
            if (loudest > kSilenceAmplitude) lastSound = written + k + 1;
            clipped += (std::fabs(shaped[2 * k]) >= kFullScale) + (std::fabs(shaped[2 * k + 1]) >= kFullScale);
        }
        for (Target& target : targets) {
            bool ok;
            if (target.channel < 0) {
                ok = target.output->Write(pcm.data(), shaped.data(), n, &writeError);
            } else {
                // A channel gets what its share of the mix got: the same gain and limiting.
                for (size_t k = 0; k < n; ++k) {
                    for (int side = 0; side < kChannels; ++side) {
                        float v = frames[k * width + size_t(kChannels * (1 + target.channel) + side)] * factors[k];
                        stemShaped[kChannels * k + size_t(side)] = v;
                        stemPcm[kChannels * k + size_t(side)] = int16_t(std::clamp(std::lrint(v * 32767.0f), -32768L, 32767L));
                    }
                }
                ok = target.output->Write(stemPcm.data(), stemShaped.data(), n, &writeError);
            }
            if (!ok) return fail(WriteFailure(writeError));
        }
        written += n;
        if (n < got || got == 0) break;
    }
    for (Target& target : targets) {
        if (!target.output->Finish(&writeError)) return fail(WriteFailure(writeError));
        if (int closed = target.file->Close(); closed != 0) return fail(WriteFailure(closed));
    }
    // The channels first, so that a mix in place means its stems are too. What is finished
    // is never thrown away: a file that cannot take its name keeps its hidden one.
    for (auto target = targets.rbegin(); target != targets.rend(); ++target) {
        if (int moved = target->file->Place(overwrite); moved != 0) {
            std::string kept;
            for (auto left = target; left != targets.rend(); ++left) {
                left->file->Keep();
                kept += (kept.empty() ? "" : ", ") + left->file->Path();
            }
            std::string keptAs = "; what was rendered is kept as " + kept;
            if (moved == EEXIST) return fail(target->path + " was made by someone else meanwhile" + keptAs);
            return fail(std::string("the file cannot be put in place (") + strerror(moved) + ")" + keptAs);
        }
    }
    if (progress) progress(1.0);
    if (facts) {
        for (const Target& target : targets) facts->outputs.push_back(target.path);
        facts->frames = written;
        facts->seconds = double(written) / rate;
        facts->trailingSilenceSeconds = double(written - lastSound) / rate;
        facts->clippedSamples = clipped;
        double loudest = targets.front().output->Peak();
        facts->silent = loudest <= kSilenceAmplitude;
        if (withStems) {
            // A channel that started notes and wrote no file made no sound.
            bool hadNotes[kStems] = {};
            for (MidiSong::Cursor c(m_song->Song()); !c.AtEnd(); c.Next())
                if ((c.Event().status & 0xF0) == 0x90 && c.Event().data2 > 0) hadNotes[c.Event().status & 0x0F] = true;
            std::vector<int> silentChannels;
            for (int c = 0; c < kStems; ++c)
                if (hadNotes[c] && stemPeaks[size_t(c)] * gain.value_or(1.0) < 1.0 / 32768) silentChannels.push_back(c + 1);
            facts->silentChannels = silentChannels;
            facts->stemsMaxDifference = double(stemsDifference) * gain.value_or(1.0);
        }
        facts->peakDbfs = loudest > 0 ? 20.0 * std::log10(loudest) : -HUGE_VAL;
        // The gain scales the whole song alike (the limiter stays idle at these levels).
        if (std::isfinite(levels.lufs)) facts->lufs = levels.lufs + 20.0 * std::log10(gain.value_or(1.0));
        if (heldByCeiling) {
            char text[200];
            snprintf(text, sizeof(text), "the -1 dBTP true-peak ceiling held the song at %.1f LUFS, under the %g LUFS asked for",
                     facts->lufs.value_or(-HUGE_VAL), m_loudness.targetLufs);
            facts->warnings.push_back(text);
        }
        MidiRenderer::NoteCounts notes = m_renderer->Notes();
        facts->notes = notes.started;
        facts->stolenNotes = notes.withEveryVoiceInUse;
        if (notes.withEveryVoiceInUse > 0)
            facts->warnings.push_back(std::to_string(notes.withEveryVoiceInUse) + (notes.withEveryVoiceInUse == 1 ? " note" : " notes") +
                                      (m_renderer->Polyphony() == 1
                                           ? " started with the one voice"
                                           : " started with all " + std::to_string(m_renderer->Polyphony()) + " voices") +
                                      " in use (--polyphony raises the limit)");
    }
    return true;
}

}  // namespace media

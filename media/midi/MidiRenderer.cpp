#include "media/midi/MidiRenderer.h"

#include <fluidsynth.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "media/midi/CarriedBank.h"
#include "media/midi/MidiPlayback.h"
#include "media/midi/MidiSong.h"
#include "platform/Scoped.h"

namespace media {
namespace {

// The synth's gain puts ordinary General MIDI songs a few dB under full scale (a four-part
// song with drums peaks near -2.5 dBFS, an eight-part one near -5 dBFS); the limiter takes
// care of the dense ones. fluidsynth's own default of 0.2 leaves them some 8 dB quieter.
constexpr double kSynthGain = 0.4;
// The limiter's soft knee starts at -3 dBFS and approaches -1 dBFS without reaching it.
// A normalised song already peaks at -1 dBFS: its limiter only guards above that, up to
// -0.1 dBFS.
struct Limiter {
    float knee;
    float ceiling;
};
constexpr Limiter kDefaultLimiter = {0.70794578f, 0.89125094f};
constexpr Limiter kGuardLimiter = {0.89125094f, 0.98855309f};
// GS and XG files address their SysEx to device 0x10; the synth ignores them otherwise.
constexpr int kSysExDeviceId = 16;
constexpr double kLimiterReleaseSeconds = 0.25;
// The ring-out ends once every output sample has stayed within one step of zero (-90.3
// dBFS, the quietest sound 16 bits can hold) this long, or after the cap.
constexpr int kSilentSample = 1;
constexpr double kQuietSeconds = 0.010;
constexpr double kMaxRingOutSeconds = 15.0;
// Frames asked of the synth at once; bounded by the scratch buffer.
constexpr size_t kChunkFrames = 4096;

using FluidSettingsHolder = Scoped<fluid_settings_t, delete_fluid_settings>;
using FluidSynthHolder = Scoped<fluid_synth_t, delete_fluid_synth>;

void ForwardFluidLog(int, const char* message, void*) { g_log("fluidsynth", G_LOG_LEVEL_DEBUG, "%s", message ? message : ""); }

// fluidsynth prints to stderr by default; its messages go to GLib's debug log instead,
// where G_MESSAGES_DEBUG=fluidsynth shows them. Its log functions are process-wide.
void QuietFluidLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, ForwardFluidLog, nullptr);
    });
}

float SoftLimit(const Limiter& limiter, float envelope) {
    if (envelope <= limiter.knee) return envelope;
    float room = limiter.ceiling - limiter.knee;
    return limiter.knee + room * std::tanh((envelope - limiter.knee) / room);
}

int16_t ToSample(float value) {
    long sample = std::lrint(value * 32767.0f);
    return int16_t(std::clamp(sample, -32768L, 32767L));
}

}  // namespace

struct MidiRenderer::Impl {
    explicit Impl(const MidiSong& song) : song(&song), cursor(song) {}

    const MidiSong* song;
    int rate = 0;
    SoundFontStack soundFonts;
    FluidSettingsHolder settings;
    FluidSynthHolder synth;
    int64_t block = 64;         // The synth applies events only between blocks this long.
    MidiSong::Cursor cursor;    // The next event to dispatch.
    int64_t position = 0;       // Frames handed out, counted from the start of the song.
    int64_t origin = 0;         // A frame at which the synth's blocks begin.
    int64_t synthFrames = 0;    // Frames taken from the synth since `origin`.
    int64_t lengthFrame = 0;    // The song's own end.
    bool released = false;      // All notes were let go at the end of the song.
    int64_t ringOutFrames = 0;  // Frames rendered since then.
    int64_t quietFrames = 0;    // Frames in a row within one step of silence since then.
    bool finished = false;
    float gain = 1.0f;  // The normalisation's gain, before the limiter.
    Limiter limiter = kDefaultLimiter;
    bool measuring = false;          // The limiter is off and the peak is measured.
    float peak = 0;                  // The loudest sample before the limiter, while measuring.
    float limiterEnvelope = 0;       // The recent peak, falling back at the limiter's release.
    float limiterRelease = 0;        // How much of the envelope is left after one frame.
    std::vector<float> scratch;      // The synth's stereo output before limiting.
    bool raw = false;                // RenderRaw: no gain, no limiter, the longest ring-out.
    int64_t quietNeeded = 0;         // Quiet frames in a row that end the ring-out.
    int64_t ringOutCap = 0;          // The ring-out's longest.
    int64_t releaseFrame = -1;       // Where the notes were let go, once they were.
    int64_t hardEnd = -1;            // With a tail guard: the last frame's end; -1 for none.
    int64_t fadeFrames = 0;          // The fade before it.
    int64_t lastNoteFrame = 0;       // The song's last note event.
    int64_t shaped = 0;              // Frames Shape has taken.
    int polyphony = 0;               // Voices the synth may sound at once.
    NoteCounts notes;                // Since the start, or the last seek.
    bool stems = false;              // Each MIDI channel is synthesised into a stereo pair of its own.
    std::vector<float> stemScratch;  // kStemChannels * 2 planar buffers of kChunkFrames.
    float* rawStemsOut = nullptr;    // where RenderRawStems puts the channels' frames
    uint16_t channels = 0xFFFF;      // The MIDI channels this synth plays (a part of a split song: some).
    bool part = false;               // One of a split song's parts: the sum's ring-out ends them all.

    int64_t EventFrame() const { return std::llround(cursor.Seconds() * rate); }

    // fluidsynth renders in fixed blocks and takes events only between them, so an event
    // is dispatched at the block boundary nearest its exact frame: at most half a block
    // (0.7 ms at 44.1 kHz) away from it.
    int64_t OnBlock(int64_t frame) const {
        if (frame <= origin) return origin;
        return origin + (frame - origin + block / 2) / block * block;
    }

    void Dispatch(const MidiSong::Cursor& at) {
        const MidiEvent& event = at.Event();
        fluid_synth_t* s = synth.get();
        int channel = event.status & 0x0F;
        if (event.status != MidiEvent::kSysEx && !(channels >> channel & 1)) return;
        switch (event.status & 0xF0) {
        case 0x80: fluid_synth_noteoff(s, channel, event.data1); break;
        case 0x90:
            if (event.data2 == 0) {
                fluid_synth_noteoff(s, channel, event.data1);
                break;
            }
            // With every voice sounding, the synth lets go of one to start this note.
            ++notes.started;
            if (fluid_synth_get_active_voice_count(s) >= polyphony) ++notes.withEveryVoiceInUse;
            fluid_synth_noteon(s, channel, event.data1, event.data2);
            break;
        case 0xA0: fluid_synth_key_pressure(s, channel, event.data1, event.data2); break;
        case 0xB0: fluid_synth_cc(s, channel, event.data1, event.data2); break;
        case 0xC0: fluid_synth_program_change(s, channel, event.data1); break;
        case 0xD0: fluid_synth_channel_pressure(s, channel, event.data1); break;
        case 0xE0: fluid_synth_pitch_bend(s, channel, event.data1 | (event.data2 << 7)); break;
        case 0xF0: {
            SysExBytes data = at.SysEx();
            fluid_synth_sysex(s, reinterpret_cast<const char*>(data.data), int(data.size), nullptr, nullptr, nullptr, 0);
            break;
        }
        default: break;
        }
    }

    // At the song's end every note is let go, pedals included, so that what rings on is a
    // natural release and reverb tail rather than a note the file forgot to end.
    void ReleaseAll() {
        for (int channel = 0; channel < 16; ++channel) {
            fluid_synth_cc(synth.get(), channel, 64, 0);
            fluid_synth_cc(synth.get(), channel, 66, 0);
            fluid_synth_all_notes_off(synth.get(), channel);
        }
        released = true;
        releaseFrame = position;
    }

    // No event is left before the song's end (events past a guarded end are never sent).
    bool EventsDone() const { return cursor.AtEnd() || EventFrame() > lengthFrame; }

    // The frame of the next thing to do (an event, the release at the end, the tail
    // guard's end), or -1.
    int64_t NextActionFrame() const {
        int64_t next = -1;
        if (!EventsDone())
            next = OnBlock(EventFrame());
        else if (!released)
            next = OnBlock(lengthFrame);
        if (hardEnd >= 0 && (next < 0 || hardEnd < next)) next = hardEnd;
        return next;
    }

    void DoDueActions() {
        for (;;) {
            if (hardEnd >= 0 && position >= hardEnd) {
                if (!released) ReleaseAll();
                finished = true;
                return;
            }
            int64_t next = NextActionFrame();
            if (next < 0 || next > position) return;
            if (EventsDone()) {
                ReleaseAll();
                continue;
            }
            Dispatch(cursor);
            cursor.Next();
        }
    }

    // The tail guard's fade over the frames just pulled (the first at `position`).
    void Fade(int64_t chunk) {
        if (hardEnd < 0 || position + chunk <= hardEnd - fadeFrames) return;
        for (int64_t k = 0; k < chunk; ++k) {
            int64_t left = hardEnd - (position + k);
            if (left >= fadeFrames) continue;
            float f = left <= 0 ? 0.0f : float(left) / float(fadeFrames);
            scratch[size_t(2 * k)] *= f;
            scratch[size_t(2 * k + 1)] *= f;
            if (stems)
                for (int j = 0; j < 2 * MidiRenderer::kStemChannels; ++j) stemScratch[size_t(j) * kChunkFrames + size_t(k)] *= f;
        }
    }

    void Pull(size_t frames) {
        if (stems) {
            PullStems(frames);
        } else {
            fluid_synth_write_float(synth.get(), int(frames), scratch.data(), 0, 2, scratch.data(), 1, 2);
        }
        synthFrames += int64_t(frames);
    }

    // Every MIDI channel into its own audio and effects group: its dry sound, reverb and
    // chorus all land in its own pair of buffers; the mix is their sum.
    void PullStems(size_t frames) {
        std::fill(stemScratch.begin(), stemScratch.end(), 0.0f);
        float* out[2 * MidiRenderer::kStemChannels];
        float* fx[4 * MidiRenderer::kStemChannels];
        for (int c = 0; c < MidiRenderer::kStemChannels; ++c) {
            float* left = stemScratch.data() + size_t(2 * c) * kChunkFrames;
            float* right = left + kChunkFrames;
            out[2 * c] = left;
            out[2 * c + 1] = right;
            // fluidsynth's effects buffers go group by group: reverb left and right, then
            // chorus left and right.
            fx[4 * c] = fx[4 * c + 2] = left;
            fx[4 * c + 1] = fx[4 * c + 3] = right;
        }
        fluid_synth_process(synth.get(), int(frames), 4 * MidiRenderer::kStemChannels, fx, 2 * MidiRenderer::kStemChannels, out);
        for (size_t k = 0; k < frames; ++k) {
            float left = 0, right = 0;
            for (int c = 0; c < MidiRenderer::kStemChannels; ++c) {
                left += stemScratch[size_t(2 * c) * kChunkFrames + k];
                right += stemScratch[size_t(2 * c + 1) * kChunkFrames + k];
            }
            scratch[2 * k] = left;
            scratch[2 * k + 1] = right;
        }
    }

    void CopyStemFrame(size_t k, size_t to) {
        float* frame = rawStemsOut + to * 2 * MidiRenderer::kStemChannels;
        for (int j = 0; j < 2 * MidiRenderer::kStemChannels; ++j) frame[j] = stemScratch[size_t(j) * kChunkFrames + k];
    }

    // Gain, limiter and 16 bits for one frame of the synth's output, and the ring-out's
    // end once the notes were let go; true when that frame ended it.
    bool ShapeFrame(float synthLeft, float synthRight, int16_t* out, bool ringingOut, float* shapedOut = nullptr,
                    float* factorOut = nullptr) {
        float left = synthLeft * gain;
        float right = synthRight * gain;
        float loudest = std::max(std::fabs(left), std::fabs(right));
        float limit = 1.0f;
        if (measuring) {
            peak = std::max(peak, loudest);
        } else {
            limiterEnvelope = std::max(loudest, limiterEnvelope * limiterRelease);
            // This never lets a frame past SoftLimit(envelope) < the ceiling.
            if (limiterEnvelope > limiter.knee) {
                limit = SoftLimit(limiter, limiterEnvelope) / limiterEnvelope;
                left *= limit;
                right *= limit;
            }
        }
        if (factorOut) *factorOut = gain * limit;
        out[0] = ToSample(left);
        out[1] = ToSample(right);
        if (shapedOut) {
            shapedOut[0] = left;
            shapedOut[1] = right;
        }
        if (!ringingOut) return false;
        ++ringOutFrames;
        bool quiet = std::abs(out[0]) <= kSilentSample && std::abs(out[1]) <= kSilentSample;
        quietFrames = quiet ? quietFrames + 1 : 0;
        if (quietFrames >= quietNeeded || ringOutFrames >= ringOutCap) finished = true;
        return finished;
    }

    // The raw ring-out goes on until it is quiet even at the largest gain a song can get,
    // so that the shaping at any gain finds its own end in it.
    bool RawRingOutOver(float left, float right) {
        ++ringOutFrames;
        float loudest = std::max(std::fabs(left), std::fabs(right)) * float(MidiRenderer::kMaxNormalGain);
        quietFrames = std::abs(ToSample(loudest)) <= kSilentSample ? quietFrames + 1 : 0;
        if (quietFrames >= quietNeeded || ringOutFrames >= ringOutCap) finished = true;
        return finished;
    }

    float* rawOut = nullptr;  // where RenderRaw puts the frames

    size_t Render(int16_t* out, size_t frames) {
        size_t done = 0;
        while (done < frames && !finished) {
            DoDueActions();
            if (finished) break;  // the tail guard's end
            int64_t chunk = int64_t(std::min(frames - done, kChunkFrames));
            int64_t next = NextActionFrame();
            if (next >= 0) chunk = std::min(chunk, next - position);
            Pull(size_t(chunk));
            Fade(chunk);
            if (raw) {
                for (int64_t k = 0; k < chunk; ++k) {
                    rawOut[2 * done] = scratch[2 * k];
                    rawOut[2 * done + 1] = scratch[2 * k + 1];
                    if (rawStemsOut) CopyStemFrame(size_t(k), done);
                    ++done;
                    ++position;
                    if (released && !part && RawRingOutOver(scratch[2 * k], scratch[2 * k + 1])) break;
                }
                continue;
            }
            for (int64_t k = 0; k < chunk; ++k) {
                ++position;
                if (ShapeFrame(scratch[2 * k], scratch[2 * k + 1], out + 2 * done++, released)) break;
            }
        }
        return done;
    }

    // A new synth for the same settings and SoundFont, or null.
    FluidSynthHolder MakeSynth(std::string* error) {
        // fluidsynth sets up its shared tables (the default modulators every synth copies)
        // while the first synth of the process is made, and a synth made meanwhile on
        // another thread does not wait for that: it would sound different. The loudness
        // scan and the player make their first synths at the same moment, so synths are
        // made one at a time.
        static std::mutex making;
        std::unique_lock<std::mutex> oneAtATime(making);
        FluidSynthHolder made(new_fluid_synth(settings.get()));
        oneAtATime.unlock();
        if (!made) {
            *error = "cannot start the synthesiser";
            return nullptr;
        }
        // Each file loaded goes on top of the stack: its instruments are found first.
        for (const std::string& file : soundFonts.files) {
            if (fluid_synth_sfload(made.get(), file.c_str(), 1) == FLUID_FAILED) {
                *error = "cannot load the SoundFont " + file;
                return nullptr;
            }
        }
        if (const CarriedBank* carried = soundFonts.carried.get()) {
            int id = fluid_synth_sfload(made.get(), carried->Path().c_str(), 1);
            if (id == FLUID_FAILED) {
                *error = std::string("cannot load the ") + carried->Kind() + " instruments the MIDI file carries";
                return nullptr;
            }
            // Its offset counts from the next program change, so every channel takes its
            // instrument again under it.
            fluid_synth_set_bank_offset(made.get(), id, carried->BankOffset());
            fluid_synth_program_reset(made.get());
        }
        return made;
    }

    void SeekTo(double seconds) {
        double clamped = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
        int64_t target = std::min<int64_t>(std::llround(clamped * rate), lengthFrame);
        // fluidsynth's system reset lets sounding notes finish their release and leaves a
        // trace in the reverb, so a seek starts from a new synth: playback from the start
        // is then exactly what a new renderer plays. The SoundFont's samples stay cached
        // while the old synth lives, which keeps this to a few tens of milliseconds.
        std::string ignored;
        if (FluidSynthHolder fresh = MakeSynth(&ignored)) {
            synth = std::move(fresh);
        } else {
            // No new synth could be made (the SoundFont went away since): the old one is
            // silenced in place instead.
            fluid_synth_system_reset(synth.get());
            fluid_synth_all_sounds_off(synth.get(), -1);
            // The synth may still hold the rest of a block rendered before the reset;
            // dropping it makes the synth start a fresh block, as a new synth would.
            int64_t leftover = (block - synthFrames % block) % block;
            if (leftover > 0) Pull(size_t(leftover));
        }
        origin = target;
        synthFrames = 0;
        position = target;
        cursor.Rewind();
        while (!cursor.AtEnd() && EventFrame() < target) {
            uint8_t kind = cursor.Event().status & 0xF0;
            // Notes before the target are not restarted; everything else sets the state.
            if (kind != 0x80 && kind != 0x90 && kind != 0xA0) Dispatch(cursor);
            cursor.Next();
        }
        notes = NoteCounts();
        released = false;
        releaseFrame = -1;
        ringOutFrames = 0;
        quietFrames = 0;
        finished = false;
        limiterEnvelope = 0;
    }
};

// The threads of a split song's parts: Run hands part k to thread k (part 0 to the caller)
// and returns once every part is done. The threads wait between rounds and end with it.
class MidiRenderer::Crew {
public:
    explicit Crew(size_t helpers) {
        for (size_t i = 0; i < helpers; ++i) m_threads.emplace_back([this, i] { Work(i + 1); });
    }
    ~Crew() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    void Run(const std::function<void(size_t)>& job) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_job = &job;
            m_pending = m_threads.size();
            ++m_round;
        }
        m_wake.notify_all();
        job(0);
        std::unique_lock<std::mutex> hold(m_lock);
        m_done.wait(hold, [this] { return m_pending == 0; });
        m_job = nullptr;
    }

private:
    void Work(size_t index) {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(size_t)>* job = nullptr;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait(hold, [&] { return m_stop || m_round != seen; });
                if (m_stop) return;
                seen = m_round;
                job = m_job;
            }
            (*job)(index);
            std::lock_guard<std::mutex> hold(m_lock);
            if (--m_pending == 0) m_done.notify_one();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake, m_done;
    const std::function<void(size_t)>* m_job = nullptr;
    size_t m_pending = 0;
    uint64_t m_round = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

MidiRenderer::MidiRenderer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
MidiRenderer::~MidiRenderer() = default;

std::unique_ptr<MidiRenderer> MidiRenderer::Create(const MidiSong& song, int sampleRate, const std::string& soundFontPath,
                                                   std::string* error, int polyphony) {
    SoundFontStack stack;
    stack.files.push_back(soundFontPath);
    return Create(song, sampleRate, stack, error, polyphony);
}

std::unique_ptr<MidiRenderer> MidiRenderer::Create(const MidiSong& song, int sampleRate, const SoundFontStack& soundFonts,
                                                   std::string* error, int polyphony) {
    // Running out of memory is the one exception this can meet; it becomes a reason.
    try {
        return CreateOrFail(song, sampleRate, soundFonts, error, polyphony);
    } catch (const std::bad_alloc&) {
        if (error) *error = "not enough memory for the synthesiser";
        return nullptr;
    }
}

std::unique_ptr<MidiRenderer> MidiRenderer::CreateOrFail(const MidiSong& song, int sampleRate, const SoundFontStack& soundFonts,
                                                         std::string* error, int polyphony) {
    auto fail = [&](std::string reason) -> std::unique_ptr<MidiRenderer> {
        if (error) *error = std::move(reason);
        return nullptr;
    };
    if (sampleRate < 8000 || sampleRate > 192000) return fail("unsupported sample rate");
    if (polyphony < 0 || polyphony > kMaxPolyphony) return fail("unsupported polyphony");
    // fluidsynth hands files it does not recognise to libinstpatch, which complains on
    // stderr; only SoundFont files are given to it.
    if (soundFonts.files.empty()) return fail("no SoundFont was given");
    for (const std::string& file : soundFonts.files)
        if (std::string problem = SoundFontProblem(file); !problem.empty()) return fail("the SoundFont " + file + " " + problem);

    QuietFluidLog();
    auto impl = std::make_unique<Impl>(song);
    impl->rate = sampleRate;
    impl->settings.reset(new_fluid_settings());
    if (!impl->settings) return fail("cannot start the synthesiser");
    fluid_settings_t* settings = impl->settings.get();
    fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
    fluid_settings_setnum(settings, "synth.gain", kSynthGain);
    // Each renderer is used by one thread at a time and renders on that thread.
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    // Only the samples of the instruments a song selects are read: a General MIDI
    // SoundFont's whole sample data would be most of the program's memory.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings, "synth.device-id", kSysExDeviceId);
    if (polyphony > 0) fluid_settings_setint(settings, "synth.polyphony", polyphony);
    impl->soundFonts = soundFonts;
    std::string reason;
    impl->synth = impl->MakeSynth(&reason);
    if (!impl->synth) return fail(reason);

    impl->block = std::max(1, fluid_synth_get_internal_bufsize(impl->synth.get()));
    impl->polyphony = fluid_synth_get_polyphony(impl->synth.get());
    impl->lengthFrame = std::llround(song.LengthSeconds() * sampleRate);
    for (MidiSong::Cursor c(song); !c.AtEnd(); c.Next())
        if (uint8_t kind = c.Event().status & 0xF0; kind == 0x80 || kind == 0x90)
            impl->lastNoteFrame = std::max<int64_t>(impl->lastNoteFrame, std::llround(c.Seconds() * sampleRate));
    impl->limiterRelease = float(std::exp(-1.0 / (kLimiterReleaseSeconds * sampleRate)));
    impl->quietNeeded = std::llround(kQuietSeconds * sampleRate);
    impl->ringOutCap = std::llround(kMaxRingOutSeconds * sampleRate);
    impl->scratch.resize(2 * std::max<size_t>(kChunkFrames, size_t(impl->block)));
    if (error) error->clear();
    return std::unique_ptr<MidiRenderer>(new MidiRenderer(std::move(impl)));
}

size_t MidiRenderer::Render(int16_t* out, size_t frames) { return out ? m_impl->Render(out, frames) : 0; }

bool MidiRenderer::Finished() const { return m_impl->finished; }

void MidiRenderer::SeekTo(double seconds) {
    m_impl->SeekTo(seconds);
    for (auto& part : m_parts) part->SeekTo(seconds);
}

uint64_t MidiRenderer::FramePosition() const { return uint64_t(m_impl->position); }

int MidiRenderer::SampleRate() const { return m_impl->rate; }

int MidiRenderer::Polyphony() const { return m_impl->polyphony; }

MidiRenderer::NoteCounts MidiRenderer::Notes() const {
    NoteCounts counts = m_impl->notes;
    for (const auto& part : m_parts) {
        counts.started += part->notes.started;
        counts.withEveryVoiceInUse += part->notes.withEveryVoiceInUse;
    }
    return counts;
}

void MidiRenderer::Normalise(double gain) {
    m_impl->gain = float(gain);
    m_impl->limiter = kGuardLimiter;
}

double MidiRenderer::MeasurePeak(const std::atomic<bool>& cancel) {
    if (m_impl->position != 0 || m_impl->finished) SeekTo(0);
    m_impl->measuring = true;
    m_impl->peak = 0;
    std::vector<int16_t> sink(2 * kChunkFrames);
    while (!m_impl->finished) {
        if (cancel.load(std::memory_order_relaxed)) return -1;
        m_impl->Render(sink.data(), kChunkFrames);
    }
    m_impl->measuring = false;
    return m_impl->peak;
}

size_t MidiRenderer::RenderRaw(float* out, size_t frames) {
    if (!out) return 0;
    if (!m_impl->raw && (m_impl->position != 0 || m_impl->finished)) SeekTo(0);
    m_impl->raw = true;
    m_impl->rawOut = out;
    if (!m_parts.empty()) return RenderParts(out, frames);
    return m_impl->Render(nullptr, frames);
}

size_t MidiRenderer::RenderParts(float* out, size_t frames) {
    Impl& first = *m_impl;
    if (first.finished) return 0;
    const int64_t start = first.position;
    std::vector<size_t> done(1 + m_parts.size());
    for (std::vector<float>& frameStore : m_partFrames) frameStore.resize(2 * frames);
    m_crew->Run([&](size_t k) {
        Impl& part = k == 0 ? first : *m_parts[k - 1];
        part.raw = true;
        part.rawOut = k == 0 ? out : m_partFrames[k - 1].data();
        done[k] = part.Render(nullptr, frames);
    });
    // Every part hands out the same frames (they stop only at the same guard's end).
    const size_t n = *std::min_element(done.begin(), done.end());
    for (const std::vector<float>& other : m_partFrames)
        for (size_t i = 0; i < 2 * n; ++i) out[i] += other[i];
    // The ring-out ends when the sum is quiet, as one synth's would.
    if (first.releaseFrame >= 0)
        for (size_t f = 0; f < n; ++f)
            if (start + int64_t(f) >= first.releaseFrame && first.RawRingOutOver(out[2 * f], out[2 * f + 1])) return f + 1;
    return n;
}

bool MidiRenderer::Split(int parts, std::string* error) {
    Impl& first = *m_impl;
    if (parts <= 1 || !m_parts.empty()) return true;
    auto fail = [&](std::string reason) {
        if (error) *error = std::move(reason);
        m_parts.clear();
        return false;
    };
    if (first.stems) return fail("stems are rendered by one synthesiser");
    // The channels go to the parts by their notes, the busiest first, each to the part with
    // the fewest so far: a split that depends on the song alone.
    uint64_t notes[16] = {};
    for (MidiSong::Cursor c(*first.song); !c.AtEnd(); c.Next())
        if ((c.Event().status & 0xF0) == 0x90 && c.Event().data2 > 0) ++notes[c.Event().status & 0x0F];
    int playing = int(std::count_if(std::begin(notes), std::end(notes), [](uint64_t n) { return n > 0; }));
    parts = std::min(parts, playing);
    if (parts <= 1) return true;
    int order[16];
    for (int c = 0; c < 16; ++c) order[c] = c;
    std::stable_sort(std::begin(order), std::end(order), [&](int a, int b) { return notes[a] > notes[b]; });
    std::vector<uint16_t> masks(size_t(parts), 0);
    std::vector<uint64_t> load(size_t(parts), 0);
    for (int c : order) {
        size_t lightest = size_t(std::min_element(load.begin(), load.end()) - load.begin());
        masks[lightest] = uint16_t(masks[lightest] | (1u << c));
        load[lightest] += notes[c];
    }
    // The voices are shared too: a dense song sounds as many at once as on one synth, and
    // takes no more work than it.
    const int polyphony = std::max(1, first.polyphony / parts);
    for (int p = 1; p < parts; ++p) {
        std::string reason;
        std::unique_ptr<MidiRenderer> made = Create(*first.song, first.rate, first.soundFonts, &reason, polyphony);
        if (!made) return fail(reason);
        std::unique_ptr<Impl> part = std::move(made->m_impl);
        part->lengthFrame = first.lengthFrame;
        part->hardEnd = first.hardEnd;
        part->fadeFrames = first.fadeFrames;
        part->channels = masks[size_t(p)];
        part->part = true;
        m_parts.push_back(std::move(part));
    }
    // The first part plays on the synth it has, remade with its share of the voices.
    fluid_settings_setint(first.settings.get(), "synth.polyphony", polyphony);
    std::string reason;
    FluidSynthHolder remade = first.MakeSynth(&reason);
    if (!remade) return fail(reason);
    first.synth = std::move(remade);
    first.polyphony = fluid_synth_get_polyphony(first.synth.get());
    first.channels = masks[0];
    first.part = true;
    m_partFrames.assign(m_parts.size(), std::vector<float>());
    m_crew = std::make_unique<Crew>(m_parts.size());
    return true;
}

int MidiRenderer::Parts() const { return 1 + int(m_parts.size()); }

void MidiRenderer::BeginShape(std::optional<double> gain) {
    Impl& i = *m_impl;
    i.raw = false;
    i.measuring = false;
    i.finished = false;
    i.ringOutFrames = 0;
    i.quietFrames = 0;
    i.limiterEnvelope = 0;
    i.shaped = 0;
    i.gain = 1.0f;
    i.limiter = kDefaultLimiter;
    if (gain) Normalise(*gain);
}

size_t MidiRenderer::Shape(const float* raw, size_t frames, int16_t* out, float* shaped, float* factors) {
    Impl& i = *m_impl;
    size_t done = 0;
    while (done < frames && !i.finished) {
        bool ringingOut = i.releaseFrame >= 0 && i.shaped >= i.releaseFrame;
        ++i.shaped;
        i.ShapeFrame(raw[2 * done], raw[2 * done + 1], out + 2 * done, ringingOut, shaped ? shaped + 2 * done : nullptr,
                     factors ? factors + done : nullptr);
        ++done;
    }
    return done;
}

void MidiRenderer::SetGuards(double maxSilenceSeconds, double maxTailSeconds) {
    Impl& i = *m_impl;
    if (maxSilenceSeconds > 0)
        i.lengthFrame = std::min<int64_t>(i.lengthFrame, i.lastNoteFrame + std::llround(maxSilenceSeconds * i.rate));
    if (maxTailSeconds > 0) {
        i.hardEnd = i.lastNoteFrame + std::llround(maxTailSeconds * i.rate);
        i.fadeFrames = std::max<int64_t>(1, std::min<int64_t>(i.hardEnd - i.lastNoteFrame, std::llround(0.5 * i.rate)));
    }
}

double MidiRenderer::LastNoteSeconds() const { return double(m_impl->lastNoteFrame) / m_impl->rate; }

bool MidiRenderer::EnableStems(std::string* error) {
    Impl& i = *m_impl;
    if (i.stems) return true;
    fluid_settings_setint(i.settings.get(), "synth.audio-channels", kStemChannels);
    fluid_settings_setint(i.settings.get(), "synth.audio-groups", kStemChannels);
    fluid_settings_setint(i.settings.get(), "synth.effects-groups", kStemChannels);
    std::string reason;
    FluidSynthHolder made = i.MakeSynth(&reason);
    if (!made || fluid_synth_count_effects_groups(made.get()) != kStemChannels) {
        if (error) *error = made ? "the synthesiser cannot give each channel its own effects" : reason;
        return false;
    }
    i.synth = std::move(made);
    i.stems = true;
    i.stemScratch.assign(size_t(2 * kStemChannels) * kChunkFrames, 0.0f);
    return true;
}

size_t MidiRenderer::RenderRawStems(float* mix, float* stems, size_t frames) {
    if (!m_impl->stems || !stems) return 0;
    m_impl->rawStemsOut = stems;
    size_t done = RenderRaw(mix, frames);
    m_impl->rawStemsOut = nullptr;
    return done;
}

}  // namespace media

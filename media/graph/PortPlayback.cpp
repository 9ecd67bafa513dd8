#include "media/graph/PortPlayback.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "media/graph/EngineHost.h"
#include "media/midi/MidiPort.h"
#include "media/midi/MidiSong.h"

namespace media {
namespace {

constexpr double kNsPerSecond = 1e9;
// Frames of the music are counted at the built-in synthesiser's rate, as a recording
// expects them; the port's own clock only times the events.
constexpr int kMusicRate = 44100;
// With no recording to hear it, the last notes are given this long to ring out.
constexpr int64_t kUnheardRingOutUs = 2000000;
// A recording that never hears the sound die away (a noisy line) still ends: the tail it
// keeps is at most 10 s long; the player waits a little longer than that.
constexpr int64_t kLongestRingOutUs = 11000000;
constexpr guint kEndPollMs = 50;

Cause CauseOf(MidiPortOutput::Fault fault) {
    switch (fault) {
    case MidiPortOutput::Fault::SynthQuit: return Cause::SynthQuit;
    case MidiPortOutput::Fault::ServerGone: return Cause::MidiServerGone;
    default: return Cause::MidiPortGone;
    }
}

}  // namespace

PortPlayback::PortPlayback(EngineHost& graph, std::unique_ptr<MidiPortOutput> output) : m_graph(graph), m_output(std::move(output)) {
    // The output is ours: its news stop when it goes.
    m_output->SetNews([this] { OnNews(); });
}

PortPlayback::~PortPlayback() {
    gate::CancelWait(this);
    KillEndTimer();
    // The output silences the synth and leaves the server on its own.
    m_output.reset();
}

Fault PortPlayback::Load(const std::string& path) {
    std::string reason;
    MidiSong::Failure failure = MidiSong::Failure::None;
    std::unique_ptr<MidiSong> song = MidiSong::Load(path, &reason, &failure);
    if (!song) return Fault{failure == MidiSong::Failure::NotFound ? Cause::FileNotFound : Cause::NotPlayable, reason};
    m_duration = std::llround(song->LengthSeconds() * kNsPerSecond);
    m_song = std::move(song);
    return {};
}

Fault PortPlayback::Run() {
    if (m_failed) return m_fault;
    if (m_state == EngineState::Running) return {};
    m_state = EngineState::Running;
    m_completeSent = false;
    m_waitingForCapture = true;
    // A recording that is not live yet: the music waits for it, so no note is lost.
    gate::WhenCapturesLive(this, [this]() { StartPlaying(); });
    return {};
}

void PortPlayback::StartPlaying() {
    m_waitingForCapture = false;
    double from = double(std::min(m_position, m_duration)) / kNsPerSecond;
    m_output->Play(m_song, from, true);
    m_music = gate::Music();
    m_music.rate = kMusicRate;
    m_music.byEar = true;
    m_music.startedUs = g_get_monotonic_time();
    m_music.startFrame = std::llround(from * kMusicRate);
    for (MidiSong::Cursor c(*m_song); !c.AtEnd(); c.Next())
        if (c.Seconds() >= from && (c.Event().status & 0xF0) == 0x90 && c.Event().data2 > 0) {
            m_music.soundFrame = std::llround(c.Seconds() * kMusicRate);
            break;
        }
    gate::MusicChanged(this, m_music);
}

void PortPlayback::OnNews() {
    if (m_state != EngineState::Running || m_waitingForCapture) return;
    if (MidiPortOutput::Fault fault = m_output->CurrentFault(); fault != MidiPortOutput::Fault::None) {
        if (m_failed) return;
        m_failed = true;
        m_fault = Fault{CauseOf(fault), m_output->FaultReason()};
        Halt(true);
        m_state = EngineState::Stopped;
        m_graph.NotifyFault(m_fault);
        return;
    }
    if (m_music.zeroUs == 0 && m_output->StartedUs() != 0) {
        m_music.zeroUs = m_output->StartedUs();
        gate::MusicChanged(this, m_music);
    }
    if (m_music.endFrame < 0 && m_output->Finished()) {
        m_music.endFrame = std::max<int64_t>(m_music.startFrame, std::llround(m_output->FinishedSeconds() * kMusicRate));
        gate::MusicChanged(this, m_music);
        if (!m_endTimer)
            m_endTimer = g_timeout_add(
                kEndPollMs,
                [](gpointer self) -> gboolean {
                    static_cast<PortPlayback*>(self)->CheckEnd();
                    return static_cast<PortPlayback*>(self)->m_endTimer ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
                },
                this);
    }
}

void PortPlayback::CheckEnd() {
    int64_t since = g_get_monotonic_time() - m_output->FinishedUs();
    bool over = gate::HeardOut(m_music.startedUs) || (!gate::AnyMusicWatched() && since >= kUnheardRingOutUs) || since >= kLongestRingOutUs;
    if (!over || m_completeSent) return;
    m_endTimer = 0;  // the timer's callback removes it
    m_completeSent = true;
    m_graph.Finished();
}

void PortPlayback::KillEndTimer() {
    if (m_endTimer) g_source_remove(m_endTimer);
    m_endTimer = 0;
}

void PortPlayback::Halt(bool stopped) {
    gate::CancelWait(this);
    KillEndTimer();
    bool sounding = m_state == EngineState::Running && !m_waitingForCapture;
    m_waitingForCapture = false;
    if (!sounding) return;
    m_output->Halt();
    // Stopped before its end, the music ends where it was sent: a recording keeps what
    // comes back of it until the sound dies away.
    if (stopped && m_music.rate > 0 && m_music.endFrame < 0) {
        m_music.stopped = true;
        m_music.endFrame = std::max<int64_t>(m_music.startFrame, std::llround(m_output->Position() * kMusicRate));
        gate::MusicChanged(this, m_music);
    }
}

Fault PortPlayback::Pause() {
    if (m_state == EngineState::Running) {
        m_position = CurrentPosition();
        Halt(false);
    }
    m_state = EngineState::Paused;
    return {};
}

void PortPlayback::Stop() {
    Halt(true);
    m_position = 0;
    m_completeSent = false;
    m_state = EngineState::Stopped;
}

int64_t PortPlayback::CurrentPosition() {
    if (m_state != EngineState::Running || m_waitingForCapture || m_output->StartedUs() == 0) return m_position;
    return std::min<int64_t>(std::llround(m_output->Position() * kNsPerSecond), m_duration);
}

Fault PortPlayback::Seek(int64_t position) {
    m_position = std::clamp<int64_t>(position, 0, m_duration);
    if (m_state == EngineState::Running && !m_waitingForCapture) {
        // The synth is reset and set up again for the new place.
        KillEndTimer();
        m_completeSent = false;
        m_output->Play(m_song, double(m_position) / kNsPerSecond, true);
    }
    return {};
}

}  // namespace media

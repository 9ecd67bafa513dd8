#pragma once
// One conversion at a time, as one state machine the main window owns. Convert, Stop, the
// player's end, the recording's events and faults each move it; none of them waits for
// the sound server: what the server does comes back as an event.
//
//   Idle ── Convert ──> Preparing (the music is still being measured) ──> Starting
//   Starting ── the recording is live ──> Converting
//   Starting, Converting ── Stop, the end of the music ──> Stopping ── recording ended ──> Idle
//   any ── a fault, the line or device changed ──> Idle (at once)
//
// The loaded file's player lives here too. GUI thread only.

#include "media/engine/Fault.h"
#include "platform/Messages.h"

class ConverterDialog;
class PreviewPlayer;

class ConversionMachine {
public:
    enum class State { Idle, Preparing, Starting, Converting, Stopping };

    explicit ConversionMachine(ConverterDialog& window) : m_window(window) {}
    ConversionMachine(const ConversionMachine&) = delete;
    ConversionMachine& operator=(const ConversionMachine&) = delete;

    State state() const { return m_state; }
    bool Busy() const { return m_state != State::Idle; }

    // The player of the loaded MIDI file, or null; the machine owns it.
    PreviewPlayer* Player() const { return m_pPlayer; }
    void SetPlayer(PreviewPlayer* player) { m_pPlayer = player; }

    // The recording chain is attached: the conversion begins (with the music, once the
    // music can sound at once).
    void Begin();
    // The Stop button or the end of the music: the file keeps what was played until now,
    // once it has come back from the sound card.
    void Stop();
    // The line or the device changed, the device went, the window closes: the recording
    // ends at once with what it has.
    void StopNow();
    // A timer of the conversion's; false for any other.
    bool OnTimer(UINT_PTR id);
    // Events of the recording and of the music.
    void RecordingEnded();
    void RecordingFailed(const media::Fault& fault);
    void MusicFailed();

private:
    void StartRecording();
    void Finish();

    ConverterDialog& m_window;
    State m_state = State::Idle;
    bool m_failed = false;  // a fault ended the recording under way
    PreviewPlayer* m_pPlayer = nullptr;
};

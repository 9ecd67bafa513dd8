#include "mainwindow/ConversionMachine.h"

#include "mainwindow/ConverterDialog.h"
#include "platform/Debug.h"
#include "player/PreviewPlayer.h"

namespace {

const char kPreparingText[] = "Status : Preparing - Measuring the loudness of the music";
constexpr UINT kPreparingPollMs = 50;

}  // namespace

void ConversionMachine::Begin() {
    if (m_state != State::Idle) return;
    m_window.m_bConverting = TRUE;
    m_window.m_btnConvert.EnableWindow(FALSE);
    m_window.m_btnPlay.EnableWindow(FALSE);
    m_window.m_btnOpen.EnableWindow(FALSE);
    // A song whose loudness is still being measured would start seconds after the
    // recording and leave that much silence at the start of the file: the recording
    // starts when the music can sound at once. Stop meanwhile records nothing.
    if (m_pPlayer && m_pPlayer->IsPreparing()) {
        m_state = State::Preparing;
        m_window.SetStatus(kPreparingText);
        m_window.SetTimer(kPreparingTimer, kPreparingPollMs, nullptr);
        return;
    }
    StartRecording();
}

void ConversionMachine::StartRecording() {
    if (!m_window.m_recording) {
        Finish();
        return;
    }
    // Run returns at once; a recording that cannot start at all never says Converting.
    if (m_window.m_recording->Run()) {
        m_window.ShowStartError();
        m_window.m_recording->Stop();
        Finish();
        return;
    }
    m_state = State::Starting;
    m_window.SetStatus("Status : Converting - Used Time: 00:00:00");
    m_window.m_nElapsed = 0;
    m_window.SetTimer(kConversionTimer, 1000, nullptr);
    // The music waits inside the player until the recording is live.
    if (m_pPlayer) m_pPlayer->PlayMedia();
}

void ConversionMachine::Stop() {
    switch (m_state) {
    case State::Idle:
    case State::Stopping: return;
    case State::Preparing:
        // Nothing was recorded yet, and no file was touched.
        Finish();
        return;
    default: break;
    }
    // The music stops first: where it was heard is where the file ends.
    if (m_pPlayer) m_pPlayer->StopMedia();
    m_window.KillTimer(kConversionTimer);
    m_state = State::Stopping;
    if (!m_window.m_recording || !m_window.m_recording->StopWhenReady()) Finish();
}

void ConversionMachine::StopNow() {
    if (m_state == State::Idle) return;
    if (m_pPlayer) m_pPlayer->StopMedia();
    if (m_window.m_recording) m_window.m_recording->Stop();
    Finish();
}

bool ConversionMachine::OnTimer(UINT_PTR id) {
    if (id == kPreparingTimer) {
        if (m_pPlayer && m_pPlayer->IsPreparing()) return true;
        m_window.KillTimer(kPreparingTimer);
        if (m_state == State::Preparing) StartRecording();
        return true;
    }
    if (id == kConversionTimer && m_state == State::Starting && m_window.m_recording && m_window.m_recording->Live())
        m_state = State::Converting;
    return false;
}

void ConversionMachine::RecordingEnded() {
    if (m_state == State::Stopping) Finish();
}

void ConversionMachine::RecordingFailed(const media::Fault& fault) {
    // A recording that never started saved nothing: the log does not say it did.
    bool neverStarted = fault.cause == media::Cause::NoSoundAtStart || fault.cause == media::Cause::FileNotCreated;
    if (neverStarted && m_state == State::Starting) m_state = State::Preparing;
    if (m_state != State::Idle) m_failed = true;
    StopNow();
}

void ConversionMachine::MusicFailed() { StopNow(); }

void ConversionMachine::Finish() {
    // The status line only says Ready; the log keeps where each recording went, also one
    // the user stopped half-way.
    if (m_state != State::Idle && m_state != State::Preparing) {
        CString saved;
        // A recording a fault ended is told in its box, with where its samples are.
        saved.Format(m_failed ? "The recording into %s ended by a fault (%d s)." : "The recording was saved as %s (%d s).",
                     static_cast<LPCSTR>(m_window.m_strOutput), m_window.m_nElapsed);
        OutputDebugStringA(saved);
    }
    m_failed = false;
    m_state = State::Idle;
    m_window.KillTimer(kPreparingTimer);
    m_window.KillTimer(kConversionTimer);
    m_window.m_nElapsed = 0;
    m_window.DetachWavWriter();
    m_window.m_bConverting = FALSE;
    m_window.EnableControls(TRUE);
    m_window.SetStatus("Status : Ready");
}

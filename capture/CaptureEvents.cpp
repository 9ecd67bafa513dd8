// Events of the capture graph: the capture device going away and coming back, and a
// recording that ended by a fault.
#include "capture/RecordingFaults.h"
#include "mainwindow/ConverterDialog.h"
#include "platform/MessageBox.h"

namespace {

// The caption of the boxes about the device going and coming back.
const char kDeviceBoxCaption[] = "SONOVERT Audio Capture";

// What the user is told when the recording ends by itself, in plain words.
CString FaultText(HRESULT cause, const std::string& reason, const CString& output) {
    CString text = AsSentence(RecordingFault(cause)).c_str();
    if (!reason.empty()) text += CString("\n\n") + AsSentence(reason).c_str();
    // The reason says where the samples of a file that could not be finished are.
    if (cause == SONOVERT_E_FILE_NOT_FINISHED) return text;
    // A recording that never started wrote nothing: the file the box names, if there is
    // one, is not a recording of this take.
    if (cause == VFW_E_TIMEOUT) return text + "\n\nNothing was recorded, and no file was written or replaced.";
    return text + "\n\nThe WAV file keeps what was recorded until then:\n" + output;
}

}  // namespace

void ConverterDialog::OnMusicFailed(HRESULT cause) {
    if (!m_conversion.Busy()) return;
    // The recording stops at once; the box waits a moment, since a device that went away
    // takes the music's stream with it and its own box tells the real cause.
    m_conversion.MusicFailed(cause);
    m_musicFault = cause;
    SetTimer(kMusicFaultTimer, kDeviceNewsMs, nullptr);
}

void ConverterDialog::ShowMusicFault() {
    KillTimer(kMusicFaultTimer);
    HRESULT cause = m_musicFault;
    m_musicFault = S_OK;
    if (cause == S_OK || !m_pDeviceFilter) return;
    CString text = AsSentence(MusicFault(cause)).c_str();
    MessageBeep(MB_OK);
    MessageBox(text + "\n\nThe WAV file keeps what was recorded until then:\n" + m_strOutput, "Error", MB_ICONERROR | MB_OK);
}

HRESULT ConverterDialog::DrainCaptureEvents() {
    if (!m_pME) return S_OK;
    HRESULT hr = S_OK;
    long code;
    LONG_PTR param1, param2;
    while (m_pME && SUCCEEDED(m_pME->GetEvent(&code, &param1, &param2, 0))) {
        if (code == EC_STATE_CHANGE && param1 == State_Stopped) {
            m_conversion.RecordingEnded();
        } else if (code == EC_DEVICE_LOST && param2 == 0) {
            m_musicFault = S_OK;
            m_conversion.StopNow();
            TearDownCaptureEngine();
            ClearCaptureState();
            // An empty graph stays open so that the device's return reaches this window.
            OpenCaptureGraph();
            MessageBeep(MB_OK);
            MessageBox("The selected input device was removed!", kDeviceBoxCaption, MB_ICONWARNING | MB_OK);
        } else if (code == EC_ERRORABORT && m_conversion.Busy()) {
            // The recording ended by itself: the window returns to Ready and says why.
            m_conversion.RecordingFailed(static_cast<HRESULT>(param1));
            MessageBeep(MB_OK);
            MessageBox(FaultText(static_cast<HRESULT>(param1), FaultReason(param2), m_strOutput), "Error", MB_ICONERROR | MB_OK);
        } else if (code == EC_DEVICE_LOST) {
            // The old graph still holds the device's entries: the engine starts afresh, so
            // the lists do not end up with a second set of entries.
            TearDownCaptureEngine();
            SetUpCaptureEngine();
            MessageBeep(MB_OK);
            MessageBox("The audio input device has been reattached!", kDeviceBoxCaption, MB_ICONINFORMATION | MB_OK);
        }
        if (m_pME) hr = m_pME->FreeEventParams(code, param1, param2);
    }
    return hr;
}

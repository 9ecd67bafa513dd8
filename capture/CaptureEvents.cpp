// News of the capture engine: the capture device going away and coming back, and a
// recording that ended by a fault.
#include "capture/RecordingFaults.h"
#include "mainwindow/ConverterDialog.h"
#include "platform/MessageBox.h"

namespace {

// The caption of the boxes about the device going and coming back.
const char kDeviceBoxCaption[] = "SONOVERT Audio Capture";

// What the user is told when the recording ends by itself, in plain words.
CString FaultText(const media::Fault& fault, const CString& output) {
    CString text = AsSentence(RecordingFault(fault, false)).c_str();
    if (!fault.reason.empty()) text += CString("\n\n") + AsSentence(fault.reason).c_str();
    // The reason says where the samples of a file that could not be finished are.
    if (fault.cause == media::Cause::FileNotFinished) return text;
    // A recording that never started wrote nothing: the file the box names, if there is
    // one, is not a recording of this take.
    if (fault.cause == media::Cause::NoSoundAtStart) return text + "\n\nNothing was recorded, and no file was written or replaced.";
    return text + "\n\nThe WAV file keeps what was recorded until then:\n" + output;
}

}  // namespace

void ConverterDialog::OnMusicFailed(const media::Fault& fault) {
    if (!m_conversion.Busy()) return;
    // The recording stops at once; the box waits a moment, since a device that went away
    // takes the music's stream with it and its own box tells the real cause.
    m_conversion.MusicFailed();
    m_musicFault = fault;
    SetTimer(kMusicFaultTimer, kDeviceNewsMs, nullptr);
}

void ConverterDialog::ShowMusicFault() {
    KillTimer(kMusicFaultTimer);
    media::Fault fault = m_musicFault;
    m_musicFault = {};
    if (!fault || !m_device) return;
    CString text = AsSentence(MusicFault(fault)).c_str();
    MessageBeep(MB_OK);
    MessageBox(text + "\n\nThe WAV file keeps what was recorded until then:\n" + m_strOutput, "Error", MB_ICONERROR | MB_OK);
}

void ConverterDialog::OnCaptureDeviceGone() {
    m_musicFault = {};
    m_conversion.StopNow();
    TearDownCaptureEngine();
    ClearCaptureState();
    // With no device the window still hears of the device's return.
    OpenCaptureGraph();
    MessageBeep(MB_OK);
    MessageBox("The selected input device was removed!", kDeviceBoxCaption, MB_ICONWARNING | MB_OK);
}

void ConverterDialog::OnCaptureDeviceBack() {
    // The lists start afresh, so they do not end up with a second set of entries.
    TearDownCaptureEngine();
    SetUpCaptureEngine();
    MessageBeep(MB_OK);
    MessageBox("The audio input device has been reattached!", kDeviceBoxCaption, MB_ICONINFORMATION | MB_OK);
}

void ConverterDialog::OnRecordingFailed(const media::Fault& fault) {
    if (!m_conversion.Busy()) return;
    // The recording ended by itself: the window returns to Ready and says why.
    m_conversion.RecordingFailed(fault);
    // Its file could not be made: the recording never started.
    if (fault.cause == media::Cause::FileNotCreated) {
        ShowStartError(fault.reason);
        return;
    }
    MessageBeep(MB_OK);
    MessageBox(FaultText(fault, m_strOutput), "Error", MB_ICONERROR | MB_OK);
}

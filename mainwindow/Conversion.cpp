// Convert and Stop, and the used-time counter on the status line.
#include "mainwindow/ConverterDialog.h"
#include "capture/RecordingFaults.h"
#include "platform/Debug.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "player/PreviewPlayer.h"
#include "res/ResourceIds.h"

namespace {

const char kStartErrorText[] =
    "1. The sound server may be busy or not running. Please check that PulseAudio or PipeWire is running.\n"
    "2. Or the sound device has a problem. The program can not start converting.\n"
    "3. Or the output wav file cannot be written: there is no permission to write it or its folder.\n"
    "4. Or the output wav file's folder does not exist, or its name is too long.\n"
    "\n"
    "The output wav file:\n%s";

// The start error box's text, naming the file the recording was to go to.
CString StartErrorText(const CString& output) {
    CString text;
    text.Format(kStartErrorText, static_cast<LPCSTR>(output));
    return text;
}

const char kNoInputDeviceText[] =
    "There is no input device to record from: it was removed, or none is chosen.\n"
    "Choose a device and an input line (or wait until the device is back), then press Convert again.";

}  // namespace

BOOL ConverterDialog::FileExists(LPCSTR path) { return CanOpenForReading(path); }

void ConverterDialog::ShowStartError(const std::string& reason) {
    CString text = StartErrorText(OutputFilePath());
    // The system's own words, where they are known, say which of these it is.
    if (!reason.empty()) text += CString("\n\n") + AsSentence(reason).c_str();
    MessageBox(text, "Start Converting Error", MB_OK);
}

void ConverterDialog::OnConvert() {
    if (m_conversion.Busy()) return;
    // Nothing is deleted here: the recording takes the place of the file named in the
    // output box only when its first sound arrives, so a Convert that cannot record
    // destroys nothing, and a file the box named before is never touched.
    UpdateData(TRUE);
    Attach attached = AttachWavWriter();
    if (attached != Attach::Ready) {
        // A Convert that cannot record says why; a missing writer has said so already.
        if (attached == Attach::NoWriter) return;
        if (m_device)
            ShowStartError();
        else
            MessageBox(kNoInputDeviceText, "Start Converting Error", MB_OK);
        return;
    }
    m_conversion.Begin();
}

void ConverterDialog::OnStop() { m_conversion.Stop(); }

void ConverterDialog::OnTimer(UINT_PTR id) {
    if (m_conversion.OnTimer(id)) return;
    if (id == kMusicFaultTimer) {
        ShowMusicFault();
        return;
    }
    if (id == kConversionTimer) {
        ++m_nElapsed;
        int hours = m_nElapsed / 3600;
        int minutes = (m_nElapsed % 3600) / 60;
        int seconds = m_nElapsed - 3600 * hours - 60 * minutes;
        CString text;
        text.Format("Status : Converting - Used Time: %02d:%02d:%02d", hours, minutes, seconds);
        SetStatus(text);
    }
    CDialog::OnTimer(id);
}

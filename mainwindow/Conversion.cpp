// Convert and Stop, and the used-time counter on the status line.
#include "mainwindow/ConverterDialog.h"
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

const char kPreparingText[] = "Status : Preparing - Measuring the loudness of the music";
constexpr UINT kPreparingPollMs = 50;

}  // namespace

BOOL ConverterDialog::FileExists(LPCSTR path) { return CanOpenForReading(path); }

void ConverterDialog::OnConvert() {
    // Nothing is deleted here: the recording takes the place of the file named in the
    // output box only when its first sound arrives, so a Convert that cannot record
    // destroys nothing, and a file the box named before is never touched.
    UpdateData(TRUE);
    HRESULT attached = AttachWavWriter();
    if (FAILED(attached)) {
        // A Convert that cannot record says why; a missing writer has said so already.
        if (attached != E_NOINTERFACE)
            MessageBox(m_pDeviceFilter ? StartErrorText(OutputFilePath()) : CString(kNoInputDeviceText), "Start Converting Error", MB_OK);
        return;
    }
    m_bConverting = TRUE;
    m_btnConvert.EnableWindow(FALSE);
    m_btnPlay.EnableWindow(FALSE);
    m_btnOpen.EnableWindow(FALSE);
    // A song whose loudness is still being measured would start seconds after the
    // recording and leave that much silence at the start of the file: the recording
    // starts when the music can sound at once. Stop meanwhile records nothing.
    if (g_pPlayer && g_pPlayer->IsPreparing()) {
        SetStatus(kPreparingText);
        SetTimer(kPreparingTimer, kPreparingPollMs, nullptr);
        return;
    }
    StartRecording();
}

void ConverterDialog::StartRecording() {
    if (!m_pMC) return;
    if (FAILED(m_pMC->Run())) {
        MessageBox(StartErrorText(OutputFilePath()), "Start Converting Error", MB_OK);
        PostMessage(WM_COMMAND, IDC_STOP, 0);
    }
    SetStatus("Status : Converting - Used Time: 00:00:00");
    m_nElapsed = 0;
    SetTimer(kConversionTimer, 1000, nullptr);
    if (g_pPlayer) g_pPlayer->PlayMedia();
}

void ConverterDialog::OnStop() {
    if (!m_bConverting) return;
    if (g_pPlayer) g_pPlayer->StopMedia();
    // The status line only says Ready; the log keeps where each recording went, also one
    // the user stopped half-way.
    OAFilterState state = State_Stopped;
    bool recorded = m_pMC && m_pMC->GetState(0, &state) == S_OK && state == State_Running;
    if (m_pMC) m_pMC->StopWhenReady();
    if (recorded) {
        CString saved;
        saved.Format("The recording was saved as %s (%d s).", static_cast<LPCSTR>(m_strOutput), m_nElapsed);
        OutputDebugStringA(saved);
    }
    KillTimer(kPreparingTimer);
    KillTimer(kConversionTimer);
    m_nElapsed = 0;
    DetachWavWriter();
    m_bConverting = FALSE;
    EnableControls(TRUE);
    SetStatus("Status : Ready");
}

void ConverterDialog::OnTimer(UINT_PTR id) {
    if (id == kPreparingTimer) {
        if (g_pPlayer && g_pPlayer->IsPreparing()) return;
        KillTimer(kPreparingTimer);
        if (m_bConverting) StartRecording();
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

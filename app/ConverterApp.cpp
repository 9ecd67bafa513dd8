#include "app/ConverterApp.h"

#include <csignal>

#include "mainwindow/ConverterDialog.h"
#include "media/Background.h"
#include "media/midi/MidiPort.h"
#include "platform/MessageLoop.h"
#include "platform/StopSignalWatch.h"
#include "settings/Settings.h"

ConverterApp theApp;

BEGIN_MESSAGE_MAP(ConverterApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

namespace {

// How long the window's end waits for the synthesisers it played through to have been
// silenced: they go on sounding what they were sent after the program has gone.
constexpr int kPortsSilencedMs = 1000;

// Ctrl+C in the terminal, or a session's SIGTERM, while the window is up: the window closes
// as its close button closes it, and the process then ends by that signal.
struct StopSignalClose {
    int signal = 0;
    platform::StopSignalWatch watch{[this](int which) { Close(which); }};

    void Close(int which) {
        CWnd* window = theApp.m_pMainWnd;
        if (!window || !window->GetSafeHwnd()) {
            // Before the window is up nothing has played: the process ends at once.
            std::signal(which, SIG_DFL);
            std::raise(which);
            return;
        }
        if (signal) return;
        signal = which;
        // Closed at once, as its close button closes it, even under a box; then every loop
        // ends, a box's too, so that nothing waits for a user who is not there.
        window->SendMessage(WM_CLOSE, 0, 0);
        PostQuitMessage(0);
    }
};

}  // namespace

BOOL ConverterApp::InitInstance() {
    SetRegistryKey(kSettingsCompany);
    int stopSignal = 0;
    {
        ConverterDialog dialog;
        dialog.m_strStartFile = m_strStartFile;
        m_pMainWnd = &dialog;
        StopSignalClose signals;
        dialog.DoModal();
        stopSignal = signals.signal;
        m_pMainWnd = nullptr;
    }
    // The window let its players go; the synthesisers they played through hear their silence
    // before the process ends.
    media::FinishMidiPortOutputs(kPortsSilencedMs);
    if (stopSignal) {
        // A recording let go is finished on a thread of its own: its file is in place, or
        // gone, before the signal ends the process.
        media::JoinBackgroundWork(media::kBackgroundWorkMs);
        std::signal(stopSignal, SIG_DFL);
        std::raise(stopSignal);
    }
    // No message loop of our own: the program ends when its window does.
    return FALSE;
}
void ConverterApp::WinHelp(DWORD_PTR, UINT) {
    if (auto* window = static_cast<ConverterDialog*>(m_pMainWnd)) window->OnHelpButton();
}

void ConverterApp::OpenFromLaunch(const std::string& file) {
    auto* window = static_cast<ConverterDialog*>(m_pMainWnd);
    if (!window || !window->GetSafeHwnd()) {
        if (!file.empty()) m_strStartFile = file.c_str();
        return;
    }
    ::SetForegroundWindow(window->GetSafeHwnd());
    if (!file.empty()) window->OpenMidiFile(file.c_str());
}

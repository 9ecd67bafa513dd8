#include "app/ConverterApp.h"

#include "mainwindow/ConverterDialog.h"
#include "settings/Settings.h"

ConverterApp theApp;

BEGIN_MESSAGE_MAP(ConverterApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

BOOL ConverterApp::InitInstance() {
    SetRegistryKey(kSettingsCompany);
    {
        ConverterDialog dialog;
        dialog.m_strStartFile = m_strStartFile;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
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

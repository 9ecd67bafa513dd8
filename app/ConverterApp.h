#pragma once
// The application object: fixes where the settings live and runs the main window.

#include "platform/WinApp.h"

class ConverterApp : public CWinApp {
public:
    BOOL InitInstance() override;
    // A file for the window from a later launch of the program ("" for none): opened as
    // Open would, or kept for the window while it is not up yet.
    void OpenFromLaunch(const std::string& file);

    CString m_strStartFile;  // the file named on the command line, "" for none

    DECLARE_MESSAGE_MAP()
};

extern ConverterApp theApp;

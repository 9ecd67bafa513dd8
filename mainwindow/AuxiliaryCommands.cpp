// About, Homepage, Help and the input-device hint.
#include "mainwindow/AboutDialog.h"
#include "mainwindow/ConverterDialog.h"
#include "mainwindow/InputHintDialog.h"
#include "platform/Files.h"
#include "platform/Shell.h"
#include "platform/WinApp.h"
#include "res/ResourceIds.h"

void ConverterDialog::OnAbout() {
    AboutDialog about;
    about.DoModal();
}

void ConverterDialog::OnHomepage() { ::ShellExecute(nullptr, "open", kMakerIndexPage, nullptr, nullptr, SW_SHOWNORMAL); }

void ConverterDialog::OnHelpButton() {
    // The help is an HTML page beside the program (or in its installed data folder), opened
    // in the desktop's browser.
    CString page = HelpPagePath(FolderOf(AfxGetModulePath()), AfxGetApp()->m_pszExeName, "Introduction.htm");
    ::ShellExecute(nullptr, "open", page, nullptr, nullptr, SW_SHOWNORMAL);
}

void ConverterDialog::ShowInputHint() {
    InputHintDialog hint;
    if (hint.DoModal() == IDOK) m_bNoHint = hint.m_bOnlyOnce;
}

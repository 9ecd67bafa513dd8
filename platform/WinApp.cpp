/*
 * Holds the program's one application object and starts it. The constructor stores itself in a
 * file-level pointer that AfxGetApp, AfxGetMainWnd and AfxGetInstanceHandle read, and it names the
 * application after the executable. AfxWinMain starts GTK, marks the GUI thread, then runs
 * InitInstance followed by either ExitInstance or the message loop. The four profile functions
 * give the caller's default or FALSE until SetRegistryKey has created the ProfileStore.
 */
#include "platform/WinApp.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <string>

#include "platform/MessageLoop.h"
#include "platform/ProfileStore.h"
#include "platform/Shell.h"
#include "platform/User.h"

namespace {

CWinApp* g_app = nullptr;

std::string ExecutablePath() {
    // Reads the /proc/self/exe link; if it cannot be read, the fixed name "sonovert" is used
    // instead.
    gchar* link = g_file_read_link("/proc/self/exe", nullptr);
    std::string path = link ? link : "sonovert";
    g_free(link);
    return path;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp() {
    g_app = this;
    m_hInstance = reinterpret_cast<HINSTANCE>(this);
    std::string path = ExecutablePath();
    std::string file = path.substr(path.rfind('/') + 1);
    // Drops only an extension after a dot that is not the first character. "/usr/bin/tool.bin"
    // gives "tool", ".hidden" stays ".hidden", and "tool" stays "tool".
    std::string name = file.substr(0, file.rfind('.') == std::string::npos || file.rfind('.') == 0 ? file.size() : file.rfind('.'));
    m_pszExeName = name;
    m_pszAppName = name;
}

CWinApp::~CWinApp() {
    // The newest object constructed owns the pointer, so an older object's destructor leaves it
    // alone.
    if (g_app == this) g_app = nullptr;
}

int CWinApp::Run() {
    // The condition never asks the loop to stop; ExitInstance's result becomes the exit code.
    platform::RunModalLoop([]() { return false; });
    return ExitInstance();
}

void CWinApp::SetRegistryKey(LPCSTR company) {
    m_pszRegistryKey = company ? company : "";
    m_profile = std::make_unique<ProfileStore>(m_pszRegistryKey.str(), m_pszAppName.str());
}

UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) {
    // The default passes through a UINT cast, so -1 comes back as 4294967295.
    if (!m_profile || !section || !entry) return static_cast<UINT>(defaultValue);
    return static_cast<UINT>(m_profile->GetInt(section, entry, defaultValue));
}

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
    std::string fallback = defaultValue ? defaultValue : "";
    if (!m_profile || !section || !entry) return CString(fallback);
    return CString(m_profile->GetString(section, entry, fallback));
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
    // Short-circuits to FALSE when there is no store or a name is null, without touching the
    // store.
    return m_profile && section && entry && m_profile->WriteInt(section, entry, value);
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
    return m_profile && section && entry && m_profile->WriteString(section, entry, value ? value : "");
}

std::string CWinApp::ProfilePath() const { return m_profile ? m_profile->Path() : std::string(); }

void CWinApp::OnHelp() { WinHelp(0, HELP_CONTENTS); }

// A program without help of its own has nothing to show.
void CWinApp::WinHelp(DWORD_PTR, UINT) { MessageBeep(0); }

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : nullptr; }
CString AfxGetModulePath() { return CString(ExecutablePath()); }

int AfxWinMain(int argc, char** argv) {
    // The windows draw with cairo only: GDK's start-up probe of OpenGL would load the GL
    // drivers (Mesa with LLVM, some 50 MB resident) for nothing. A GDK_GL the user set
    // still decides.
    g_setenv("GDK_GL", "disable", FALSE);
    gtk_init(&argc, &argv);
    platform::MarkGuiThread();
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    // A FALSE from InitInstance skips the loop, and ExitInstance's code ends the program.
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

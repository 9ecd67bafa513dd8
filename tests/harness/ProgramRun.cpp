#include "tests/harness/ProgramRun.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mainwindow/ConverterDialog.h"
#include "platform/DialogManager.h"
#include "platform/MessageLoop.h"
#include "platform/User.h"
#include "platform/WinApp.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "res/ResourceIds.h"

// The process environment is handed to posix_spawn as it stands, so the child sees the variable
// set just before spawning.
extern char** environ;

namespace harness {

// mkdtemp rewrites the XXXXXX in place, which is why it gets the mutable data() of a std::string
// and not a literal.
ScratchHome::ScratchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sonovert-run.XXXXXX").string();
    m_root = mkdtemp(pattern.data());
    // m_home keeps a trailing '/' so callers can append file names, while HOME itself is set
    // without it.
    m_home = m_root + "/home/";
    std::filesystem::create_directories(m_home);
    std::filesystem::create_directories(m_root + "/config");
    setenv("HOME", (m_root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
ScratchHome::~ScratchHome() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

std::string ScratchHome::SettingsPath() const {
    // This path matches the program's own only while XDG_CONFIG_HOME points at m_root/config, as
    // the constructor set it, and it needs an application object to exist.
    return m_root + "/config/VarnoltStudio/" + AfxGetApp()->m_pszAppName.str() + ".ini";
}

bool ScratchHome::SettingsExist() const { return std::filesystem::exists(SettingsPath()); }

// When the file is absent, inserting the unopened buffer extracts nothing, so the result is empty
// text.
std::string ScratchHome::ReadSettings() const {
    std::ifstream in(SettingsPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ScratchHome::WriteSettings(const std::string& text) const {
    // The parent folder is created first because ofstream does not create missing folders.
    std::filesystem::create_directories(std::filesystem::path(SettingsPath()).parent_path());
    std::ofstream(SettingsPath(), std::ios::binary) << text;
}

bool RunProgram(const std::function<void(HWND)>& script, int timeoutMs) {
    using namespace platform::testing;
    CWinApp* app = AfxGetApp();
    if (!app) {
        ADD_FAILURE() << "no application object";
        return false;
    }
    // The watchdog spans the whole run, and queued answers are cleared afterwards so that none
    // carries into the next test.
    platform::ResetQuit();
    ArmWatchdog(timeoutMs, "the program run");
    bool scriptRan = false;
    bool endedByItself = true;
    unsigned scheduled = 0;
    // The script starts from the main window's own loop: a box the program shows as it comes
    // up is answered first, since a script started inside that box's loop would keep it open.
    auto shown = [app]() {
        CWnd* main = app->m_pMainWnd;
        return main && main->m_hWnd && IsWindowVisible(main->m_hWnd) && WaitUntilShown(main->m_hWnd, 0) && platform::ModalLoopDepth() == 1;
    };
    // scheduled is zeroed once the job has run, so the CancelRunWhen below is only given a live id
    // when the script never started.
    scheduled = RunWhen(shown, [&]() {
        scheduled = 0;
        HWND window = app->m_pMainWnd->m_hWnd;
        scriptRan = true;
        script(window);
        // The 20 ms pump lets the program act on the script's last input before the check. A
        // window still open is ended with IDCANCEL so that Run returns.
        Pump(20);
        if (!ProgramEnded(window)) {
            endedByItself = false;
            ADD_FAILURE() << "the program was still running when the test script ended";
            ::EndDialog(window, IDCANCEL);
        }
    });
    // When InitInstance returns false, Run is skipped and the script never runs.
    if (app->InitInstance()) app->Run();
    // A program that ended without showing its window never ran the script.
    CancelRunWhen(scheduled);
    DisarmWatchdog();
    platform::testing::ClearQueuedAnswers();
    (void)scriptRan;
    return endedByItself;
}

bool ProgramEnded(HWND mainWindow) { return platform::DialogEnded(mainWindow); }

bool WaitForProgramEnd(HWND mainWindow, int timeoutMs) {
    return platform::testing::WaitUntil([mainWindow]() { return ProgramEnded(mainWindow); }, timeoutMs);
}

void CloseProgram(HWND mainWindow) {
    platform::testing::CloseFromTitleBar(mainWindow);
    WaitForProgramEnd(mainWindow);
}

// The buffer has room for the terminating null, and GetWindowText may copy fewer than length
// characters, so only the n it reports are kept.
std::string TextOf(HWND hwnd) {
    int length = GetWindowTextLength(hwnd);
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    int n = GetWindowText(hwnd, buffer.data(), length + 1);
    return buffer.substr(0, static_cast<size_t>(n));
}

HWND FindWindowTitled(const std::string& title) {
    using namespace platform::testing;
    for (HWND h : TopLevelWindows())
        if (IsWindowVisible(h) && WindowTitle(h) == title) return h;
    return nullptr;
}

bool WithDialog(const std::string& title, const std::function<void()>& action, const std::function<void(HWND)>& inside) {
    using namespace platform::testing;
    bool appeared = false;
    // The watcher is registered before action because action may not return until the dialog ends;
    // inside then runs from that dialog's loop.
    unsigned job = RunWhen([&]() { return FindWindowTitled(title) != nullptr; },
                           [&]() {
                               appeared = true;
                               HWND dialog = FindWindowTitled(title);
                               WaitUntilShown(dialog);
                               inside(dialog);
                           });
    action();
    Pump(300);
    // A dialog that never appeared leaves its job pending, so the job is cancelled to keep it from
    // firing during a later test.
    if (!appeared) CancelRunWhen(job);
    return appeared;
}

std::string StatusOf(HWND mainWindow) { return TextOf(GetDlgItem(mainWindow, IDC_STATUS)); }

bool ChooseFromMenu(HWND mainWindow, const std::string& label) {
    using namespace platform::testing;
    RECT button = NamedWidgetRect(mainWindow, "window-menu");
    // An empty or inverted rectangle means the button was not found. Otherwise its centre is
    // clicked, e.g. left 10, right 50, top 0, bottom 20 gives (30, 10).
    if (button.right <= button.left) return false;
    ClickAt(mainWindow, (button.left + button.right) / 2, (button.top + button.bottom) / 2);
    if (!WaitUntil([]() { return !OpenMenuItems().empty(); }, 3000)) return false;
    return ClickOpenMenuItem(label);
}

void OpenThroughDialog(HWND mainWindow, const std::string& path) {
    // The answer is queued before the click because the file dialog opens from the click itself.
    platform::testing::QueueFileDialogAnswer(path);
    platform::testing::Click(GetDlgItem(mainWindow, IDC_OPEN));
    platform::testing::Pump(50);
}

std::vector<std::string> Entries(HWND combo) {
    std::vector<std::string> out;
    int count = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // Entries of any length: a line's name is the sound server's, whatever its length.
        LRESULT length = SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // A negative length (an error) is clamped to 0, and one extra char holds the null. Pushing
        // c_str() stops at that null, so only the text is kept.
        std::string text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
        SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        out.push_back(text.c_str());
    }
    return out;
}

bool RecordingLive(HWND mainWindow) {
    // FromHandlePermanent yields null for a handle with no permanent CWnd, and the cast takes the
    // main window to be a ConverterDialog.
    auto* dialog = static_cast<ConverterDialog*>(CWnd::FromHandlePermanent(mainWindow));
    return dialog && dialog->m_recording && dialog->m_recording->Live();
}

PreviewPlayer* PlayerOf(HWND mainWindow) {
    auto* dialog = static_cast<ConverterDialog*>(CWnd::FromHandlePermanent(mainWindow));
    return dialog ? dialog->m_conversion.Player() : nullptr;
}

bool ConvertUntilKilledIfAsked() {
    const char* midi = getenv("SONOVERT_CONVERT_UNTIL_KILLED");
    // An empty variable counts as unset.
    if (!midi || !*midi) return false;
    std::string path = midi;
    RunProgram([&](HWND window) {
        // When converting fails to go live, the script returns with the program still running, so
        // RunProgram reports a failure and ends it.
        if (!StartConverting(window, path, 10000)) return;
        std::ofstream(path + ".live") << "live\n";
        struct stat asked {};
        while (!ProgramEnded(window)) {
            platform::testing::Pump(20);
            if (stat((path + ".close").c_str(), &asked) == 0) CloseProgram(window);
        }
    }, 24 * 3600 * 1000);
    return true;
}

pid_t StartConvertingProcess(const std::string& midi, bool* live, int timeoutMs) {
    *live = false;
    // The variable is set only around the spawn, and the child gets no arguments besides its path,
    // so its main takes the converting role before any tests run.
    setenv("SONOVERT_CONVERT_UNTIL_KILLED", midi.c_str(), 1);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, self, nullptr, nullptr, argv, environ);
    unsetenv("SONOVERT_CONVERT_UNTIL_KILLED");
    if (spawned != 0) return -1;
    struct stat info {};
    *live = platform::testing::WaitUntil([&]() { return stat((midi + ".live").c_str(), &info) == 0; }, timeoutMs);
    // The id is returned even when the recording never went live, so the caller must check live
    // and end the child itself.
    return pid;
}

bool StartConverting(HWND mainWindow, const std::string& midi, int timeoutMs) {
    OpenThroughDialog(mainWindow, midi);
    platform::testing::Click(GetDlgItem(mainWindow, IDC_CONVERT));
    return platform::testing::WaitUntil([&]() { return RecordingLive(mainWindow); }, timeoutMs);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> HiddenRecordings(const std::string& folder) {
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename();
        // The name must start with '.' and contain ".wav.", e.g. ".take.wav.a1B2c3" matches while
        // "take.wav" does not. directory_iterator throws when folder does not exist.
        if (name.rfind('.', 0) == 0 && name.find(".wav.") != std::string::npos) hidden.push_back(name);
    }
    return hidden;
}

}  // namespace harness

#pragma once
// Runs SONOVERT in the test's own process, as a user would start it, and drives it.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Messages.h"

class PreviewPlayer;

namespace harness {

// A private settings folder and home folder for one test, removed afterwards.
class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::string& home() const { return m_home; }    // with a trailing '/'
    std::string SettingsPath() const;                      // where the program keeps its settings
    bool SettingsExist() const;
    std::string ReadSettings() const;                      // the file's text, "" when absent
    void WriteSettings(const std::string& text) const;

private:
    std::string m_root;
    std::string m_home;
};

// Starts the program's application object. `script` runs inside the program once its
// main window is on screen and no box it showed on the way up is still open (queue the
// answers for those first), with that window; when the script returns the program must
// have ended (the run fails otherwise, and the program is then ended for it).
// Returns true when the program ended by itself within `timeoutMs`.
bool RunProgram(const std::function<void(HWND mainWindow)>& script, int timeoutMs = 30000);

// The program has ended its main window (it goes away once the test script returns).
bool ProgramEnded(HWND mainWindow);
// Waits until the program has ended its main window.
bool WaitForProgramEnd(HWND mainWindow, int timeoutMs = 5000);
// Closes the program from its title bar, as a user would, and waits until it has ended.
void CloseProgram(HWND mainWindow);

// The text of a window or control.
std::string TextOf(HWND hwnd);
// The visible top-level window with this title (a dialog, a box), or null.
HWND FindWindowTitled(const std::string& title);
// Runs `action` (which opens a modal dialog titled `title`), then `inside` once the dialog is
// on screen; `inside` must end the dialog. Returns whether the dialog appeared.
bool WithDialog(const std::string& title, const std::function<void()>& action, const std::function<void(HWND)>& inside);
// The whole content of a file; empty when it cannot be read.
std::string FileText(const std::string& path);
// The hidden files a recording writes into before it takes the output's place
// (".NAME.wav.XXXXXX") still in `folder`.
std::vector<std::string> HiddenRecordings(const std::string& folder);
// The texts of a drop-down list's entries, in order.
std::vector<std::string> Entries(HWND combo);

// The main window's status line.
std::string StatusOf(HWND mainWindow);
// Opens the window's menu from its button and clicks the item that reads `label`, as a user
// would; false when the menu did not open or has no such item.
bool ChooseFromMenu(HWND mainWindow, const std::string& label);
// Opens a file through the Open button, answering the file dialog with `path`.
void OpenThroughDialog(HWND mainWindow, const std::string& path);
// True once the main window's recording is live (it starts in the background after Convert).
bool RecordingLive(HWND mainWindow);
// The player of the file the main window has loaded, or null.
PreviewPlayer* PlayerOf(HWND mainWindow);
// Opens `midi`, presses Convert and waits until the recording is live; false when it did
// not go live within `timeoutMs`.
bool StartConverting(HWND mainWindow, const std::string& midi, int timeoutMs = 5000);

// For tests that end the program in the middle of a conversion: when the environment
// variable SONOVERT_CONVERT_UNTIL_KILLED names a MIDI file, the test program runs the
// program instead of its tests, converts that file, creates "<file>.live" once the
// recording is live, and runs until it is killed, a stop signal closes its window, or
// "<file>.close" appears (it then closes the window from its title bar, as a user would).
// False when the variable is not set.
bool ConvertUntilKilledIfAsked();
// Starts this test program in that role, converting `midi`, in a process of its own; waits
// up to `timeoutMs` for its recording to be live. Its id, or -1 when it could not be
// started; `live` tells whether the recording went live.
pid_t StartConvertingProcess(const std::string& midi, bool* live, int timeoutMs = 20000);

}  // namespace harness

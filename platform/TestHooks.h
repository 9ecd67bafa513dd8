#pragma once
// The program's one opening for tests: message boxes, file dialogs and popup menus report
// themselves here when a test has installed hooks (platform/testing does), and the test may
// answer them in the user's place. Null in the program: every question waits for the user.

#include <string>
#include <utility>
#include <vector>

#include "platform/Messages.h"

namespace platform {

struct ShownBox {
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    UINT type = 0;
};

struct ShownFileDialog {
    HWND owner = nullptr;
    bool save = false;
    std::string title;
    std::string initialFolder;                                 // the folder it opened in ("" = its own choice)
    std::vector<std::pair<std::string, std::string>> filters;  // description, patterns
    int filterIndex = 0;                                       // 1-based, as given
    bool confirmsOverwrite = false;                            // the toolkit asks before replacing a file
};

struct ShownMenuItem {
    UINT id = 0;
    std::string text;
    bool grayed = false;
    bool separator = false;
};

class TestHooks {
public:
    virtual ~TestHooks() = default;
    // Each is called as the question comes up; true means the test answers it.
    // A message box: the button's result (IDOK...), given once the box has been up `delayMs`.
    virtual bool MessageBoxShown(const ShownBox& box, int* answer, int* delayMs) = 0;
    // A file dialog: the chosen path ("": Cancel).
    virtual bool FileDialogShown(const ShownFileDialog& dialog, std::string* path) = 0;
    // A popup menu: the command of the item chosen (0: dismissed).
    virtual bool MenuShown(const std::vector<ShownMenuItem>& items, UINT* command) = 0;
};

inline TestHooks* g_testHooks = nullptr;

}  // namespace platform

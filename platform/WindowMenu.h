#pragma once
// A window's own menu, reachable on every desktop: a menu button in the window's title bar,
// F10, a right click on the window, and the Menu key or Shift+F10 open it. Each item is an
// action of the window ("win.NAME") that runs its command; a window manager's own title-bar
// menu (Alt+Space) stays the window manager's. GUI thread only.

#include <functional>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace platform {

struct MenuCommand {
    std::string label;   // as shown; '_' marks the mnemonic
    std::string action;  // the action's name within the window: "about" is "win.about"
    std::function<void()> run;
};

// Gives a top-level window its menu and its title bar with the menu's button (named
// "window-menu"). A line separates the sections.
void SetWindowMenu(HWND window, const std::vector<std::vector<MenuCommand>>& sections);

// Opens the window's menu under its button, as F10 does. False when it has none.
bool OpenWindowMenu(HWND window);

}  // namespace platform

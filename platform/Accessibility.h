#pragma once
// What assistive technologies (screen readers, through ATK) are told about a control
// beyond what its kind already says.
// Imitates: a status bar's accessible role (ROLE_SYSTEM_STATUSBAR), whose text changes a
// screen reader reads out as they come.
// Leaves out: live-region politeness settings (ATK 2.46 offers no announcement call; the
// role and the toolkit's own name and text change events carry the news).

#include "platform/WinTypes.h"

// Marks a text control as its window's status line.
void MarkAsStatusLine(HWND control);

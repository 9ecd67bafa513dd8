#pragma once
// What tests use to answer the program's modal questions and to see what it showed.
// The program itself never calls these: they work through its test hooks
// (platform/TestHooks.h), installed by the first of them called or by InitToolkitForTests.
// Without queued answers every box, file dialog and menu waits for the user as usual.

#include <string>
#include <vector>

#include "platform/TestHooks.h"

namespace platform::testing {

using platform::ShownBox;
using platform::ShownFileDialog;
using platform::ShownMenuItem;

// Makes the program report its questions here (done once; the other calls do it too).
void InstallTestHooks();

// The next message box shown is answered with `answer` (IDOK, IDCANCEL...) once it has
// been on screen for `delayMs`; answers are used in order.
void QueueMessageBoxAnswer(int answer, int delayMs = 30);
// Every message box shown since the last clear, in order.
const std::vector<ShownBox>& ShownBoxes();
void ClearShownBoxes();
// The next file dialog is answered with `path` (empty: Cancel) once it is on screen.
void QueueFileDialogAnswer(const std::string& path);
const std::vector<ShownFileDialog>& ShownFileDialogs();

// The next popup menu is answered by choosing the item with this command (0: dismissed).
void QueueMenuAnswer(UINT command);
// The items of every popup menu shown since the last clear, one list per menu.
const std::vector<std::vector<ShownMenuItem>>& ShownMenus();
void ClearShownMenus();

// Drops answers nobody used (a test ending early must not leak them into the next).
void ClearQueuedAnswers();
void ClearShownFileDialogs();

}  // namespace platform::testing

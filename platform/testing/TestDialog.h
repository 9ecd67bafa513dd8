#pragma once
// The dialog templates tests build their own small dialogs from.

#include <vector>

#include "platform/Messages.h"
#include "platform/Resources.h"

namespace platform::testing {

constexpr DWORD kTestDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// Registers template `id`: a dialog of cx by cy dialog units in 8-point Sans, as the
// program's own dialogs are, holding `controls` in their tab order.
void RegisterTestDialog(int id, int cx, int cy, const char* caption, std::vector<DialogControl> controls, DWORD style = kTestDialogStyle);

}  // namespace platform::testing

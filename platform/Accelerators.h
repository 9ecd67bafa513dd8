#pragma once
// Keyboard shortcuts of a window.
// Imitates: an accelerator table (ACCEL entries of FVIRTKEY with FCONTROL, FSHIFT, FALT
// and a virtual-key code, 'A'..'Z' and '0'..'9' being the keys themselves) whose key sends
// WM_COMMAND with code 1 and no control to the window while it has the keyboard; the
// command reaches the same handlers as a click of the control with that id.
// Leaves out: LoadAccelerators from resources, TranslateAccelerator (the window's own key
// handling does it), function and other named keys. A shortcut whose control is disabled
// only beeps, as clicking it does nothing.

#include "platform/WinTypes.h"

constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};

// Gives `hwnd` (a top-level window) the shortcuts of `table`, replacing earlier ones.
void SetWindowAccelerators(HWND hwnd, const ACCEL* table, int count);

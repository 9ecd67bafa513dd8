#pragma once
// The window registry: which windows are alive and the handles that name them.
// Imitates: a window handle that carries a reuse counter, so that a handle kept after its
// window was destroyed never names the window that took its place (a message posted late
// to the old handle is dropped, IsWindow is false for it). Leaves out: handles shared
// between processes. GUI thread only.

#include <cstddef>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

struct WindowObject;

// Creates the bookkeeping for a new window and gives it a handle; the caller builds its
// widgets. The registry owns the object until DeleteWindowObject.
WindowObject* NewWindowObject();
// Frees the bookkeeping once the window is gone; the handle never names a window again.
void DeleteWindowObject(WindowObject* w);
// The live window a handle names, or null (never made, destroyed, or its slot reused).
WindowObject* FromHandle(HWND hwnd);
HWND ToHandle(const WindowObject* w);
// All live windows, in creation order.
std::vector<HWND> AllWindows();
// The registry slot a handle points into; a later window may get the same slot.
size_t WindowSlot(HWND hwnd);

}  // namespace platform

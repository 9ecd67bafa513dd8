#pragma once
// Files dropped on a window from the file manager (XDND, text/uri-list).
// Imitates: DragAcceptFiles turning a window into a drop target; WM_DROPFILES with the drop
// in wParam once the drop is over; DragQueryFile counting the files (index 0xFFFFFFFF) and
// copying one path (the length without its terminator when the buffer is null).
// Leaves out: the drop point (DragQueryPoint), addresses that are not local files (they are
// left out of the drop; a drop with no local file sends nothing). The drop lives until the
// message returns: DragFinish only marks it done, and the layer frees it.

#include "platform/WinTypes.h"

void DragAcceptFiles(HWND hwnd, BOOL accept);
UINT DragQueryFile(HDROP drop, UINT index, LPSTR file, UINT size);
void DragFinish(HDROP drop);

/*
 * Builds a dialog template from the given size, caption, controls and style, with a fixed Sans
 * 8-point font and no extended style, then registers it.
 */
#include "platform/testing/TestDialog.h"

#include <utility>

namespace platform::testing {

void RegisterTestDialog(int id, int cx, int cy, const char* caption, std::vector<DialogControl> controls, DWORD style) {
    DialogTemplate t;
    t.id = id;
    t.cx = cx;
    t.cy = cy;
    t.caption = caption;
    t.fontFace = "Sans";
    t.fontPoints = 8;
    t.style = style;
    t.exStyle = 0;
    t.controls = std::move(controls);
    RegisterDialogTemplate(t);
}

}  // namespace platform::testing

/*
 * Gives a control's widget the status-bar accessible role; handles with no widget are ignored.
 */
#include "platform/Accessibility.h"

#include <gtk/gtk.h>

#include "platform/WindowObject.h"

void MarkAsStatusLine(HWND control) {
    platform::WindowObject* w = platform::FromHandle(control);
    if (!w || !w->widget) return;
    atk_object_set_role(gtk_widget_get_accessible(w->widget), ATK_ROLE_STATUSBAR);
}

/*
 * Keeps a copy of each window's shortcut table on its widget. On each key press it matches the key
 * and modifiers against that table and sends the matching entry's command to the window as
 * WM_COMMAND.
 */
#include "platform/Accelerators.h"

#include <gtk/gtk.h>

#include <vector>

#include "platform/Messages.h"
#include "platform/User.h"
#include "platform/WindowObject.h"

namespace {

constexpr const char* kTableKey = "sonovert-accelerators";

void FreeTable(gpointer table) { delete static_cast<std::vector<ACCEL>*>(table); }

gboolean OnShortcut(GtkWidget* widget, GdkEventKey* e, gpointer data) {
    HWND hwnd = static_cast<HWND>(data);
    auto* table = static_cast<std::vector<ACCEL>*>(g_object_get_data(G_OBJECT(widget), kTableKey));
    if (!table || !IsWindow(hwnd)) return FALSE;
    // Only the default modifier mask counts, so lock keys such as Caps Lock do not stop a match;
    // FVIRTKEY is always set, so a table entry matches only if it carries it too.
    guint mods = e->state & gtk_accelerator_get_default_mod_mask();
    BYTE wanted = FVIRTKEY | ((mods & GDK_CONTROL_MASK) ? FCONTROL : 0) | ((mods & GDK_SHIFT_MASK) ? FSHIFT : 0) |
                  ((mods & GDK_MOD1_MASK) ? FALT : 0);
    // Upper-casing lets Ctrl+a and Ctrl+Shift+A both yield key 'A'; the Shift bit alone tells them
    // apart.
    guint key = gdk_keyval_to_upper(e->keyval);
    for (const ACCEL& a : *table) {
        if (a.fVirt != wanted || a.key != key) continue;
        HWND control = GetDlgItem(hwnd, a.cmd);
        // A command with no control of that id is still sent; only an existing, disabled control
        // swallows it.
        if (control && !IsWindowEnabled(control)) {
            MessageBeep(0);
            return TRUE;
        }
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void SetWindowAccelerators(HWND hwnd, const ACCEL* table, int count) {
    platform::WindowObject* w = platform::FromHandle(hwnd);
    if (!w || !w->widget) return;
    // The handler is connected only once; later calls just replace the table, and the old copy is
    // freed by FreeTable.
    bool connected = g_object_get_data(G_OBJECT(w->widget), kTableKey) != nullptr;
    g_object_set_data_full(G_OBJECT(w->widget), kTableKey, new std::vector<ACCEL>(table, table + count), FreeTable);
    if (!connected) g_signal_connect(w->widget, "key-press-event", G_CALLBACK(OnShortcut), hwnd);
}

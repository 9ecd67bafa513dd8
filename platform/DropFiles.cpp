/*
 * Makes a window's widget a GTK drop target for URI lists, turns each received list into a drop of
 * local paths, and hands that drop to the window as WM_DROPFILES from an idle callback.
 * OnDragDataReceived builds a heap PendingDrop and passes its ownership to DeliverDrop through
 * g_idle_add. DeliverDrop sends the message and frees the drop once the handler returns, so an
 * HDROP is valid only inside that handler. DragQueryFile reads the stored path list, and
 * DragFinish does nothing.
 */
#include "platform/DropFiles.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "platform/User.h"
#include "platform/WindowObject.h"

// An HDROP points at one of these. The paths are in the file system's own encoding, as
// g_filename_from_uri returns them.
struct HDROP__ {
    std::vector<std::string> files;
};

namespace {

struct PendingDrop {
    HWND hwnd;
    HDROP__ drop;
};

// The drop reaches the window from the main loop once the toolkit has finished the drag,
// so that a message box the window shows does not hold the file manager's drag open.
gboolean DeliverDrop(gpointer data) {
    // Taking ownership here frees the drop after SendMessage returns, and also when the window was
    // destroyed before the idle callback ran.
    std::unique_ptr<PendingDrop> pending(static_cast<PendingDrop*>(data));
    if (IsWindow(pending->hwnd)) SendMessage(pending->hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(&pending->drop), 0);
    return G_SOURCE_REMOVE;
}

void OnDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer hwnd) {
    auto pending = std::make_unique<PendingDrop>();
    pending->hwnd = static_cast<HWND>(hwnd);
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uri && *uri; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        // A URI that is not a local file gives a null path and is skipped.
        if (path) pending->drop.files.push_back(path);
        g_free(path);
    }
    g_strfreev(uris);
    // When no local path was found, the unique_ptr frees the empty drop here and the window gets
    // no message.
    if (!pending->drop.files.empty()) g_idle_add(DeliverDrop, pending.release());
}

}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    platform::WindowObject* w = platform::FromHandle(hwnd);
    if (!w || !w->widget) return;
    if (!accept) {
        gtk_drag_dest_unset(w->widget);
        return;
    }
    gtk_drag_dest_set(w->widget, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(w->widget);
    // The widget data marks that the signal is already connected, so a second
    // DragAcceptFiles(TRUE) does not connect a second handler that would deliver each drop twice.
    if (!g_object_get_data(G_OBJECT(w->widget), "sonovert-drop")) {
        g_object_set_data(G_OBJECT(w->widget), "sonovert-drop", hwnd);
        g_signal_connect(w->widget, "drag-data-received", G_CALLBACK(OnDragDataReceived), hwnd);
    }
}

UINT DragQueryFile(HDROP drop, UINT index, LPSTR file, UINT size) {
    if (!drop) return 0;
    if (index == 0xFFFFFFFF) return static_cast<UINT>(drop->files.size());
    if (index >= drop->files.size()) return 0;
    const std::string& path = drop->files[index];
    // A null buffer asks for the path length without its terminator. For example, with a 12-byte
    // path and size 8, seven bytes are copied, a terminator is added and 7 is returned.
    if (!file) return static_cast<UINT>(path.size());
    if (size == 0) return 0;
    size_t n = std::min<size_t>(path.size(), size - 1);
    memcpy(file, path.data(), n);
    file[n] = '\0';
    return static_cast<UINT>(n);
}

void DragFinish(HDROP) {}

// A file manager's drag, for tests: a source window of our own and real pointer input.
#include <gtk/gtk.h>

#include "platform/testing/UiDriver.h"

namespace platform::testing {

namespace {

struct DragSource {
    std::vector<std::string> uris;
    bool delivered = false;
    bool ended = false;
};

void OnDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
    auto* source = static_cast<DragSource*>(user);
    std::vector<gchar*> uris;
    for (std::string& uri : source->uris) uris.push_back(uri.data());
    uris.push_back(nullptr);
    source->delivered = gtk_selection_data_set_uris(data, uris.data());
}

void OnDragEnd(GtkWidget*, GdkDragContext*, gpointer user) { static_cast<DragSource*>(user)->ended = true; }

}  // namespace

bool DropFilesOn(HWND window, int x, int y, const std::vector<std::string>& files) {
    DragSource source;
    for (const std::string& file : files) {
        gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        if (uri) source.uris.push_back(uri);
        g_free(uri);
    }
    // The file manager's window sits in the screen's top left corner, clear of the program.
    GtkWidget* manager = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(manager), 64, 64);
    gtk_window_move(GTK_WINDOW(manager), 0, 0);
    gtk_drag_source_set(manager, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(manager);
    g_signal_connect(manager, "drag-data-get", G_CALLBACK(OnDragDataGet), &source);
    g_signal_connect(manager, "drag-end", G_CALLBACK(OnDragEnd), &source);
    gtk_widget_show_all(manager);
    WaitUntil([&]() { return gtk_widget_get_mapped(manager); });
    Pump(100);

    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(manager), &ox, &oy);
    MovePointerToScreen(ox + 32, oy + 32);
    PressPointer();
    // Past the toolkit's drag threshold in small steps, then over the target and onto it.
    for (int i = 1; i <= 8; ++i) MovePointerToScreen(ox + 32 + 5 * i, oy + 32 + 5 * i);
    MovePointer(window, x - 10, y);
    MovePointer(window, x - 5, y);
    MovePointer(window, x, y);
    Pump(100);
    ReleasePointer();
    bool ended = WaitUntil([&]() { return source.ended; }, 5000);
    gtk_widget_destroy(manager);
    Pump(50);
    return ended && source.delivered;
}

}  // namespace platform::testing

/*
 * Keeps the program's window classes in a map keyed by name and builds top-level GTK windows from
 * them. Each GTK signal handler receives the HWND as its user data and turns the event into a
 * message sent to the class procedure. CreateWindowEx fills the WindowObject, builds a GtkWindow
 * holding a fixed client container, wires the signals, sends WM_CREATE, and shows the window only
 * after that. The last error is per thread.
 */
#include "platform/WindowClass.h"

#include <gtk/gtk.h>

#include <map>
#include <string>

#include "platform/Gdi.h"
#include "platform/Tooltip.h"
#include "platform/User.h"
#include "platform/WindowObject.h"

namespace platform {
namespace {

std::map<std::string, WNDCLASS>& Classes() {
    static std::map<std::string, WNDCLASS> classes;
    return classes;
}
thread_local DWORD g_lastError = 0;

// Closing the window from the window manager becomes WM_CLOSE; returning TRUE stops GTK from
// destroying it.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    SendMessage(static_cast<HWND>(data), WM_CLOSE, 0, 0);
    return TRUE;  // the window goes only when the program destroys it
}

// Truncates each coordinate to 16 bits and packs x low, y high. For x=-3.7, y=12.2 this gives low
// word 0xFFFD (-3) and high word 12, so a reader casting back to int16 recovers the sign.
LPARAM ClientPoint(double x, double y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x)), static_cast<WORD>(static_cast<int16_t>(y)));
}

// Double-click event types are neither press nor release and send nothing. The middle button
// reports only its release. FALSE lets other handlers on the widget still see the click.
gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
    UINT msg = 0;
    bool press = e->type == GDK_BUTTON_PRESS, release = e->type == GDK_BUTTON_RELEASE;
    if (e->button == 1) msg = press ? WM_LBUTTONDOWN : release ? WM_LBUTTONUP : 0;
    if (e->button == 2) msg = release ? WM_MBUTTONUP : 0;
    if (e->button == 3) msg = press ? WM_RBUTTONDOWN : release ? WM_RBUTTONUP : 0;
    if (msg) SendMessage(static_cast<HWND>(data), msg, 0, ClientPoint(e->x, e->y));
    return FALSE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    SendMessage(static_cast<HWND>(data), WM_MOUSEMOVE, 0, ClientPoint(e->x, e->y));
    return FALSE;
}

gboolean OnKeyUp(GtkWidget*, GdkEventKey* e, gpointer data) {
    // wParam carries GDK's key value; lParam is zero.
    SendMessage(static_cast<HWND>(data), WM_KEYUP, e->keyval, 0);
    return FALSE;
}

// The window moved or changed size: WM_MOVE with the client's screen position, WM_SIZE
// with the client's size.
gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    HWND hwnd = static_cast<HWND>(data);
    SendMessage(hwnd, WM_MOVE, 0, ClientPoint(e->x, e->y));
    // The size goes through the same 16-bit packing as the position.
    SendMessage(hwnd, WM_SIZE, 0, ClientPoint(e->width, e->height));
    return FALSE;
}

}  // namespace
}  // namespace platform

using namespace platform;

DWORD GetLastError() { return g_lastError; }
void SetLastError(DWORD error) { g_lastError = error; }

ATOM RegisterClass(const WNDCLASS* windowClass) {
    // A missing name or procedure fails without setting the last error; only a duplicate name sets
    // it.
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
    auto& classes = Classes();
    if (classes.count(windowClass->lpszClassName)) {
        g_lastError = ERROR_CLASS_ALREADY_EXISTS;
        return 0;
    }
    classes[windowClass->lpszClassName] = *windowClass;
    // The atom counts the classes in the map, so the first registration gives 0xC001.
    return static_cast<ATOM>(0xC000 + classes.size());
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) { return className && Classes().erase(className) > 0; }

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND parent,
                    HMENU, HINSTANCE instance, LPVOID param) {
    // Tooltip windows bypass the class map entirely.
    if (className && std::string(className) == TOOLTIPS_CLASS) return CreateTooltipWindow(parent, style);
    auto it = className ? Classes().find(className) : Classes().end();
    if (it == Classes().end()) return nullptr;
    const WNDCLASS& cls = it->second;
    WindowObject* w = NewWindowObject();
    HWND hwnd = ToHandle(w);
    w->kind = WindowKind::TopLevel;
    w->className = className;
    w->proc = cls.lpfnWndProc;
    // WS_VISIBLE is held back so the window stays hidden through WM_CREATE; the original style
    // still decides the final ShowWindow.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->text = windowName ? windowName : "";
    w->owner = parent;
    w->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Lets code holding only the widget find its handle.
    g_object_set_data(G_OBJECT(w->widget), "sonovert-hwnd", hwnd);
    GtkWindow* window = GTK_WINDOW(w->widget);
    gtk_window_set_title(window, ShownText(w->text).c_str());
    gtk_window_set_resizable(window, (style & WS_THICKFRAME) != 0);
    w->client = gtk_fixed_new();
    // The client container draws on the top-level's GDK window, so mouse events arrive through the
    // window's own signals.
    gtk_widget_set_has_window(w->client, FALSE);
    gtk_widget_set_app_paintable(w->client, TRUE);
    // CW_USEDEFAULT sizes become 320x240 of client area. A requested 0 is raised to 1 pixel.
    int cx = width == CW_USEDEFAULT ? 320 : width, cy = height == CW_USEDEFAULT ? 240 : height;
    gtk_widget_set_size_request(w->client, std::max(cx, 1), std::max(cy, 1));
    gtk_container_add(GTK_CONTAINER(w->widget), w->client);
    gtk_widget_show(w->client);
    // Only x is tested, so a CW_USEDEFAULT x ignores any y given.
    if (x != CW_USEDEFAULT) gtk_window_move(window, x, y);
    w->background = cls.hbrBackground;
    gtk_widget_add_events(
        w->widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_KEY_RELEASE_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(w->widget, "button-press-event", G_CALLBACK(OnButton), hwnd);
    g_signal_connect(w->widget, "button-release-event", G_CALLBACK(OnButton), hwnd);
    g_signal_connect(w->widget, "motion-notify-event", G_CALLBACK(OnMotion), hwnd);
    g_signal_connect(w->widget, "key-release-event", G_CALLBACK(OnKeyUp), hwnd);
    g_signal_connect(w->widget, "configure-event", G_CALLBACK(OnConfigure), hwnd);
    g_signal_connect(w->widget, "delete-event", G_CALLBACK(OnDelete), hwnd);
    g_signal_connect(w->client, "draw", G_CALLBACK(PaintClientArea), hwnd);
    // The class icon is set before WM_CREATE, so the procedure already sees it.
    if (cls.hIcon) SendMessage(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(cls.hIcon));

    CREATESTRUCT create;
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hwndParent = parent;
    // The size fields carry the substituted defaults, while x and y pass on CW_USEDEFAULT
    // unchanged.
    create.cx = cx;
    create.cy = cy;
    create.x = x;
    create.y = y;
    create.style = style;
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    // A WM_CREATE handler returning -1 destroys the half-built window, and the caller gets null.
    if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

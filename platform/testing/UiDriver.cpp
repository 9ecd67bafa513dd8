/*
 * Drives the program's windows from a test through the real X server. Pointer and key input are
 * faked with XTest on GDK's own X connection, then Settle syncs with the server and pumps the GLib
 * loop so the toolkit handles the events before the call returns. HWNDs are resolved through
 * FromHandle, and client points become screen points from the toplevel's GDK origin plus widget
 * allocations. Pixels come from a window's backing surface, from redrawing its widgets into a
 * cairo surface, or from the X server, all turned into 0x00RRGGBB Images. The rest schedules work
 * on the loop, arms a watchdog and reads accessibility data.
 */
#include "platform/testing/UiDriver.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/MessageLoop.h"
#include "platform/Resources.h"
#include "platform/User.h"
#include "platform/WindowClass.h"
#include "platform/WindowObject.h"
#include "platform/testing/Testing.h"

namespace platform::testing {
namespace {

// The Xlib connection under GDK's default display; XTest requests and the XSync in Settle go over
// this same connection.
Display* XDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// Aborts with a message instead of returning null, so every caller can dereference the result.
WindowObject* Window(HWND hwnd) {
    WindowObject* w = FromHandle(hwnd);
    if (!w) {
        fprintf(stderr, "UiDriver: %p is not a window\n", static_cast<void*>(hwnd));
        abort();
    }
    return w;
}

// A child control resolves to the GTK toplevel containing it; a top-level window's own widget is
// used as is.
GtkWidget* TopLevelWidget(WindowObject* w) { return w->kind == WindowKind::TopLevel ? w->widget : gtk_widget_get_toplevel(w->widget); }

// Screen position of a point given in a window's client coordinates, as laid out now.
POINT ScreenPoint(HWND hwnd, int x, int y) {
    WindowObject* w = Window(hwnd);
    GtkWidget* top = TopLevelWidget(w);
    int ox = 0, oy = 0;
    // The toplevel's GDK window gives its screen origin; before it is realized there is no
    // GdkWindow and the origin stays (0,0).
    if (GdkWindow* gw = gtk_widget_get_window(top)) gdk_window_get_origin(gw, &ox, &oy);
    GtkAllocation a;
    // Adds the offset of the client area (top-level) or of the control itself. Example: origin
    // (100,50), client allocated at (0,37), point (10,10) gives screen (110,97).
    gtk_widget_get_allocation(w->kind == WindowKind::TopLevel ? w->client : w->widget, &a);
    return POINT{ox + a.x + x, oy + a.y + y};
}

// Lets the X server deliver what we sent and the toolkit handle it.
void Settle() {
    // XSync waits until the server has processed the faked events; only then can the 30 ms pump
    // receive and dispatch what they caused.
    XSync(XDisplay(), False);
    Pump(30);
}

// The top-level window that takes keyboard input: the newest one on screen.
GtkWidget* ActiveTopLevel() {
    // Walks the toplevels in list order, keeping mapped normal windows only (menus and tooltips
    // are popups). A window replaces the current pick when there is none yet, when it is modal, or
    // when it is transient for the pick, so a modal dialog listed after its owner wins.
    GtkWidget* found = nullptr;
    GList* list = gtk_window_list_toplevels();
    for (GList* l = list; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        if (gtk_widget_get_mapped(w) && gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_TOPLEVEL &&
            (!found || gtk_window_get_modal(GTK_WINDOW(w)) || gtk_window_get_transient_for(GTK_WINDOW(w)) == GTK_WINDOW(found)))
            found = w;
    }
    // Frees only the list nodes; the list holds no references to the windows.
    g_list_free(list);
    return found;
}

// Without a window manager the program's window gets the keyboard the way one would
// give it: the X input focus goes to the active window.
void FocusActiveWindow() {
    GtkWidget* top = ActiveTopLevel();
    if (!top) return;
    GdkWindow* gw = gtk_widget_get_window(top);
    // Settling afterwards lets the focus-in events be handled before any key is sent.
    XSetInputFocus(XDisplay(), gdk_x11_window_get_xid(gw), RevertToParent, CurrentTime);
    Settle();
}

// Yields 0 when the current keymap has no key for the keysym.
KeyCode Code(KeySym sym) { return XKeysymToKeycode(XDisplay(), sym); }

// Skips silently when the keysym has no key. Shift, when asked, is held around the press and
// release; XFlush sends without waiting, so the caller decides whether to settle.
void SendKey(KeySym sym, bool shift) {
    Display* d = XDisplay();
    KeyCode code = Code(sym);
    if (!code) return;
    KeyCode shiftCode = Code(XK_Shift_L);
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    XFlush(d);
}

// source is the GLib timeout id, 0 while no watchdog is armed; what is the label printed when it
// fires.
struct WatchdogState {
    guint source = 0;
    std::string what;
};
WatchdogState& Watchdog() {
    static WatchdogState state;
    return state;
}

// An image surface's pixels as they are stored (0xAARRGGBB), row by row.
std::vector<uint32_t> SurfacePixels(cairo_surface_t* s) {
    // Flushes pending drawing into memory; rows are copied one by one from their stride offset, 4
    // bytes per pixel.
    cairo_surface_flush(s);
    int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y) memcpy(&pixels[static_cast<size_t>(y * width)], data + y * stride, 4 * static_cast<size_t>(width));
    return pixels;
}

Image FromSurface(cairo_surface_t* s) {
    Image image;
    if (!s) return image;
    image.width = cairo_image_surface_get_width(s);
    image.height = cairo_image_surface_get_height(s);
    image.pixels = SurfacePixels(s);
    // Clears the top byte, which RGB24 leaves undefined and ARGB32 uses for alpha, so pixels
    // compare by colour alone.
    for (uint32_t& px : image.pixels) px &= 0x00FFFFFF;
    return image;
}

Image FromPixbuf(GdkPixbuf* p) {
    Image image;
    if (!p) return image;
    // Painting onto an RGB24 surface converts the pixbuf's byte order into cairo's 32-bit pixels;
    // the surface starts zeroed, so transparent parts come out black.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p));
    cairo_t* cr = cairo_create(s);
    gdk_cairo_set_source_pixbuf(cr, p, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    image = FromSurface(s);
    cairo_surface_destroy(s);
    return image;
}

}  // namespace

void InitToolkitForTests(int* argc, char*** argv) {
    // XTest, XFixes and Xkb below need an X connection, so GDK must not pick another backend; this
    // has to precede gtk_init_check.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(argc, argv)) {
        fprintf(stderr, "The tests need an X display (DISPLAY is '%s').\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
        // Exit status 2 tells a missing display apart from test failures.
        exit(2);
    }
    MarkGuiThread();
    // Every question the program shows is on record from the start.
    InstallTestHooks();
}

void Pump(int ms) {
    bool fired = false;
    // The flag lives on this stack frame; the loop only leaves after the callback has run and
    // removed its source, so the source never outlives it. Even when a nested modal loop
    // dispatches the timeout, the flag is set and the outer loop ends once that loop returns. A
    // zero or negative ms is raised to 1.
    guint id = g_timeout_add(
        static_cast<guint>(std::max(ms, 1)),
        [](gpointer p) -> gboolean {
            *static_cast<bool*>(p) = true;
            return G_SOURCE_REMOVE;
        },
        &fired);
    while (!fired) g_main_context_iteration(nullptr, TRUE);
    (void)id;
}

HWND CreatePlainWindow(const char* className, WNDPROC proc, const char* title, DWORD style, int x, int y, int width, int height) {
    WNDCLASS cls;
    cls.lpfnWndProc = proc;
    cls.lpszClassName = className;
    RegisterClass(&cls);  // fails harmlessly when the class is already known
    // No parent, menu, instance or creation data are passed.
    return CreateWindowEx(0, className, title, style, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    // Deadline in microseconds of the monotonic clock; timeoutMs 5000 gives now + 5,000,000.
    gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
    while (!done()) {
        // One last check after the deadline, so a condition that became true during the final pump
        // still counts.
        if (g_get_monotonic_time() > end) return done();
        Pump(5);
    }
    return true;
}

int MillisecondsOf(const std::function<void()>& action) {
    gint64 start = g_get_monotonic_time();
    action();
    // Elapsed wall time in whole milliseconds, truncated, including everything the loop ran inside
    // action.
    return static_cast<int>((g_get_monotonic_time() - start) / 1000);
}

bool WaitUntilShown(HWND window, int timeoutMs) {
    return WaitUntil(
        [window]() {
            WindowObject* w = FromHandle(window);
            // The handle is checked first because IsMappedOnScreen aborts on an unknown window,
            // which a window destroyed while waiting would be; the backing surface exists once it
            // has painted.
            return w && IsMappedOnScreen(window) && w->backing;
        },
        timeoutMs);
}

void MovePointer(HWND window, int x, int y) {
    POINT p = ScreenPoint(window, x, y);
    // Screen -1 asks XTest for the screen the pointer is on.
    XTestFakeMotionEvent(XDisplay(), -1, p.x, p.y, CurrentTime);
    Settle();
}

void MovePointerToScreen(int x, int y) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    Settle();
}

void PressPointer() {
    // Button 1 is the primary button.
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    Settle();
}

void ReleasePointer() {
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    Settle();
}

void ClickAt(HWND window, int x, int y) {
    MovePointer(window, x, y);
    PressPointer();
    ReleasePointer();
}

void DoubleClickAt(HWND window, int x, int y) {
    MovePointer(window, x, y);
    Display* d = XDisplay();
    // Both clicks go out without settling in between so their events arrive close together; one
    // settle follows.
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
    }
    Settle();
}

void Click(HWND control) {
    RECT r = ControlRect(control);
    // ControlRect is used only for the size; the point is in the control's own coordinates. An
    // 80×24 control is clicked at (40,12).
    ClickAt(control, (r.right - r.left) / 2, (r.bottom - r.top) / 2);
}

void RightClickAt(HWND window, int x, int y) {
    MovePointer(window, x, y);
    // Button 3 is the secondary button, pressed and released back to back.
    XTestFakeButtonEvent(XDisplay(), 3, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 3, False, CurrentTime);
    Settle();
}

namespace {

// Every widget under `root`, the toolkit's own parts (title bar, popovers) included.
void EachWidget(GtkWidget* root, const std::function<void(GtkWidget*)>& visit) {
    // Pre-order walk; gtk_container_forall also reaches internal children that
    // gtk_container_foreach skips. Children are gathered first and visited after forall returns,
    // so the recursion does not run inside the toolkit's callback.
    visit(root);
    if (!GTK_IS_CONTAINER(root)) return;
    std::vector<GtkWidget*> children;
    gtk_container_forall(GTK_CONTAINER(root), [](GtkWidget* child, gpointer data) { static_cast<std::vector<GtkWidget*>*>(data)->push_back(child); },
                         &children);
    for (GtkWidget* child : children) EachWidget(child, visit);
}

// Where a widget is on the screen now.
RECT ScreenRectOf(GtkWidget* widget) {
    int ox = 0, oy = 0;
    if (GdkWindow* gw = gtk_widget_get_window(widget)) gdk_window_get_origin(gw, &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    // A widget with its own GdkWindow already has that window's origin at its position; a
    // windowless widget's allocation is relative to its parent's window and must be added.
    if (!gtk_widget_get_has_window(widget)) {
        ox += a.x;
        oy += a.y;
    }
    return RECT{ox, oy, ox + a.width, oy + a.height};
}

// The menus open now: the popovers on screen.
std::vector<GtkWidget*> OpenMenus() {
    std::vector<GtkWidget*> menus;
    GList* list = gtk_window_list_toplevels();
    // Menus are popovers found inside the mapped toplevels, popup windows included.
    for (GList* l = list; l; l = l->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            EachWidget(GTK_WIDGET(l->data), [&](GtkWidget* w) {
                if (GTK_IS_POPOVER(w) && gtk_widget_get_mapped(w)) menus.push_back(w);
            });
    g_list_free(list);
    return menus;
}

std::string WithoutMnemonic(const char* text) {
    std::string shown;
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p != '_' || p[1] == '_') shown += *p;
    return shown;
}

}  // namespace

RECT NamedWidgetRect(HWND window, const char* name) {
    WindowObject* w = Window(window);
    RECT found{0, 0, 0, 0};
    EachWidget(TopLevelWidget(w), [&](GtkWidget* widget) {
        // The first mapped widget with that name wins; a right edge of 0 marks "nothing found
        // yet".
        if (found.right == 0 && gtk_widget_get_mapped(widget) && g_strcmp0(gtk_widget_get_name(widget), name) == 0) found = ScreenRectOf(widget);
    });
    if (found.right == 0) return found;
    POINT origin = ScreenPoint(window, 0, 0);
    // Subtracts the screen position of client point (0,0): a widget at screen (120,60)-(150,80)
    // with the client origin at (100,90) gives (20,-30)-(50,-10).
    return RECT{found.left - origin.x, found.top - origin.y, found.right - origin.x, found.bottom - origin.y};
}

std::vector<std::string> OpenMenuItems() {
    std::vector<std::string> items;
    for (GtkWidget* menu : OpenMenus())
        EachWidget(menu, [&](GtkWidget* widget) {
            if (!gtk_widget_get_mapped(widget)) return;
            if (GTK_IS_SEPARATOR(widget)) {
                items.push_back("");
            } else if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), "GtkModelButton") == 0) {
                gchar* text = nullptr;
                g_object_get(widget, "text", &text, nullptr);
                items.push_back(WithoutMnemonic(text));
                g_free(text);
            }
        });
    return items;
}

bool ClickOpenMenuItem(const std::string& label) {
    GtkWidget* item = nullptr;
    for (GtkWidget* menu : OpenMenus())
        EachWidget(menu, [&](GtkWidget* widget) {
            // The first mapped item with that label across all open menus wins.
            if (item || !gtk_widget_get_mapped(widget) || g_strcmp0(G_OBJECT_TYPE_NAME(widget), "GtkModelButton") != 0) return;
            gchar* text = nullptr;
            g_object_get(widget, "text", &text, nullptr);
            if (WithoutMnemonic(text) == label) item = widget;
            g_free(text);
        });
    if (!item) return false;
    // A menu takes clicks once it has faded in (the toolkit's opening transition lasts
    // about 150 ms); a person's click comes later than that anyway.
    Pump(250);
    RECT r = ScreenRectOf(item);
    // Popover items have no HWND, so the pointer is moved in screen coordinates.
    MovePointerToScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PressPointer();
    ReleasePointer();
    return true;
}

void PressKey(const char* keysymName, bool alt, bool shift, bool control) {
    // The keys must reach the window that takes input, so the active toplevel gets the X focus
    // first.
    FocusActiveWindow();
    Display* d = XDisplay();
    KeySym sym = XStringToKeysym(keysymName);
    KeyCode code = Code(sym);
    // Unlike SendKey, an unknown name here aborts the test.
    if (!code) {
        fprintf(stderr, "UiDriver: no key for '%s'\n", keysymName);
        abort();
    }
    std::vector<KeyCode> held;
    if (control) held.push_back(Code(XK_Control_L));
    if (alt) held.push_back(Code(XK_Alt_L));
    if (shift) held.push_back(Code(XK_Shift_L));
    // Modifiers go down in Control, Alt, Shift order and come up in reverse: Shift+Control+S is
    // Ctrl down, Shift down, s down/up, Shift up, Ctrl up.
    for (KeyCode k : held) XTestFakeKeyEvent(d, k, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    Settle();
}

void SendKeyNow(const char* keysymName) {
    FocusActiveWindow();
    // No settle follows, so control returns before the program has seen the key.
    SendKey(XStringToKeysym(keysymName), false);
    XFlush(XDisplay());
}

void TypeInto(HWND control, const std::string& text) {
    // The click gives the control focus inside its window; FocusActiveWindow then makes X deliver
    // the keys to that window.
    Click(control);
    FocusActiveWindow();
    Display* d = XDisplay();
    std::string pending;  // letters the keyboard map cannot type, inserted as an input method would
    // Letters the keymap cannot type are inserted into the focused entry in one batch after
    // settling, so keys typed before them land first; any other focused widget gets nothing.
    auto flushPending = [&]() {
        if (pending.empty()) return;
        Settle();
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(ActiveTopLevel()));
        if (focus && GTK_IS_ENTRY(focus)) g_signal_emit_by_name(focus, "insert-at-cursor", pending.c_str());
        pending.clear();
    };
    for (unsigned char c : text) {
        // Bytes outside printable ASCII, UTF-8 sequences included, collect in pending; since all
        // their bytes are 0x80 or more, a sequence stays whole.
        if (c >= 0x20 && c < 0x7F) {
            flushPending();
            KeySym sym = c;  // printable ASCII keysyms equal their codes
            KeyCode code = Code(sym);
            // Shift is held when the key's unshifted symbol differs: 'A' sits on the key whose
            // base symbol is 'a', so Shift is held; '1' needs none. With no key, shift is false
            // and SendKey sends nothing.
            bool shift = code && XkbKeycodeToKeysym(d, code, 0, 0) != sym;
            SendKey(sym, shift);
        } else {
            pending += static_cast<char>(c);
        }
    }
    flushPending();
    Settle();
}

void ChooseListEntry(HWND combo, int index) {
    WindowObject* w = Window(combo);
    // What the drop-down list does when the user picks an entry: the toolkit's own change.
    gtk_combo_box_set_active(GTK_COMBO_BOX(w->widget), index);
    // Settling lets the program's handlers for the change run before returning.
    Settle();
}

void DragTrackbarTo(HWND trackbar, int position) {
    WindowObject* w = Window(trackbar);
    GtkRange* range = GTK_RANGE(w->widget);
    // The value is set directly; the real press and release below let the program see the drag
    // end.
    gtk_range_set_value(range, position);  // the drag itself
    Settle();
    int start = 0, end = 0;
    gtk_range_get_slider_range(range, &start, &end);
    GtkAllocation a;
    gtk_widget_get_allocation(w->widget, &a);
    // The slider's extent is taken as x, with y at half the widget's height.
    MovePointer(trackbar, (start + end) / 2, a.height / 2);
    PressPointer();
    ReleasePointer();
}

void CloseFromTitleBar(HWND window) {
    WindowObject* w = Window(window);
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference to event->any.window, so one is taken here.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w->widget)));
    event->any.send_event = TRUE;
    // Dispatching the delete event runs the window's delete handlers as a real close request
    // would.
    gtk_main_do_event(event);
    gdk_event_free(event);
    Pump(10);
}

RECT ControlRect(HWND control) {
    WindowObject* w = Window(control);
    // Placed is not described here; a hidden control returns the rectangle stored for it.
    if (!gtk_widget_get_visible(Placed(w))) return w->rect;  // hidden controls are not laid out
    GtkAllocation a, client;
    gtk_widget_get_allocation(w->widget, &a);
    WindowObject* parent = FromHandle(w->parent);
    gtk_widget_get_allocation(parent ? parent->client : w->widget, &client);
    if (!parent) client.x = client.y = 0;
    // Subtracting the parent client area's allocation converts to its coordinates: control at
    // (30,60) size 80×24, client at (0,37), gives (30,23)-(110,47). Without a parent the
    // allocation is returned unchanged.
    return RECT{a.x - client.x, a.y - client.y, a.x - client.x + a.width, a.y - client.y + a.height};
}

bool HasFocus(HWND control) { return gtk_widget_has_focus(Window(control)->widget); }

bool IsMappedOnScreen(HWND window) {
    WindowObject* w = Window(window);
    GtkWidget* top = TopLevelWidget(w);
    GdkWindow* gw = gtk_widget_get_window(top);
    // The toplevel's GdkWindow must be viewable, that is it and all its ancestors mapped, besides
    // the widget being mapped.
    return gtk_widget_get_mapped(w->widget) && gw && gdk_window_is_viewable(gw);
}

bool HasWindowIcon(HWND window) {
    // Only whether the list is empty matters; freeing the list leaves the icons alone.
    GList* icons = gtk_window_get_icon_list(GTK_WINDOW(Window(window)->widget));
    bool has = icons != nullptr;
    g_list_free(icons);
    return has;
}

// Reads the flag stored on the window object, not anything on the X server.
bool IsTopmost(HWND window) { return Window(window)->topmost; }

std::string WindowTitle(HWND window) {
    const char* title = gtk_window_get_title(GTK_WINDOW(Window(window)->widget));
    return title ? title : "";
}

std::string ActiveWindowTitle() {
    GtkWidget* top = ActiveTopLevel();
    const char* title = top ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
    return title ? title : "";
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> out;
    for (HWND h : AllWindows())
        if (FromHandle(h)->kind == WindowKind::TopLevel) out.push_back(h);
    return out;
}

COLORREF Image::At(int x, int y) const {
    // at() checks the flat index y*width+x against the pixel count.
    uint32_t px = pixels.at(static_cast<size_t>(y * width + x));
    // COLORREF keeps red in the low byte: 0x00FF8000 becomes RGB(255,128,0), 0x000080FF.
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

bool Image::SavePng(const std::string& path) const {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // Rows are copied back at the surface's stride; mark_dirty tells cairo its memory was written
    // directly.
    for (int y = 0; y < height; ++y) memcpy(data + y * stride, &pixels[static_cast<size_t>(y * width)], 4 * static_cast<size_t>(width));
    cairo_surface_mark_dirty(s);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// A window without a backing surface gives an empty image.
Image CaptureOwnPainting(HWND window) { return FromSurface(Window(window)->backing.get()); }

Image RenderClient(HWND window) {
    WindowObject* w = Window(window);
    GtkWidget* client = w->kind == WindowKind::TopLevel ? w->client : w->widget;
    int width = gtk_widget_get_allocated_width(client), height = gtk_widget_get_allocated_height(client);
    // Each side is at least 1 so cairo always gets a valid surface, even before the widget has a
    // size.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
    cairo_t* cr = cairo_create(s);
    if (w->kind == WindowKind::TopLevel) {
        // The window's own background first, as the toolkit draws it under the client area.
        GtkStyleContext* style = gtk_widget_get_style_context(w->widget);
        gtk_render_background(style, cr, 0, 0, width, height);
    }
    // Draws the client widget and its children into memory, not from the screen.
    gtk_widget_draw(client, cr);
    cairo_destroy(cr);
    Image image = FromSurface(s);
    cairo_surface_destroy(s);
    return image;
}

Image CaptureWholeWindow(HWND window) {
    WindowObject* w = Window(window);
    // Settling first lets pending redraws reach the server before it is read.
    Settle();
    GdkWindow* gw = gtk_widget_get_window(TopLevelWidget(w));
    if (!gw) return Image{};
    // Reads the pixels from the X server; a null pixbuf gives an empty image.
    GdkPixbuf* p = gdk_pixbuf_get_from_window(gw, 0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw));
    Image image = FromPixbuf(p);
    if (p) g_object_unref(p);
    return image;
}

Image CaptureScreen(HWND window) {
    WindowObject* w = Window(window);
    Image whole = CaptureWholeWindow(window);
    // A top-level window's own title bar is above its client area, and the toolkit's frame
    // around both: only the client area is the window's.
    GtkWidget* top = TopLevelWidget(w);
    GtkWidget* client = w->kind == WindowKind::TopLevel ? w->client : nullptr;
    // Controls, and top-level windows without a titlebar widget, get the whole toplevel capture
    // unchanged.
    if (!client || !gtk_window_get_titlebar(GTK_WINDOW(top))) return whole;
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(client, top, 0, 0, &x, &y);
    // The client's position within the toplevel picks the part to keep.
    return whole.Crop(RECT{x, y, x + gtk_widget_get_allocated_width(client), y + gtk_widget_get_allocated_height(client)});
}

Image Image::Crop(const RECT& r) const {
    Image out;
    // Clamps r to the image: 100×50 with r (-10,40)-(30,80) gives the 30×10 part from (0,40). An
    // empty or inverted result returns an empty image.
    int left = std::max<int>(r.left, 0), top = std::max<int>(r.top, 0);
    int right = std::min<int>(r.right, width), bottom = std::min<int>(r.bottom, height);
    if (right <= left || bottom <= top) return out;
    out.width = right - left;
    out.height = bottom - top;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) out.pixels.push_back(pixels[static_cast<size_t>(y * width + x)]);
    return out;
}

Image CaptureControlOnScreen(HWND control) {
    WindowObject* w = Window(control);
    Image screen = CaptureWholeWindow(control);
    GtkWidget* top = TopLevelWidget(w);
    int x = 0, y = 0;
    // The control's origin in toplevel coordinates picks its part of the toplevel capture; Crop
    // clips what lies outside.
    gtk_widget_translate_coordinates(w->widget, top, 0, 0, &x, &y);
    return screen.Crop(RECT{x, y, x + gtk_widget_get_allocated_width(w->widget), y + gtk_widget_get_allocated_height(w->widget)});
}

PointerShape ThemeCursorShape(const char* name) {
    PointerShape shape;
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_display_get_default(), name);
    if (!cursor) return shape;
    double hotX = 0, hotY = 0;
    // The surface is a new reference, destroyed below; only image surfaces are read, anything else
    // leaves a 0×0 shape.
    cairo_surface_t* s = gdk_cursor_get_surface(cursor, &hotX, &hotY);
    if (s && cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE) {
        shape.width = cairo_image_surface_get_width(s);
        shape.height = cairo_image_surface_get_height(s);
        shape.hotX = static_cast<int>(hotX);
        shape.hotY = static_cast<int>(hotY);
        // Alpha is kept, in the same 0xAARRGGBB layout as CurrentCursor, so the two can be
        // compared.
        shape.pixels = SurfacePixels(s);
    }
    if (s) cairo_surface_destroy(s);
    g_object_unref(cursor);
    return shape;
}

PointerShape CurrentCursor() {
    // Settling applies the cursor change caused by the latest pointer motion.
    Settle();
    PointerShape shape;
    XFixesCursorImage* image = XFixesGetCursorImage(XDisplay());
    if (!image) return shape;
    shape.width = image->width;
    shape.height = image->height;
    shape.hotX = image->xhot;
    shape.hotY = image->yhot;
    // XFixes stores each ARGB pixel in an unsigned long; each is narrowed to 32 bits.
    for (int i = 0; i < image->width * image->height; ++i) shape.pixels.push_back(static_cast<uint32_t>(image->pixels[i]));
    XFree(image);
    return shape;
}

int BellsRung() {
    // A connection of its own hears the server's bell notifications.
    static Display* watch = nullptr;
    static int xkbEvent = 0;
    static int rung = 0;
    // The first call opens the watching connection and counts nothing; while the display cannot be
    // opened, watch stays null and each call returns 0 and tries again.
    if (!watch) {
        watch = XOpenDisplay(nullptr);
        if (!watch) return 0;
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        // xkbEvent receives the event code shared by all Xkb events; the kind is told apart by
        // xkb_type below.
        XkbQueryExtension(watch, &opcode, &xkbEvent, &error, &major, &minor);
        XkbSelectEvents(watch, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
        XSync(watch, False);
        return 0;
    }
    // Settling the main connection first sends the program's bell requests; syncing the watching
    // one then brings in their notifications.
    Settle();
    XSync(watch, False);
    while (XPending(watch)) {
        XEvent e;
        XNextEvent(watch, &e);
        if (e.type == xkbEvent && reinterpret_cast<XkbEvent*>(&e)->any.xkb_type == XkbBellNotify) ++rung;
    }
    return rung;
}

void ForgetToolkitGlProbe() {
    Display* d = XDisplay();
    XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "GDK_VISUALS", False));
    // The sync makes sure the property is gone before the next program starts.
    XSync(d, False);
}

namespace {
// Depth-first through regular children only, returning the first GtkLabel's text; "" when there is
// none.
std::string FirstLabelText(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
    std::string found;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* l = children; l && found.empty(); l = l->next) found = FirstLabelText(GTK_WIDGET(l->data));
        g_list_free(children);
    }
    return found;
}
}  // namespace

std::string ShownTooltip() {
    std::string text;
    GList* list = gtk_window_list_toplevels();
    for (GList* l = list; l && text.empty(); l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        // Tooltips are mapped popup windows of this type; the first with label text ends the
        // search.
        if (gtk_widget_get_mapped(w) && gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_POPUP &&
            strcmp(G_OBJECT_TYPE_NAME(w), "GtkTooltipWindow") == 0)
            text = FirstLabelText(w);
    }
    g_list_free(list);
    return text;
}

Image ResourceImage(const char* kind, int id, int size) {
    // A load error is ignored; the null pixbuf gives an empty image.
    GdkPixbuf* p = gdk_pixbuf_new_from_resource(ImageResourcePath(kind, id, size).c_str(), nullptr);
    Image image = FromPixbuf(p);
    if (p) g_object_unref(p);
    return image;
}

std::string AccessibleRole(HWND control) {
    AtkObject* a = gtk_widget_get_accessible(Window(control)->widget);
    return atk_role_get_name(atk_object_get_role(a));
}

std::string AccessibleName(HWND control) {
    const char* name = atk_object_get_name(gtk_widget_get_accessible(Window(control)->widget));
    return name ? name : "";
}

namespace {

void FreeHeard(gpointer heard) { delete static_cast<std::vector<std::string>*>(heard); }

// Appends the name the accessible object has after each change notification, when a record is
// attached to it.
void OnAccessibleName(GObject* accessible, GParamSpec*, gpointer) {
    auto* heard = static_cast<std::vector<std::string>*>(g_object_get_data(accessible, "sonovert-heard"));
    const char* name = atk_object_get_name(ATK_OBJECT(accessible));
    if (heard) heard->push_back(name ? name : "");
}

}  // namespace

void ListenToAccessibleName(HWND control) {
    AtkObject* a = gtk_widget_get_accessible(Window(control)->widget);
    // The signal is connected only the first time; a later call just replaces the record, and GLib
    // frees the old vector with FreeHeard, so listening starts over.
    if (!g_object_get_data(G_OBJECT(a), "sonovert-heard"))
        g_signal_connect(a, "notify::accessible-name", G_CALLBACK(OnAccessibleName), nullptr);
    g_object_set_data_full(G_OBJECT(a), "sonovert-heard", new std::vector<std::string>, FreeHeard);
}

std::vector<std::string> HeardNames(HWND control) {
    AtkObject* a = gtk_widget_get_accessible(Window(control)->widget);
    auto* heard = static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(a), "sonovert-heard"));
    // A copy; empty when ListenToAccessibleName was never called for this control.
    return heard ? *heard : std::vector<std::string>();
}

bool AccessiblePress(HWND control) {
    AtkObject* a = gtk_widget_get_accessible(Window(control)->widget);
    // Only the first action is performed; without any action, false.
    if (!ATK_IS_ACTION(a) || atk_action_get_n_actions(ATK_ACTION(a)) < 1) return false;
    bool ok = atk_action_do_action(ATK_ACTION(a), 0);
    Pump(50);  // the toolkit carries the action out from its loop
    return ok;
}

void RunWhenIdle(std::function<void()> work) {
    // The function moves to the heap and belongs to the idle source; the destroy notify deletes it
    // after its single run.
    auto* heap = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

unsigned RunWhen(std::function<bool()> ready, std::function<void()> work) {
    struct Pending {
        std::function<bool()> ready;
        std::function<void()> work;
    };
    // Owned by the timeout source; the destroy notify deletes it when the source goes away, after
    // the work ran or through CancelRunWhen.
    auto* pending = new Pending{std::move(ready), std::move(work)};
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer p) -> gboolean {
            auto* job = static_cast<Pending*>(p);
            if (!job->ready()) return G_SOURCE_CONTINUE;
            // The work may run loops of its own; this source must not fire again meanwhile.
            std::function<void()> work = std::move(job->work);
            job->ready = []() { return false; };
            work();
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer p) { delete static_cast<Pending*>(p); });
}

void CancelRunWhen(unsigned handle) {
    // A zero handle is ignored, so a never-set handle can be cancelled.
    if (handle) g_source_remove(handle);
}

void ArmWatchdog(int ms, std::string what) {
    // Arming again replaces the earlier watchdog rather than adding one.
    DisarmWatchdog();
    Watchdog().what = std::move(what);
    Watchdog().source = g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer) -> gboolean {
            fprintf(stderr, "Watchdog: %s did not finish in time.\n", Watchdog().what.c_str());
            for (const ShownBox& box : ShownBoxes())
                fprintf(stderr, "  message box shown: [%s] %s\n", box.caption.c_str(), box.text.c_str());
            fflush(stderr);
            // _exit ends at once, without atexit handlers or static destructors, so this callback
            // never returns.
            _exit(3);
        },
        nullptr);
}

void DisarmWatchdog() {
    if (Watchdog().source) g_source_remove(Watchdog().source);
    // Zeroing the id makes a second disarm do nothing.
    Watchdog().source = 0;
}

}  // namespace platform::testing

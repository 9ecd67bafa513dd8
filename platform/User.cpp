/*
 * Implements Win32-style window calls on top of GTK widgets, looking each handle up through
 * FromHandle to its WindowObject record. SendMessage calls the window's procedure directly, and
 * DefWindowProc first lets ControlDefaultProc handle a message before doing the generic text,
 * font, icon, close, system-command and erase work itself. SetWindowText and GetWindowText go
 * through WM_SETTEXT/WM_GETTEXT, so a replaced procedure sees them, and ApplyTextToWidget pushes
 * stored text into the widget while codeChange is raised. Top-level windows take their geometry
 * from GTK. Child windows keep a rect in parent client coordinates and are placed in the parent's
 * GtkFixed client. The focus is read back from GTK through the "sonovert-hwnd" data tag.
 */
#include "platform/User.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/MessageLoop.h"
#include "platform/Resources.h"
#include "platform/TestHooks.h"
#include "platform/WindowObject.h"

namespace platform {

// A window's text as GTK shows it: '&' marks a mnemonic, "&&" a literal ampersand.
std::string ToMnemonic(const std::string& text) {
    std::string out;
    // Example: "&Save && go_on" becomes "_Save & go__on". A trailing lone '&' still becomes '_'.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (text[i] == '&') {
            out += '_';
        } else if (text[i] == '_') {
            // A literal underscore is doubled so GTK does not take it as a mnemonic.
            out += "__";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string WithoutMnemonic(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops each '&' that has a character after it and keeps that character, so "A&&B" gives
        // "A&B" and "&Open" gives "Open". A final '&' is kept as it is.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

std::string ShownText(const std::string& text) {
    // GTK setters want UTF-8: valid text passes through unchanged, and other bytes are replaced by
    // GLib's displayable form of them.
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
    gchar* shown = g_filename_display_name(text.c_str());
    std::string out = shown;
    g_free(shown);
    return out;
}

namespace {

void ApplyTextToWidget(WindowObject* w) {
    // codeChange stays raised while the widget is written, because its setters may emit change
    // signals right away. It is what marks such a change as made by the program rather than by the
    // user.
    ++w->codeChange;
    if (w->kind == WindowKind::TopLevel) {
        gtk_window_set_title(GTK_WINDOW(w->widget), ShownText(w->text).c_str());
    } else if (w->kind == WindowKind::Edit) {
        gtk_entry_set_text(GTK_ENTRY(w->widget), ShownText(w->text).c_str());
    } else if (w->kind == WindowKind::Button) {
        // A button shows the mnemonic form with underlining on, while assistive tools get the text
        // without the markers.
        gtk_button_set_label(GTK_BUTTON(w->widget), ToMnemonic(w->text).c_str());
        gtk_button_set_use_underline(GTK_BUTTON(w->widget), TRUE);
        atk_object_set_name(gtk_widget_get_accessible(w->widget), WithoutMnemonic(w->text).c_str());
    } else if (w->kind == WindowKind::Static) {
        // Only a static whose widget is a GtkLabel shows text. Any other static widget gets the
        // text only as its accessible name. Kinds not listed keep the text in w->text and leave
        // their widget unchanged.
        GtkWidget* label = GTK_IS_LABEL(w->widget) ? w->widget : nullptr;
        if (label) gtk_label_set_text(GTK_LABEL(label), ShownText(w->text).c_str());
        atk_object_set_name(gtk_widget_get_accessible(w->widget), ShownText(w->text).c_str());
    }
    --w->codeChange;
}

}  // namespace

GtkWidget* ComboButton(GtkWidget* combo) {
    struct Search {
        // Searches depth-first through all children, internal ones included, and stops at the
        // first toggle button found.
        static void Visit(GtkWidget* child, gpointer found) {
            auto** result = static_cast<GtkWidget**>(found);
            if (*result) return;
            if (GTK_IS_TOGGLE_BUTTON(child))
                *result = child;
            else if (GTK_IS_CONTAINER(child))
                gtk_container_forall(GTK_CONTAINER(child), Visit, found);
        }
    };
    GtkWidget* button = nullptr;
    gtk_container_forall(GTK_CONTAINER(combo), Search::Visit, &button);
    // Falls back to the combo itself when it holds no toggle button.
    return button ? button : combo;
}

int DialogUnitsX(HWND dialog, int units) {
    WindowObject* w = FromHandle(dialog);
    // An unknown handle uses base 6. Example: 7 units at base 6 gives (42 + 2) / 4 = 11, which is
    // 10.5 rounded up.
    int base = w ? w->baseUnitX : 6;
    return (units * base + 2) / 4;  // rounded, as MulDiv does
}

int DialogUnitsY(HWND dialog, int units) {
    WindowObject* w = FromHandle(dialog);
    // Example: 3 units at base 13 gives (39 + 4) / 8 = 5, which is 4.875 rounded.
    int base = w ? w->baseUnitY : 13;
    return (units * base + 4) / 8;
}

cairo_surface_t* EnsureBacking(WindowObject* w, int width, int height) {
    // A zero or negative size is raised to 1, so a surface always exists.
    width = std::max(width, 1);
    height = std::max(height, 1);
    cairo_surface_t* s = w->backing.get();
    // The cached surface is reused while its size matches. Otherwise reset releases the old one,
    // and the window keeps ownership of the new one. A returned pointer lasts only until the next
    // size change.
    if (!s || cairo_image_surface_get_width(s) != width || cairo_image_surface_get_height(s) != height)
        w->backing.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    return w->backing.get();
}

}  // namespace platform

using namespace platform;

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowObject* w = FromHandle(hwnd);
    // The procedure runs at once on the caller's stack. An unknown handle or a window with no
    // procedure yields 0.
    if (!w || !w->proc) return 0;
    return w->proc(hwnd, msg, wParam, lParam);
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Lets a replaced procedure chain to the one returned by SetWindowLongPtr(GWL_WNDPROC). A null
    // procedure yields 0.
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowObject* w = FromHandle(hwnd);
    if (!w) return 0;
    bool handled = false;
    // The control's own default handling goes first. Only messages it leaves unhandled reach the
    // generic cases below.
    LRESULT r = ControlDefaultProc(w, msg, wParam, lParam, &handled);
    if (handled) return r;
    switch (msg) {
    case WM_SETTEXT:
        // A null lParam stores an empty text.
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        ApplyTextToWidget(w);
        return TRUE;
    case WM_GETTEXT: {
        // wParam is the buffer size including the terminator. Example: text "Hello" with wParam 4
        // copies "Hel", writes a terminator and returns 3. Sizes are in bytes.
        if (wParam == 0 || !lParam) return 0;
        auto* out = reinterpret_cast<char*>(lParam);
        size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
        memcpy(out, w->text.data(), n);
        out[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT:
        w->font = reinterpret_cast<HFONT>(wParam);
        if (w->kind == WindowKind::Static) ApplyStaticLook(w);
        // A nonzero lParam asks for a redraw.
        if (lParam && w->widget) gtk_widget_queue_draw(w->widget);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    case WM_SETICON: {
        // Any wParam other than ICON_BIG addresses the small icon. The previous icon of that slot
        // is returned.
        HICON old = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
        (wParam == ICON_BIG ? w->iconBig : w->iconSmall) = reinterpret_cast<HICON>(lParam);
        if (w->kind == WindowKind::TopLevel) {
            // The desktop picks the size it needs from the window's icon list.
            GList* list = nullptr;
            for (HICON icon : {w->iconBig, w->iconSmall}) {
                for (int size : {32, 16}) {
                    GdkPixbuf* p = IconPixbuf(icon, size);
                    // Holds up to four pixbufs, big icon first, 32 then 16 pixels. A pixbuf
                    // already in the list, compared by pointer, is not added twice.
                    if (p && !g_list_find(list, p)) list = g_list_append(list, p);
                }
            }
            gtk_window_set_icon_list(GTK_WINDOW(w->widget), list);
            // g_list_free releases only the list nodes, not the pixbufs.
            g_list_free(list);
        }
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
        // The low four bits are masked off before the SC_ code is matched.
        switch (wParam & 0xFFF0) {
        // Goes through WM_CLOSE so that a procedure handling it can keep the window open.
        case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE:
            if (w->kind == WindowKind::TopLevel) gtk_window_iconify(GTK_WINDOW(w->widget));
            break;
        case SC_RESTORE:
            if (w->kind == WindowKind::TopLevel) gtk_window_deiconify(GTK_WINDOW(w->widget));
            break;
        case SC_MOVE:
            if (w->kind == WindowKind::TopLevel) {
                // The window manager moves the window from the pointer position.
                GdkDisplay* display = gtk_widget_get_display(w->widget);
                GdkSeat* seat = gdk_display_get_default_seat(display);
                int x = 0, y = 0;
                gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
                // Button 1 at the current pointer position starts a window-manager move.
                gtk_window_begin_move_drag(GTK_WINDOW(w->widget), 1, x, y, GDK_CURRENT_TIME);
            }
            break;
        default: break;
        }
        return 0;
    case WM_ERASEBKGND:
        // wParam is the device context to paint. 1 is returned only when a background brush filled
        // the client area.
        if (w->background && wParam) {
            RECT client;
            GetClientRect(hwnd, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, w->background);
            return 1;
        }
        return 0;
    case WM_GETDLGCODE: return 0;
    default: return 0;
    }
}

BOOL IsWindow(HWND hwnd) { return FromHandle(hwnd) != nullptr; }

BOOL DestroyWindow(HWND hwnd) {
    WindowObject* w = FromHandle(hwnd);
    if (!w) return FALSE;
    // Parents hear WM_DESTROY before their children, and WM_NCDESTROY after them.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // Copied because each child's DestroyWindow removes it from this vector.
    std::vector<HWND> children = w->children;
    for (HWND child : children) DestroyWindow(child);
    // Tooltips go with the window that owns them.
    for (HWND other : AllWindows()) {
        WindowObject* o = FromHandle(other);
        // Tooltips are found through their owner, not as children. FromHandle skips any window
        // already deleted during this loop.
        if (o && o->owner == hwnd && o->kind == WindowKind::Tooltip) DestroyWindow(other);
    }
    // Messages still queued for this handle are dropped before the object is deleted.
    ForgetWindowMessages(hwnd);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    w->destroyed = true;
    if (w->parent) {
        if (WindowObject* p = FromHandle(w->parent)) {
            auto& c = p->children;
            c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
        }
    }
    if (w->widget) {
        // Clears the tag so GetFocus can no longer map this widget back to the handle being
        // deleted.
        g_object_set_data(G_OBJECT(w->widget), "sonovert-hwnd", nullptr);
        // Only a top-level widget is destroyed here. GTK destroys a container's descendants along
        // with it.
        if (w->kind == WindowKind::TopLevel) gtk_widget_destroy(w->widget);
    }
    if (w->ownedIcon) DestroyIcon(w->ownedIcon);
    DeleteWindowObject(w);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    WindowObject* w = FromHandle(dialog);
    if (!w) return nullptr;
    // Searches only direct children and returns the first match in child order.
    for (HWND child : w->children)
        if (FromHandle(child) && FromHandle(child)->id == id) return child;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    WindowObject* w = FromHandle(hwnd);
    return w ? w->id : 0;
}

HWND GetParent(HWND hwnd) {
    WindowObject* w = FromHandle(hwnd);
    if (!w) return nullptr;
    // Windows without a parent, such as tooltips or owned top-levels, report their owner.
    return w->parent ? w->parent : w->owner;
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
    // An unknown handle fails before any message is sent. A null text is sent as "".
    if (!IsWindow(hwnd)) return FALSE;
    return static_cast<BOOL>(SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int GetWindowText(HWND hwnd, LPSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    // Terminated first, so the buffer holds "" even when the procedure writes nothing.
    buffer[0] = '\0';
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL ShowWindow(HWND hwnd, int cmd) {
    WindowObject* w = FromHandle(hwnd);
    if (!w) return FALSE;
    // Returns the previous WS_VISIBLE state. Every cmd other than SW_HIDE shows the window.
    BOOL wasVisible = (w->style & WS_VISIBLE) != 0;
    bool show = cmd != SW_HIDE;
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    if (w->kind == WindowKind::TopLevel) {
        if (show) {
            gtk_widget_show(w->widget);
            if (cmd == SW_SHOWNORMAL) gtk_window_deiconify(GTK_WINDOW(w->widget));
        } else {
            gtk_widget_hide(w->widget);
        }
    } else {
        // Placed(w) is the widget that sits in the parent's fixed container.
        gtk_widget_set_visible(Placed(w), show);
        if (!show && GetFocus() == hwnd && w->parent) {
            // A hidden control must not keep the focus, so it passes to the parent's next tab
            // stop.
            if (HWND next = GetNextDlgTabItem(w->parent, hwnd, FALSE)) SetFocus(next);
        }
    }
    return wasVisible;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    WindowObject* w = FromHandle(hwnd);
    if (!w) return FALSE;
    // Returns nonzero when the window was disabled before the call.
    BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
    // Read before the widget is made insensitive, since the focus is read back from GTK.
    bool hadFocus = !enable && GetFocus() == hwnd;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    gtk_widget_set_sensitive(w->widget, enable ? TRUE : FALSE);
    // Acts only on a real change. Example: enabling a disabled window compares 1 with 0 and sends
    // WM_ENABLE, while enabling an enabled one compares 0 with 0 and does nothing.
    if (wasDisabled != !enable) {
        if (hadFocus && w->parent) {
            // The dialog manager never leaves the focus on a disabled control.
            if (HWND next = GetNextDlgTabItem(w->parent, hwnd, FALSE)) SetFocus(next);
        }
        SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    WindowObject* w = FromHandle(hwnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL IsWindowVisible(HWND hwnd) {
    // Every ancestor must carry WS_VISIBLE as well. After the loop, IsWindow turns an unknown
    // handle into FALSE.
    for (WindowObject* w = FromHandle(hwnd); w; w = FromHandle(w->parent))
        if (!(w->style & WS_VISIBLE)) return FALSE;
    return IsWindow(hwnd);
}

BOOL IsIconic(HWND hwnd) {
    WindowObject* w = FromHandle(hwnd);
    if (!w || w->kind != WindowKind::TopLevel) return FALSE;
    GdkWindow* gw = gtk_widget_get_window(w->widget);
    // A window not yet realized has no GdkWindow and counts as not iconic.
    return gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

BOOL SetForegroundWindow(HWND hwnd) {
    WindowObject* w = FromHandle(hwnd);
    if (!w || w->kind != WindowKind::TopLevel) return FALSE;
    // Only a visible window is raised. TRUE is returned either way.
    if (gtk_widget_get_visible(w->widget)) gtk_window_present(GTK_WINDOW(w->widget));
    return TRUE;
}

// GTK paints on its own cycle, so this only reports whether the handle exists.
BOOL UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
    WindowObject* w = FromHandle(hwnd);
    if (!w) return FALSE;
    // Coordinates are relative to the client widget when there is one. The erase flag is ignored.
    GtkWidget* target = w->client ? w->client : w->widget;
    if (rect)
        gtk_widget_queue_draw_area(target, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    else
        gtk_widget_queue_draw(target);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    WindowObject* w = FromHandle(hwnd);
    if (!w || !rect) return FALSE;
    int width, height;
    if (w->kind == WindowKind::TopLevel) {
        // A fixed-size window is the size the program gave it at once; one the user may
        // resize is the size it was laid out at.
        gtk_widget_get_size_request(w->client, &width, &height);
        GtkAllocation a;
        gtk_widget_get_allocation(w->client, &a);
        // GTK reports a 1-pixel allocation before layout, so the allocation replaces the size
        // request only once the client is realized and wider than 1.
        if (gtk_window_get_resizable(GTK_WINDOW(w->widget)) && gtk_widget_get_realized(w->client) && a.width > 1) {
            width = a.width;
            height = a.height;
        }
    } else {
        width = w->rect.right - w->rect.left;
        height = w->rect.bottom - w->rect.top;
    }
    *rect = RECT{0, 0, width, height};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    WindowObject* w = FromHandle(hwnd);
    if (!w || !point) return FALSE;
    if (w->kind != WindowKind::TopLevel) {
        // A child's rect is in its parent's client coordinates, so the offsets are summed up the
        // parent chain to the top-level.
        point->x += w->rect.left;
        point->y += w->rect.top;
        return ClientToScreen(w->parent, point);
    }
    int x = 0, y = 0;
    GdkWindow* gw = gtk_widget_get_window(w->widget);
    if (gw)
        gdk_window_get_origin(gw, &x, &y);
    else
        gtk_window_get_position(GTK_WINDOW(w->widget), &x, &y);
    point->x += x;
    point->y += y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    if (!point) return FALSE;
    POINT origin;
    if (!ClientToScreen(hwnd, &origin)) return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

HWND WindowFromPoint(POINT point) {
    auto inside = [&](HWND hwnd) {
        RECT r;
        // The right and bottom edges are excluded.
        return GetWindowRect(hwnd, &r) && point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
    };
    // The newest visible top-level window there (dialogs and boxes open above their owners),
    // then the deepest visible control under the point.
    std::vector<HWND> all = AllWindows();
    HWND found = nullptr;
    for (auto it = all.rbegin(); it != all.rend() && !found; ++it) {
        WindowObject* w = FromHandle(*it);
        // The scan runs from the end of AllWindows and also requires the widget to be mapped.
        if (w->kind == WindowKind::TopLevel && IsWindowVisible(*it) && gtk_widget_get_mapped(w->widget) && inside(*it)) found = *it;
    }
    // Each round descends into the first child in child order that is visible and holds the point.
    // The search stops when no child does.
    for (bool deeper = found != nullptr; deeper;) {
        deeper = false;
        for (HWND child : FromHandle(found)->children) {
            if (IsWindowVisible(child) && inside(child)) {
                found = child;
                deeper = true;
                break;
            }
        }
    }
    return found;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    WindowObject* w = FromHandle(hwnd);
    if (!w || !rect) return FALSE;
    // A top-level window's rectangle is its frame's, title bar included, as a window
    // manager draws it and as a window is moved by it.
    GdkWindow* gw = w->kind == WindowKind::TopLevel ? gtk_widget_get_window(w->widget) : nullptr;
    // Frame extents exist only for a mapped top-level. Otherwise the client rectangle placed at
    // its screen origin is used.
    if (gw && gtk_widget_get_mapped(w->widget)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gw, &frame);
        *rect = RECT{frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
        return TRUE;
    }
    RECT client;
    GetClientRect(hwnd, &client);
    POINT origin;
    ClientToScreen(hwnd, &origin);
    *rect = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WindowObject* w = FromHandle(hwnd);
    if (!w) return FALSE;
    if (w->kind == WindowKind::TopLevel) {
        GtkWindow* win = GTK_WINDOW(w->widget);
        if (!(flags & SWP_NOMOVE)) gtk_window_move(win, x, y);
        if (!(flags & SWP_NOSIZE)) {
            // The size request is also what GetClientRect reports for a window the user cannot
            // resize.
            gtk_widget_set_size_request(w->client, cx, cy);
            gtk_window_resize(win, cx, cy);
        }
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST) {
                gtk_window_set_keep_above(win, TRUE);
                w->topmost = true;
            } else if (insertAfter == HWND_NOTOPMOST) {
                gtk_window_set_keep_above(win, FALSE);
                w->topmost = false;
            } else if (gtk_widget_get_visible(w->widget))
                gtk_window_present(win);
        }
        if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
        return TRUE;
    }
    // The current size is kept under SWP_NOSIZE and the position under SWP_NOMOVE. Example:
    // {10,10,110,40} moved to (20,5) with SWP_NOSIZE becomes {20,5,120,35}.
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (!(flags & SWP_NOMOVE)) {
        w->rect.left = x;
        w->rect.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        width = cx;
        height = cy;
    }
    w->rect.right = w->rect.left + width;
    w->rect.bottom = w->rect.top + height;
    // With no known parent, only the stored rect changes.
    if (WindowObject* p = FromHandle(w->parent)) {
        gtk_fixed_move(GTK_FIXED(p->client), Placed(w), w->rect.left, w->rect.top);
        gtk_widget_set_size_request(w->widget, width, height);
        FitLabelWidth(w, width);
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    // The repaint flag is ignored.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER);
}

HWND SetFocus(HWND hwnd) {
    HWND previous = GetFocus();
    WindowObject* w = FromHandle(hwnd);
    // An unknown handle changes nothing but still reports the current focus.
    if (!w) return previous;
    if (w->kind == WindowKind::TopLevel) {
        // Clearing the focus widget first lets the client area itself take the focus.
        gtk_window_set_focus(GTK_WINDOW(w->widget), nullptr);
        gtk_widget_grab_focus(w->client);
    } else if (GTK_IS_COMBO_BOX(w->widget)) {
        // A drop-down list takes the focus on its own button.
        gtk_widget_grab_focus(ComboButton(w->widget));
    } else {
        gtk_widget_grab_focus(w->widget);
    }
    return previous;
}

HWND GetFocus() {
    // The focus lives in the most recent visible top-level window that is not disabled
    // by a modal child; without a window manager X focus is not reliable, GTK's is.
    std::vector<HWND> all = AllWindows();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        WindowObject* w = FromHandle(*it);
        // Only the last visible top-level in AllWindows is consulted.
        if (!w || w->kind != WindowKind::TopLevel || !gtk_widget_get_visible(w->widget)) continue;
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w->widget));
        while (focus) {
            // Walks up from GTK's focus widget to the nearest widget tagged with a handle. When
            // none is tagged, the top-level itself has the focus.
            if (auto* h = static_cast<HWND>(g_object_get_data(G_OBJECT(focus), "sonovert-hwnd"))) return h;
            focus = gtk_widget_get_parent(focus);
        }
        return *it;
    }
    return nullptr;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    WindowObject* d = FromHandle(dialog);
    if (!d || d->children.empty()) return nullptr;
    const auto& c = d->children;
    auto pos = std::find(c.begin(), c.end(), control);
    size_t n = c.size();
    // An unknown control starts from an edge, so the first step lands on the last child going back
    // and on the first child going forward.
    size_t start = pos == c.end() ? (previous ? 0 : n - 1) : static_cast<size_t>(pos - c.begin());
    for (size_t step = 1; step <= n; ++step) {
        // The search wraps around once through all n children. Example: n = 3 with the control at
        // index 2, going forward, tries 0, 1, then 2, which is skipped.
        size_t i = previous ? (start + n - step) % n : (start + step) % n;
        WindowObject* w = FromHandle(c[i]);
        if (c[i] == control) continue;
        // A child qualifies only by its own style bits: tab stop, visible and not disabled. Null
        // is returned when no other child qualifies.
        if (w && (w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) return c[i];
    }
    return nullptr;
}

intptr_t GetWindowLongPtr(HWND hwnd, int index) {
    WindowObject* w = FromHandle(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE: return static_cast<intptr_t>(w->style);
    case GWL_EXSTYLE: return static_cast<intptr_t>(w->exStyle);
    case GWL_ID: return w->id;
    case GWL_USERDATA: return w->userData;
    case GWL_WNDPROC: return reinterpret_cast<intptr_t>(w->proc);
    // An unknown index reads as 0, the same as an unknown handle.
    default: return 0;
    }
}

intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value) {
    WindowObject* w = FromHandle(hwnd);
    if (!w) return 0;
    // The old value is read before the change and returned, so a caller replacing GWL_WNDPROC gets
    // the procedure to chain to.
    intptr_t old = GetWindowLongPtr(hwnd, index);
    switch (index) {
    case GWL_STYLE:
        w->style = static_cast<DWORD>(value);
        // A button made owner-drawn is painted by the program from now on.
        if (w->kind == WindowKind::Button && (w->style & BS_TYPEMASK) == BS_OWNERDRAW && !w->ownerDrawn) {
            // The switch to owner-drawn happens only once. Clearing the style later does not reset
            // ownerDrawn here.
            w->ownerDrawn = true;
            gtk_widget_queue_draw(w->widget);
        }
        break;
    case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); break;
    case GWL_ID: w->id = static_cast<int>(value); break;
    case GWL_USERDATA: w->userData = value; break;
    case GWL_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    default: break;
    }
    return old;
}

BOOL MessageBeep(UINT) {
    // The type is ignored. Without a display there is no sound, but TRUE is still returned.
    if (GdkDisplay* d = gdk_display_get_default()) gdk_display_beep(d);
    return TRUE;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    // The window manager draws frames and captions outside the client area we size.
    case SM_CXFRAME:
    case SM_CYFRAME:
    case SM_CYCAPTION: return 0;
    default: return 0;
    }
}

void* GetWindowAttachment(HWND hwnd) {
    WindowObject* w = FromHandle(hwnd);
    return w ? w->cwnd : nullptr;
}

void SetWindowAttachment(HWND hwnd, void* object) {
    // The pointer is only stored. The window neither owns nor frees it.
    if (WindowObject* w = FromHandle(hwnd)) w->cwnd = object;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    if (!FromHandle(dialog) || !rect) return FALSE;
    *rect = RECT{DialogUnitsX(dialog, rect->left), DialogUnitsY(dialog, rect->top), DialogUnitsX(dialog, rect->right),
                 DialogUnitsY(dialog, rect->bottom)};
    return TRUE;
}

uintptr_t GetNativeWindowId(HWND hwnd) {
    WindowObject* w = FromHandle(hwnd);
    if (!w) return 0;
    GtkWidget* top = w->kind == WindowKind::TopLevel ? w->widget : gtk_widget_get_toplevel(w->widget);
    // Realizing forces the GdkWindow into existence, so an id is available before the window is
    // shown.
    gtk_widget_realize(top);
    GdkWindow* window = gtk_widget_get_window(top);
    // Any backend other than X11 yields 0.
    if (!window || !GDK_IS_X11_WINDOW(window)) return 0;
    // The id goes to another connection to the X server (a video sink): the window must
    // exist there before that connection asks about it.
    gdk_display_sync(gtk_widget_get_display(top));
    return static_cast<uintptr_t>(gdk_x11_window_get_xid(window));
}

BOOL SystemParametersInfo(UINT action, UINT, void* value, UINT) {
    if (action != SPI_GETWORKAREA || !value) return FALSE;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // Falls back to the first monitor when no primary one is set. Without a display or a monitor,
    // FALSE is returned.
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return FALSE;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    *static_cast<RECT*>(value) = RECT{area.x, area.y, area.x + area.width, area.y + area.height};
    return TRUE;
}

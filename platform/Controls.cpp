// The standard controls of dialog templates on GTK widgets.
// Imitates: push buttons and automatic check boxes (BN_CLICKED on a user's click only,
// owner-draw through WM_DRAWITEM to the parent), single-line edit boxes (EN_CHANGE only
// for the user's edits), statics (left/centre/right, sunken, icon), drop-down lists
// (CB_* messages, item data, CBN_SELCHANGE only for the user's choice), horizontal
// trackbars (TBM_* messages, NM_RELEASEDCAPTURE when the mouse lets go of the slider,
// none for keyboard moves), focus and mouse messages for every control (WM_SETCURSOR
// before each WM_MOUSEMOVE, WM_MOUSELEAVE only when asked for with TrackMouseEvent, mouse
// messages passing the framework's PreTranslateMessage first), statics painted by the
// program over what their parent painted beneath them.
// Leaves out: multi-line edits, sorted or editable combo boxes, list boxes, radio buttons,
// WM_HSCROLL from trackbars.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

#include "platform/Gdi.h"
#include "platform/MessageLoop.h"
#include "platform/User.h"
#include "platform/WindowObject.h"

namespace platform {
namespace {

// The toolkit window whose pointer shape a WM_SETCURSOR handler may set, while it runs.
GdkWindow* g_cursorTarget = nullptr;
// The last cursor given to SetCursor, returned as the previous one by the next call.
HCURSOR g_cursor = nullptr;

// The handle rides along as signal user data; callbacks look the object up again, since the window
// may be gone by then.
HWND HandleOf(gpointer data) { return static_cast<HWND>(data); }

// codeChange is raised around changes the program makes itself, so toolkit signals they fire reach
// no parent. A control with no parent notifies no one. WM_COMMAND carries the id in the low word,
// the code in the high word and the control's handle in lParam.
void NotifyParent(WindowObject* w, UINT code) {
    if (w->codeChange > 0 || !w->parent) return;
    SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), static_cast<WORD>(code)),
                reinterpret_cast<LPARAM>(ToHandle(w)));
}

// Only BS_AUTOCHECKBOX counts; every other button style becomes a plain push button.
bool IsCheckBox(const WindowObject* w) { return (w->style & BS_TYPEMASK) == BS_AUTOCHECKBOX; }

LPARAM PointParam(double x, double y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x)), static_cast<WORD>(static_cast<int16_t>(y)));
}

// The bits follow MK_LBUTTON, MK_RBUTTON, MK_SHIFT and MK_CONTROL (1, 2, 4, 8); the middle button
// is not reported.
WPARAM MouseKeys(guint state) {
    WPARAM keys = 0;
    if (state & GDK_BUTTON1_MASK) keys |= 0x0001;
    if (state & GDK_BUTTON3_MASK) keys |= 0x0002;
    if (state & GDK_SHIFT_MASK) keys |= 0x0004;
    if (state & GDK_CONTROL_MASK) keys |= 0x0008;
    return keys;
}

// Coordinates of an event relative to the control's own top-left corner.
void ControlPoint(GtkWidget* widget, GdkEvent* event, double* x, double* y) {
    double ex = 0, ey = 0;
    gdk_event_get_coords(event, &ex, &ey);
    GdkWindow* from = gdk_event_get_window(event);
    GdkWindow* to = gtk_widget_get_window(widget);
    int dx = 0, dy = 0;
    // An event reported on another toolkit window is shifted by the difference of the two screen
    // origins. An origin of (110,50) against (100,40) adds (10,10).
    if (from && to && from != to) {
        int fx, fy, tx, ty;
        gdk_window_get_origin(from, &fx, &fy);
        gdk_window_get_origin(to, &tx, &ty);
        dx = fx - tx;
        dy = fy - ty;
    }
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    // A windowless widget draws in its parent's window, so its allocation offset is taken off to
    // make (0,0) the control's own corner.
    if (!gtk_widget_get_has_window(widget)) {
        dx -= a.x;
        dy -= a.y;
    }
    *x = ex + dx;
    *y = ey + dy;
}

// Returning FALSE lets the toolkit carry on with its own focus handling.
gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    SendMessage(HandleOf(data), WM_SETFOCUS, 0, 0);
    return FALSE;
}
gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
    SendMessage(HandleOf(data), WM_KILLFOCUS, 0, 0);
    return FALSE;
}

// The pointer moved over the control: first the window chooses the pointer's shape
// (unanswered, the arrow stays), then it hears the move.
void PointerMoved(GtkWidget* widget, GdkEvent* e, GdkWindow* window, guint state, HWND hwnd) {
    double x, y;
    ControlPoint(widget, e, &x, &y);
    // The target is saved and restored, so a SetCursor call outside a WM_SETCURSOR handler never
    // reaches any toolkit window.
    GdkWindow* previousTarget = g_cursorTarget;
    g_cursorTarget = window;
    LRESULT shaped = SendMessage(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // With no handler answering, a null cursor lets the window fall back to the default arrow.
    // IsWindow guards against a handler that destroyed the control.
    if (!shaped && IsWindow(hwnd)) SetCursor(nullptr);
    g_cursorTarget = previousTarget;
    // The point was taken before WM_SETCURSOR, so the move reports where the pointer was when the
    // event arrived.
    if (IsWindow(hwnd)) DeliverInput(hwnd, WM_MOUSEMOVE, MouseKeys(state), PointParam(x, y));
}

gboolean OnMotion(GtkWidget* widget, GdkEventMotion* e, gpointer data) {
    PointerMoved(widget, reinterpret_cast<GdkEvent*>(e), e->window, e->state, HandleOf(data));
    return FALSE;
}

// Arriving over the control is a move too (the toolkit may send no motion for a jump).
gboolean OnEnter(GtkWidget* widget, GdkEventCrossing* e, gpointer data) {
    // A crossing from a child of the control, or one made for a grab, is neither an arrival nor a
    // move.
    if (e->detail == GDK_NOTIFY_INFERIOR || e->mode == GDK_CROSSING_GRAB) return FALSE;
    PointerMoved(widget, reinterpret_cast<GdkEvent*>(e), e->window, e->state, HandleOf(data));
    return FALSE;
}

gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer data) {
    // Leaving for a part of the control itself, or a grab's bookkeeping, is no leave.
    if (e->detail == GDK_NOTIFY_INFERIOR || e->mode == GDK_CROSSING_GRAB) return FALSE;
    WindowObject* w = FromHandle(HandleOf(data));
    // trackLeave is set by TrackMouseEvent and cleared before sending, so one request yields one
    // WM_MOUSELEAVE.
    if (!w || !w->trackLeave) return FALSE;
    w->trackLeave = false;
    SendMessage(HandleOf(data), WM_MOUSELEAVE, 0, 0);
    return FALSE;
}

gboolean OnButton(GtkWidget* widget, GdkEventButton* e, gpointer data) {
    HWND hwnd = HandleOf(data);
    double x, y;
    ControlPoint(widget, reinterpret_cast<GdkEvent*>(e), &x, &y);
    UINT msg = 0;
    // Only the left and right buttons map to messages, and only the left has a double click. The
    // toolkit sends plain presses before its double-press event, so WM_LBUTTONDOWN comes ahead of
    // WM_LBUTTONDBLCLK.
    if (e->button == 1) {
        if (e->type == GDK_BUTTON_PRESS)
            msg = WM_LBUTTONDOWN;
        else if (e->type == GDK_2BUTTON_PRESS)
            msg = WM_LBUTTONDBLCLK;
        else if (e->type == GDK_BUTTON_RELEASE)
            msg = WM_LBUTTONUP;
    } else if (e->button == 3) {
        if (e->type == GDK_BUTTON_PRESS)
            msg = WM_RBUTTONDOWN;
        else if (e->type == GDK_BUTTON_RELEASE)
            msg = WM_RBUTTONUP;
    }
    if (msg) DeliverInput(hwnd, msg, MouseKeys(e->state), PointParam(x, y));
    // Looked up after DeliverInput, since handling the message may have destroyed the control.
    WindowObject* w = FromHandle(hwnd);
    if (w && w->kind == WindowKind::Static && (w->style & SS_NOTIFY) && e->button == 1 && e->type == GDK_BUTTON_RELEASE &&
        !(w->style & WS_DISABLED)) {
        // A click on a static that asked for them: released over it.
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        // A release outside the allocation cancels the click: with width 80, a release at x = 85
        // sends no STN_CLICKED.
        if (x >= 0 && y >= 0 && x < a.width && y < a.height) NotifyParent(w, STN_CLICKED);
    }
    // Any left release on a trackbar sends the notification, wherever the pointer is.
    if (w && w->kind == WindowKind::Trackbar && e->button == 1 && e->type == GDK_BUTTON_RELEASE && w->parent) {
        // The trackbar lets go of the mouse: the parent hears NM_RELEASEDCAPTURE.
        NMHDR header;
        // The header lives on the stack and is valid only for the duration of SendMessage.
        header.hwndFrom = hwnd;
        header.idFrom = static_cast<UINT_PTR>(w->id);
        header.code = NM_RELEASEDCAPTURE;
        SendMessage(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&header));
    }
    return FALSE;
}

// A static asks its parent for its text colour (WM_CTLCOLORSTATIC) each time it draws.
void AskStaticColour(WindowObject* w) {
    HWND hwnd = ToHandle(w);
    // A DC with no surface serves only to carry the text colour the parent's handler sets on it.
    HDC dc = CreateDcOnSurface(nullptr, hwnd);
    LRESULT brush = SendMessage(w->parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
    // Unanswered, the label keeps the theme's colour.
    COLORREF colour = brush ? GetTextColor(dc) : 0xFFFFFFFF;
    DeleteDC(dc);
    // A handler may destroy the static, hence IsWindow. Attributes are reapplied only when the
    // colour actually changed.
    if (IsWindow(hwnd) && colour != w->textColor) {
        w->textColor = colour;
        ApplyStaticLook(w);
    }
}

gboolean OnControlDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    HWND hwnd = HandleOf(data);
    WindowObject* w = FromHandle(hwnd);
    // Non-owner-drawn labels still ask for their colour here, then return FALSE below so the
    // toolkit draws the label itself.
    if (w && w->kind == WindowKind::Static && !w->ownerDrawn && GTK_IS_LABEL(widget) && w->parent) AskStaticColour(w);
    if (!w || !w->ownerDrawn) return FALSE;
    int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    // The program paints into the control's backing surface, sized to the allocation; that surface
    // is then copied onto the toolkit's cairo context.
    cairo_surface_t* surface = EnsureBacking(w, width, height);
    HDC dc = CreateDcOnSurface(surface, hwnd);
    // paintDc exposes the DC to code run by the messages below, and it is cleared before the DC is
    // deleted.
    w->paintDc = dc;
    if (w->kind == WindowKind::Button && (w->style & BS_TYPEMASK) == BS_OWNERDRAW) {
        GtkStateFlags state = gtk_widget_get_state_flags(widget);
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(w->id);
        dis.itemAction = ODA_DRAWENTIRE;
        if (state & GTK_STATE_FLAG_ACTIVE) dis.itemState |= ODS_SELECTED;
        if (gtk_widget_has_focus(widget)) dis.itemState |= ODS_FOCUS;
        if (w->style & WS_DISABLED) dis.itemState |= ODS_DISABLED;
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = RECT{0, 0, width, height};
        SendMessage(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
    } else {
        // What the control does not paint shows what its parent painted beneath it.
        if (WindowObject* parent = FromHandle(w->parent); parent && parent->backing) {
            cairo_t* under = cairo_create(surface);
            cairo_set_operator(under, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(under, parent->backing.get(), -w->rect.left, -w->rect.top);
            cairo_paint(under);
            cairo_destroy(under);
        }
        SendMessage(hwnd, WM_PAINT, 0, 0);
    }
    w->paintDc = nullptr;
    DeleteDC(dc);
    cairo_surface_flush(surface);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    // Returning TRUE keeps the toolkit from drawing the widget over what the program painted.
    return TRUE;
}

gboolean OnSunkenDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
    int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    // Half-pixel coordinates centre each one-pixel line on a pixel row. Shadow along the top and
    // left with highlight along the bottom and right gives the sunken edge. Returning FALSE lets
    // the label draw its text afterwards.
    cairo_set_line_width(cr, 1);
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    cairo_set_source_rgb(cr, GetRValue(shadow) / 255.0, GetGValue(shadow) / 255.0, GetBValue(shadow) / 255.0);
    cairo_move_to(cr, 0.5, height - 0.5);
    cairo_line_to(cr, 0.5, 0.5);
    cairo_line_to(cr, width - 0.5, 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, GetRValue(light) / 255.0, GetGValue(light) / 255.0, GetBValue(light) / 255.0);
    cairo_move_to(cr, width - 0.5, 0.5);
    cairo_line_to(cr, width - 0.5, height - 0.5);
    cairo_line_to(cr, 0.5, height - 0.5);
    cairo_stroke(cr);
    return FALSE;
}

// Also serves a check box's toggled signal. A BM_SETCHECK toggle runs under codeChange and sends
// nothing, while BM_CLICK does send BN_CLICKED.
void OnClicked(GtkButton*, gpointer data) {
    if (WindowObject* w = FromHandle(HandleOf(data))) NotifyParent(w, BN_CLICKED);
}

void OnEditChanged(GtkEditable*, gpointer data) {
    if (WindowObject* w = FromHandle(HandleOf(data))) NotifyParent(w, EN_CHANGE);
}

void OnComboChanged(GtkComboBox*, gpointer data) {
    if (WindowObject* w = FromHandle(HandleOf(data))) NotifyParent(w, CBN_SELCHANGE);
}

// `mouse` takes the pointer's events: the control itself, or the box around a label.
void ConnectCommonEvents(GtkWidget* widget, GtkWidget* mouse, HWND hwnd) {
    gtk_widget_add_events(widget, GDK_FOCUS_CHANGE_MASK);
    gtk_widget_add_events(
        mouse, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(OnFocusIn), hwnd);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(OnFocusOut), hwnd);
    g_signal_connect(mouse, "motion-notify-event", G_CALLBACK(OnMotion), hwnd);
    g_signal_connect(mouse, "enter-notify-event", G_CALLBACK(OnEnter), hwnd);
    g_signal_connect(mouse, "leave-notify-event", G_CALLBACK(OnLeave), hwnd);
    g_signal_connect(mouse, "button-press-event", G_CALLBACK(OnButton), hwnd);
    g_signal_connect(mouse, "button-release-event", G_CALLBACK(OnButton), hwnd);
    g_signal_connect(widget, "draw", G_CALLBACK(OnControlDraw), hwnd);
}

// At most size-1 bytes plus a terminator are written, and the count without the terminator is
// returned: "Hello" into a buffer of 4 gives "Hel" and 3.
LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer) {
    if (size == 0 || !buffer) return 0;
    auto* out = reinterpret_cast<char*>(buffer);
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT ComboProc(WindowObject* w, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
    auto* combo = GTK_COMBO_BOX_TEXT(w->widget);
    // w->items mirrors the rows of the combo box with their item data; each case below changes
    // both together.
    int count = static_cast<int>(w->items.size());
    *handled = true;
    switch (msg) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        const char* text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        int index = msg == CB_ADDSTRING ? count : static_cast<int>(wParam);
        // An out-of-range insert position appends: CB_INSERTSTRING at -1 adds the row at the end.
        if (index < 0 || index > count) index = count;
        ++w->codeChange;
        gtk_combo_box_text_insert_text(combo, index, text);
        --w->codeChange;
        w->items.insert(w->items.begin() + index, ComboItem{text, 0});
        return index;
    }
    case CB_DELETESTRING: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count) return CB_ERR;
        ++w->codeChange;
        gtk_combo_box_text_remove(combo, index);
        --w->codeChange;
        w->items.erase(w->items.begin() + index);
        // Returns how many rows remain.
        return count - 1;
    }
    case CB_RESETCONTENT:
        ++w->codeChange;
        gtk_combo_box_text_remove_all(combo);
        --w->codeChange;
        w->items.clear();
        return 0;
    case CB_GETCOUNT: return count;
    // The toolkit reports -1 when nothing is selected.
    case CB_GETCURSEL: return gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
    case CB_SETCURSEL: {
        // Converting through intptr_t turns a WPARAM of -1 back into -1. Any out-of-range index
        // clears the selection and returns CB_ERR.
        int index = static_cast<int>(static_cast<intptr_t>(wParam));
        bool valid = index >= 0 && index < count;
        ++w->codeChange;
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), valid ? index : -1);
        --w->codeChange;
        return valid ? index : CB_ERR;
    }
    case CB_GETITEMDATA: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count) return CB_ERR;
        return static_cast<LRESULT>(w->items[static_cast<size_t>(index)].data);
    }
    case CB_SETITEMDATA: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count) return CB_ERR;
        w->items[static_cast<size_t>(index)].data = static_cast<uintptr_t>(lParam);
        return 0;
    }
    case CB_GETLBTEXTLEN:
    case CB_GETLBTEXT: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= count) return CB_ERR;
        const std::string& text = w->items[static_cast<size_t>(index)].text;
        if (msg == CB_GETLBTEXTLEN) return static_cast<LRESULT>(text.size());
        if (!lParam) return CB_ERR;
        // No size comes with CB_GETLBTEXT, so the caller's buffer must already hold the text plus
        // its terminator; CB_GETLBTEXTLEN tells how much that is.
        memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        int sel = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
        // The text of the current selection, or "" when nothing is selected.
        std::string text = sel >= 0 && sel < count ? w->items[static_cast<size_t>(sel)].text : "";
        return msg == WM_GETTEXT ? CopyText(text, wParam, lParam) : static_cast<LRESULT>(text.size());
    }
    default: *handled = false; return 0;
    }
}

LRESULT TrackbarProc(WindowObject* w, UINT msg, WPARAM, LPARAM lParam, bool* handled) {
    GtkRange* range = GTK_RANGE(w->widget);
    *handled = true;
    // A GtkRange needs max above min, so equal ends of 5 become 5..6. The page step is a fifth of
    // the span with a floor of 1 (0..100 gives 20). The current value is clamped back into the new
    // range.
    auto apply = [&]() {
        ++w->codeChange;
        double value = gtk_range_get_value(range);
        gtk_range_set_range(range, w->trackMin, std::max(w->trackMax, w->trackMin + 1));
        gtk_range_set_increments(range, 1, std::max(1, (w->trackMax - w->trackMin) / 5));
        gtk_range_set_value(range, std::clamp(value, static_cast<double>(w->trackMin), static_cast<double>(w->trackMax)));
        --w->codeChange;
    };
    switch (msg) {
    case TBM_SETRANGE:
        // Each half is read as signed 16 bits: an lParam of 0x0064FFF6 gives min -10 and max 100.
        w->trackMin = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
        w->trackMax = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
        apply();
        return 0;
    case TBM_SETRANGEMIN:
        w->trackMin = static_cast<int>(lParam);
        apply();
        return 0;
    case TBM_SETRANGEMAX:
        w->trackMax = static_cast<int>(lParam);
        apply();
        return 0;
    case TBM_GETRANGEMIN: return w->trackMin;
    case TBM_GETRANGEMAX: return w->trackMax;
    case TBM_SETPOS:
        ++w->codeChange;
        gtk_range_set_value(range, std::clamp(static_cast<int>(lParam), w->trackMin, w->trackMax));
        --w->codeChange;
        return 0;
    // Adding 0.5 rounds a positive value to the nearest position: 41.6 reads as 42.
    case TBM_GETPOS: return static_cast<LRESULT>(gtk_range_get_value(range) + 0.5);
    default: *handled = false; return 0;
    }
}

LRESULT ButtonProc(WindowObject* w, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = true;
    switch (msg) {
    // A button that is not a check box always reads as unchecked.
    case BM_GETCHECK: return IsCheckBox(w) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w->widget)) ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        if (IsCheckBox(w)) {
            ++w->codeChange;
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w->widget), wParam == BST_CHECKED);
            --w->codeChange;
        }
        return 0;
    case BM_GETSTATE: {
        LRESULT state = 0;
        if (gtk_widget_get_state_flags(w->widget) & GTK_STATE_FLAG_ACTIVE) state |= BST_PUSHED;
        if (gtk_widget_has_focus(w->widget)) state |= BST_FOCUS;
        return state;
    }
    case BM_SETSTYLE:
        // The high 16 bits (window styles) are kept and the low 16 (button style) replaced.
        // ownerDrawn can be switched on here but never off.
        w->style = (w->style & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFF);
        w->ownerDrawn = (w->style & BS_TYPEMASK) == BS_OWNERDRAW || w->ownerDrawn;
        // A nonzero lParam asks for a redraw.
        if (lParam) gtk_widget_queue_draw(w->widget);
        return 0;
    case BM_CLICK:
        // A click from the program presses the button as the user would.
        gtk_button_clicked(GTK_BUTTON(w->widget));
        return 0;
    case WM_GETDLGCODE:
        switch (w->style & BS_TYPEMASK) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        default: return DLGC_BUTTON;  // check boxes; owner-drawn buttons answer for themselves
        }
    default: *handled = false; return 0;
    }
}

// What the entry holds: the bytes the program gave it while it still shows them (a file
// name that is not UTF-8 is shown by its display name), else what the user made of it.
std::string EntryText(WindowObject* w) {
    const char* shown = gtk_entry_get_text(GTK_ENTRY(w->widget));
    // If the entry still shows exactly the display form of the program's bytes, those bytes are
    // returned; once the user edits it, the shown text is returned instead.
    if (shown != w->text && shown == ShownText(w->text)) return w->text;
    return shown;
}

LRESULT EditProc(WindowObject* w, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = true;
    switch (msg) {
    case WM_GETTEXT: return CopyText(EntryText(w).c_str(), wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(EntryText(w).size());
    // For the toolkit a maximum length of 0 means no limit.
    case EM_LIMITTEXT: gtk_entry_set_max_length(GTK_ENTRY(w->widget), static_cast<gint>(wParam)); return 0;
    case EM_SETSEL: gtk_editable_select_region(GTK_EDITABLE(w->widget), static_cast<gint>(wParam), static_cast<gint>(lParam)); return 0;
    default: *handled = false; return 0;
    }
}

}  // namespace

GtkWidget* CreateControlWidget(WindowObject* w) {
    HWND hwnd = ToHandle(w);
    GtkWidget* widget = nullptr;
    const std::string& cls = w->className;
    if (cls == "Button") {
        if (IsCheckBox(w)) {
            widget = gtk_check_button_new_with_label(w->text.c_str());
            // Check boxes report through toggled, so every change of state, by mouse or key,
            // notifies the parent.
            g_signal_connect(widget, "toggled", G_CALLBACK(+[](GtkToggleButton* b, gpointer data) { OnClicked(GTK_BUTTON(b), data); }),
                             hwnd);
        } else {
            widget = gtk_button_new_with_label(w->text.c_str());
            g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), hwnd);
        }
        w->kind = WindowKind::Button;
        w->ownerDrawn = (w->style & BS_TYPEMASK) == BS_OWNERDRAW;
    } else if (cls == "Edit") {
        widget = gtk_entry_new();
        // The entry shows the display form of the text; EntryText maps it back while it stays
        // unedited.
        gtk_entry_set_text(GTK_ENTRY(widget), ShownText(w->text).c_str());
        gtk_entry_set_has_frame(GTK_ENTRY(widget), (w->style & WS_BORDER) != 0);
        g_signal_connect(widget, "changed", G_CALLBACK(OnEditChanged), hwnd);
        w->kind = WindowKind::Edit;
    } else if (cls == "ComboBox") {
        widget = gtk_combo_box_text_new();
        // An empty list still takes the focus and opens, as a drop-down list does.
        gtk_combo_box_set_button_sensitivity(GTK_COMBO_BOX(widget), GTK_SENSITIVITY_ON);
        g_signal_connect(widget, "changed", G_CALLBACK(OnComboChanged), hwnd);
        w->kind = WindowKind::ComboBox;
    } else if (cls == "msctls_trackbar32") {
        // The scale starts at 0..100 with its value hidden, matching trackMin and trackMax so that
        // the TBM_ messages read them back right.
        widget = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
        gtk_scale_set_draw_value(GTK_SCALE(widget), FALSE);
        w->trackMin = 0;
        w->trackMax = 100;
        w->kind = WindowKind::Trackbar;
    } else {
        // Statics, and any class this layer does not know, show their text.
        if ((w->style & SS_TYPEMASK) == SS_ICON) {
            widget = gtk_image_new();
        } else {
            widget = gtk_label_new(w->text.c_str());
            // The low two style bits select the horizontal alignment, which also sets the
            // justification of wrapped lines below.
            DWORD align = w->style & 0x3;
            gtk_label_set_xalign(GTK_LABEL(widget), align == SS_CENTER ? 0.5f : align == SS_RIGHT ? 1.0f : 0.0f);
            // SS_CENTERIMAGE centres the text vertically; otherwise it sits at the top.
            gtk_label_set_yalign(GTK_LABEL(widget), (w->style & SS_CENTERIMAGE) ? 0.5f : 0.0f);
            gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
            // Breaking inside a long word keeps the label at its template size.
            gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
            gtk_label_set_justify(GTK_LABEL(widget), align == SS_CENTER  ? GTK_JUSTIFY_CENTER
                                                     : align == SS_RIGHT ? GTK_JUSTIFY_RIGHT
                                                                         : GTK_JUSTIFY_LEFT);
            if (w->style & SS_SUNKEN) {
                gtk_widget_set_margin_start(widget, 0);
                gtk_style_context_add_class(gtk_widget_get_style_context(widget), "sunken");
                g_signal_connect(widget, "draw", G_CALLBACK(OnSunkenDraw), hwnd);
            }
        }
        w->kind = WindowKind::Static;
    }
    // The handle is stored on the widget so code holding only the widget can find its window.
    g_object_set_data(G_OBJECT(widget), "sonovert-hwnd", hwnd);
    GtkWidget* mouse = widget;
    if (w->kind == WindowKind::Static) {
        // A label has no window of its own to take the pointer: an invisible box does.
        w->outer = gtk_event_box_new();
        // An invisible event box takes pointer input without painting a background over the
        // parent's drawing.
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(w->outer), FALSE);
        gtk_container_add(GTK_CONTAINER(w->outer), widget);
        mouse = w->outer;
    }
    ConnectCommonEvents(widget, mouse, hwnd);
    if (w->kind == WindowKind::ComboBox) {
        // The list's own button takes the focus; the list itself is no stop of its own.
        gtk_widget_set_can_focus(ComboButton(widget), (w->style & WS_TABSTOP) != 0);
    } else {
        gtk_widget_set_can_focus(widget, (w->style & WS_TABSTOP) != 0);
    }
    return widget;
}

LRESULT ControlDefaultProc(WindowObject* w, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = false;
    switch (w->kind) {
    // Each kind's procedure sets handled to tell the caller whether the message was answered here.
    case WindowKind::ComboBox: return ComboProc(w, msg, wParam, lParam, handled);
    case WindowKind::Trackbar: return TrackbarProc(w, msg, wParam, lParam, handled);
    case WindowKind::Button: return ButtonProc(w, msg, wParam, lParam, handled);
    case WindowKind::Edit: return EditProc(w, msg, wParam, lParam, handled);
    case WindowKind::Static:
        if (msg == STM_SETICON && GTK_IS_IMAGE(w->widget)) {
            *handled = true;
            // The icon is drawn at 32 pixels.
            GdkPixbuf* p = IconPixbuf(reinterpret_cast<HICON>(wParam), 32);
            gtk_image_set_from_pixbuf(GTK_IMAGE(w->widget), p);
            return 0;
        }
        return 0;
    case WindowKind::TopLevel:
    case WindowKind::Tooltip: return 0;
    }
    return 0;
}

}  // namespace platform

HCURSOR SetCursor(HCURSOR cursor) {
    using namespace platform;
    // The previous cursor is returned even when no toolkit window can take the shape.
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    if (!g_cursorTarget) return previous;
    // One toolkit cursor for the last shape asked for; the pointer asks on every move.
    static std::string cachedName;
    static GdkCursor* cached = nullptr;
    // A null cursor, or one without a name, gives a null shape, which makes the window use its
    // parent's cursor.
    std::string name = cursor ? CursorName(cursor) : std::string();
    GdkCursor* shape = nullptr;
    if (!name.empty()) {
        if (name != cachedName || !cached) {
            // One toolkit cursor lives for the program and is replaced only when a different name
            // is asked for.
            if (cached) g_object_unref(cached);
            GdkDisplay* display = gdk_window_get_display(g_cursorTarget);
            cached = gdk_cursor_new_from_name(display, name.c_str());
            // A theme without the shape: X's own hand.
            if (!cached) cached = gdk_cursor_new_for_display(display, GDK_HAND2);
            cachedName = name;
        }
        shape = cached;
    }
    // Comparing first avoids setting the same cursor on every pointer move.
    if (gdk_window_get_cursor(g_cursorTarget) != shape) gdk_window_set_cursor(g_cursorTarget, shape);
    return previous;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    if (!track) return FALSE;
    platform::WindowObject* w = platform::FromHandle(track->hwndTrack);
    if (!w) return FALSE;
    // Without TME_LEAVE the call changes nothing; with TME_CANCEL it stops leave tracking. Any
    // known window returns TRUE.
    if (track->dwFlags & TME_LEAVE) w->trackLeave = !(track->dwFlags & TME_CANCEL);
    return TRUE;
}

DWORD GetMessagePos() {
    GdkDisplay* display = gdk_display_get_default();
    int x = 0, y = 0;
    // This is the pointer's current screen position, not where it was when a message was posted.
    // With no display it reads (0,0).
    if (display) gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &x, &y);
    return static_cast<DWORD>(MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

void platform::FitLabelWidth(WindowObject* w, int width) {
    if (!w || !GTK_IS_LABEL(w->widget)) return;
    // A wrapping label wants as many characters per line as its place holds, no more:
    // a long text then makes neither it nor its dialog wider than the template says.
    PangoFontMetrics* metrics = pango_context_get_metrics(gtk_widget_get_pango_context(w->widget), nullptr, nullptr);
    // The floor of 1 avoids dividing by zero. Width 200 with 8-pixel characters allows 25
    // characters per line.
    int charWidth = std::max(1, pango_font_metrics_get_approximate_char_width(metrics) / PANGO_SCALE);
    pango_font_metrics_unref(metrics);
    gtk_label_set_max_width_chars(GTK_LABEL(w->widget), std::max(1, width / charWidth));
}

void platform::ApplyStaticLook(WindowObject* w) {
    if (!w || !GTK_IS_LABEL(w->widget)) return;
    PangoAttrList* attrs = pango_attr_list_new();
    std::string description;
    bool underline = false;
    // When FontLook fails, the label keeps its theme font.
    if (FontLook(w->font, &description, &underline)) {
        PangoFontDescription* desc = pango_font_description_from_string(description.c_str());
        pango_attr_list_insert(attrs, pango_attr_font_desc_new(desc));
        pango_font_description_free(desc);
        if (underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    }
    if (w->textColor != 0xFFFFFFFF) {
        // Multiplying by 257 stretches 0–255 onto 0–65535: 255 × 257 = 65535.
        pango_attr_list_insert(attrs, pango_attr_foreground_new(static_cast<guint16>(GetRValue(w->textColor) * 257),
                                                                static_cast<guint16>(GetGValue(w->textColor) * 257),
                                                                static_cast<guint16>(GetBValue(w->textColor) * 257)));
    }
    gtk_label_set_attributes(GTK_LABEL(w->widget), attrs);
    // The label holds its own reference, so this one is dropped.
    pango_attr_list_unref(attrs);
}

void SetOwnerPainted(HWND hwnd, BOOL painted) {
    if (platform::WindowObject* w = platform::FromHandle(hwnd)) {
        // A redraw is queued so the new painting mode takes effect at once.
        w->ownerDrawn = painted != FALSE;
        gtk_widget_queue_draw(w->widget);
    }
}

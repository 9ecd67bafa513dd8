/*
 * Builds GTK dialogs from dialog templates and runs them modally behind Win32-style message calls.
 * CreateDialogFromTemplate makes a top-level window holding a fixed container and measures base
 * units from the template font. It lets the caller attach its object, then places each control at
 * its template position converted to pixels. RunDialogModal sends fonts and WM_INITDIALOG, shows
 * the window unless it has already ended, and spins the modal loop until EndDialog marks the
 * window object ended. The result is read back from that object. Key and close signals become the
 * WM_COMMAND and WM_SYSCOMMAND messages a dialog expects.
 */
#include "platform/DialogManager.h"

#include <gtk/gtk.h>

#include <cmath>

#include "platform/Gdi.h"
#include "platform/MessageLoop.h"
#include "platform/Resources.h"
#include "platform/User.h"
#include "platform/WindowObject.h"

namespace platform {

namespace {

// Dialog controls keep the sizes the template gives them, so the toolkit's minimum
// sizes (meant for touch-friendly layouts) must not grow them.
const char* kDialogCss =
    ".sonovert-dialog { font: 8pt Sans; }\n"
    ".sonovert-dialog button { min-height: 0; min-width: 0; padding: 0 2px; }\n"
    ".sonovert-dialog entry { min-height: 0; padding-top: 0; padding-bottom: 0; }\n"
    ".sonovert-dialog combobox button { min-height: 0; padding-top: 0; padding-bottom: 0; }\n"
    ".sonovert-dialog scale { min-height: 0; padding-top: 0; padding-bottom: 0; }\n"
    ".sonovert-dialog label.sunken { padding: 1px 2px; }\n"
    ".sonovert-dialog checkbutton { min-height: 0; padding: 0; }\n";

void InstallCss() {
    static bool installed = false;
    // The provider is installed once for the whole screen, so every later dialog shares it.
    if (installed) return;
    installed = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kDialogCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference, so dropping this one does not remove the styles.
    g_object_unref(provider);
}

// Dialog base units as the dialog manager derives them from the dialog font: the average
// width of the 52 Latin letters and the font's line height.
void ComputeBaseUnits(WindowObject* w, const char* face, int points) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    // A fixed 96 dpi makes the pixel sizes independent of the display's own resolution setting.
    pango_cairo_context_set_resolution(context, 96.0);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, face && *face ? face : "Sans");
    pango_font_description_set_size(desc, (points > 0 ? points : 8) * PANGO_SCALE);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    // Halving the two-letter average rounds the per-letter width to nearest. For example, 312
    // pixels gives 312/26 = 12, then (12+1)/2 = 6.
    w->baseUnitX = (width / 26 + 1) / 2;
    w->baseUnitY = height;
    g_object_unref(layout);
    pango_font_description_free(desc);
    g_object_unref(context);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    // The window manager's close goes through the same SC_CLOSE path as a close from the program.
    SendMessage(static_cast<HWND>(data), WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;  // the window goes only when the program destroys it
}

int DefaultButtonId(WindowObject* d) {
    for (HWND child : d->children) {
        WindowObject* c = FromHandle(child);
        // Asked, not read from the style: an owner-drawn button says itself whether it is the default.
        if (c && c->kind == WindowKind::Button && (SendMessage(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) return c->id;
    }
    // With no button claiming to be the default, IDOK is used even if the dialog has no such
    // control.
    return IDOK;
}

gboolean OnKey(GtkWidget* top, GdkEventKey* e, gpointer data) {
    HWND hwnd = static_cast<HWND>(data);
    WindowObject* d = FromHandle(hwnd);
    if (!d) return FALSE;
    // While the window's menu is open its keys are the menu's: Esc closes it, Enter chooses.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
    if (focus && gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER)) return FALSE;
    // Only modifiers in the default accelerator mask count, so Caps Lock or Num Lock do not block
    // these keys.
    guint mods = e->state & gtk_accelerator_get_default_mod_mask();
    switch (e->keyval) {
    case GDK_KEY_Escape:
        if (mods) return FALSE;
        // Escape acts as Cancel even without a Cancel button; the control handle is then null.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
        if (mods) return FALSE;
        WindowObject* focus = FromHandle(GetFocus());
        // Check boxes are excluded, so Enter on one still presses the default button.
        if (focus && focus->parent == hwnd && focus->kind == WindowKind::Button && (focus->style & BS_TYPEMASK) != BS_AUTOCHECKBOX)
            return FALSE;  // the focused push button takes Enter itself
        int id = DefaultButtonId(d);
        HWND button = GetDlgItem(hwnd, id);
        // A disabled default button swallows Enter with a beep rather than letting it reach other
        // handlers. When no such control exists, the command is sent with a null handle.
        if (button && !IsWindowEnabled(button)) {
            MessageBeep(0);
            return TRUE;
        }
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return TRUE;
    }
    case GDK_KEY_F1:
        if (mods) return FALSE;
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
        return TRUE;
    case GDK_KEY_F4:
        // F4 counts only with Alt alone, not with Alt plus another modifier.
        if (mods != GDK_MOD1_MASK) return FALSE;
        SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    default: return FALSE;
    }
}

gboolean OnFocusChange(GtkWidget*, GdkEventFocus* e, gpointer data) {
    SendMessage(static_cast<HWND>(data), WM_ACTIVATE, e->in ? WA_ACTIVE : WA_INACTIVE, 0);
    // Returning FALSE lets GTK's own focus handling go on after the message.
    return FALSE;
}

void SetFocusChain(WindowObject* d) {
    GList* chain = nullptr;
    // Children are stored in template order, so Tab follows the order of the template's controls.
    for (HWND child : d->children)
        if (WindowObject* c = FromHandle(child)) chain = g_list_append(chain, c->widget);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(d->client), chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(chain);
}

HWND CreateChild(HWND dialog, const DialogControl& c) {
    WindowObject* d = FromHandle(dialog);
    WindowObject* w = NewWindowObject();
    HWND hwnd = ToHandle(w);
    w->className = c.className;
    // An icon control's text names a resource, so the control keeps empty text and loads the icon
    // instead.
    int iconId = (c.style & SS_TYPEMASK) == SS_ICON ? ResourceId(c.text) : -1;
    w->text = c.text && iconId < 0 ? c.text : "";
    w->style = c.style | WS_CHILD | WS_VISIBLE;
    w->id = c.id;
    w->parent = dialog;
    w->proc = DefWindowProc;
    // Dialog units become pixels through the base units computed before any control is made.
    w->rect.left = DialogUnitsX(dialog, c.x);
    w->rect.top = DialogUnitsY(dialog, c.y);
    w->rect.right = w->rect.left + DialogUnitsX(dialog, c.cx);
    int height = DialogUnitsY(dialog, c.cy);
    w->widget = CreateControlWidget(w);
    if (w->kind == WindowKind::ComboBox) {
        // A drop-down list's template height includes its open list; closed it is one line.
        height = d->baseUnitY + 8;
    }
    w->rect.bottom = w->rect.top + height;
    if (w->kind == WindowKind::Button) {
        gtk_button_set_use_underline(GTK_BUTTON(w->widget), TRUE);
        // The label goes through WM_SETTEXT, so the button's message handling sees it, and
        // underlines act as mnemonics.
        SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w->text.c_str()));
    }
    AtkObject* accessible = gtk_widget_get_accessible(w->widget);
    // An explicit accessible name wins; otherwise screen readers get the text without its mnemonic
    // marker.
    if (c.accessibleName)
        atk_object_set_name(accessible, c.accessibleName);
    else if (!w->text.empty())
        atk_object_set_name(accessible, WithoutMnemonic(w->text).c_str());
    if (iconId >= 0) {
        // The loaded icon is kept on the window object that shows it.
        w->ownedIcon = LoadIcon(nullptr, MAKEINTRESOURCE(iconId));
        SendMessage(hwnd, STM_SETICON, reinterpret_cast<WPARAM>(w->ownedIcon), 0);
    }
    // The template size is requested exactly; the dialog CSS keeps GTK minimums from enlarging it.
    gtk_widget_set_size_request(w->widget, w->rect.right - w->rect.left, height);
    FitLabelWidth(w, w->rect.right - w->rect.left);
    gtk_fixed_put(GTK_FIXED(d->client), Placed(w), w->rect.left, w->rect.top);
    gtk_widget_show(w->widget);
    gtk_widget_show(Placed(w));
    // Appending last keeps children in creation order, which the focus chain and default-button
    // search rely on.
    d->children.push_back(hwnd);
    return hwnd;
}

}  // namespace

HWND CreateDialogFromTemplate(int templateId, HWND owner, const std::function<void(HWND)>& attach) {
    const DialogTemplate* t = FindDialogTemplate(templateId);
    // An unknown template yields null, and DoModal then returns -1.
    if (!t) return nullptr;
    InstallCss();
    WindowObject* d = NewWindowObject();
    HWND hwnd = ToHandle(d);
    d->kind = WindowKind::TopLevel;
    d->className = "#32770";
    d->proc = DefDlgProc;
    d->style = t->style & ~WS_VISIBLE;  // shown once initialised
    d->exStyle = t->exStyle;
    d->text = t->caption ? t->caption : "";
    d->owner = owner;
    d->id = t->id;
    // Base units must be set before the client size and every control position below are
    // converted.
    ComputeBaseUnits(d, t->fontFace, t->fontPoints);

    d->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Stores the handle on the widget so it can be found from the GTK side.
    g_object_set_data(G_OBJECT(d->widget), "sonovert-hwnd", hwnd);
    GtkWindow* window = GTK_WINDOW(d->widget);
    gtk_window_set_title(window, ShownText(d->text).c_str());
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_style_context_add_class(gtk_widget_get_style_context(d->widget), "sonovert-dialog");
    // App windows keep the normal type hint so they behave like main windows, not transient
    // dialogs.
    if (!(t->exStyle & WS_EX_APPWINDOW)) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    if (WindowObject* o = FromHandle(owner)) {
        // Only a top-level owner has a GtkWindow to be transient for.
        if (o->kind == WindowKind::TopLevel) gtk_window_set_transient_for(window, GTK_WINDOW(o->widget));
    }
    d->client = gtk_fixed_new();
    // The container draws into the top-level window instead of having its own, and PaintClientArea
    // paints it.
    gtk_widget_set_has_window(d->client, FALSE);
    gtk_widget_set_size_request(d->client, DialogUnitsX(hwnd, t->cx), DialogUnitsY(hwnd, t->cy));
    gtk_container_add(GTK_CONTAINER(d->widget), d->client);
    gtk_widget_show(d->client);
    gtk_widget_set_app_paintable(d->client, TRUE);
    g_signal_connect(d->client, "draw", G_CALLBACK(PaintClientArea), hwnd);
    g_signal_connect(d->widget, "delete-event", G_CALLBACK(OnDelete), hwnd);
    g_signal_connect(d->widget, "key-press-event", G_CALLBACK(OnKey), hwnd);
    g_signal_connect(d->widget, "focus-in-event", G_CALLBACK(OnFocusChange), hwnd);
    g_signal_connect(d->widget, "focus-out-event", G_CALLBACK(OnFocusChange), hwnd);

    // The caller's object is attached before any control exists, so it sees the dialog's messages
    // from the start.
    if (attach) attach(hwnd);
    for (const DialogControl& c : t->controls) CreateChild(hwnd, c);
    SetFocusChain(d);
    return hwnd;
}

INT_PTR RunDialogModal(HWND dialog) {
    WindowObject* d = FromHandle(dialog);
    if (!d) return -1;
    HFONT font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessage(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Fonts are set before WM_INITDIALOG so the init handler sees the controls already configured.
    for (HWND child : d->children) SendMessage(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // A nonzero reply means the handler left focus to the dialog manager; wParam carries the first
    // tab stop.
    LRESULT setFocus = SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
    // The init handler may destroy the dialog, so the object is looked up again.
    d = FromHandle(dialog);
    if (!d) return -1;
    // A dialog ended during init, or a pending quit, is never shown; the loop then stops at once.
    if (!d->modalEnded && !QuitRequested()) {
        d->style |= WS_VISIBLE;
        if (d->owner) gtk_window_set_modal(GTK_WINDOW(d->widget), TRUE);
        gtk_widget_show(d->widget);
        gtk_window_present(GTK_WINDOW(d->widget));
        if (setFocus) {
            // The first enabled tab stop, found after the dialog's own start-up.
            if (HWND target = GetNextDlgTabItem(dialog, nullptr, FALSE)) SetFocus(target);
        }
    }
    // The predicate is checked again each time the loop wakes, and a destroyed dialog counts as
    // ended.
    bool ended = RunModalLoop([dialog]() {
        WindowObject* w = FromHandle(dialog);
        return !w || w->modalEnded;
    });
    d = FromHandle(dialog);
    // An interrupted loop or a dialog destroyed while running both give -1.
    if (!ended || !d) return -1;
    return d->modalResult;
}

bool DialogEnded(HWND dialog) {
    WindowObject* d = FromHandle(dialog);
    return !d || d->modalEnded;
}

LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CLOSE:
        // Closing acts exactly like pressing Cancel, so OnCancel handles both.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
        // Returning 1 tells the caller the background is already erased.
        return 1;
    }
    // TRUE asks RunDialogModal to focus the first tab stop.
    case WM_INITDIALOG: return TRUE;
    // Commands the dialog's own procedure left unhandled stop here.
    case WM_COMMAND: return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace platform

// Ending only hides the window and records the result; DoModal destroys it after the loop returns.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    platform::WindowObject* d = platform::FromHandle(dialog);
    if (!d) return FALSE;
    d->modalResult = static_cast<int>(result);
    d->modalEnded = true;
    gtk_widget_hide(d->widget);
    // The wakeup makes the blocked main loop return, so the modal loop re-checks modalEnded.
    g_main_context_wakeup(nullptr);
    return TRUE;
}

/*
 * Menus are heap MenuObjects whose address serves as the HMENU, and a registry of live menus
 * decides which handles are accepted, so null or destroyed handles make each call return its
 * failure value. Items keep their append order, and a popup item owns the submenu whose handle it
 * stores as its id. LoadMenu builds a tree from a template by recursion, and DestroyMenu frees it
 * the same way. TrackPopupMenu copies the items into a GTK menu and runs a nested loop until the
 * menu closes. It then returns or posts the command of the activated item; the test hooks may
 * choose that item.
 */
#include "platform/Menu.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/Resources.h"
#include "platform/TestHooks.h"
#include "platform/User.h"
#include "platform/WindowObject.h"

namespace platform {

// Menus: the system menu and the program's popup menus. GUI thread only.
struct MenuItem {
    // MF_ bits as passed to AppendMenu; afterwards only the MF_GRAYED bit is changed, by
    // EnableMenuItem.
    UINT flags = 0;
    // The command id, or for an MF_POPUP item the submenu handle cast to an integer.
    UINT_PTR id = 0;
    std::string text;
    HMENU submenu = nullptr;  // owned by this item
};
struct MenuObject {
    std::vector<MenuItem> items;
};
// Every menu NewMenu made that DestroyMenu has not freed yet; a function-local static, so it
// exists before its first use.
std::set<MenuObject*>& LiveMenus() {
    static std::set<MenuObject*> menus;
    return menus;
}
// A handle counts only when it is in the live set, so a freed or unknown pointer is never
// dereferenced here.
MenuObject* MenuFromHandle(HMENU h) {
    auto* m = reinterpret_cast<MenuObject*>(h);
    return LiveMenus().count(m) ? m : nullptr;
}
HMENU NewMenu() {
    auto* m = new MenuObject;
    LiveMenus().insert(m);
    return reinterpret_cast<HMENU>(m);
}

}  // namespace platform

using namespace platform;

// A null text is stored as empty; DestroyMenu on this menu also frees a popup item's submenu.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    MenuObject* m = MenuFromHandle(menu);
    if (!m) return FALSE;
    MenuItem item{flags, id, text ? text : "", nullptr};
    if (flags & MF_POPUP) item.submenu = reinterpret_cast<HMENU>(id);  // the item owns its popup now
    m->items.push_back(item);
    return TRUE;
}

// Returns -1 for a handle that is not a live menu.
int GetMenuItemCount(HMENU menu) {
    MenuObject* m = MenuFromHandle(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

// Gives -1 for a bad handle or position, 0 for a separator, otherwise the stored id.
UINT GetMenuItemID(HMENU menu, int position) {
    MenuObject* m = MenuFromHandle(menu);
    if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
    const MenuItem& item = m->items[static_cast<size_t>(position)];
    return (item.flags & MF_SEPARATOR) ? 0 : static_cast<UINT>(item.id);
}

// By position, any item may match; by command, separators are skipped but popups are not. The loop
// does not stop, so the last match wins. With no buffer or maxCount <= 0 it returns the full text
// length. Otherwise it copies at most maxCount-1 characters plus a terminator, e.g. "Open" with
// maxCount 3 gives "Op" and returns 2.
int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int maxCount, UINT flags) {
    MenuObject* m = MenuFromHandle(menu);
    if (!m) return 0;
    const MenuItem* found = nullptr;
    if (flags & MF_BYPOSITION) {
        if (item < m->items.size()) found = &m->items[item];
    } else {
        for (const MenuItem& i : m->items)
            if (!(i.flags & MF_SEPARATOR) && i.id == item) found = &i;
    }
    if (!found) return 0;
    if (!buffer || maxCount <= 0) return static_cast<int>(found->text.size());
    size_t n = std::min(found->text.size(), static_cast<size_t>(maxCount - 1));
    memcpy(buffer, found->text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

namespace {

// A template entry with children becomes a popup over its recursively built submenu. One with no
// id and no or empty text becomes a separator, and any other becomes a string item.
HMENU BuildMenu(const std::vector<platform::MenuTemplateItem>& items) {
    HMENU menu = platform::NewMenu();
    for (const platform::MenuTemplateItem& item : items) {
        if (!item.children.empty()) {
            HMENU sub = BuildMenu(item.children);
            AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), item.text);
        } else if (!item.id && (!item.text || !*item.text)) {
            AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenu(menu, MF_STRING, item.id, item.text);
        }
    }
    return menu;
}

// Lookup by command skips separators and popups and takes the first match. Enabling or querying by
// id therefore never touches a submenu's entry.
platform::MenuItem* FindItem(platform::MenuObject* m, UINT item, UINT flags) {
    if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
    for (platform::MenuItem& i : m->items)
        if (!(i.flags & (MF_SEPARATOR | MF_POPUP)) && i.id == item) return &i;
    return nullptr;
}

}  // namespace

// The instance is not used; null when no template has this id.
HMENU LoadMenu(HINSTANCE, LPCSTR name) {
    const std::vector<platform::MenuTemplateItem>* items = platform::FindMenuTemplate(platform::ResourceId(name));
    return items ? BuildMenu(*items) : nullptr;
}

HMENU CreatePopupMenu() { return platform::NewMenu(); }

// Null for items that are not popups. The returned submenu stays owned by this menu.
HMENU GetSubMenu(HMENU menu, int position) {
    platform::MenuObject* m = platform::MenuFromHandle(menu);
    if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return nullptr;
    return m->items[static_cast<size_t>(position)].submenu;
}

// Only the MF_GRAYED bit of flags is copied, so MF_ENABLED (0) clears it. Returns the previous
// grayed bit, or -1 when the item is not found.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    platform::MenuObject* m = platform::MenuFromHandle(menu);
    platform::MenuItem* found = m ? FindItem(m, item, flags) : nullptr;
    if (!found) return static_cast<UINT>(-1);
    UINT previous = found->flags & MF_GRAYED;
    found->flags = (found->flags & ~MF_GRAYED) | (flags & MF_GRAYED);
    return previous;
}

// Returns the item's stored flags unchanged, or -1 when it is not found.
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    platform::MenuObject* m = platform::MenuFromHandle(menu);
    platform::MenuItem* found = m ? FindItem(m, item, flags) : nullptr;
    return found ? found->flags : static_cast<UINT>(-1);
}

// Submenus are freed first, depth first. The menu leaves the live set before deletion, so its
// handle stops being accepted.
BOOL DestroyMenu(HMENU menu) {
    platform::MenuObject* m = platform::MenuFromHandle(menu);
    if (!m) return FALSE;
    for (platform::MenuItem& item : m->items)
        if (item.submenu) DestroyMenu(item.submenu);
    platform::LiveMenus().erase(m);
    delete m;
    return TRUE;
}

// x and y are screen coordinates. Returns FALSE for a bad menu or owner, or when no command was
// chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    using namespace platform;
    MenuObject* m = MenuFromHandle(menu);
    WindowObject* o = FromHandle(owner);
    if (!m || !o) return FALSE;
    // One entry per item, separators included, handed to the test hook.
    std::vector<ShownMenuItem> record;
    // The signal handlers get this frame's address; the popup is destroyed before the function
    // returns, so they cannot run after it.
    struct State {
        bool done = false;
        UINT chosen = 0;
    } state;
    GtkWidget* popup = gtk_menu_new();
    for (const MenuItem& item : m->items) {
        record.push_back(
            ShownMenuItem{static_cast<UINT>(item.id), item.text, (item.flags & MF_GRAYED) != 0, (item.flags & MF_SEPARATOR) != 0});
        GtkWidget* mi;
        if (item.flags & MF_SEPARATOR) {
            mi = gtk_separator_menu_item_new();
        } else {
            mi = gtk_menu_item_new_with_mnemonic(ToMnemonic(item.text).c_str());
            gtk_widget_set_sensitive(mi, !(item.flags & MF_GRAYED));
            // The command id travels on the GTK item, so one handler serves every item.
            g_object_set_data(G_OBJECT(mi), "sonovert-command", reinterpret_cast<gpointer>(item.id));
            g_signal_connect(mi, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                                 static_cast<State*>(data)->chosen =
                                     static_cast<UINT>(reinterpret_cast<UINT_PTR>(g_object_get_data(G_OBJECT(self), "sonovert-command")));
                             }),
                             &state);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(popup), mi);
    }
    UINT testChoice = 0;
    // The hook sees the items before the menu is shown; when it answers, its choice is applied
    // once the popup is up.
    bool answeredByTest = g_testHooks && g_testHooks->MenuShown(record, &testChoice);
    gtk_widget_show_all(popup);
    g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) { static_cast<State*>(data)->done = true; }),
                     &state);
    gtk_menu_attach_to_widget(GTK_MENU(popup), o->widget, nullptr);
    // GTK places the popup relative to a window, so the owner's screen origin is subtracted: a
    // screen point (500,300) with origin (400,200) gives (100,100).
    POINT origin{0, 0};
    ClientToScreen(owner, &origin);
    GdkRectangle at{x - origin.x, y - origin.y, 1, 1};
    GtkWidget* anchor = o->client ? o->client : o->widget;
    gtk_menu_popup_at_rect(GTK_MENU(popup), gtk_widget_get_window(anchor), &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    guint answerSource = 0;
    if (answeredByTest) {
        // The test's choice, made once the menu is up: as if the user clicked that item.
        state.chosen = testChoice;
        // Closing the menu this way activates no item, so the chosen value stays the hook's, and
        // the deactivate handler ends the loop.
        answerSource = g_timeout_add(
            30,
            [](gpointer p) -> gboolean {
                gtk_menu_shell_deactivate(GTK_MENU_SHELL(p));
                return G_SOURCE_REMOVE;
            },
            popup);
    }
    // Also returns when a quit is requested, in which case the menu may still be open.
    RunModalLoop([&state]() { return state.done; });
    // Removes the pending close timeout, so it cannot fire on the destroyed popup.
    if (answerSource && !state.done) g_source_remove(answerSource);
    gtk_widget_destroy(popup);
    // 0 means the menu was dismissed without activating an item.
    if (!state.chosen) return FALSE;
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(state.chosen);
    // Posted, so the owner handles the command after this call has returned.
    PostMessage(owner, WM_COMMAND, state.chosen, 0);
    return TRUE;
}


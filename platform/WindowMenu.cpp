#include "platform/WindowMenu.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/Scoped.h"
#include "platform/User.h"
#include "platform/WindowObject.h"

namespace platform {

namespace {

constexpr const char* kMenuKey = "sonovert-window-menu";

// What a window's menu keeps: its model, its actions and the two places it opens from.
// Owned by the window's widget and freed with it.
struct WindowMenu {
    std::vector<MenuCommand> commands;
    GtkWidget* button = nullptr;   // in the title bar; owned by it
    GtkWidget* context = nullptr;  // the right click's popover, on the client area; owned by it
};

WindowMenu* MenuOf(GtkWidget* top) { return static_cast<WindowMenu*>(g_object_get_data(G_OBJECT(top), kMenuKey)); }

struct CommandRun {
    GtkWidget* top;  // a reference of its own, so that a window gone in between is seen
    size_t index;
};

// A command runs from the loop once the item's click is over and its menu closed, so that a
// dialog it opens is not opened from inside the menu.
void RunLater(GtkWidget* top, size_t index) {
    auto* run = new CommandRun{GTK_WIDGET(g_object_ref(top)), index};
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) {
            auto* run = static_cast<CommandRun*>(data);
            WindowMenu* menu = gtk_widget_in_destruction(run->top) ? nullptr : MenuOf(run->top);
            if (menu && run->index < menu->commands.size() && menu->commands[run->index].run) menu->commands[run->index].run();
            return G_SOURCE_REMOVE;
        },
        run,
        [](gpointer data) {
            auto* run = static_cast<CommandRun*>(data);
            g_object_unref(run->top);
            delete run;
        });
}

gboolean OnKey(GtkWidget* top, GdkEventKey* e, gpointer) {
    GdkModifierType mods = static_cast<GdkModifierType>(e->state & gtk_accelerator_get_default_mod_mask());
    bool opens = (e->keyval == GDK_KEY_F10 && (mods == 0 || mods == GDK_SHIFT_MASK)) || (e->keyval == GDK_KEY_Menu && mods == 0);
    if (!opens) return FALSE;
    WindowMenu* menu = MenuOf(top);
    if (!menu) return FALSE;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(menu->button), TRUE);
    return TRUE;
}

// A right click anywhere on the window that the control under it does not take itself.
gboolean OnButton(GtkWidget* top, GdkEventButton* e, gpointer) {
    if (e->type != GDK_BUTTON_PRESS || e->button != GDK_BUTTON_SECONDARY) return FALSE;
    WindowMenu* menu = MenuOf(top);
    if (!menu) return FALSE;
    GtkWidget* anchor = gtk_popover_get_relative_to(GTK_POPOVER(menu->context));
    int originX = 0, originY = 0, x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(anchor), &originX, &originY);
    GtkAllocation a;
    gtk_widget_get_allocation(anchor, &a);
    if (!gtk_widget_get_has_window(anchor)) {
        originX += a.x;
        originY += a.y;
    }
    x = static_cast<int>(e->x_root) - originX;
    y = static_cast<int>(e->y_root) - originY;
    GdkRectangle at{x, y, 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(menu->context), &at);
    gtk_popover_popup(GTK_POPOVER(menu->context));
    return TRUE;
}

}  // namespace

void SetWindowMenu(HWND window, const std::vector<std::vector<MenuCommand>>& sections) {
    WindowObject* w = FromHandle(window);
    if (!w || w->kind != WindowKind::TopLevel) return;
    GtkWidget* top = w->widget;
    auto* state = new WindowMenu;
    Scoped<GMenu, g_object_unref> model(g_menu_new());
    Scoped<GSimpleActionGroup, g_object_unref> actions(g_simple_action_group_new());
    for (const std::vector<MenuCommand>& commands : sections) {
        Scoped<GMenu, g_object_unref> section(g_menu_new());
        for (const MenuCommand& command : commands) {
            size_t index = state->commands.size();
            state->commands.push_back(command);
            Scoped<GSimpleAction, g_object_unref> action(g_simple_action_new(command.action.c_str(), nullptr));
            g_object_set_data(G_OBJECT(action.get()), "sonovert-command", reinterpret_cast<gpointer>(index));
            g_signal_connect(action.get(), "activate", G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer data) {
                                 RunLater(static_cast<GtkWidget*>(data), reinterpret_cast<size_t>(g_object_get_data(G_OBJECT(self), "sonovert-command")));
                             }),
                             top);
            g_action_map_add_action(G_ACTION_MAP(actions.get()), G_ACTION(action.get()));
            g_menu_append(section.get(), command.label.c_str(), ("win." + command.action).c_str());
        }
        g_menu_append_section(model.get(), nullptr, G_MENU_MODEL(section.get()));
    }
    gtk_widget_insert_action_group(top, "win", G_ACTION_GROUP(actions.get()));

    // The window draws its own title bar: the title, the menu's button, the window's buttons.
    GtkWidget* bar = gtk_header_bar_new();
    // The window takes its title from its title bar from now on; both keep the window's.
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), gtk_window_get_title(GTK_WINDOW(top)));
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), (w->style & WS_MINIMIZEBOX) ? "icon:minimize,close" : "icon:close");
    state->button = gtk_menu_button_new();
    gtk_widget_set_name(state->button, "window-menu");
    gtk_button_set_image(GTK_BUTTON(state->button), gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(state->button), G_MENU_MODEL(model.get()));
    gtk_widget_set_can_focus(state->button, FALSE);  // the window's Tab order stays its controls'
    AtkObject* accessible = gtk_widget_get_accessible(state->button);
    if (accessible) atk_object_set_name(accessible, "Menu");
    gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), state->button);
    gtk_widget_show_all(bar);
    gtk_window_set_titlebar(GTK_WINDOW(top), bar);

    state->context = gtk_popover_new_from_model(w->client ? w->client : top, G_MENU_MODEL(model.get()));
    gtk_popover_set_position(GTK_POPOVER(state->context), GTK_POS_BOTTOM);

    g_object_set_data_full(G_OBJECT(top), kMenuKey, state, [](gpointer p) { delete static_cast<WindowMenu*>(p); });
    gtk_widget_add_events(top, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(top, "key-press-event", G_CALLBACK(OnKey), nullptr);
    g_signal_connect(top, "button-press-event", G_CALLBACK(OnButton), nullptr);
}

bool OpenWindowMenu(HWND window) {
    WindowObject* w = FromHandle(window);
    WindowMenu* menu = w && w->kind == WindowKind::TopLevel ? MenuOf(w->widget) : nullptr;
    if (!menu) return false;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(menu->button), TRUE);
    return true;
}

}  // namespace platform

/*
 * Keeps each resource table in a process-wide map keyed by identifier: the Register functions add
 * or replace entries, and the Find and Load functions read them back, giving null or "" for an
 * identifier never registered. Picture paths are built, not stored, and the bundle's callback runs
 * lazily on the first path request after RegisterImageBundle.
 */
#include "platform/Resources.h"

#include <map>

namespace platform {
namespace {

// A function-local static is built on first use, so a registration made from another file's static
// initializer finds the map ready.
std::map<int, DialogTemplate>& Dialogs() {
    static std::map<int, DialogTemplate> dialogs;
    return dialogs;
}
std::map<int, std::vector<MenuTemplateItem>>& Menus() {
    static std::map<int, std::vector<MenuTemplateItem>> menus;
    return menus;
}
std::map<UINT, std::string>& Strings() {
    static std::map<UINT, std::string> strings;
    return strings;
}
std::map<int, std::string>& ThemeCursors() {
    static std::map<int, std::string> names;
    return names;
}
std::string g_imagePrefix;
void (*g_registerBundle)() = nullptr;
bool g_bundleRegistered = false;

}  // namespace

void RegisterDialogTemplate(const DialogTemplate& dialog) { Dialogs()[dialog.id] = dialog; }

const DialogTemplate* FindDialogTemplate(int id) {
    auto it = Dialogs().find(id);
    // The pointer stays valid while the entry exists, since map insertions move no other entry;
    // registering the same id again overwrites the value it points to.
    return it == Dialogs().end() ? nullptr : &it->second;
}

void RegisterMenuTemplate(int id, const std::vector<MenuTemplateItem>& items) { Menus()[id] = items; }

const std::vector<MenuTemplateItem>* FindMenuTemplate(int id) {
    auto it = Menus().find(id);
    return it == Menus().end() ? nullptr : &it->second;
}

void RegisterString(UINT id, const char* text) { Strings()[id] = text ? text : ""; }

std::string LoadResourceString(UINT id) {
    auto it = Strings().find(id);
    return it == Strings().end() ? std::string() : it->second;
}

void RegisterImageBundle(const char* prefix, void (*registerBundle)()) {
    g_imagePrefix = prefix ? prefix : "";
    g_registerBundle = registerBundle;
    // Cleared so that a newly given callback runs before the next path is built.
    g_bundleRegistered = false;
}

std::string ImageResourcePath(const char* kind, int id, int size) {
    if (!g_bundleRegistered && g_registerBundle) {
        g_registerBundle();
        g_bundleRegistered = true;
    }
    // For example, ("icon", 103, 32) gives "<prefix>/images/icon103-32.png"; a size of 0 or less
    // leaves out the "-<size>" part.
    std::string path = g_imagePrefix + "/images/" + kind + std::to_string(id);
    if (size > 0) path += "-" + std::to_string(size);
    return path + ".png";
}

void RegisterThemeCursor(int id, const char* name) { ThemeCursors()[id] = name; }

std::string ThemeCursorName(int id) {
    auto it = ThemeCursors().find(id);
    return it == ThemeCursors().end() ? std::string() : it->second;
}

int ResourceId(LPCSTR name) {
    auto value = reinterpret_cast<uintptr_t>(name);
    // Values made with MAKEINTRESOURCE lie below 0x10000, so a pointer value of 133 gives 133 and
    // any larger value counts as a real string.
    return value < 0x10000 ? static_cast<int>(value) : -1;
}

}  // namespace platform

#include "platform/CommonDialogs.h"

#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/Scoped.h"
#include "platform/TestHooks.h"
#include "platform/WindowObject.h"

namespace {

DWORD g_lastError = 0;

using GString = Scoped<gchar, g_free>;

// "description\0patterns\0...\0\0" into pairs.
std::vector<std::pair<std::string, std::string>> ParseFilters(LPCSTR filter) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!filter) return out;
    const char* p = filter;
    while (*p) {
        std::string description = p;
        p += description.size() + 1;
        std::string patterns = p;
        p += patterns.size() + 1;
        out.emplace_back(description, patterns);
        if (patterns.empty()) break;
    }
    return out;
}

// Windows matches file patterns without regard to case.
gboolean MatchesAnyPattern(const GtkFileFilterInfo* info, gpointer data) {
    if (!info->display_name) return FALSE;
    GString lower(g_utf8_strdown(info->display_name, -1));
    for (const std::string& pattern : *static_cast<std::vector<std::string>*>(data)) {
        if (pattern == "*.*" || pattern == "*") return TRUE;
        if (g_pattern_match_simple(pattern.c_str(), lower.get())) return TRUE;
    }
    return FALSE;
}

void AddFilters(GtkFileChooser* chooser, const std::vector<std::pair<std::string, std::string>>& filters, DWORD index) {
    int n = 0;
    for (const auto& [description, patterns] : filters) {
        auto* list = new std::vector<std::string>;
        GString lowered(g_utf8_strdown(patterns.c_str(), -1));
        std::string all = lowered.get();
        size_t start = 0;
        while (start <= all.size()) {
            size_t end = all.find(';', start);
            std::string one = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!one.empty()) list->push_back(one);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, description.c_str());
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, MatchesAnyPattern, list,
                                   [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
        gtk_file_chooser_add_filter(chooser, filter);
        if (++n == static_cast<int>(index == 0 ? 1 : index)) gtk_file_chooser_set_filter(chooser, filter);
    }
}

bool HasWildcard(const char* text) { return text && (strchr(text, '*') || strchr(text, '?')); }

// Runs the dialog; the chosen path (with the default extension where it has none), or ""
// when the user cancelled. `initial` is the name proposed in the dialog ("" for none).
std::string ChooseFile(const OPENFILENAME* ofn, bool save, const std::string& initial) {
    using namespace platform;
    GtkWindow* parent = nullptr;
    if (WindowObject* o = FromHandle(ofn->hwndOwner))
        if (o->kind == WindowKind::TopLevel) parent = GTK_WINDOW(o->widget);
    const char* title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, (ofn->Flags & OFN_OVERWRITEPROMPT) != 0);
    auto filters = ParseFilters(ofn->lpstrFilter);
    AddFilters(chooser, filters, ofn->nFilterIndex);

    ShownFileDialog shown;
    shown.owner = ofn->hwndOwner;
    shown.save = save;
    shown.title = title;
    shown.filters = filters;
    shown.filterIndex = static_cast<int>(ofn->nFilterIndex);
    shown.confirmsOverwrite = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir && g_file_test(ofn->lpstrInitialDir, G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, ofn->lpstrInitialDir);
        shown.initialFolder = ofn->lpstrInitialDir;
    }
    // A wildcard as the proposed name is only a filter.
    if (!initial.empty() && !HasWildcard(initial.c_str())) {
        if (save) {
            GString base(g_path_get_basename(initial.c_str()));
            if (initial.find('/') != std::string::npos) {
                GString folder(g_path_get_dirname(initial.c_str()));
                gtk_file_chooser_set_current_folder(chooser, folder.get());
            }
            gtk_file_chooser_set_current_name(chooser, base.get());
        } else {
            gtk_file_chooser_set_filename(chooser, initial.c_str());
        }
    }

    struct State {
        int response = 0;
        bool done = false;
        std::string answer;
        bool answered = false;
        guint source = 0;
        bool save = false;
        std::string typed;  // an existing file taken at Return
    } state;
    state.save = save;
    state.answered = g_testHooks && g_testHooks->FileDialogShown(shown, &state.answer);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                         auto* s = static_cast<State*>(data);
                         s->response = response;
                         s->done = true;
                     }),
                     &state);
    // Return in the location entry on a file that exists opens it at once. The chooser would
    // first look the file up again in the background and redraw itself while it waits, half
    // a second under load; anything else (a folder, a name not found, saving, Return on a
    // button or in the list) stays with the chooser.
    g_signal_connect(
        dialog, "key-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventKey* key, gpointer data) -> gboolean {
            auto* s = static_cast<State*>(data);
            if (s->save || (key->keyval != GDK_KEY_Return && key->keyval != GDK_KEY_KP_Enter && key->keyval != GDK_KEY_ISO_Enter))
                return FALSE;
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
            if (!focus || !GTK_IS_ENTRY(focus)) return FALSE;
            GString name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(widget)));
            if (!name || !g_file_test(name.get(), G_FILE_TEST_IS_REGULAR)) return FALSE;
            s->typed = name.get();
            s->response = GTK_RESPONSE_ACCEPT;
            s->done = true;
            return TRUE;
        }),
        &state);
    gtk_widget_show_all(dialog);

    if (state.answered) {
        state.source = g_timeout_add(
            30,
            [](gpointer data) -> gboolean {
                auto* s = static_cast<State*>(data);
                s->source = 0;
                // The chooser checks its own selection before it lets Open through; the test's
                // answer stands for what the user typed, so it ends the dialog directly.
                s->response = s->answer.empty() ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT;
                s->done = true;
                return G_SOURCE_REMOVE;
            },
            &state);
    }
    RunModalLoop([&state]() { return state.done; });
    if (state.source) g_source_remove(state.source);

    std::string chosen;
    if (state.done && state.response == GTK_RESPONSE_ACCEPT) {
        if (state.answered) {
            chosen = state.answer;  // what the user typed into the chooser
        } else if (!state.typed.empty()) {
            chosen = state.typed;
        } else {
            GString name(gtk_file_chooser_get_filename(chooser));
            chosen = name ? name.get() : "";
        }
    }
    gtk_widget_destroy(dialog);
    if (chosen.empty()) return chosen;
    // The chooser lists a file opened through it among the recent ones; the list is written
    // later, in the background.
    if (!state.typed.empty()) {
        GString uri(g_filename_to_uri(chosen.c_str(), nullptr, nullptr));
        if (uri) gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri.get());
    }

    size_t slash = chosen.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A wildcard as default extension ("*") means any: nothing is appended.
    if (ofn->lpstrDefExt && *ofn->lpstrDefExt && !HasWildcard(ofn->lpstrDefExt) && chosen.find('.', nameStart) == std::string::npos)
        chosen += std::string(".") + ofn->lpstrDefExt;
    return chosen;
}

// The caller's buffer: a name already in it is the proposed name, the chosen path goes
// back into it when it fits.
BOOL RunFileDialog(OPENFILENAME* ofn, bool save) {
    g_lastError = 0;
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) {
        g_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    std::string chosen = ChooseFile(ofn, save, std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile)));
    if (chosen.empty()) return FALSE;
    size_t slash = chosen.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (chosen.size() + 1 > ofn->nMaxFile) {
        // Windows reports the size it needs in the buffer's first two bytes; callers here
        // only need the failure.
        g_lastError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    memcpy(ofn->lpstrFile, chosen.c_str(), chosen.size() + 1);
    ofn->nFileOffset = static_cast<WORD>(nameStart);
    size_t dot = chosen.rfind('.');
    ofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot >= nameStart ? dot + 1 : 0);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        g_strlcpy(ofn->lpstrFileTitle, chosen.c_str() + nameStart, ofn->nMaxFileTitle);
    }
    return TRUE;
}

// No buffer: the path comes back whatever its length.
CString RunFileDialogForPath(const OPENFILENAME& ofn, bool save) {
    g_lastError = 0;
    return CString(ChooseFile(&ofn, save, ofn.lpstrFile ? ofn.lpstrFile : ""));
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return RunFileDialog(ofn, true); }
CString ChooseFileToOpen(const OPENFILENAME& ofn) { return RunFileDialogForPath(ofn, false); }
CString ChooseFileToSave(const OPENFILENAME& ofn) { return RunFileDialogForPath(ofn, true); }
DWORD CommDlgExtendedError() { return g_lastError; }

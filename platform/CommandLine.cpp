/*
 * Parses a command line with GLib's option parser into caller-owned targets, and offers two small
 * path helpers. ParseCommandLine builds one GOptionEntry per CommandOption, pointing at scratch
 * storage of the type GLib writes. It adds an entry for the positional arguments and a terminator,
 * then parses a duplicate of argv. Only after a successful parse does it copy each value into its
 * option's target and the positional arguments into rest. The deleters below let unique_ptr
 * release GLib's objects and arrays on every return path.
 */
#include "platform/CommandLine.h"

#include <glib.h>

#include <memory>

namespace platform {

namespace {

struct OptionContextFree {
    void operator()(GOptionContext* c) const { g_option_context_free(c); }
};
struct StrvFree {
    void operator()(char** v) const { g_strfreev(v); }
};
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

}  // namespace

bool ParseCommandLine(int argc, char** argv, const char* parameters, const char* summary, const std::vector<CommandOption>& options,
                      std::vector<std::string>* rest, std::string* error) {
    // GLib writes each value into storage of its own type; they are copied out afterwards.
    std::vector<gboolean> flags(options.size(), FALSE);
    std::vector<gint> integers(options.size(), 0);
    std::vector<char*> texts(options.size(), nullptr);
    std::vector<char**> lists(options.size(), nullptr);
    char** positional = nullptr;
    std::vector<GOptionEntry> entries;
    for (size_t i = 0; i < options.size(); ++i) {
        const CommandOption& o = options[i];
        // Every entry starts as a flag bound to flags[i]; the other kinds replace only arg and
        // arg_data.
        GOptionEntry e = {o.longName, o.shortName, 0, G_OPTION_ARG_NONE, &flags[i], o.description, o.argumentName};
        if (o.kind == CommandOption::Kind::Integer) {
            e.arg = G_OPTION_ARG_INT;
            // GLib writes an integer only when the option is given, so seeding from the target
            // keeps the caller's value as the default.
            integers[i] = *static_cast<int*>(o.target);
            e.arg_data = &integers[i];
        } else if (o.kind == CommandOption::Kind::Text) {
            e.arg = G_OPTION_ARG_FILENAME;
            e.arg_data = &texts[i];
        } else if (o.kind == CommandOption::Kind::Texts) {
            e.arg = G_OPTION_ARG_FILENAME_ARRAY;
            e.arg_data = &lists[i];
        }
        entries.push_back(e);
    }
    // G_OPTION_REMAINING gathers every argument that is not an option into positional.
    entries.push_back({G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &positional, nullptr, nullptr});
    // GLib reads entries up to this all-null one, so it must stay last.
    entries.push_back({nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr});

    std::unique_ptr<GOptionContext, OptionContextFree> context(g_option_context_new(parameters));
    g_option_context_set_summary(context.get(), summary);
    g_option_context_add_main_entries(context.get(), entries.data(), nullptr);
    // The parser removes what it understood from its own copy, never from the caller's.
    std::unique_ptr<char*, StrvFree> copy(g_new0(char*, argc + 1));
    for (int i = 0; i < argc; ++i) copy.get()[i] = g_strdup(argv[i]);
    char** view = copy.get();
    GError* raw = nullptr;
    bool ok = g_option_context_parse_strv(context.get(), &view, &raw);
    std::unique_ptr<GError, ErrorFree> failure(raw);
    // Owned before the loop below, so GLib's strings are freed whether or not parsing succeeded.
    std::unique_ptr<char*, StrvFree> remaining(positional);
    for (size_t i = 0; i < options.size(); ++i) {
        std::unique_ptr<char, decltype(&g_free)> text(texts[i], g_free);
        std::unique_ptr<char*, StrvFree> list(lists[i]);
        // On failure the loop only frees, leaving every target untouched.
        if (!ok) continue;
        const CommandOption& o = options[i];
        switch (o.kind) {
        // A flag not given is written as false, overwriting whatever the target held.
        case CommandOption::Kind::Flag: *static_cast<bool*>(o.target) = flags[i]; break;
        case CommandOption::Kind::Integer: *static_cast<int*>(o.target) = integers[i]; break;
        case CommandOption::Kind::Text:
            // An absent Text option leaves its target as it was.
            if (text) *static_cast<std::string*>(o.target) = text.get();
            break;
        case CommandOption::Kind::Texts:
            // Each value is appended; the target vector is not cleared first.
            for (char** p = list.get(); p && *p; ++p) static_cast<std::vector<std::string>*>(o.target)->push_back(*p);
            break;
        }
    }
    if (!ok) {
        if (error) *error = failure ? failure->message : "bad command line";
        return false;
    }
    if (rest) {
        rest->clear();
        // positional stays null when there were no positional arguments, leaving rest empty.
        for (char** p = positional; p && *p; ++p) rest->push_back(*p);
    }
    return true;
}

bool IsFolder(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

std::string AbsolutePath(const std::string& path) {
    // With a null base, a relative path is resolved against the current folder.
    std::unique_ptr<char, decltype(&g_free)> absolute(g_canonicalize_filename(path.c_str(), nullptr), g_free);
    return absolute.get();
}

}  // namespace platform

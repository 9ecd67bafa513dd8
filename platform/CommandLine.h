#pragma once
// The program's command line, parsed by GLib's option parser: --help and --help-all are
// answered (printed, exit 0) without needing a display, since the parser runs before the
// toolkit starts.
// Leaves out: the toolkit's own options (--display, --gtk-module); the environment
// (DISPLAY, GTK_MODULES) still sets them.

#include <string>
#include <vector>

namespace platform {

struct CommandOption {
    enum class Kind { Flag, Integer, Text, Texts };
    const char* longName;
    char shortName;  // 0 for none
    Kind kind;
    void* target;  // bool*, int*, std::string* or std::vector<std::string>* (each time given, in order), by kind
    const char* description;
    const char* argumentName;  // shown in --help for Integer and Text(s); null for Flag
};

// Parses argv (not changed) against `options`. `parameters` names the positional arguments
// in --help ("[FILE.mid...]"), `summary` is the text above the options. Returns false with a
// short reason on bad usage; the positional arguments land in `*rest`.
bool ParseCommandLine(int argc, char** argv, const char* parameters, const char* summary, const std::vector<CommandOption>& options,
                      std::vector<std::string>* rest, std::string* error);

// True when `path` names a folder.
bool IsFolder(const std::string& path);

// The absolute form of a path given on the command line (relative to the current folder).
std::string AbsolutePath(const std::string& path);

}  // namespace platform

#pragma once
// Runs the program's own executable as a user runs it from a shell.

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace cli {

// No display and no sound server: the command line must not need them.
inline support::ChildOptions Headless(bool terminal = false) {
    support::ChildOptions options;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER"};
    options.setEnv = {{"PULSE_SERVER", "unix:/nonexistent/sonovert/native"}};
    options.terminal = terminal;
    options.timeoutMs = 100000;
    return options;
}

inline support::ChildResult Sonovert(std::vector<std::string> args, const support::ChildOptions& options = Headless()) {
    args.insert(args.begin(), SONOVERT_PROGRAM);
    return support::RunChild(args, options);
}

}  // namespace cli

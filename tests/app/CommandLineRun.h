#pragma once
// Runs the program's own executable as a user runs it from a shell, and reads what it left.

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "app/ReportJson.h"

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

// The whole file, "" when it cannot be read.
std::string ReadAll(const std::string& path);

// The lines of `text` that mention `word`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& word);

// What a terminal shows after `transcript`: a carriage return goes back to the start of the
// line and what follows overwrites it; trailing blanks are dropped.
std::string Screen(const std::string& transcript);

// The report's records, one a line, each line checked to be whole JSON. Fails the test at
// the first line that is not.
std::vector<report::Json> ReportRows(const std::string& path);

}  // namespace cli

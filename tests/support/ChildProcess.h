#pragma once
// Runs a program as a child process, as a user's shell would: argv only (no shell), the
// test's environment with changes, its output and errors read back. Standard output can
// be a terminal (a pseudo-terminal) for programs that behave differently there.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace support {

struct ChildOptions {
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
    std::string workingFolder;  // "" for the test's own
    bool terminal = false;      // standard output on a pseudo-terminal
    int timeoutMs = 60000;      // the child is killed after this
};

struct ChildResult {
    bool exited = false;  // false when killed at the time limit or by a signal
    int status = -1;      // exit status when exited
    std::string out;
    std::string err;
    long maxResidentKiB = 0;  // the child's peak resident memory (ru_maxrss), once it has ended
};

// Runs `argv` to its end (or the time limit) and returns what it did.
ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// The resident memory of process `pid` in MiB (0 when it is gone).
double ResidentMiB(pid_t pid);

// A child left running in the background, its output discarded. Stopped (SIGTERM, then
// SIGKILL) when this goes out of scope.
class BackgroundChild {
public:
    explicit BackgroundChild(const std::vector<std::string>& argv, const ChildOptions& options = {});
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

    pid_t pid() const { return m_pid; }
    bool Running();
    static constexpr int kStillRunning = -2;
    // Waits for the child's end: its exit status, -1 when a signal ended it, or
    // kStillRunning at the time limit.
    int Wait(int timeoutMs);
    void Stop();

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

}  // namespace support

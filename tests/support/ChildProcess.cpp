/*
 * Runs programs as child processes through fork and execve. Each child calls setsid, so kill(−pid)
 * reaches the child and the rest of its process group. RunChild puts stdout and stderr on pipes,
 * or stdout on a pseudo-terminal, and polls both until they close or the deadline passes. It then
 * reaps the child with wait4 for its exit status and peak memory. BackgroundChild starts a child
 * with every stream on /dev/null and keeps its pid until Wait reaps it or Stop ends it.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace support {

namespace {

// Matches on "name=", so unsetting PATH leaves PATHX alone. Names in setEnv are also dropped from
// the inherited entries and re-added at the end, so each appears once.
std::vector<std::string> Environment(const ChildOptions& options) {
    std::vector<std::string> env;
    auto named = [](const std::string& entry, const std::string& name) {
        return entry.compare(0, name.size() + 1, name + "=") == 0;
    };
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool drop = false;
        for (const std::string& name : options.unsetEnv) drop = drop || named(entry, name);
        for (const auto& [name, value] : options.setEnv) drop = drop || named(entry, name);
        if (!drop) env.push_back(entry);
    }
    for (const auto& [name, value] : options.setEnv) env.push_back(name + "=" + value);
    return env;
}

// The pointers point into `strings` and end with the null entry execve needs. They stay valid only
// while `strings` is neither destroyed nor resized.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Forks and runs argv with fds 0, 1 and 2 as given (-1: /dev/null). Everything the child
// needs is prepared before the fork, since the test process has threads.
pid_t Start(const std::vector<std::string>& argv, const ChildOptions& options, int out, int err) {
    std::vector<std::string> args = argv, env = Environment(options);
    std::vector<char*> argp = Pointers(args), envp = Pointers(env);
    // Close-on-exec is set on the original /dev/null descriptor, while the copies dup2 makes on
    // 0–2 clear that flag and survive the exec.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // If fork fails, pid is −1; RunChild then skips reading and returns its default result.
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        // Exit codes 126 (cannot change folder) and 127 (exec failed) follow the usual shell
        // meanings. execve does no PATH search, so argv[0] must be a path.
        if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0) _exit(126);
        dup2(null, STDIN_FILENO);
        dup2(out >= 0 ? out : null, STDOUT_FILENO);
        dup2(err >= 0 ? err : null, STDERR_FILENO);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    close(null);
    return pid;
}

// Waits up to `timeoutMs` for the child's end. True once it has ended (or cannot be
// waited for); `*status` is then its exit status, or -1 when a signal ended it, and
// `*usage` (when given) what it used.
bool WaitEnd(pid_t pid, int timeoutMs, int* status, struct rusage* usage = nullptr) {
    // Polls with WNOHANG every 10 ms instead of blocking, so the wait can honour the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int raw = 0;
        pid_t done = wait4(pid, &raw, WNOHANG, usage);
        if (done == pid) {
            *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return true;
        }
        // Errors other than EINTR, such as ECHILD when the child was already reaped, count as
        // ended, with status −1.
        if (done < 0 && errno != EINTR) {
            *status = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    ChildResult result;
    int outPipe[2], errPipe[2];
    int master = -1, slave = -1;
    if (pipe2(errPipe, O_CLOEXEC) != 0) return result;
    if (options.terminal) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
        // Close-on-exec keeps these descriptors out of other children started meanwhile; this
        // child gets its own copy through dup2.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        outPipe[0] = master;
        outPipe[1] = slave;
    } else if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return result;
    }
    pid_t pid = Start(argv, options, outPipe[1], errPipe[1]);
    // The parent closes its write ends so a read returns end-of-file once the child closes its own
    // copies.
    close(outPipe[1]);
    close(errPipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool late = false;
    while (open > 0 && pid > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // Hang-up and error events also lead to a read, which then returns 0 or fails, so a
            // stream that has closed is counted off.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // A pseudo-terminal reports EIO once the child has closed its side.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    if (pid <= 0) return result;
    // After the time limit the whole process group is killed, and reaping waits at most 5 s more.
    if (late) kill(-pid, SIGKILL);
    int status = -1;
    struct rusage usage {};
    bool ended = WaitEnd(pid, late ? 5000 : options.timeoutMs, &status, &usage);
    // Counts as exited only when the child ended in time and by exiting rather than by a signal.
    result.exited = ended && !late && status >= 0;
    result.status = status;
    result.maxResidentKiB = usage.ru_maxrss;
    return result;
}

double ResidentMiB(pid_t pid) {
    // Reads the VmRSS line, which is in KiB, so 204800 kB gives 200 MiB. A missing file or line
    // gives 0.
    FILE* status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status) return 0;
    char line[256];
    long kib = 0;
    while (fgets(line, sizeof(line), status))
        if (sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    fclose(status);
    return kib / 1024.0;
}

BackgroundChild::BackgroundChild(const std::vector<std::string>& argv, const ChildOptions& options)
    : m_pid(Start(argv, options, -1, -1)) {}

BackgroundChild::~BackgroundChild() { Stop(); }

// Wait(0) reaps a child that has ended, so after that m_pid is −1 and later calls return false.
bool BackgroundChild::Running() { return Wait(0) == kStillRunning; }

int BackgroundChild::Wait(int timeoutMs) {
    if (m_pid <= 0) return m_status;
    if (!WaitEnd(m_pid, timeoutMs, &m_status)) return kStillRunning;
    m_pid = -1;
    return m_status;
}

// Sends SIGTERM to the group and allows 3 s, then sends SIGKILL and allows 3 s more. m_pid is
// cleared even if the child was never reaped, so Stop runs only once.
void BackgroundChild::Stop() {
    if (m_pid <= 0) return;
    kill(-m_pid, SIGTERM);
    if (Wait(3000) == kStillRunning) {
        kill(-m_pid, SIGKILL);
        Wait(3000);
    }
    m_pid = -1;
}

}  // namespace support

#pragma once
// Ctrl+C, a job runner's SIGTERM and a closed terminal's SIGHUP during a batch: the files
// under way give up and take their temporary files with them, no further file starts, and
// the process then ends by the same signal, so that the shell and job runners see how it
// ended.

#include <atomic>
#include <csignal>

// Set by a stop signal; any thread may look.
extern std::atomic<bool> g_stop;

// Catches the stop signals while it lives; afterwards the process ends by the signal that
// came, if one did.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr size_t kCount = sizeof(kSignals) / sizeof(kSignals[0]);
    struct sigaction m_previous[kCount];
};

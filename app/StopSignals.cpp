#include "app/StopSignals.h"

#include "media/Background.h"

std::atomic<bool> g_stop{false};

namespace {

volatile sig_atomic_t g_signal = 0;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnStopSignal(int signal) {
    g_signal = signal;
    g_stop = true;
}

}  // namespace

StopSignals::StopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &m_previous[i]);
}

StopSignals::~StopSignals() {
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &m_previous[i], nullptr);
    if (!g_signal) return;
    // A file let go is finished (or, unfinished, removed) on a thread of its own: that is
    // done before the signal ends the process.
    media::JoinBackgroundWork(media::kBackgroundWorkMs);
    raise(g_signal);
}

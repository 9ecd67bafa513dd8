#pragma once
// A stop signal (Ctrl+C in a terminal, a session's SIGTERM) handed to the GUI thread's loop
// instead of ending the process where it stands.

#include <functional>

namespace platform {

// While it lives, SIGINT and SIGTERM no longer end the process at once: `onSignal` runs on
// the loop, with the signal's number, whenever one comes. GUI thread.
class StopSignalWatch {
public:
    explicit StopSignalWatch(std::function<void(int)> onSignal);
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

private:
    template <int kSignal>
    static int Deliver(void* self);
    std::function<void(int)> m_onSignal;
    unsigned m_sources[2] = {0, 0};
};

}  // namespace platform

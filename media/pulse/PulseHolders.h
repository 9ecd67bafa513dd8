#pragma once
// Owners for libpulse objects, so each is released once on every way out.

#include <pulse/pulseaudio.h>

#include <memory>

#include "platform/Scoped.h"

namespace media {

using ThreadedMainloopPtr = Scoped<pa_threaded_mainloop, pa_threaded_mainloop_free>;
using ContextPtr = Scoped<pa_context, pa_context_unref>;
using OperationPtr = Scoped<pa_operation, pa_operation_unref>;
using ProplistPtr = Scoped<pa_proplist, pa_proplist_free>;

// A timer belongs to its mainloop's API; free it with the mainloop lock held.
struct TimeEventRelease {
    pa_mainloop_api* api = nullptr;
    void operator()(pa_time_event* event) const { api->time_free(event); }
};
using TimeEventPtr = std::unique_ptr<pa_time_event, TimeEventRelease>;

// Holds a threaded mainloop's lock for one scope. Not for the mainloop's own thread.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_loop); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

}  // namespace media

/*
 * Turns SIGINT and SIGTERM into GLib main-loop sources that call the stored callback with the
 * signal's number, and removes both sources when the watch is destroyed.
 */
#include "platform/StopSignalWatch.h"

#include <glib-unix.h>
#include <signal.h>

#include <utility>

namespace platform {

// One instance per signal lets a plain callback, which GLib gives only `self`, still know the
// signal's number.
template <int kSignal>
int StopSignalWatch::Deliver(void* self) {
    static_cast<StopSignalWatch*>(self)->m_onSignal(kSignal);
    return G_SOURCE_CONTINUE;
}

StopSignalWatch::StopSignalWatch(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {
    m_sources[0] = g_unix_signal_add(SIGINT, &StopSignalWatch::Deliver<SIGINT>, this);
    m_sources[1] = g_unix_signal_add(SIGTERM, &StopSignalWatch::Deliver<SIGTERM>, this);
}

StopSignalWatch::~StopSignalWatch() {
    for (unsigned source : m_sources)
        if (source) g_source_remove(source);
}

}  // namespace platform

#pragma once
// The one road from a worker, streaming, sound-server or JACK-helper thread to the GUI
// thread: a job queued as a source attached to the main context, run by the GUI thread's
// loop on one of its next turns. Never in place on the calling thread, as
// g_main_context_invoke would whenever that thread can take the context.

#include <functional>

namespace media {

// Any thread. `job` runs on the thread that runs the default main context (the GUI thread),
// after the jobs queued before it; a job queued while nothing runs that loop waits for it.
void QueueOnMainContext(std::function<void()> job);

}  // namespace media

#pragma once
// Moves a pipeline whose elements talk to the sound server between states away from the
// GUI thread: such a change waits as long as the server does, and for ever while it is
// stopped. Jobs run in the order given on a thread of the mover's own; each result comes
// back on the GUI thread's main loop. Letting go of the mover hands the pipeline to that
// thread, which sets it to NULL and frees it once the server lets it: nothing waits for it.
// GUI thread, except the jobs themselves.

#include <gst/gst.h>

#include <functional>
#include <memory>

#include "media/engine/Fault.h"

namespace media {

class PipelineMover {
public:
    // Takes the reference of `pipeline`.
    explicit PipelineMover(GstElement* pipeline);
    // Lets go: a job under way finishes, later ones are dropped (but those that must always
    // be done), the pipeline goes to NULL and is freed on the mover's thread. No result is
    // reported any more.
    ~PipelineMover();
    PipelineMover(const PipelineMover&) = delete;
    PipelineMover& operator=(const PipelineMover&) = delete;

    GstElement* pipeline() const { return m_pipeline; }
    // Runs `job` on the mover's thread after the jobs before it; `done` then gets its result
    // on the GUI thread (unless the mover was let go meanwhile). A job that must be done
    // `always` runs even when the mover is let go before it started.
    void Run(std::function<Fault(GstElement*)> job, std::function<void(const Fault&)> done = nullptr, bool always = false);
    // A state change; no fault also for one that completes asynchronously.
    void Change(GstState target, std::function<void(const Fault&)> done = nullptr);
    // True while a job has not reported back yet.
    bool Busy() const { return m_pending > 0; }

private:
    struct Worker;
    GstElement* m_pipeline;
    std::shared_ptr<Worker> m_worker;
    int m_pending = 0;
    std::shared_ptr<bool> m_alive;
};

}  // namespace media

/*
 * Runs state changes and other jobs for one pipeline on a worker thread: jobs queue in order, and
 * each job's result travels as a Report back to the main context. There Deliver lowers the pending
 * count and calls done, but only while the mover's alive token exists. Destroying the mover drops
 * that token and marks the worker released, so queued jobs not marked always are dropped. Once the
 * queue is empty, the worker sets the pipeline to NULL and drops its own reference.
 */
#include "media/graph/PipelineMover.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "media/Background.h"
#include "media/MainQueue.h"

namespace media {

struct PipelineMover::Worker {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void(bool skip)>> jobs;
    bool released = false;
    GstElement* pipeline = nullptr;  // the worker's own reference

    void Loop() {
        for (;;) {
            std::function<void(bool)> job;
            bool skip;
            {
                std::unique_lock<std::mutex> hold(lock);
                // The worker leaves the loop only when it has been released and the queue is
                // empty, so a job queued before the release still gets its turn to run or to be
                // skipped.
                wake.wait(hold, [this] { return !jobs.empty() || released; });
                if (jobs.empty()) break;
                job = std::move(jobs.front());
                jobs.pop_front();
                skip = released;  // nobody waits for what the program let go of
            }
            job(skip);
        }
        // NULL joins the streaming threads; nothing of the pipeline runs afterwards.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};

namespace {

// A result on its way to the GUI thread.
struct Report {
    std::weak_ptr<bool> alive;
    std::function<void(const Fault&)> done;
    int* pending;
    Fault result;
};

void Deliver(Report* report) {
    // After the mover is gone the lock fails, so pending, which points into the mover, is never
    // touched again.
    if (report->alive.lock()) {
        --*report->pending;
        if (report->done) report->done(report->result);
    }
    delete report;
}

}  // namespace

PipelineMover::PipelineMover(GstElement* pipeline)
    : m_pipeline(pipeline), m_worker(std::make_shared<Worker>()), m_alive(std::make_shared<bool>(true)) {
    // The worker's own reference keeps the pipeline alive after the destructor drops the mover's.
    m_worker->pipeline = GST_ELEMENT(gst_object_ref(pipeline));
    RunInBackground([worker = m_worker] { worker->Loop(); });
}

PipelineMover::~PipelineMover() {
    m_alive.reset();
    {
        std::lock_guard<std::mutex> hold(m_worker->lock);
        m_worker->released = true;
    }
    m_worker->wake.notify_all();
    gst_object_unref(m_pipeline);
}

void PipelineMover::Run(std::function<Fault(GstElement*)> job, std::function<void(const Fault&)> done, bool always) {
    ++m_pending;
    auto* report = new Report{m_alive, std::move(done), &m_pending, {}};
    GstElement* pipeline = m_pipeline;
    {
        std::lock_guard<std::mutex> hold(m_worker->lock);
        m_worker->jobs.push_back([job = std::move(job), report, pipeline, always](bool skip) {
            // A dropped job frees its report unreported.
            if (skip && !always) {
                delete report;
                return;
            }
            report->result = job(pipeline);
            QueueOnMainContext([report] { Deliver(report); });
        });
    }
    m_worker->wake.notify_all();
}

void PipelineMover::Change(GstState target, std::function<void(const Fault&)> done) {
    Run(
        [target](GstElement* pipeline) {
            if (gst_element_set_state(pipeline, target) != GST_STATE_CHANGE_FAILURE) return Fault{};
            return Fault{Cause::NoSoundServer, std::string("the pipeline could not go to ") + gst_element_state_get_name(target)};
        },
        std::move(done));
}

}  // namespace media

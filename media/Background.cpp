#include "media/Background.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace media {
namespace {

struct Entry {
    std::thread thread;
    bool finished = false;
};

struct Registry {
    std::mutex lock;
    std::condition_variable changed;
    std::list<Entry> threads;
};

// Never destroyed: a thread let go at the end may still finish into it.
Registry& Threads() {
    static auto* registry = new Registry;
    return *registry;
}

// The caller holds the lock. Joining a finished thread waits only for its last return.
void JoinFinished(Registry& r) {
    for (auto it = r.threads.begin(); it != r.threads.end();) {
        if (!it->finished || !it->thread.joinable()) {
            ++it;
            continue;
        }
        it->thread.join();
        it = r.threads.erase(it);
    }
}

}  // namespace

void RunInBackground(std::function<void()> work) {
    Registry& r = Threads();
    std::lock_guard<std::mutex> hold(r.lock);
    JoinFinished(r);
    r.threads.emplace_back();
    Entry* entry = &r.threads.back();
    entry->thread = std::thread([&r, entry, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> done(r.lock);
        entry->finished = true;
        r.changed.notify_all();
    });
}

bool JoinBackgroundWork(int timeoutMs) {
    Registry& r = Threads();
    std::unique_lock<std::mutex> hold(r.lock);
    auto allFinished = [&] {
        for (const Entry& e : r.threads)
            if (!e.finished) return false;
        return true;
    };
    bool finished = r.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), allFinished);
    JoinFinished(r);
    if (finished) return true;
    size_t waiting = 0;
    for (const Entry& e : r.threads) waiting += e.thread.joinable() ? 1 : 0;
    g_log("SONOVERT", G_LOG_LEVEL_MESSAGE, "%zu background tasks still wait for a server that does not answer; the program ends without them.",
          waiting);
    // They stay joinable in the registry, which is never destroyed: the caller ends the
    // process without them, and each still marks itself finished if its call returns first.
    return false;
}

}  // namespace media

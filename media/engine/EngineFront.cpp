/*
 * Counts the playbacks and recordings that are alive, and delivers queued news one piece per idle
 * callback of the main loop.
 */
#include "media/engine/EngineFront.h"

#include <atomic>

#include "platform/MessageLoop.h"

namespace media {

namespace {

// Raised by each EngineFront constructor and lowered by each destructor.
std::atomic<size_t> g_live{0};

}  // namespace

size_t LiveEngineFronts() { return g_live.load(); }

EngineFront::EngineFront(std::function<void(GstMessage*)> onMessage) : m_bus(std::move(onMessage)) { ++g_live; }

EngineFront::~EngineFront() { --g_live; }

NewsQueue::~NewsQueue() {
    if (m_delivery) g_source_remove(m_delivery);
}

void EngineFront::NotifyFault(const Fault& fault) {
    Fault told = fault;
    // A fault whose cause is None still reaches Failed, as Other, so Failed never receives a fault
    // that tests false.
    if (!told) told.cause = Cause::Other;
    Queue([this, told]() { Failed(told); });
}

bool EngineFront::Wait(const std::function<bool()>& done, int timeoutMs) { return platform::WaitOnLoop(done, timeoutMs, true); }

void NewsQueue::Queue(std::function<void()> news) {
    m_news.push_back(std::move(news));
    // At most one idle source is pending; news that arrives meanwhile waits in m_news.
    if (!m_delivery) m_delivery = g_idle_add(&NewsQueue::Deliver, this);
}

gboolean NewsQueue::Deliver(gpointer self) {
    auto* front = static_cast<NewsQueue*>(self);
    front->m_delivery = 0;
    std::function<void()> news = std::move(front->m_news.front());
    front->m_news.pop_front();
    // The next delivery is scheduled before `news` runs, because `news` may destroy this queue.
    if (!front->m_news.empty()) front->m_delivery = g_idle_add(&NewsQueue::Deliver, front);
    news();  // may let the owner go: nothing of it is touched after
    return G_SOURCE_REMOVE;
}

}  // namespace media

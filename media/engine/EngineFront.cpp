#include "media/engine/EngineFront.h"

#include "platform/MessageLoop.h"

namespace media {

EngineFront::EngineFront(std::function<void(GstMessage*)> onMessage) : m_bus(std::move(onMessage)) {}

EngineFront::~EngineFront() = default;

NewsQueue::~NewsQueue() {
    if (m_delivery) g_source_remove(m_delivery);
}

Fault EngineFront::FaultOf(HRESULT code, const std::string& reason) {
    if (SUCCEEDED(code)) return {};
    Fault fault{CauseOf(code), reason, static_cast<long>(code)};
    if (!fault) fault.cause = Cause::Other;
    return fault;
}

void EngineFront::NotifyFault(HRESULT cause, const std::string& reason) {
    Fault fault = FaultOf(FAILED(cause) ? cause : E_FAIL, reason);
    Queue([this, fault]() { Failed(fault); });
}

bool EngineFront::Wait(const std::function<bool()>& done, int timeoutMs) { return platform::WaitOnLoop(done, timeoutMs, true); }

void NewsQueue::Queue(std::function<void()> news) {
    m_news.push_back(std::move(news));
    if (!m_delivery) m_delivery = g_idle_add(&NewsQueue::Deliver, this);
}

gboolean NewsQueue::Deliver(gpointer self) {
    auto* front = static_cast<NewsQueue*>(self);
    front->m_delivery = 0;
    std::function<void()> news = std::move(front->m_news.front());
    front->m_news.pop_front();
    if (!front->m_news.empty()) front->m_delivery = g_idle_add(&NewsQueue::Deliver, front);
    news();  // may let the owner go: nothing of it is touched after
    return G_SOURCE_REMOVE;
}

}  // namespace media

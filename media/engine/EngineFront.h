#pragma once
// What a playback and a recording share as the owners of their engine: the bus its
// pipelines' messages meet on, and their news queued for the listener. GUI thread only.

#include <deque>
#include <functional>

#include "media/engine/Fault.h"
#include "media/graph/EngineBus.h"
#include "media/graph/EngineHost.h"

namespace media {

// News handed to a listener from the main loop, one piece at a time and never from inside
// a call made to its owner: the listener may let the owner (and this queue) go.
class NewsQueue {
public:
    NewsQueue() = default;
    ~NewsQueue();
    NewsQueue(const NewsQueue&) = delete;
    NewsQueue& operator=(const NewsQueue&) = delete;

    void Queue(std::function<void()> news);

private:
    static gboolean Deliver(gpointer self);

    std::deque<std::function<void()>> m_news;
    guint m_delivery = 0;  // the idle source that delivers m_news, 0 when none is due
};

// How many playbacks and recordings are alive now: whoever made one lets it go, and a
// program's end or a finished job leaves none.
size_t LiveEngineFronts();

class EngineFront : protected EngineHost {
public:
    EngineFront(const EngineFront&) = delete;
    EngineFront& operator=(const EngineFront&) = delete;

protected:
    // `onMessage` gets the bus's messages.
    explicit EngineFront(std::function<void(GstMessage*)> onMessage);
    ~EngineFront() override;

    // Hands `news` to the listener from the main loop.
    void Queue(std::function<void()> news) { m_news.Queue(std::move(news)); }
    // A fault is told from the main loop, through Failed.
    void NotifyFault(const Fault& fault) override;
    virtual void Failed(const Fault& fault) = 0;

    ElementPtr NewPipeline(const char* name) override { return m_bus.NewPipeline(name); }
    void EndPipeline(ElementPtr& pipeline) override { EngineBus::EndPipeline(pipeline); }
    bool Wait(const std::function<bool()>& done, int timeoutMs) override;

    EngineBus m_bus;

private:
    NewsQueue m_news;
};

}  // namespace media

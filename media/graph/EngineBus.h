#pragma once
// Where the messages of an engine's pipelines meet: one bus per playback or recording,
// watched on the GUI thread's main loop. Each pipeline's own bus hands its messages on
// from the streaming threads (the video sink's request for a window is answered there, as
// it waits for it); a pipeline let go is cut off, so nothing of it arrives afterwards.

#include <atomic>
#include <functional>
#include <memory>

#include "media/Gst.h"

namespace media {

class EngineBus {
public:
    // `onMessage` gets every message on the GUI thread while the bus lives.
    explicit EngineBus(std::function<void(GstMessage*)> onMessage);
    ~EngineBus();
    EngineBus(const EngineBus&) = delete;
    EngineBus& operator=(const EngineBus&) = delete;

    ElementPtr NewPipeline(const char* name);
    // Nothing of `pipeline` reaches the bus from now on, whatever its threads still do.
    static void Disconnect(GstElement* pipeline);
    // Cuts `pipeline` off, stops it (joining its streaming threads) and lets it go.
    static void EndPipeline(ElementPtr& pipeline);
    // Any thread: a message of our own, delivered like the pipelines'.
    void Post(GstMessage* message);

    // The native window a video goes into; 0 for none. Read by the streaming threads.
    void SetVideoWindow(guintptr window) { m_videoWindow->store(window); }
    guintptr VideoWindow() const { return m_videoWindow->load(); }

private:
    static gboolean OnBus(GstBus* bus, GstMessage* message, gpointer self);

    std::function<void(GstMessage*)> m_onMessage;
    BusPtr m_bus;
    guint m_watch = 0;
    // Shared with the pipelines' bus handlers, which may outlive the bus.
    std::shared_ptr<std::atomic<guintptr>> m_videoWindow = std::make_shared<std::atomic<guintptr>>(0);
};

}  // namespace media

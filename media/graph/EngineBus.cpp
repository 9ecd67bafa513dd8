#include "media/graph/EngineBus.h"

#include <gst/video/videooverlay.h>

namespace media {
namespace {

const char kLinkKey[] = "sonovert-bus-link";

// What a pipeline's messages need to reach their bus: the bus and the window the video
// goes into. Owned by the pipeline's own bus, so it outlives the engine if need be.
struct BusLink {
    BusPtr target;
    std::shared_ptr<std::atomic<guintptr>> videoWindow;
    std::atomic<bool> connected{true};
};

GstBusSyncReply Forward(GstBus*, GstMessage* message, gpointer data) {
    // Streaming thread. The video sink asks where to draw and waits for the answer. A
    // handler that drops a message owns it: it is handed on, or freed.
    auto* link = static_cast<BusLink*>(data);
    if (!link->connected.load()) {
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
    if (gst_is_video_overlay_prepare_window_handle_message(message)) {
        if (guintptr id = link->videoWindow->load()) gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(GST_MESSAGE_SRC(message)), id);
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
    gst_bus_post(link->target.get(), message);
    return GST_BUS_DROP;
}

}  // namespace

// GStreamer starts before the first bus: a bus made before it lacks its message types.
EngineBus::EngineBus(std::function<void(GstMessage*)> onMessage)
    : m_onMessage(std::move(onMessage)), m_bus((EnsureGstreamer(), gst_bus_new())) {
    m_watch = gst_bus_add_watch(m_bus.get(), &EngineBus::OnBus, this);
}

EngineBus::~EngineBus() {
    g_source_remove(m_watch);
    // What is still on the bus goes with it.
    gst_bus_set_flushing(m_bus.get(), TRUE);
}

gboolean EngineBus::OnBus(GstBus*, GstMessage* message, gpointer self) {
    static_cast<EngineBus*>(self)->m_onMessage(message);
    return G_SOURCE_CONTINUE;
}

ElementPtr EngineBus::NewPipeline(const char* name) {
    ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(name))));
    BusPtr bus(gst_element_get_bus(pipeline.get()));
    auto* link = new BusLink;
    link->target.reset(GST_BUS(gst_object_ref(m_bus.get())));
    link->videoWindow = m_videoWindow;
    g_object_set_data(G_OBJECT(pipeline.get()), kLinkKey, link);
    gst_bus_set_sync_handler(bus.get(), &Forward, link, [](gpointer data) { delete static_cast<BusLink*>(data); });
    return pipeline;
}

void EngineBus::Disconnect(GstElement* pipeline) {
    if (auto* link = static_cast<BusLink*>(g_object_get_data(G_OBJECT(pipeline), kLinkKey))) link->connected = false;
}

void EngineBus::EndPipeline(ElementPtr& pipeline) {
    if (!pipeline) return;
    Disconnect(pipeline.get());
    // NULL joins the streaming threads: nothing posts on the bus after it.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    pipeline.reset();
}

void EngineBus::Post(GstMessage* message) { gst_bus_post(m_bus.get(), message); }

}  // namespace media

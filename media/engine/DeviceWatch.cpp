/*
 * Carries device news from the sound server's thread to the main loop. A watch with a key posts an
 * application message on its own bus whenever that device comes or goes. A watch without a key
 * receives returns from the returns listener instead. OnMessage reads the message back on the main
 * loop and queues the matching callback, so the listener is never called from inside OnMessage.
 */
#include "media/engine/DeviceWatch.h"

namespace media {
namespace {

const char kDeviceMessage[] = "sonovert-watched-device";

GstMessage* DeviceMessage(bool present) {
    return gst_message_new_application(nullptr, gst_structure_new(kDeviceMessage, "present", G_TYPE_BOOLEAN, present, nullptr));
}

}  // namespace

DeviceWatch::DeviceWatch(const std::string& deviceKey, Listener listener)
    : m_key(deviceKey), m_listener(std::move(listener)), m_bus([this](GstMessage* message) { OnMessage(message); }),
      m_server(SharedSoundServer()) {
    if (m_key.empty()) {
        returns::Listen(this);
        return;
    }
    // The callback keeps copies of the bus pointer and the key rather than `this`.
    EngineBus* bus = &m_bus;
    std::string key = m_key;
    m_watch = m_server.Watch([bus, key](const std::string& deviceKey, bool present) {
        if (deviceKey != key) return;
        bus->Post(DeviceMessage(present));
        // The window lets this watch go on the news; the return is heard all the same.
        if (!present) returns::DeviceGone(key);
    });
}

DeviceWatch::~DeviceWatch() {
    // After these nothing more is posted to the bus.
    if (m_key.empty())
        returns::Unlisten(this);
    else
        m_server.Unwatch(m_watch);
}

void DeviceWatch::PostDeviceReturn() { m_bus.Post(DeviceMessage(true)); }

void DeviceWatch::OnMessage(GstMessage* message) {
    const GstStructure* s = gst_message_get_structure(message);
    // Any message that is not this watch's own application message is ignored.
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_APPLICATION || !s || !gst_structure_has_name(s, kDeviceMessage)) return;
    gboolean present = FALSE;
    // A message with no "present" field leaves `present` FALSE, so it counts as the device going
    // away.
    gst_structure_get_boolean(s, "present", &present);
    const std::function<void()>& told = present ? m_listener.back : m_listener.gone;
    // A callback that was left unset queues nothing.
    if (told) m_news.Queue(told);
}

}  // namespace media

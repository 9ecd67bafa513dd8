#pragma once
// The window's ear on its capture device: tells, on the main loop, when the device it
// records from goes away or comes back; with no device (none was there, or it went), when
// a device that went away earlier comes back. The sound server's model hears it on its own
// thread; the news crosses to the main loop on a bus, and a watch let go hears nothing more.

#include <functional>
#include <string>

#include "media/capture/DeviceReturnWatch.h"
#include "media/engine/EngineFront.h"
#include "media/pulse/SoundServerModel.h"

namespace media {

class DeviceWatch final : private returns::Listener {
public:
    struct Listener {
        std::function<void()> gone;  // the device went away
        std::function<void()> back;  // it (or, with no device, one that went earlier) is back
    };

    // `deviceKey` is a CaptureDevice::key, or empty for no device.
    DeviceWatch(const std::string& deviceKey, Listener listener);
    ~DeviceWatch() override;
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

private:
    void PostDeviceReturn() override;
    void OnMessage(GstMessage* message);

    std::string m_key;
    Listener m_listener;
    EngineBus m_bus;
    NewsQueue m_news;
    SoundServerModel& m_server;
    SoundServerModel::WatchId m_watch = 0;
};

}  // namespace media

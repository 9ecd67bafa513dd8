#pragma once
// Watches for capture devices that went away to come back, for as long as the process
// runs: the program closes its capture graph, and with it the device's own watch, when the
// device goes, so the return must be heard by something that outlives that graph. A
// return is told to every listener (the window's watch while it has no device, a capture
// graph without a capture device).
// A sound server that stops and starts again is one more way for devices to go and come:
// the process's sound server model connects again by itself and reports them back.
// Threads: DeviceGone on any thread (the device watch's own, usually); Listen and Unlisten
// on the GUI thread. Reports reach a listener only through its bus.

#include <string>

namespace media {
namespace returns {

// Whoever wants to hear of returns. PostDeviceReturn runs on the model's thread, with this
// file's lock held: it must only queue the news for its own thread.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void PostDeviceReturn() = 0;
};

// The device with this key went away: its return is watched for.
void DeviceGone(const std::string& deviceKey);
// `listener` is told of returns until Unlisten, after which no report reaches it.
void Listen(Listener* listener);
void Unlisten(Listener* listener);

}  // namespace returns
}  // namespace media

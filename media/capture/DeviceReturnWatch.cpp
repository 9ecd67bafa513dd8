// One sound server connection, made at the first device loss and kept for the rest of the
// process, watches for the devices that went away. The listeners' lock is held while a
// report is posted, so that no report reaches a graph after Unlisten: posting only queues
// on the graph's bus (it has no sync handler), so nothing calls back into this file.

#include "media/capture/DeviceReturnWatch.h"

#include <memory>
#include <mutex>
#include <set>

#include "media/graph/FilterGraph.h"
#include "media/pulse/PulseClient.h"

namespace media::returns {
namespace {

struct Watch {
    std::mutex mutex;
    std::set<std::string> awaited;
    std::set<FilterGraph*> listeners;
    std::unique_ptr<PulseClient> client;  // guarded by clientMutex
    std::mutex clientMutex;
};

// Never destroyed: a process may lose a device until its very end, and the watch's
// thread must not outlive a destroyed object at exit.
Watch& TheWatch() {
    static Watch* watch = new Watch;
    return *watch;
}

void Returned(const std::string& key) {
    Watch& w = TheWatch();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.awaited.erase(key)) return;
    for (FilterGraph* graph : w.listeners) graph->PostDeviceReturn();
}

void OnDevice(const std::string& key, bool present) {
    if (present) Returned(key);
}

}  // namespace

void DeviceGone(const std::string& deviceKey) {
    Watch& w = TheWatch();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.awaited.insert(deviceKey);
    }
    std::lock_guard<std::mutex> clientLock(w.clientMutex);
    if (!w.client || !w.client->Connected()) {
        // A client whose server went away is replaced; StartWatch fails without a server.
        w.client = std::make_unique<PulseClient>();
        if (!w.client->StartWatch(&OnDevice)) return;
    }
    // A device back before the watch began is not reported by it: look once.
    for (const CaptureDevice& device : w.client->ListCaptureDevices())
        if (device.key == deviceKey) Returned(deviceKey);
}

void Listen(FilterGraph* graph) {
    Watch& w = TheWatch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.listeners.insert(graph);
}

void Unlisten(FilterGraph* graph) {
    Watch& w = TheWatch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.listeners.erase(graph);
}

}  // namespace media::returns

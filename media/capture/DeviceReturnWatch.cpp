// The process's sound server model watches for the devices that went away; this file's
// watcher is added with the first graph that listens and kept for the rest of the process.
// The listeners' lock is held while a report is posted, so that no report reaches a graph
// after Unlisten: posting only queues on the graph's bus (it has no sync handler), so
// nothing calls back into this file.

#include "media/capture/DeviceReturnWatch.h"

#include <mutex>
#include <set>

#include "media/pulse/SoundServerModel.h"

namespace media::returns {
namespace {

struct Watch {
    std::mutex mutex;
    std::set<std::string> awaited;
    std::set<Listener*> listeners;
    std::once_flag watching;
};

// Never destroyed: a process may lose a device until its very end, and the model's thread
// must not report to a destroyed object at exit.
Watch& TheWatch() {
    static Watch* watch = new Watch;
    return *watch;
}

// The model's thread: a device came back.
void OnDevice(const std::string& key, bool present) {
    if (!present) return;
    Watch& w = TheWatch();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.awaited.erase(key)) return;
    for (Listener* listener : w.listeners) listener->PostDeviceReturn();
}

}  // namespace

void DeviceGone(const std::string& deviceKey) {
    Watch& w = TheWatch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.awaited.insert(deviceKey);
}

void Listen(Listener* listener) {
    Watch& w = TheWatch();
    // Outside the listeners' lock: a report under way holds the model's lock and then takes it.
    std::call_once(w.watching, [] { SharedSoundServer().Watch(&OnDevice); });
    std::lock_guard<std::mutex> lock(w.mutex);
    w.listeners.insert(listener);
}

void Unlisten(Listener* listener) {
    Watch& w = TheWatch();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.listeners.erase(listener);
}

}  // namespace media::returns

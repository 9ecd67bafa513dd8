#pragma once
// Watches for capture devices that went away to come back, for as long as the process
// runs: the program closes its capture graph, and with it the device's own watch, when the
// device goes, so the return must be heard by something that outlives that graph. A
// return is told to every capture graph without a capture device (the graph the program
// keeps open meanwhile) as EC_DEVICE_LOST with param2 1.
// A sound server that stops and starts again is one more way for devices to go and come:
// the process's sound server model connects again by itself and reports them back.
// Threads: DeviceGone on any thread (the device watch's own, usually); Listen and Unlisten
// on the GUI thread. Reports reach a graph only through its bus.

#include <string>

namespace media {

class FilterGraph;

namespace returns {

// The device with this key went away: its return is watched for.
void DeviceGone(const std::string& deviceKey);
// `graph` is told of returns until Unlisten, after which no report reaches it.
void Listen(FilterGraph* graph);
void Unlisten(FilterGraph* graph);

}  // namespace returns
}  // namespace media

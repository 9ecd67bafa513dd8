#pragma once
// A capture device's filter: one input pin per recording source of the device (the
// monitors of its outputs first), each with the device's input mixer, and one output pin
// that records the enabled source in its own sample format. With no source enabled it
// delivers silence in the device's default format, so a file written from it stays well
// formed. While in a graph it watches its device and tells the graph when the device
// goes away (EC_DEVICE_LOST, 0) or comes back (EC_DEVICE_LOST, 1).
// The device, its lines and their levels come from the process's sound server model, so no
// call waits for the server: a level is read from its snapshot and sent without waiting.
// Threads: GUI thread, except the device watch, which runs on the sound server model's
// thread and only posts its news on the graph's bus.

#include "media/graph/Filter.h"
#include "media/pulse/CaptureDevice.h"
#include "media/pulse/SoundServerModel.h"

namespace media {

class CaptureFilter final : public Filter {
public:
    // One reference for the caller.
    static HRESULT Create(const CaptureDevice& device, REFIID riid, void** ppv);

    GstElement* CreateElement(std::string* error) override;
    void JoinGraph(FilterGraph* graph, const std::string& name) override;
    bool IsLiveSource() const override { return true; }
    std::string MonitoredOutput() const override;

    // The mixer behind the input pins; `index` counts the input pins from 0.
    HRESULT EnableSource(size_t index, bool enable);
    bool IsEnabled(size_t index) const { return m_enabled == static_cast<int>(index); }
    // S_OK once the level is on its way; a server that then does not apply it is named in
    // the debugger output.
    HRESULT SetLevel(size_t index, double level);
    HRESULT GetLevel(size_t index, double* level);

    const CaptureDevice& device() const { return m_device; }

private:
    explicit CaptureFilter(const CaptureDevice& device);
    ~CaptureFilter() override;

    CaptureDevice m_device;
    int m_enabled = -1;  // the recorded source, -1 for none
    SoundServerModel& m_server;
    SoundServerModel::WatchId m_watch = 0;  // 0: not watching
};

}  // namespace media

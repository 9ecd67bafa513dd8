/*
 * Builds the COM filter for one capture device. The constructor adds a SourcePin for each of the
 * device's sources, in their order, and then a single output pin. Each source pin hands its mixer
 * and line calls back to the filter, naming its index. EnableSource keeps at most one recorded
 * source and tells the gate which output that source monitors; the destructor clears that again.
 * JoinGraph replaces the device watch on each change of graph, and CreateElement builds the line
 * element for whichever source is enabled at that moment.
 */
#include "media/capture/CaptureFilter.h"

#include <algorithm>

#include "media/capture/DeviceReturnWatch.h"
#include "media/engine/Recording.h"
#include "media/graph/CaptureGate.h"
#include "media/graph/FilterGraph.h"
#include "platform/Debug.h"

namespace media {
namespace {

// An input pin: one recording source of the device, with its mixer line and what the
// server says it records.
class SourcePin final : public Pin, public IAMAudioInputMixer, public IAMLineSource {
public:
    // `index` is the source's position in the filter's device sources. The constructor adds the
    // pins in that same order, so it is also the pin's place among the input pins.
    SourcePin(CaptureFilter* filter, size_t index, const std::string& name)
        : Pin(filter, name, PINDIR_INPUT, MEDIATYPE_Audio), m_capture(filter), m_index(index) {}

    // All three IUnknown calls go to Pin, so one reference count serves the pin and both of its
    // mixer interfaces.
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return Pin::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return Pin::AddRef(); }
    ULONG Release() override { return Pin::Release(); }

    // Any nonzero BOOL counts as enabling.
    HRESULT put_Enable(BOOL enable) override { return m_capture->EnableSource(m_index, enable != FALSE); }
    HRESULT get_Enable(BOOL* enabled) override {
        if (!enabled) return E_POINTER;
        *enabled = m_capture->IsEnabled(m_index);
        return S_OK;
    }
    HRESULT put_MixLevel(double level) override { return m_capture->SetLevel(m_index, level); }
    HRESULT get_MixLevel(double* level) override { return m_capture->GetLevel(m_index, level); }

    // A source that is not a monitor is a plain input. A monitor is LINE_DEFAULT_OUTPUT_MONITOR
    // when it monitors the default output, and LINE_OUTPUT_MONITOR otherwise.
    HRESULT get_Kind(LINE_SOURCE_KIND* kind) override {
        if (!kind) return E_POINTER;
        const CaptureSource& source = m_capture->device().sources[m_index];
        *kind = !source.isMonitor ? LINE_INPUT : source.monitorsDefault ? LINE_DEFAULT_OUTPUT_MONITOR : LINE_OUTPUT_MONITOR;
        return S_OK;
    }
    HRESULT get_MonitoredOutput(LPOLESTR* output) override {
        if (!output) return E_POINTER;
        *output = nullptr;
        const CaptureSource& source = m_capture->device().sources[m_index];
        // A source that monitors no output answers S_FALSE, with `*output` left null.
        if (source.monitorOf.empty()) return S_FALSE;
        *output = CoTaskCopy(source.monitorOf);
        return *output ? S_OK : E_OUTOFMEMORY;
    }

protected:
    HRESULT QueryExtra(REFIID riid, void** ppv) override {
        if (riid == IID_IAMAudioInputMixer) return HandOut(static_cast<IAMAudioInputMixer*>(this), ppv);
        if (riid == IID_IAMLineSource) return HandOut(static_cast<IAMLineSource*>(this), ppv);
        return E_NOINTERFACE;
    }

private:
    CaptureFilter* m_capture;
    size_t m_index;
};

}  // namespace

// The input pins come first and the output pin last, so an input pin's index matches its source's
// index.
CaptureFilter::CaptureFilter(const CaptureDevice& device) : m_device(device), m_server(SharedSoundServer()) {
    for (size_t i = 0; i < m_device.sources.size(); ++i) AddPin(std::make_unique<SourcePin>(this, i, m_device.sources[i].description));
    AddPin(std::make_unique<Pin>(this, "Capture", PINDIR_OUTPUT, MEDIATYPE_Audio));
}

// Clearing the recorded output means the gate no longer follows a filter that is going away.
CaptureFilter::~CaptureFilter() {
    if (m_watch) m_server.Unwatch(m_watch);
    gate::SetRecordedOutput(this, {});
}

// The filter is returned only through QueryInterface; on a failed QueryInterface, the Release here
// is the one reference this function held.
HRESULT CaptureFilter::Create(const CaptureDevice& device, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    auto* filter = new CaptureFilter(device);
    HRESULT hr = filter->QueryInterface(riid, ppv);
    filter->Release();
    return hr;
}

void CaptureFilter::JoinGraph(FilterGraph* graph, const std::string& name) {
    // The watch must be over before the graph pointer changes: it is what the watch uses.
    if (m_watch) {
        m_server.Unwatch(m_watch);
        m_watch = 0;
    }
    Filter::JoinGraph(graph, name);
    // A null graph means the filter has left its graph, so no watch is started.
    if (!graph) return;
    // The watch keeps copies of the graph pointer and the key, not the filter, and runs on the
    // model's thread.
    std::string key = m_device.key;
    m_watch = m_server.Watch([graph, key](const std::string& deviceKey, bool present) {
        if (deviceKey != key) return;
        graph->PostDeviceEvent(present);
        // The program closes this graph on the news; the return is heard all the same.
        if (!present) returns::DeviceGone(key);
    });
}

// Example with sources 0 and 1: enabling 1 sets m_enabled to 1, disabling 0 leaves it at 1, and
// disabling 1 then sets it to -1.
HRESULT CaptureFilter::EnableSource(size_t index, bool enable) {
    if (index >= m_device.sources.size()) return E_INVALIDARG;
    // One source records at a time; enabling another does not touch the sound server's
    // own muting of the rest.
    if (enable)
        m_enabled = static_cast<int>(index);
    else if (m_enabled == static_cast<int>(index))
        m_enabled = -1;
    // The music follows the line: it plays on the output whose monitor is recorded.
    gate::RecordedOutputInfo recorded;
    // With no source enabled, `recorded` stays empty, and passing it clears what the gate was
    // told.
    if (m_enabled >= 0) {
        const CaptureSource& source = m_device.sources[static_cast<size_t>(m_enabled)];
        recorded = {source.monitorOf, static_cast<int>(source.rate)};
    }
    gate::SetRecordedOutput(this, recorded);
    return S_OK;
}

// Empty when no source is enabled, or when the enabled source monitors no output.
std::string CaptureFilter::MonitoredOutput() const {
    return m_enabled >= 0 ? m_device.sources[static_cast<size_t>(m_enabled)].monitorOf : std::string();
}

HRESULT CaptureFilter::SetLevel(size_t index, double level) {
    if (index >= m_device.sources.size()) return E_INVALIDARG;
    // The range is 0 to 1 inclusive: 1.0 is accepted, while 1.5 or -0.1 gives E_INVALIDARG.
    if (level < 0.0 || level > 1.0) return E_INVALIDARG;
    return SetLineLevel(m_device.sources[index], level) ? S_OK : E_FAIL;
}

HRESULT CaptureFilter::GetLevel(size_t index, double* level) {
    if (!level) return E_POINTER;
    if (index >= m_device.sources.size()) return E_INVALIDARG;
    // The level is looked up by the source's name in the server model.
    return m_server.SourceLevel(m_device.sources[index].name, level) ? S_OK : E_FAIL;
}

// m_enabled is passed as it stands, so -1 (no source) reaches MakeLineElement too.
GstElement* CaptureFilter::CreateElement(std::string* error) { return MakeLineElement(m_device, m_enabled, error); }

}  // namespace media

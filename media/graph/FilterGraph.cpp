/*
 * Implements the graph manager: it keeps each added filter with one reference and a name unique in
 * the graph, connects pins by trying the filters already present, and hands control and seeking to
 * one engine. That engine is a CapturePipeline, which asks RecordingChain for its chain, until
 * RenderFile puts a playback engine in its place. Pipeline messages and device news arrive through
 * m_bus and are sorted in OnBus into queued events or engine messages. Notify queues events and
 * posts the notify window's message, and GetEvent pops them. Calls that may run the main loop hold
 * a KeepAlive reference, and while a Wait is under way Run and Pause refuse and Stop returns at
 * once.
 */
#include "media/graph/FilterGraph.h"


#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include "media/capture/DeviceReturnWatch.h"
#include "media/graph/CapturePipeline.h"
#include "media/graph/FileWriterFilter.h"
#include "media/graph/Filter.h"
#include "media/graph/Pin.h"
#include "media/graph/PlaybackPipeline.h"
#include "media/graph/PortPlayback.h"
#include "media/midi/MidiPlayback.h"
#include "media/midi/MidiPort.h"
#include "media/midi/MidiSong.h"
#include "platform/ComPtr.h"
#include "platform/MessageLoop.h"
#include "platform/User.h"

namespace media {
namespace {

// Structure names of the application messages that PostDeviceEvent and PostDeviceReturn put on the
// bus; OnBus uses them to tell these apart from the engines' own messages.
const char kDeviceMessage[] = "sonovert-device";
const char kDeviceReturnMessage[] = "sonovert-device-return";

// A snapshot of the graph's filters; holds a reference of each.
class FilterEnumerator final : public ComBase, public IEnumFilters {
public:
    // Each filter gets a reference of the enumerator's own, so the snapshot stays usable even if
    // the graph removes a filter meanwhile; the destructor gives those references back.
    explicit FilterEnumerator(std::vector<IBaseFilter*> filters) : m_filters(std::move(filters)) {
        for (IBaseFilter* f : m_filters) f->AddRef();
    }
    ~FilterEnumerator() override {
        for (IBaseFilter* f : m_filters) f->Release();
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IEnumFilters) return HandOut(static_cast<IEnumFilters*>(this), ppv);
        return E_NOINTERFACE;
    }
    SONOVERT_COM_REFCOUNT
    HRESULT Next(ULONG count, IBaseFilter** out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        ULONG n = 0;
        // Hands out filters from the cursor, with a reference for the caller on each. With three
        // filters, Next(2) gives two and S_OK, and a second Next(2) gives one, sets *fetched to 1
        // and returns S_FALSE.
        while (n < count && m_next < m_filters.size()) {
            out[n] = m_filters[m_next++];
            out[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // The cursor may move past the end; Next then fetches nothing, and S_FALSE tells the
        // caller that fewer than count filters were left to skip.
        m_next += count;
        return m_next <= m_filters.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_next = 0;
        return S_OK;
    }

private:
    std::vector<IBaseFilter*> m_filters;
    size_t m_next = 0;
};

// Only the first output pin with a peer counts; RecordingChain follows these pins from filter to
// filter to walk the chain.
Pin* ConnectedOutput(Filter* filter) {
    for (const auto& pin : filter->pins())
        if (pin->direction() == PINDIR_OUTPUT && pin->peer()) return pin.get();
    return nullptr;
}

bool HasConnectedInput(Filter* filter) {
    for (const auto& pin : filter->pins())
        if (pin->direction() == PINDIR_INPUT && pin->peer()) return true;
    return false;
}

// The step makes its element only when it is called, through the filter it captures. A file
// writer's step also carries its file name, its overwrite flag and its namedAtEnd flag.
CaptureChain::Step StepOf(Filter* filter) {
    CaptureChain::Step step;
    step.make = [filter](std::string* error) { return filter->CreateElement(error); };
    if (auto* file = dynamic_cast<FileWriterFilter*>(filter)) {
        step.file = file->fileName();
        step.overwrite = file->overwrite();
        step.namedAtEnd = file->namedAtEnd();
    }
    return step;
}

// Removes and releases every connection that touches `filter`.
void DisconnectAll(Filter* filter) {
    for (const auto& pin : filter->pins()) pin->Disconnect();
}

}  // namespace

// QueryInterface adds the caller's reference, and Release drops the reference the graph was made
// with. On an interface the graph lacks, that leaves none, so the graph goes and the error is
// returned.
HRESULT FilterGraph::Create(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // GStreamer must be ready before a graph can make pipelines; without it, no graph is made.
    if (!EnsureGstreamer()) return E_FAIL;
    auto* graph = new FilterGraph;
    HRESULT hr = graph->QueryInterface(riid, ppv);
    graph->Release();
    return hr;
}

// The engine asks for RecordingChain through a callback, so the chain reflects the filters present
// when the engine asks, not those present at construction.
FilterGraph::FilterGraph() : m_bus([this](GstMessage* message) { OnBus(message); }) {
    m_engine = std::make_unique<CapturePipeline>(*this, [this]() { return RecordingChain(); });
}

// Teardown order: stop listening for device returns, drop the engine, then take each filter out
// (disconnect it, tell it that it has left, release the graph's reference).
FilterGraph::~FilterGraph() {
    returns::Unlisten(this);
    m_engine.reset();
    for (Entry& e : m_filters) {
        DisconnectAll(e.filter);
        e.filter->JoinGraph(nullptr, std::string());
        e.filter->Release();
    }
}

HRESULT FilterGraph::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown, IGraphBuilder and IFilterGraph all hand out the same IGraphBuilder pointer, so
    // every IUnknown query on the graph yields one identity.
    if (riid == IID_IUnknown || riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
        return HandOut(static_cast<IGraphBuilder*>(this), ppv);
    if (riid == IID_IMediaControl) return HandOut(static_cast<IMediaControl*>(this), ppv);
    if (riid == IID_IMediaEventEx) return HandOut(static_cast<IMediaEventEx*>(this), ppv);
    if (riid == IID_IMediaSeeking) return HandOut(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IVideoWindow) return HandOut(static_cast<IVideoWindow*>(this), ppv);
    if (riid == IID_IBasicVideo) return HandOut(static_cast<IBasicVideo*>(this), ppv);
    if (riid == IID_IBasicAudio) return HandOut(static_cast<IBasicAudio*>(this), ppv);
    return E_NOINTERFACE;
}

// ---- Filters -------------------------------------------------------------------------

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (!filter) return E_POINTER;
    Filter* own = Filter::FromInterface(filter);
    if (!own) return E_INVALIDARG;  // only this layer's filters know how to stream here
    // A filter already in any graph is refused, and so is any addition while the engine is not
    // stopped.
    if (own->graph()) return VFW_E_WRONG_STATE;
    if (m_engine->State() != State_Stopped) return VFW_E_WRONG_STATE;
    std::string wanted = name ? Utf16ToUtf8(name) : std::string();
    if (wanted.empty()) wanted = "Filter";
    // Names are unique in a graph: a second filter of the same name gets a number.
    std::string unique = wanted;
    // With "Mic" and "Mic 2" present, adding "Mic" tries "Mic", then "Mic 2", and settles on "Mic
    // 3". S_FALSE then tells the caller that the name differs from the one asked for.
    for (int n = 2; std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.name == unique; }); ++n)
        unique = wanted + " " + std::to_string(n);
    // This reference is the one that RemoveFilter or the destructor releases.
    own->AddRef();
    own->JoinGraph(this, unique);
    m_filters.push_back(Entry{own, unique});
    return unique == wanted ? S_OK : S_FALSE;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
    Filter* own = filter ? Filter::FromInterface(filter) : nullptr;
    auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter == own; });
    // A null filter, a foreign filter or one not in this graph all give E_FAIL.
    if (!own || it == m_filters.end()) return E_FAIL;
    // Stop may wait on the main loop, where the program could release its last reference of the
    // graph.
    KeepAlive keep(this);
    // Taking a filter out of a running graph stops it first, as the writers must finish;
    // a stop under way (this is called while it waits) finishes them by itself.
    if (m_engine->State() != State_Stopped && !Waiting()) {
        Stop();
        // Stop ran the main loop, so m_filters may have changed and `it` may be stale; the filter
        // is looked up again.
        it = std::find_if(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter == own; });
        if (it == m_filters.end()) return S_OK;  // taken out meanwhile
    }
    // The reference is released last, since that Release may free the filter.
    DisconnectAll(own);
    own->JoinGraph(nullptr, std::string());
    m_filters.erase(it);
    own->Release();
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** filters) {
    if (!filters) return E_POINTER;
    std::vector<IBaseFilter*> list;
    for (const Entry& e : m_filters) list.push_back(e.filter);
    *filters = new FilterEnumerator(std::move(list));
    return S_OK;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
    if (!name || !filter) return E_POINTER;
    *filter = nullptr;
    // Names are compared exactly, as UTF-8; FindFilterByName finds the unique name AddFilter gave,
    // which may carry a number.
    std::string wanted = Utf16ToUtf8(name);
    for (const Entry& e : m_filters) {
        if (e.name == wanted) {
            *filter = e.filter;
            // The caller receives a reference of its own.
            e.filter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::Render(IPin* pin) {
    Pin* output = pin ? Pin::FromInterface(pin) : nullptr;
    if (!output) return E_POINTER;
    if (output->direction() != PINDIR_OUTPUT) return E_INVALIDARG;
    if (output->peer()) return VFW_E_CANNOT_CONNECT;
    if (m_engine->State() != State_Stopped) return VFW_E_WRONG_STATE;
    // Try the filters already in the graph: the first free input of the pin's kind takes
    // it, then what that filter puts out is rendered the same way.
    std::vector<std::pair<Pin*, Pin*>> made;
    // Depth first. Each candidate is a free input of the output's major type on another filter.
    // After connecting it, every free output of that filter must render in turn, and `&&` stops at
    // the first that fails. On failure the connection is undone and the next candidate is tried. A
    // filter with no free output ends its branch with success.
    std::function<bool(Pin*)> renderFrom = [&](Pin* out) {
        for (const Entry& e : m_filters) {
            if (e.filter == out->filter()) continue;
            for (const auto& in : e.filter->pins()) {
                if (in->direction() != PINDIR_INPUT || in->peer() || in->majorType() != out->majorType()) continue;
                Pin::Connect(out, in.get());
                made.emplace_back(out, in.get());
                bool downstream = true;
                for (const auto& next : e.filter->pins())
                    if (next->direction() == PINDIR_OUTPUT && !next->peer()) downstream = downstream && renderFrom(next.get());
                if (downstream) return true;
                out->Disconnect();
                made.pop_back();
            }
        }
        return false;
    };
    if (renderFrom(output)) return S_OK;
    // No candidate worked: the connections still listed in made are undone and the caller gets
    // VFW_E_CANNOT_RENDER.
    for (auto& [out, in] : made) out->Disconnect();
    return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
    if (!file) return E_POINTER;
    // A file can be rendered only once, and only on a graph without filters.
    if (Playback() || !m_filters.empty()) return VFW_E_WRONG_STATE;
    std::string path = Utf16ToUtf8(file);
    if (path.empty()) return E_INVALIDARG;
    KeepAlive keep(this);
    HRESULT hr = OpenPlaybackEngine(*this, path, &m_engine);
    // If opening left no engine, a new capture pipeline takes its place, so later calls still find
    // an engine; the result of the opening is returned either way.
    if (!m_engine) m_engine = std::make_unique<CapturePipeline>(*this, [this]() { return RecordingChain(); });
    return hr;
}

CaptureChain FilterGraph::RecordingChain() const {
    // The live source is the filter with a connected output and no connected input; the
    // filters after it make the file. The graph holds them while the recording starts.
    CaptureChain chain;
    for (const Entry& e : m_filters) {
        Filter* filter = e.filter;
        // The source is a filter with a connected output and no connected input. Only the first
        // such filter in the order of adding is used, and with none the chain keeps an empty
        // source.
        if (HasConnectedInput(filter) || !ConnectedOutput(filter)) continue;
        chain.source = [filter](std::string* error) { return filter->CreateElement(error); };
        chain.monitoredOutput = filter->MonitoredOutput();
        // Walks from peer to peer until a filter has no connected output. For source -> encoder ->
        // writer, the chain's writers are the encoder's step, then the writer's.
        for (Pin* out = ConnectedOutput(filter); out; out = ConnectedOutput(out->peer()->filter())) chain.writers.push_back(StepOf(out->peer()->filter()));
        break;
    }
    return chain;
}

std::vector<Filter*> FilterGraph::FilterList() const {
    std::vector<Filter*> list;
    for (const Entry& e : m_filters) list.push_back(e.filter);
    return list;
}

// Non-null only once RenderFile has installed a playback engine; without one, the seeking, video
// and volume methods answer E_NOTIMPL or E_NOINTERFACE.
PlaybackEngine* FilterGraph::Playback() const { return dynamic_cast<PlaybackEngine*>(m_engine.get()); }

// ---- The bus -------------------------------------------------------------------------

ElementPtr FilterGraph::NewPipeline(const char* name) { return m_bus.NewPipeline(name); }

void FilterGraph::EndPipeline(ElementPtr& pipeline) { EngineBus::EndPipeline(pipeline); }

void FilterGraph::PostDeviceEvent(bool present) {
    // The news goes through the bus and is handled later in OnBus, not on the posting thread.
    m_bus.Post(gst_message_new_application(
                                  nullptr, gst_structure_new(kDeviceMessage, "present", G_TYPE_BOOLEAN, present ? TRUE : FALSE, nullptr)));
}

void FilterGraph::PostDeviceReturn() {
    m_bus.Post(gst_message_new_application(nullptr, gst_structure_new_empty(kDeviceReturnMessage)));
}

void FilterGraph::OnBus(GstMessage* message) {
    FilterGraph* graph = this;
    const GstStructure* s = gst_message_get_structure(message);
    // Only a loss reaches the capture pipeline. Both a loss and a return become EC_DEVICE_LOST,
    // with param2 1 when the device is present and 0 when it is gone.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_APPLICATION && s && gst_structure_has_name(s, kDeviceMessage)) {
        gboolean present = FALSE;
        gst_structure_get_boolean(s, "present", &present);
        auto* capture = dynamic_cast<CapturePipeline*>(graph->m_engine.get());
        if (capture && !present) capture->DeviceLost();
        graph->Notify(EC_DEVICE_LOST, 0, present ? 1 : 0);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_APPLICATION && s && gst_structure_has_name(s, kDeviceReturnMessage)) {
        const auto filters = graph->FilterList();
        // Reported only while the engine is a recording and no filter in the graph is a live
        // source.
        bool ownDevice = std::any_of(filters.begin(), filters.end(), [](Filter* f) { return f->IsLiveSource(); });
        if (dynamic_cast<CapturePipeline*>(graph->m_engine.get()) && !ownDevice) graph->Notify(EC_DEVICE_LOST, 0, 1);
    } else {
        // Every other message belongs to the engine.
        graph->m_engine->OnMessage(message);
    }
}

bool FilterGraph::Wait(const std::function<bool()>& done, int timeoutMs) {
    // A counter, not a flag, so that nested waits keep Waiting() true until the outermost one
    // returns.
    ++m_waiting;
    bool ok = platform::WaitOnLoop(done, timeoutMs, true);
    --m_waiting;
    return ok;
}

// ---- Control -------------------------------------------------------------------------

HRESULT FilterGraph::Run() {
    // A call made from a message handled during a Wait is refused rather than nested into the
    // engine.
    if (Waiting()) return VFW_E_WRONG_STATE;
    KeepAlive keep(this);
    return m_engine->Run();
}

HRESULT FilterGraph::Pause() {
    if (Waiting()) return VFW_E_WRONG_STATE;
    KeepAlive keep(this);
    return m_engine->Pause();
}

HRESULT FilterGraph::Stop() {
    // A Stop nested in a wait reports success without acting, leaving the work to the wait under
    // way.
    if (Waiting()) return S_OK;  // the stop under way finishes the files
    KeepAlive keep(this);
    return m_engine->Stop();
}

HRESULT FilterGraph::StopWhenReady() {
    if (Waiting()) return S_OK;
    KeepAlive keep(this);
    return m_engine->StopWhenReady();
}

HRESULT FilterGraph::GetState(long, OAFilterState* state) {
    if (!state) return E_POINTER;
    *state = m_engine->State();
    // The timeout is ignored: the state is read at once, with S_STATE_TRANSITION while the engine
    // is changing.
    return m_engine->Changing() ? S_STATE_TRANSITION : S_OK;
}

// ---- Events --------------------------------------------------------------------------

void FilterGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
    // The event is queued even with no notify window. The posted message carries only the instance
    // data, and the program reads the event itself with GetEvent.
    m_events.push_back(Event{code, param1, param2});
    if (m_notifyWindow && m_notifyMessage)
        PostMessage(reinterpret_cast<HWND>(m_notifyWindow), static_cast<UINT>(m_notifyMessage), 0, m_notifyInstance);
}

void FilterGraph::NotifyFault(HRESULT cause, const std::string& reason) {
    // With no reason, param2 is 0.
    if (reason.empty()) return Notify(EC_ERRORABORT, cause, 0);
    // List elements never move, so the c_str of each earlier reason stays valid as more are added,
    // for as long as the graph lives.
    m_faultReasons.push_back(reason);
    Notify(EC_ERRORABORT, cause, reinterpret_cast<LONG_PTR>(m_faultReasons.back().c_str()));
}

HRESULT FilterGraph::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) {
    if (!code || !param1 || !param2) return E_POINTER;
    // A timeout of 0 never waits, and a negative timeout waits INT_MAX milliseconds.
    if (m_events.empty() && timeoutMs != 0) {
        // Events come from the main loop: waiting for one runs it.
        KeepAlive keep(this);
        platform::WaitOnLoop([this]() { return !m_events.empty(); }, timeoutMs < 0 ? INT_MAX : static_cast<int>(timeoutMs), false);
    }
    // Nothing arrived in time.
    if (m_events.empty()) return E_ABORT;
    Event e = m_events.front();
    m_events.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

// There is nothing to free: fault reasons belong to the graph.
HRESULT FilterGraph::FreeEventParams(long, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, long message, LONG_PTR instanceData) {
    // Device returns are listened for only while a notify window is set; clearing the window stops
    // listening.
    if (window)
        returns::Listen(this);
    else
        returns::Unlisten(this);
    m_notifyWindow = window;
    m_notifyMessage = message;
    m_notifyInstance = instanceData;
    return S_OK;
}

// ---- Seeking -------------------------------------------------------------------------

HRESULT FilterGraph::IsFormatSupported(const GUID* format) {
    if (!format) return E_POINTER;
    // Only media time (100-ns units) is offered, and SetTimeFormat refuses any other format.
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = m_timeFormat;
    return S_OK;
}

HRESULT FilterGraph::SetTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    if (*format != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
    m_timeFormat = *format;
    return S_OK;
}

HRESULT FilterGraph::GetDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    if (!Playback()) return E_NOTIMPL;
    *duration = Playback()->Duration();
    return S_OK;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) {
    if (!stop) return E_POINTER;
    if (!Playback()) return E_NOTIMPL;
    *stop = Playback()->StopPosition();
    return S_OK;
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) {
    if (!current) return E_POINTER;
    if (!Playback()) return E_NOTIMPL;
    *current = Playback()->CurrentPosition();
    return S_OK;
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    PlaybackEngine* playback = Playback();
    if (!playback) return E_NOTIMPL;
    // The low two bits of each flags value hold the positioning mode. Only absolute positioning is
    // acted on, and the stop is set before the seek. With the current flags set to no positioning,
    // only the stop changes and S_OK returns.
    if ((stopFlags & 0x3) == AM_SEEKING_AbsolutePositioning) {
        if (!stop) return E_POINTER;
        playback->SetStopPosition(*stop);
    }
    if ((currentFlags & 0x3) != AM_SEEKING_AbsolutePositioning) return S_OK;
    if (!current) return E_POINTER;
    KeepAlive keep(this);
    return playback->Seek(*current);
}

HRESULT FilterGraph::SetRate(double rate) {
    // Zero and negative rates are invalid, and any other rate but 1.0 is not implemented.
    if (rate <= 0) return E_INVALIDARG;
    return rate == 1.0 ? S_OK : E_NOTIMPL;
}

HRESULT FilterGraph::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

// ---- Video ---------------------------------------------------------------------------

HRESULT FilterGraph::put_Owner(OAHWND owner) {
    PlaybackEngine* playback = Playback();
    if (!playback || !playback->HasVideo()) return E_NOINTERFACE;
    // Owner 0 clears the video window. The bus keeps the window id too, and get_Visible and
    // get_WindowStyle read it from there.
    guintptr id = owner ? GetNativeWindowId(reinterpret_cast<HWND>(owner)) : 0;
    m_bus.SetVideoWindow(id);
    playback->SetVideoWindow(id);
    return S_OK;
}

HRESULT FilterGraph::get_Visible(long* visible) {
    if (!visible) return E_POINTER;
    if (!Playback() || !Playback()->HasVideo()) return E_NOINTERFACE;
    // The picture is drawn in its owner's window and shows with it.
    *visible = m_bus.VideoWindow() ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT FilterGraph::put_Visible(long) { return Playback() && Playback()->HasVideo() ? E_NOTIMPL : E_NOINTERFACE; }

HRESULT FilterGraph::get_WindowStyle(long* style) {
    if (!style) return E_POINTER;
    if (!Playback() || !Playback()->HasVideo()) return E_NOINTERFACE;
    *style = m_bus.VideoWindow() ? VIDEO_WS_CHILD : VIDEO_WS_CAPTION | VIDEO_WS_THICKFRAME;
    return S_OK;
}

HRESULT FilterGraph::put_WindowStyle(long) { return Playback() && Playback()->HasVideo() ? E_NOTIMPL : E_NOINTERFACE; }

HRESULT FilterGraph::put_MessageDrain(OAHWND) { return Playback() && Playback()->HasVideo() ? E_NOTIMPL : E_NOINTERFACE; }

HRESULT FilterGraph::SetWindowPosition(long left, long top, long width, long height) {
    if (!Playback() || !Playback()->HasVideo()) return E_NOINTERFACE;
    if (width <= 0 || height <= 0) return E_INVALIDARG;
    Playback()->SetVideoRectangle(left, top, width, height);
    return S_OK;
}

HRESULT FilterGraph::NotifyOwnerMessage(OAHWND, long, LONG_PTR, LONG_PTR) {
    return Playback() && Playback()->HasVideo() ? E_NOTIMPL : E_NOINTERFACE;
}

HRESULT FilterGraph::GetVideoSize(long* width, long* height) {
    if (!width || !height) return E_POINTER;
    if (!Playback() || !Playback()->HasVideo()) return E_NOINTERFACE;
    Playback()->VideoSize(width, height);
    return S_OK;
}

// ---- Sound ---------------------------------------------------------------------------

HRESULT FilterGraph::put_Volume(long volume) {
    // Hundredths of a decibel from -10000 to 0, so -2000 gives a gain of 10^-1 = 0.1. A graph
    // without playback keeps no volume.
    if (volume > 0 || volume < -10000) return E_INVALIDARG;
    if (!Playback()) return E_NOTIMPL;  // a recording plays nothing
    m_volume = volume;
    // Hundredths of a decibel; the bottom of the range is silence.
    Playback()->SetGain(volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0));
    return S_OK;
}

HRESULT FilterGraph::get_Volume(long* volume) {
    if (!volume) return E_POINTER;
    if (!Playback()) return E_NOTIMPL;
    *volume = m_volume;
    return S_OK;
}

}  // namespace media

#pragma once
// The filter graph manager: the front the program talks to.
// Imitates: filters added by name and connected by Render (trying the filters already in
// the graph), RenderFile building a complete playback chain for a MIDI file (through our
// MIDI source) or any file GStreamer plays, Run/Pause/Stop/StopWhenReady, events queued
// and announced by a message posted to the notify window, seeking in 100-ns units, the
// video window of a clip with video, the volume of its sound.
// What runs is an engine: the recording the graph's filters make, or the playback of the
// rendered file (CapturePipeline, PlaybackPipeline).
// Leaves out: intelligent connect through unregistered filters, several RenderFile calls
// on one graph, rates other than 1.0, frame stepping, clocks chosen by the program; of the
// video window, everything but its owner and position: the picture is drawn into the
// owner's own window, so put_Visible, put_WindowStyle, put_MessageDrain and
// NotifyOwnerMessage answer E_NOTIMPL (the owner's visibility, style and messages are the
// video's).
//
// Threads: every interface method is for the GUI thread. Streaming threads and the sound
// server's thread reach the graph only through its bus, whose messages a watch on the GUI
// thread's main loop turns into events.

#include <atomic>
#include <deque>
#include <list>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/ComBase.h"
#include "media/Gst.h"
#include "media/capture/DeviceReturnWatch.h"
#include "media/graph/EngineBus.h"
#include "media/graph/EngineHost.h"
#include "platform/ComPtr.h"

namespace media {

struct CaptureChain;
class Engine;
class Filter;
class PlaybackEngine;

class FilterGraph final : public ComBase,
                          public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaSeeking,
                          public IVideoWindow,
                          public IBasicVideo,
                          public IBasicAudio,
                          public EngineHost,
                          public returns::Listener {
public:
    // One reference for the caller.
    static HRESULT Create(REFIID riid, void** ppv);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    SONOVERT_COM_REFCOUNT

    // IFilterGraph, IGraphBuilder
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    HRESULT Render(IPin* pin) override;
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT StopWhenReady() override;
    HRESULT GetState(long timeoutMs, OAFilterState* state) override;

    // IMediaEventEx
    HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) override;
    HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT SetNotifyWindow(OAHWND window, long message, LONG_PTR instanceData) override;

    // IMediaSeeking
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;

    // IVideoWindow, IBasicVideo, IBasicAudio
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Visible(long* visible) override;
    HRESULT put_Visible(long visible) override;
    HRESULT get_WindowStyle(long* style) override;
    HRESULT put_WindowStyle(long style) override;
    HRESULT put_MessageDrain(OAHWND drain) override;
    HRESULT SetWindowPosition(long left, long top, long width, long height) override;
    HRESULT NotifyOwnerMessage(OAHWND window, long message, LONG_PTR wParam, LONG_PTR lParam) override;
    HRESULT GetVideoSize(long* width, long* height) override;
    HRESULT put_Volume(long volume) override;
    HRESULT get_Volume(long* volume) override;

    IGraphBuilder* AsGraphBuilder() { return this; }

    // For this layer's filters and engines. GUI thread, unless a method says otherwise.
    std::vector<Filter*> FilterList() const;
    // Any thread: the capture device of the graph went away or came back.
    void PostDeviceEvent(bool present);
    // Any thread: a capture device that went away earlier is back. Told to the program only
    // by a recording graph without a capture device of its own (one with a device hears of
    // it from that device's watch).
    void PostDeviceReturn() override;
    // Queues an event and posts the notify message.
    void Notify(long code, LONG_PTR param1, LONG_PTR param2) override;
    // EC_ERRORABORT with `cause`, and as param2 the system's own words for it (a `const
    // char*` the graph keeps while it lives; FaultReason reads it).
    void NotifyFault(HRESULT cause, const std::string& reason) override;
    ElementPtr NewPipeline(const char* name) override;
    void EndPipeline(ElementPtr& pipeline) override;
    bool Wait(const std::function<bool()>& done, int timeoutMs) override;
    bool Waiting() const { return m_waiting > 0; }

private:
    FilterGraph();
    ~FilterGraph() override;

    struct Entry {
        Filter* filter;  // the graph holds one reference
        std::string name;
    };
    struct Event {
        long code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    PlaybackEngine* Playback() const;
    CaptureChain RecordingChain() const;
    // Holds a reference of the graph while a call waits on the main loop: the program may
    // release the graph from a message handled meanwhile.
    using KeepAlive = ComPtr<IGraphBuilder>;
    void OnBus(GstMessage* message);

    std::vector<Entry> m_filters;
    std::unique_ptr<Engine> m_engine;  // a recording until RenderFile makes it a playback
    int m_waiting = 0;                 // depth of Wait calls under way

    EngineBus m_bus;  // where every pipeline's messages and the device watch's news arrive
    std::deque<Event> m_events;
    std::list<std::string> m_faultReasons;  // param2 of the faults told; kept while the graph lives
    OAHWND m_notifyWindow = 0;
    long m_notifyMessage = 0;
    LONG_PTR m_notifyInstance = 0;

    GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;
    long m_volume = 0;
};

}  // namespace media

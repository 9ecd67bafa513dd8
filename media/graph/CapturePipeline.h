#pragma once
// A recording: the live source of the graph (the capture filter's enabled line) runs in a
// pipeline of its own and hands what it captures to the writer pipeline (the filters
// downstream of it: the WAV writer and the file writer) while the graph runs.
//
// Run returns at once: S_FALSE while the recording starts; it is live with its first
// captured buffer, and a playback graph run meanwhile starts playing at that moment. What
// fails at once (the file cannot be created, the source cannot connect) fails Run.
// StopWhenReady takes what the source still delivers of the sound played until the call,
// then ends the stream so the writers finish the file; the wait keeps the window painting.
// Every fault ends the recording with a complete file of what was recorded and posts
// EC_ERRORABORT with the cause: HRESULT_FROM_WIN32(ERROR_DISK_FULL) for a full disk,
// ERROR_FILE_TOO_LARGE when the WAV file reached the 4 GiB its header can describe,
// STG_E_WRITEFAULT for another write error, VFW_E_NO_AUDIO_HARDWARE when the source stopped
// delivering (not posted when its device was reported gone), VFW_E_TIMEOUT when it never
// started.
// While a file is loaded for playback somewhere in the process, the source stays connected
// between recordings and its sound is dropped, so a recording starts without waiting for
// the sound server.
//
// Threads: GUI thread, except OnSample, which runs on the source's streaming thread and
// reaches the rest only through atomics, a weak reference and bus messages.
// Leaves out: more than one live source in a graph, sources that are not live.

#include <gst/app/gstappsink.h>

#include <atomic>
#include <string>

#include "media/Gst.h"
#include "media/graph/Engine.h"
#include "media/graph/RecordingCut.h"

namespace media {

class Filter;
class FilterGraph;

class CapturePipeline final : public Engine {
public:
    explicit CapturePipeline(FilterGraph& graph);
    ~CapturePipeline() override;

    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT StopWhenReady() override;
    OAFilterState State() const override;
    bool Changing() const override { return m_phase == Phase::Starting; }
    void OnMessage(GstMessage* message) override;

    // The graph's filters or a source's line changed: the connected source may be stale.
    void FiltersChanged();
    // The graph heard that its capture device went away.
    void DeviceLost();

private:
    enum class Phase {
        Idle,       // nothing is written
        Starting,   // the writer waits for its first buffer
        Recording,  // the writer gets what the source captures
        Finishing,  // after a fault: the end of the stream is on its way to the writer
    };

    HRESULT StartSource(Filter* source);
    void StopSource();
    // Ends the writer: with `drain` the end of the stream goes through it first, so the
    // WAV writer completes its header (a bounded wait); without, or when that fails, the
    // header is put right from the file's size.
    void CloseWriter(bool drain);
    void Fail(HRESULT cause);
    void Settle();
    void UpdateStandby();
    GstClockTime SourceRunningTime() const;
    bool IsFrom(GstMessage* message, const ElementPtr& pipeline) const;
    static GstFlowReturn OnSample(GstAppSink* sink, gpointer self);

    FilterGraph& m_graph;
    Phase m_phase = Phase::Idle;
    bool m_running = false;  // Run was called and no Stop since
    bool m_standby = false;  // a file is loaded for playback
    bool m_deviceLost = false;
    guint m_timer = 0;

    ElementPtr m_source;                    // the source pipeline: the capture filter's element → appsink
    Filter* m_sourceFilter = nullptr;       // whose current line m_source records, or null
    GstElement* m_sourceElement = nullptr;  // the filter's element, owned by m_source
    ElementPtr m_writer;                    // appsrc → the writers' elements
    GstElement* m_writerInput = nullptr;    // the appsrc, owned by m_writer
    bool m_writerDone = false;              // the end of the stream reached the writer
    HRESULT m_writerFault = S_OK;

    // Shared with the streaming thread.
    RecordingCut m_cut;  // which captured frames the file gets
    GWeakRef m_feed;     // the appsrc while recording, else empty
    std::atomic<int> m_run{0};
    std::atomic<bool> m_announced{false};
    std::atomic<GstClockTime> m_capturedUntil{GST_CLOCK_TIME_NONE};
};

}  // namespace media

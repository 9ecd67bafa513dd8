#include "media/graph/CapturePipeline.h"

#include <gst/app/gstappsrc.h>

#include <vector>

#include "media/graph/CaptureGate.h"
#include "media/graph/FileWriterFilter.h"
#include "media/graph/Filter.h"
#include "media/graph/FilterGraph.h"

namespace media {
namespace {

constexpr guint kStartTimeoutMs = 5000;
// How far past the moment of the stop the recording goes on, so that what the sound card
// played until then has come back through its monitor.
constexpr GstClockTime kMonitorTail = 80 * GST_MSECOND;
constexpr int kMonitorTailTimeoutMs = 2500;
constexpr int kEndOfStreamTimeoutMs = 1500;
// A source that fails because its device went away is reported by the device watch
// instead; its news comes within this time.
constexpr guint kDeviceNewsMs = 500;
const char kCapturedMessage[] = "sonovert-captured";

// The writer's error in the terms the program tells the user.
HRESULT WriteFault(const GError* error) {
    if (error && error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT)
        return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    if (error && error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_ENCODE)
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
}

// The graph's recording chain: its live source and the filters after it, in order.
struct Chain {
    Filter* source = nullptr;
    std::vector<Filter*> writers;
};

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

Chain FindChain(const FilterGraph& graph) {
    Chain chain;
    for (Filter* filter : graph.FilterList()) {
        if (HasConnectedInput(filter) || !ConnectedOutput(filter)) continue;
        chain.source = filter;
        for (Pin* out = ConnectedOutput(filter); out; out = ConnectedOutput(out->peer()->filter()))
            chain.writers.push_back(out->peer()->filter());
        break;
    }
    return chain;
}

Filter* LiveSource(const FilterGraph& graph) {
    for (Filter* filter : graph.FilterList())
        if (filter->IsLiveSource()) return filter;
    return nullptr;
}

}  // namespace

CapturePipeline::CapturePipeline(FilterGraph& graph) : m_graph(graph) {
    g_weak_ref_init(&m_feed, nullptr);
    gate::WatchStandby(this, [this](bool loaded) {
        m_standby = loaded;
        UpdateStandby();
    });
    gate::WatchMusic(this, [this](const gate::Music& music) { m_cut.SetMusic(music); });
}

CapturePipeline::~CapturePipeline() {
    gate::UnwatchStandby(this);
    gate::UnwatchMusic(this);
    if (m_timer) g_source_remove(m_timer);
    Settle();
    CloseWriter(false);
    StopSource();
    g_weak_ref_clear(&m_feed);
}

OAFilterState CapturePipeline::State() const { return m_running ? State_Running : State_Stopped; }

// ---- The source ----------------------------------------------------------------------

HRESULT CapturePipeline::StartSource(Filter* source) {
    if (m_source && m_sourceFilter == source) return S_OK;
    StopSource();
    std::string error;
    GstElement* element = source->CreateElement(&error);
    GstElement* tap = gst_element_factory_make("appsink", nullptr);
    if (!element || !tap) {
        DiscardElements({element, tap});
        return VFW_E_NO_AUDIO_HARDWARE;
    }
    // Nothing waits on the clock here: the writer takes the sound as it comes.
    g_object_set(tap, "sync", FALSE, "enable-last-sample", FALSE, "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &CapturePipeline::OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(tap), &callbacks, this, nullptr);

    m_source = m_graph.NewPipeline("capture-source");
    gst_bin_add_many(GST_BIN(m_source.get()), element, tap, nullptr);
    m_sourceFilter = source;
    m_sourceElement = element;
    m_capturedUntil = GST_CLOCK_TIME_NONE;
    if (!gst_element_link(element, tap) || gst_element_set_state(m_source.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        StopSource();
        return VFW_E_NO_AUDIO_HARDWARE;
    }
    return S_OK;
}

void CapturePipeline::StopSource() {
    m_graph.EndPipeline(m_source);
    m_sourceFilter = nullptr;
    m_sourceElement = nullptr;
}

void CapturePipeline::UpdateStandby() {
    if (m_phase != Phase::Idle) return;
    Filter* live = m_standby && !m_deviceLost ? LiveSource(m_graph) : nullptr;
    if (!live) {
        StopSource();
        return;
    }
    // A source that cannot connect now is simply started again by the next recording.
    StartSource(live);
}

void CapturePipeline::FiltersChanged() {
    // The source's line may be another one now. During a recording the source stays; it no
    // longer counts as the filter's, so the next start builds it anew.
    if (m_phase != Phase::Idle) {
        m_sourceFilter = nullptr;
        return;
    }
    StopSource();
    UpdateStandby();
}

void CapturePipeline::DeviceLost() {
    m_deviceLost = true;
    if (m_phase == Phase::Idle) StopSource();
}

GstClockTime CapturePipeline::SourceRunningTime() const {
    if (!m_source) return GST_CLOCK_TIME_NONE;
    GstClock* clock = gst_element_get_clock(m_source.get());
    if (!clock) return GST_CLOCK_TIME_NONE;
    GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    GstClockTime base = gst_element_get_base_time(m_source.get());
    return now >= base ? now - base : 0;
}

GstFlowReturn CapturePipeline::OnSample(GstAppSink* tap, gpointer self) {
    // Streaming thread.
    auto* engine = static_cast<CapturePipeline*>(self);
    GstSample* sample = gst_app_sink_pull_sample(tap);
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (buffer && GST_BUFFER_PTS_IS_VALID(buffer))
        engine->m_capturedUntil = GST_BUFFER_PTS(buffer) + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
    if (auto* feed = static_cast<GstElement*>(g_weak_ref_get(&engine->m_feed))) {
        // The file gets the frames between the music's time zero and its end.
        engine->m_cut.Take(sample, g_get_monotonic_time());
        if (!engine->m_announced.exchange(true)) {
            GstStructure* s = gst_structure_new(kCapturedMessage, "run", G_TYPE_INT, engine->m_run.load(), nullptr);
            gst_element_post_message(GST_ELEMENT(tap), gst_message_new_element(GST_OBJECT(tap), s));
        }
        gst_object_unref(feed);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// ---- The writer ----------------------------------------------------------------------

void CapturePipeline::CloseWriter(bool drain) {
    g_weak_ref_set(&m_feed, nullptr);
    m_cut.Close();
    if (m_writer) {
        RecordingCut::Figures f = m_cut.Now();
        static const char* const kHow[] = {"unknown", "by its first sound", "by the clocks", "from the first frame"};
        g_log("SONOVERT", G_LOG_LEVEL_DEBUG,
              "Recording cut: time zero at captured frame %lld %s (the clocks said %lld), end %lld of %lld, %d Hz",
              static_cast<long long>(f.startFrame), kHow[static_cast<int>(f.zero)], static_cast<long long>(f.clockZero),
              static_cast<long long>(f.endFrame), static_cast<long long>(f.captured), f.rate);
    }
    if (!m_writer) return;
    if (drain && !m_writerDone && m_writerFault == S_OK) {
        gst_app_src_end_of_stream(GST_APP_SRC(m_writerInput));
        m_graph.Wait([this]() { return m_writerDone || m_writerFault != S_OK || !m_writer; }, kEndOfStreamTimeoutMs);
        if (!m_writer) return;  // closed meanwhile by a fault
    }
    // The WAV writer puts its header right as it stops, whatever ended it.
    m_graph.EndPipeline(m_writer);
    m_writerInput = nullptr;
}

void CapturePipeline::Settle() {
    if (m_timer) {
        g_source_remove(m_timer);
        m_timer = 0;
    }
    gate::CaptureSettled(this);
}

void CapturePipeline::Fail(HRESULT cause) {
    CloseWriter(false);
    m_phase = Phase::Idle;
    Settle();
    StopSource();  // a source that failed or never delivered is not kept
    UpdateStandby();
    m_graph.Notify(EC_ERRORABORT, cause, 0);
}

// ---- Control -------------------------------------------------------------------------

HRESULT CapturePipeline::Run() {
    if (m_running) return m_phase == Phase::Starting ? S_FALSE : S_OK;
    Chain chain = FindChain(m_graph);
    if (!chain.source) {
        m_running = true;  // nothing connected: a running graph with nothing to do
        return S_OK;
    }
    HRESULT hr = StartSource(chain.source);
    if (FAILED(hr)) return hr;

    GstElement* input = gst_element_factory_make("appsrc", nullptr);
    if (!input) {
        UpdateStandby();
        return E_FAIL;
    }
    // The writer is not live: it writes what it gets as fast as it gets it. It knows the
    // format from the start, so even a recording that ends before its first buffer leaves
    // a well-formed file.
    g_object_set(input, "format", GST_FORMAT_TIME, "is-live", FALSE, "max-bytes", G_GUINT64_CONSTANT(0), nullptr);
    PadPtr sourcePad(gst_element_get_static_pad(m_sourceElement, "src"));
    CapsPtr caps(sourcePad ? gst_pad_query_caps(sourcePad.get(), nullptr) : nullptr);
    if (caps && gst_caps_is_fixed(caps.get())) gst_app_src_set_caps(GST_APP_SRC(input), caps.get());
    m_writer = m_graph.NewPipeline("capture-writer");
    m_writerInput = input;
    gst_bin_add(GST_BIN(m_writer.get()), input);
    GstElement* previous = input;
    hr = S_OK;
    for (Filter* writer : chain.writers) {
        if (auto* file = dynamic_cast<FileWriterFilter*>(writer)) {
            // An element that writes its file itself only needs the name.
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(previous), "location")) {
                g_object_set(previous, "location", file->fileName().c_str(), nullptr);
                continue;
            }
        }
        std::string error;
        GstElement* element = writer->CreateElement(&error);
        if (!element) {
            hr = E_FAIL;
            break;
        }
        gst_bin_add(GST_BIN(m_writer.get()), element);
        if (!gst_element_link(previous, element)) {
            hr = VFW_E_CANNOT_CONNECT;
            break;
        }
        previous = element;
    }
    m_writerDone = false;
    m_writerFault = S_OK;
    // The file is created here; a folder that does not exist fails at once.
    if (SUCCEEDED(hr) && gst_element_set_state(m_writer.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) hr = E_FAIL;
    if (FAILED(hr)) {
        CloseWriter(false);
        UpdateStandby();
        return hr;
    }
    ++m_run;
    m_announced = false;
    m_cut.Begin(input, chain.source->MonitoredOutput(), g_get_monotonic_time());
    g_weak_ref_set(&m_feed, input);
    m_phase = Phase::Starting;
    m_running = true;
    m_deviceLost = false;
    gate::CaptureStarting(this);
    m_timer = g_timeout_add(
        kStartTimeoutMs,
        [](gpointer self) {
            auto* engine = static_cast<CapturePipeline*>(self);
            engine->m_timer = 0;
            if (engine->m_phase == Phase::Starting) engine->Fail(VFW_E_TIMEOUT);
            return G_SOURCE_REMOVE;
        },
        this);
    return S_FALSE;
}

HRESULT CapturePipeline::Pause() {
    // A recording has nothing to hold still: pausing it is stopping it.
    return m_running ? Stop() : S_OK;
}

HRESULT CapturePipeline::Stop() {
    m_running = false;
    // A file needs its first buffer to know its format: a stop during the start lets the
    // recording go live first (the window keeps painting meanwhile).
    if (m_phase == Phase::Starting) m_graph.Wait([this]() { return m_phase != Phase::Starting; }, kStartTimeoutMs);
    if (m_phase != Phase::Idle) CloseWriter(true);
    m_phase = Phase::Idle;
    Settle();
    UpdateStandby();
    return S_OK;
}

HRESULT CapturePipeline::StopWhenReady() {
    if (m_phase == Phase::Recording && m_cut.HasEnd() && !m_cut.NoMusic()) {
        // The music's end is known: the file ends on its last frame, once that is back.
        m_graph.Wait([this]() { return m_phase != Phase::Recording || m_cut.Reached(); }, kMonitorTailTimeoutMs);
        return Stop();
    }
    m_cut.EndWithoutMusic();
    if (m_phase == Phase::Recording) {
        GstClockTime until = SourceRunningTime();
        if (GST_CLOCK_TIME_IS_VALID(until)) {
            until += kMonitorTail;
            m_graph.Wait(
                [this, until]() {
                    GstClockTime captured = m_capturedUntil;
                    return m_phase != Phase::Recording || (GST_CLOCK_TIME_IS_VALID(captured) && captured >= until);
                },
                kMonitorTailTimeoutMs);
        }
    }
    return Stop();
}

// ---- Messages ------------------------------------------------------------------------

bool CapturePipeline::IsFrom(GstMessage* message, const ElementPtr& pipeline) const {
    return pipeline && GST_MESSAGE_SRC(message) && gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(pipeline.get()));
}

void CapturePipeline::OnMessage(GstMessage* message) {
    if (IsFrom(message, m_writer)) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            m_writerDone = true;
            if (m_phase == Phase::Finishing) {
                CloseWriter(false);
                m_phase = Phase::Idle;
                UpdateStandby();
            }
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            m_writerFault = WriteFault(error);
            g_clear_error(&error);
            // Inside a wait of this engine the waiting call ends the writer itself.
            if (!m_graph.Waiting() && m_phase != Phase::Idle) {
                Fail(m_writerFault);
            } else {
                m_graph.Notify(EC_ERRORABORT, m_writerFault, 0);
            }
        }
        return;
    }
    if (!IsFrom(message, m_source)) return;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
        const GstStructure* s = gst_message_get_structure(message);
        int run = 0;
        if (m_phase == Phase::Starting && s && gst_structure_has_name(s, kCapturedMessage) && gst_structure_get_int(s, "run", &run) &&
            run == m_run) {
            m_phase = Phase::Recording;
            Settle();
        }
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        StopSource();
        if (m_phase != Phase::Starting && m_phase != Phase::Recording) {
            UpdateStandby();
            return;
        }
        // The source stopped delivering: what was recorded goes into a complete file.
        g_weak_ref_set(&m_feed, nullptr);
        if (m_writerInput) gst_app_src_end_of_stream(GST_APP_SRC(m_writerInput));
        m_phase = Phase::Finishing;
        Settle();
        m_timer = g_timeout_add(
            kDeviceNewsMs,
            [](gpointer self) {
                auto* engine = static_cast<CapturePipeline*>(self);
                engine->m_timer = 0;
                if (!engine->m_deviceLost) engine->m_graph.Notify(EC_ERRORABORT, VFW_E_NO_AUDIO_HARDWARE, 0);
                return G_SOURCE_REMOVE;
            },
            this);
    }
}

}  // namespace media

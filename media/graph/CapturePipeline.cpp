#include "media/graph/CapturePipeline.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "media/graph/CaptureGate.h"
#include "media/graph/EngineBus.h"
#include "media/graph/EngineHost.h"

namespace media {
namespace {

constexpr guint kStartTimeoutMs = 5000;
// With no music to end with, the recording goes on this far past the stop, so that what
// the sound card played until then has come back through its monitor.
constexpr GstClockTime kMonitorTail = 80 * GST_MSECOND;
constexpr guint kEndingPollMs = 10;
constexpr int kWriterDrainMs = 1000;
// The end of a recording that comes by itself (the music ended, StopWhenReady) is waited
// for on the main loop, not on the GUI thread: a slow disk gets this long.
constexpr guint kFinishingTimeoutMs = 10000;
// A source that fails because its device went away is reported by the device watch
// instead; its news comes within this time.
constexpr guint kDeviceNewsMs = 500;
const char kCapturedMessage[] = "sonovert-captured";
const char kCutEndMessage[] = "sonovert-cut-end";
const char kNoSoundMessage[] = "sonovert-no-sound-back";

// The writer's error in the terms the program tells the user.
Cause WriteFault(const GError* error) {
    if (error && error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT) return Cause::DiskFull;
    return Cause::WriteFailed;
}

const char kNoSourceElements[] = "GStreamer's sound server source (pulsesrc) or appsink is missing";

// Waits, on the calling thread, until the end of the stream has reached `element`'s input:
// everything before it has then been written.
class EndOfStreamSeen {
public:
    explicit EndOfStreamSeen(GstElement* element) : m_pad(element ? gst_element_get_static_pad(element, "sink") : nullptr) {
        // The probe holds its own share: a probe still returning on the streaming thread as
        // the waiter goes finds what it signalled still there.
        if (m_pad)
            m_probe = gst_pad_add_probe(m_pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &EndOfStreamSeen::OnEvent,
                                        new std::shared_ptr<Shared>(m_shared),
                                        [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
    }
    ~EndOfStreamSeen() {
        if (m_pad && m_probe) gst_pad_remove_probe(m_pad.get(), m_probe);
    }
    bool Wait(int timeoutMs) {
        std::unique_lock<std::mutex> hold(m_shared->lock);
        return m_shared->seen.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return m_shared->done; });
    }

private:
    struct Shared {
        std::mutex lock;
        std::condition_variable seen;
        bool done = false;
    };
    static GstPadProbeReturn OnEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
            Shared* shared = static_cast<std::shared_ptr<Shared>*>(data)->get();
            std::lock_guard<std::mutex> hold(shared->lock);
            shared->done = true;
            shared->seen.notify_all();
        }
        return GST_PAD_PROBE_OK;
    }
    PadPtr m_pad;
    gulong m_probe = 0;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace

// The end of the stream on its way to the file; shared with the writer's thread, which
// waits for it before it stops the writer.
struct CapturePipeline::Drain {
    explicit Drain(GstElement* tail) : seen(tail) {}
    EndOfStreamSeen seen;
};

namespace {

// What the element that writes the file says of its file: why it could not be made, or
// why it is not finished and in place; empty when all is well.
std::string OutcomeOf(GstElement* tail) {
    std::string outcome;
    if (!tail || !g_object_class_find_property(G_OBJECT_GET_CLASS(tail), "outcome")) return outcome;
    gchar* told = nullptr;
    g_object_get(tail, "outcome", &told, nullptr);
    if (told) outcome = told;
    g_free(told);
    return outcome;
}

}  // namespace

// What the source's streaming thread shares with the recording; it lives as long as
// either of them holds it, so a source let go mid-stream finds it still there.
struct CapturePipeline::Tap {
    RecordingCut cut;
    std::atomic<bool> recording{false};
    std::atomic<int> run{0};
    std::atomic<bool> announced{false};
    std::atomic<bool> endAnnounced{false};
    std::atomic<bool> silenceAnnounced{false};
    std::atomic<GstClockTime> capturedUntil{GST_CLOCK_TIME_NONE};
};

CapturePipeline::CapturePipeline(EngineHost& host, std::function<CaptureChain()> chain)
    : m_graph(host), m_chain(std::move(chain)), m_tap(std::make_shared<Tap>()) {
    gate::WatchMusic(this, [tap = m_tap](const gate::Music& music) { tap->cut.SetMusic(music); });
}

CapturePipeline::~CapturePipeline() {
    gate::UnwatchMusic(this);
    KillTimer(&m_startTimer);
    KillTimer(&m_endingTimer);
    KillTimer(&m_newsTimer);
    KillTimer(&m_finishingTimer);
    Settle();
    // Let go while it records: a file that takes its name at the end is an interrupted
    // one, and is not kept.
    // One whose recording is complete and on its way to the file is finished. Either way
    // the writer ends on its own thread; nothing waits for it here.
    bool finishing = m_phase == Phase::Finishing;
    if (m_phase != Phase::Idle && !finishing && m_writerTail && g_object_class_find_property(G_OBJECT_GET_CLASS(m_writerTail), "abandon"))
        g_object_set(m_writerTail, "abandon", TRUE, nullptr);
    CloseWriter(finishing, nullptr);
    m_closing.clear();
    StopSource();
}

EngineState CapturePipeline::State() const { return m_running ? EngineState::Running : EngineState::Stopped; }

void CapturePipeline::KillTimer(guint* timer) {
    if (*timer) g_source_remove(*timer);
    *timer = 0;
}

// ---- The source ----------------------------------------------------------------------

Fault CapturePipeline::StartSource(const CaptureChain::Make& source) {
    StopSource();
    std::string error;
    GstElement* element = source(&error);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!element || !sink) {
        DiscardElements({element, sink});
        return Fault{Cause::NoSoundServer, error.empty() ? kNoSourceElements : error};
    }
    // Nothing waits on the clock here: the writer takes the sound as it comes.
    g_object_set(sink, "sync", FALSE, "enable-last-sample", FALSE, "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &CapturePipeline::OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<Tap>(m_tap),
                               [](gpointer data) { delete static_cast<std::shared_ptr<Tap>*>(data); });

    ElementPtr pipeline = m_graph.NewPipeline("capture-source");
    gst_bin_add_many(GST_BIN(pipeline.get()), element, sink, nullptr);
    if (!gst_element_link(element, sink)) {
        m_graph.EndPipeline(pipeline);
        return Fault{Cause::NoSoundServer, "the input line's format is not one the recording takes"};
    }
    m_sourceElement = element;
    m_tap->capturedUntil = GST_CLOCK_TIME_NONE;
    m_source = std::make_unique<PipelineMover>(pipeline.release());
    PipelineMover* mover = m_source.get();
    // Connecting waits for the sound server; a source that cannot connect ends the start.
    m_source->Change(GST_STATE_PLAYING, [this, mover](const Fault& fault) {
        if (fault && m_source.get() == mover && m_phase == Phase::Starting)
            Fail(Fault{Cause::NoSoundAtStart, "the sound server did not open the input line"});
    });
    return {};
}

void CapturePipeline::StopSource() {
    if (!m_source) return;
    // Whatever its threads still do reaches nobody; its state changes finish on its own
    // thread, when the sound server lets them.
    EngineBus::Disconnect(m_source->pipeline());
    m_source.reset();
    m_sourceElement = nullptr;
}

void CapturePipeline::DeviceLost() { m_deviceLost = true; }

GstClockTime CapturePipeline::SourceRunningTime() const {
    if (!m_source) return GST_CLOCK_TIME_NONE;
    GstClock* clock = gst_element_get_clock(m_source->pipeline());
    if (!clock) return GST_CLOCK_TIME_NONE;
    GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    GstClockTime base = gst_element_get_base_time(m_source->pipeline());
    return now >= base ? now - base : 0;
}

GstFlowReturn CapturePipeline::OnSample(GstAppSink* sink, gpointer data) {
    // Streaming thread.
    Tap& tap = **static_cast<std::shared_ptr<Tap>*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (buffer && GST_BUFFER_PTS_IS_VALID(buffer))
        tap.capturedUntil = GST_BUFFER_PTS(buffer) + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
    if (tap.recording.load()) {
        // The file gets the frames between the music's time zero and its end.
        bool reached = tap.cut.Take(sample, g_get_monotonic_time());
        auto post = [&](const char* name) {
            GstStructure* s = gst_structure_new(name, "run", G_TYPE_INT, tap.run.load(), nullptr);
            gst_element_post_message(GST_ELEMENT(sink), gst_message_new_element(GST_OBJECT(sink), s));
        };
        if (!tap.announced.exchange(true)) post(kCapturedMessage);
        if (reached && !tap.endAnnounced.exchange(true)) post(kCutEndMessage);
        if (tap.cut.NoSoundBack() && !tap.silenceAnnounced.exchange(true)) post(kNoSoundMessage);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// ---- The writer ----------------------------------------------------------------------

void CapturePipeline::CloseWriter(bool drain, std::function<void(const std::string&)> closed) {
    // After this no captured sound reaches the writer: what the cut held goes first.
    bool wasRecording = m_tap->recording.exchange(false);
    m_tap->cut.Close();
    if (!m_writer) {
        if (closed) closed({});
        return;
    }
    if (wasRecording) LogCut();
    drain = drain && m_writerOpen && m_writerFault == Cause::None;
    if (drain && !m_drain) SendEndOfStream();
    std::shared_ptr<Drain> seen = drain ? m_drain : nullptr;
    // The writer tells how the file's end went once it has stopped.
    ElementPtr tail(m_writerTail ? GST_ELEMENT(gst_object_ref(m_writerTail)) : nullptr);
    // Nothing of the writer reaches the bus from now on: its end comes back as the job's.
    EngineBus::Disconnect(m_writer->pipeline());
    PipelineMover* closing = m_writer.get();
    m_closing.push_back(std::move(m_writer));
    m_drain.reset();
    m_writerInput = nullptr;
    m_writerTail = nullptr;
    m_writerOpen = false;
    closing->Run(
        [seen, tail = std::shared_ptr<GstElement>(tail.release(), [](GstElement* e) {
             if (e) gst_object_unref(e);
         })](GstElement* pipeline) -> Fault {
            // The writer's thread: everything queued reaches the file, then the writer stops
            // and puts its file in place.
            std::string outcome;
            if (seen && !seen->seen.Wait(kWriterDrainMs))
                outcome = "the last of the recording did not reach the file within " + std::to_string(kWriterDrainMs / 1000) +
                          " s: the disk did not keep up";
            gst_element_set_state(pipeline, GST_STATE_NULL);
            std::string told = OutcomeOf(tail.get());
            if (!told.empty()) outcome = outcome.empty() ? told : outcome + "; " + told;
            if (outcome.empty()) return {};
            return Fault{Cause::FileNotFinished, outcome};
        },
        [this, closing, closed](const Fault& ended) {
            // Done: letting it go waits for nothing.
            m_closing.erase(std::remove_if(m_closing.begin(), m_closing.end(), [&](const auto& c) { return c.get() == closing; }),
                            m_closing.end());
            if (closed) closed(ended.reason);
        },
        true);
}

void CapturePipeline::SendEndOfStream() {
    m_drain = std::make_shared<Drain>(m_writerTail);
    gst_app_src_end_of_stream(GST_APP_SRC(m_writerInput));
}

void CapturePipeline::LogCut() {
    RecordingCut::Figures f = m_tap->cut.Now();
    static const char* const kHow[] = {"unknown", "by its first sound", "by the clocks", "from the first frame",
                                       "by the first sound that came back"};
    g_log("SONOVERT", G_LOG_LEVEL_DEBUG,
          "Recording cut: time zero at captured frame %lld %s (the clocks said %lld), end %lld of %lld, %d Hz",
          static_cast<long long>(f.startFrame), kHow[static_cast<int>(f.zero)], static_cast<long long>(f.clockZero),
          static_cast<long long>(f.endFrame), static_cast<long long>(f.captured), f.rate);
}

void CapturePipeline::Settle() { gate::CaptureSettled(this); }

void CapturePipeline::Fail(Fault fault) {
    KillTimer(&m_startTimer);
    KillTimer(&m_endingTimer);
    KillTimer(&m_finishingTimer);
    // What was recorded until the fault goes into the file, also what the cut still held
    // (all of it, when no sound ever came back); a writer that failed is not waited for.
    // The fault is told once the file is complete; a file that could not be finished
    // either is told with it.
    bool wasEnding = m_phase == Phase::Ending || m_phase == Phase::Finishing;
    bool writerFailed = m_writerFault != Cause::None;
    m_phase = Phase::Idle;
    Settle();
    StopSource();
    CloseWriter(true, [this, fault, wasEnding, writerFailed](const std::string& ending) mutable {
        if (!ending.empty() && !writerFailed) fault.reason += (fault.reason.empty() ? "" : "; ") + ending;
        m_graph.NotifyFault(fault);
        if (wasEnding) {
            m_running = false;
            m_graph.Finished();
        }
    });
}

// ---- Control -------------------------------------------------------------------------

Fault CapturePipeline::Run() {
    if (m_running) return {};
    CaptureChain chain = m_chain();
    if (Fault fault = StartSource(chain.source)) return fault;

    GstElement* input = gst_element_factory_make("appsrc", nullptr);
    if (!input) {
        StopSource();
        return Fault{Cause::WriteFailed, "GStreamer's appsrc element is missing"};
    }
    // The writer is not live: it writes what it gets as fast as it gets it. It knows the
    // format from the start, so even a recording that ends before its first buffer leaves
    // a well-formed file. Its queue has no limit: a push never waits.
    g_object_set(input, "format", GST_FORMAT_TIME, "is-live", FALSE, "max-bytes", G_GUINT64_CONSTANT(0), nullptr);
    PadPtr sourcePad(gst_element_get_static_pad(m_sourceElement, "src"));
    CapsPtr caps(sourcePad ? gst_pad_query_caps(sourcePad.get(), nullptr) : nullptr);
    if (caps && gst_caps_is_fixed(caps.get())) gst_app_src_set_caps(GST_APP_SRC(input), caps.get());
    ElementPtr writer = m_graph.NewPipeline("capture-writer");
    gst_bin_add(GST_BIN(writer.get()), input);
    GstElement* previous = input;
    Fault fault;
    for (const CaptureChain::Step& step : chain.writers) {
        if (!step.file.empty()) {
            // An element that writes its file itself only needs the name, and the mode.
            GObjectClass* writes = G_OBJECT_GET_CLASS(previous);
            if (g_object_class_find_property(writes, "location")) {
                g_object_set(previous, "location", step.file.c_str(), nullptr);
                if (g_object_class_find_property(writes, "named-at-end"))
                    g_object_set(previous, "overwrite", step.overwrite, "named-at-end", step.namedAtEnd, nullptr);
                continue;
            }
        }
        std::string error;
        GstElement* element = step.make ? step.make(&error) : nullptr;
        if (!element) {
            fault = Fault{Cause::WriteFailed, error};
            break;
        }
        gst_bin_add(GST_BIN(writer.get()), element);
        if (!gst_element_link(previous, element)) {
            fault = Fault{Cause::WriteFailed, "the input line's sound does not go into a WAV file"};
            break;
        }
        previous = element;
    }
    if (fault) {
        // Nothing was started: no file was made.
        m_graph.EndPipeline(writer);
        StopSource();
        return fault;
    }
    m_writerInput = input;
    m_writerTail = previous;
    m_writerFault = Cause::None;
    m_writerOpen = false;
    m_writer = std::make_unique<PipelineMover>(writer.release());
    // The file is created on the writer's own thread (a slow or network disk holds only
    // that thread); the recording takes what the line captures once the file is there.
    PipelineMover* opening = m_writer.get();
    std::string monitored = chain.monitoredOutput;
    m_writer->Run(
        [tail = previous](GstElement* pipeline) -> Fault {
            if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) return {};
            std::string told = OutcomeOf(tail);
            return Fault{Cause::FileNotCreated, told.empty() ? "the file cannot be created" : told};
        },
        [this, opening, monitored](const Fault& opened) {
            if (m_writer.get() != opening || m_phase != Phase::Starting) return;
            if (opened) {
                m_writerFault = opened.cause;
                Fail(opened);
                return;
            }
            m_writerOpen = true;
            m_tap->cut.Begin(m_writerInput, monitored, g_get_monotonic_time());
            m_tap->recording = true;
        });
    ++m_tap->run;
    m_tap->announced = false;
    m_tap->endAnnounced = false;
    m_tap->silenceAnnounced = false;
    m_phase = Phase::Starting;
    m_running = true;
    m_deviceLost = false;
    gate::CaptureStarting(this);
    m_startTimer = g_timeout_add(
        kStartTimeoutMs,
        [](gpointer self) {
            auto* engine = static_cast<CapturePipeline*>(self);
            engine->m_startTimer = 0;
            if (engine->m_phase == Phase::Starting) engine->Fail(Fault{Cause::NoSoundAtStart, {}});  // the cause says it all
            return G_SOURCE_REMOVE;
        },
        this);
    return {};
}

Fault CapturePipeline::Pause() {
    // A recording has nothing to hold still: pausing it is stopping it.
    if (m_running) Stop();
    return {};
}

void CapturePipeline::Stop() {
    m_running = false;
    KillTimer(&m_startTimer);
    KillTimer(&m_endingTimer);
    KillTimer(&m_finishingTimer);
    bool recording = m_phase != Phase::Idle;
    m_phase = Phase::Idle;
    Settle();
    StopSource();
    if (!recording) return;
    // The file is finished on the writer's thread. One whose end did not reach the disk,
    // or that could not take its name, is no saved recording: that is told before the
    // recording's end.
    CloseWriter(true, [this](const std::string& ending) {
        if (!ending.empty()) m_graph.NotifyFault(Fault{Cause::FileNotFinished, ending});
        m_graph.Finished();
    });
}

bool CapturePipeline::StopWhenReady(int patienceMs) {
    if (m_phase == Phase::Ending || m_phase == Phase::Finishing) return true;
    if (m_phase != Phase::Recording) {
        Stop();
        return false;
    }
    RecordingCut& cut = m_tap->cut;
    if (!cut.HasEnd() || cut.NoMusic()) {
        // No music to end with: the recording ends on what was played until now.
        cut.EndWithoutMusic();
        GstClockTime now = SourceRunningTime();
        m_endingUntil = GST_CLOCK_TIME_IS_VALID(now) ? now + kMonitorTail : GST_CLOCK_TIME_NONE;
    } else {
        m_endingUntil = GST_CLOCK_TIME_NONE;
    }
    m_phase = Phase::Ending;
    // Music played by ear ends where its sound has died away, up to its longest tail.
    gint64 patience = cut.ByEar() ? gint64((RecordingCut::kLongestTailSeconds + 1) * 1000) : gint64(patienceMs);
    m_endingDeadline = g_get_monotonic_time() + patience * 1000;
    // Waiting means waiting for the sound server: the window goes on meanwhile, and the
    // end comes back as an event.
    m_endingTimer = g_timeout_add(
        kEndingPollMs,
        [](gpointer self) -> gboolean {
            auto* engine = static_cast<CapturePipeline*>(self);
            GstClockTime until = engine->m_endingUntil;
            GstClockTime captured = engine->m_tap->capturedUntil;
            bool back = GST_CLOCK_TIME_IS_VALID(until) ? GST_CLOCK_TIME_IS_VALID(captured) && captured >= until
                                                       : engine->m_tap->cut.Reached() || engine->m_tap->cut.NoMusic();
            if (!back && g_get_monotonic_time() < engine->m_endingDeadline) return G_SOURCE_CONTINUE;
            engine->m_endingTimer = 0;
            engine->FinishEnding();
            return G_SOURCE_REMOVE;
        },
        this);
    return true;
}

void CapturePipeline::FinishEnding() {
    if (m_phase != Phase::Ending) return;
    KillTimer(&m_endingTimer);
    if (!m_writer || !m_writerOpen || m_writerFault != Cause::None) {
        Stop();
        return;
    }
    // The rest of the recording goes to the file and the file is finished on the writer's
    // own thread; its end of stream comes back on the bus (EndFinishing).
    m_phase = Phase::Finishing;
    if (m_tap->recording.exchange(false)) LogCut();
    m_tap->cut.Close();
    StopSource();
    SendEndOfStream();
    m_finishingTimer = g_timeout_add(
        kFinishingTimeoutMs,
        [](gpointer self) {
            auto* engine = static_cast<CapturePipeline*>(self);
            engine->m_finishingTimer = 0;
            engine->EndFinishing("the last of the recording did not reach the file within 10 seconds: the disk did not keep up");
            return G_SOURCE_REMOVE;
        },
        this);
}

void CapturePipeline::EndFinishing(const std::string& problem) {
    if (m_phase != Phase::Finishing) return;
    KillTimer(&m_finishingTimer);
    m_phase = Phase::Idle;
    m_running = false;
    Settle();
    // Nothing is left in the writer: it stops on its own thread, and the end is told once
    // the file is in place.
    CloseWriter(false, [this, problem](const std::string& told) {
        std::string outcome = problem.empty() ? told : told.empty() ? problem : problem + "; " + told;
        if (!outcome.empty()) m_graph.NotifyFault(Fault{Cause::FileNotFinished, outcome});
        m_graph.Finished();
    });
}

// ---- Messages ------------------------------------------------------------------------

bool CapturePipeline::IsFrom(GstMessage* message, GstElement* pipeline) const {
    return pipeline && GST_MESSAGE_SRC(message) && gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(pipeline));
}

void CapturePipeline::OnMessage(GstMessage* message) {
    GstElement* writer = m_writer ? m_writer->pipeline() : nullptr;
    if (IsFrom(message, writer)) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS && GST_MESSAGE_SRC(message) == GST_OBJECT(writer)) {
            EndFinishing({});
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            // A writer that has not made its file yet could not make it.
            m_writerFault = m_writerOpen ? WriteFault(error) : Cause::FileNotCreated;
            std::string reason = error && error->message ? error->message : "";
            g_clear_error(&error);
            if (m_phase != Phase::Idle) Fail(Fault{m_writerFault, reason});
        }
        return;
    }
    if (!m_source || !IsFrom(message, m_source->pipeline())) return;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
        const GstStructure* s = gst_message_get_structure(message);
        int run = 0;
        if (!s || !gst_structure_get_int(s, "run", &run) || run != m_tap->run) return;
        if (m_phase == Phase::Starting && gst_structure_has_name(s, kCapturedMessage)) {
            m_phase = Phase::Recording;
            KillTimer(&m_startTimer);
            Settle();
        } else if (gst_structure_has_name(s, kCutEndMessage)) {
            // Music played by ear learns here that its sound has died away.
            if (int64_t music = m_tap->cut.HeardOutMusic()) gate::MusicHeardOut(music);
            if (m_phase == Phase::Ending) FinishEnding();
        } else if (gst_structure_has_name(s, kNoSoundMessage) && m_phase == Phase::Recording) {
            Fail(Fault{Cause::NoSoundBack, {}});
        }
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        if (m_phase == Phase::Idle) {
            StopSource();
            return;
        }
        if (m_phase == Phase::Starting) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            Fault fault{Cause::NoSoundAtStart, error && error->message ? error->message : ""};
            g_clear_error(&error);
            Fail(fault);
            return;
        }
        // The source stopped delivering: what was recorded goes into a complete file.
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        m_sourceFailure = error && error->message ? error->message : "the input line stopped delivering sound";
        g_clear_error(&error);
        bool ending = m_phase == Phase::Ending;
        KillTimer(&m_endingTimer);
        StopSource();
        m_phase = Phase::Idle;
        Settle();
        if (ending) m_running = false;
        CloseWriter(true, [this, ending](const std::string& unfinished) {
            if (!unfinished.empty()) m_graph.NotifyFault(Fault{Cause::FileNotFinished, unfinished});
            if (ending) {
                m_graph.Finished();
                return;
            }
            KillTimer(&m_newsTimer);
            m_newsTimer = g_timeout_add(
                kDeviceNewsMs,
                [](gpointer self) {
                    auto* engine = static_cast<CapturePipeline*>(self);
                    engine->m_newsTimer = 0;
                    if (!engine->m_deviceLost)
                        engine->m_graph.NotifyFault(Fault{Cause::NoSoundServer, engine->m_sourceFailure});
                    return G_SOURCE_REMOVE;
                },
                this);
        });
    }
}

}  // namespace media

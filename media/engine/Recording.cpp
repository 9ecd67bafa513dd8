/*
 * Builds and drives one recording from a RecordingPlan. Create checks that GStreamer is available
 * and that the line index exists before the constructor runs. The constructor hands
 * CapturePipeline a factory for the chain: the line's source element, a WAV writer and the file
 * settings. It also routes this process's music to the recorded output and subscribes to the
 * shared sound server model for news of the plan's device. That news is posted as application
 * messages on the recording's own bus, so OnMessage sees a lost device in turn with the pipeline's
 * messages and tells the listener later through Queue.
 */
#include "media/engine/Recording.h"

#include "media/capture/DeviceReturnWatch.h"
#include "media/graph/CaptureGate.h"
#include "media/graph/CapturePipeline.h"
#include "media/graph/WavFileSink.h"
#include "platform/Debug.h"

namespace media {
namespace {

// Structure name shared by the watch callback that posts device news and OnMessage that recognises
// it; both must use this same constant.
const char kDeviceMessage[] = "sonovert-recording-device";

std::string CapsFor(const CaptureSource& source) {
    // Unset fields fall back to defaults: rate 48000, channels 0 and an empty format give
    // "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2".
    std::string format = source.format.empty() ? "S16LE" : source.format;
    uint32_t rate = source.rate ? source.rate : 44100;
    uint32_t channels = source.channels ? source.channels : 2;
    return "audio/x-raw,format=" + format + ",layout=interleaved,rate=" + std::to_string(rate) + ",channels=" + std::to_string(channels);
}

}  // namespace

// Wraps pulsesrc and a capsfilter in one bin with a ghost "src" pad, so the caller links the whole
// line as a single element.
GstElement* MakeLineElement(const CaptureSource& line, std::string* error) {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* source = gst_element_factory_make("pulsesrc", nullptr);
    // A period of 40 ms rather than 10: PipeWire runs its graph at the period its clients
    // ask for, and the short one lost sound on a loaded machine; a buffer of a second rides
    // out a busy moment of the program.
    if (source)
        g_object_set(source, "device", line.name.c_str(), "client-name", "SONOVERT", "latency-time", static_cast<gint64>(40000),
                     "buffer-time", static_cast<gint64>(1000000), nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    // Elements still floating are sunk and then unreffed so that each is freed; the bin has not
    // taken ownership of them yet.
    if (!source || !filter) {
        if (error) *error = "the sound server's source element (pulsesrc) is missing";
        for (GstElement* e : {source, filter})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        gst_object_unref(gst_object_ref_sink(bin));
        return nullptr;
    }
    CapsPtr caps(gst_caps_from_string(CapsFor(line).c_str()));
    g_object_set(filter, "caps", caps.get(), nullptr);
    gst_bin_add_many(GST_BIN(bin), source, filter, nullptr);
    gst_element_link(source, filter);
    PadPtr pad(gst_element_get_static_pad(filter, "src"));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad.get()));
    return bin;
}

void PlayMusicTo(const void* owner, const CaptureSource* line) {
    gate::RecordedOutputInfo output;
    // A null line leaves the sink name empty, which SetRecordedOutput treats as removing this
    // owner's entry.
    if (line) output = {line->monitorOf, static_cast<int>(line->rate)};
    gate::SetRecordedOutput(owner, output);
}

bool SetLineLevel(const CaptureSource& line, double level) {
    // Levels outside 0..1 are refused before anything is sent to the server.
    if (level < 0.0 || level > 1.0) return false;
    // A server that answers late may still apply it: the log says what is known.
    std::string text = "The sound server has not applied the recording level of \"" + line.description +
                       "\": it refused it, did not answer within " + std::to_string(SoundServerModel::kLevelDeadlineMs / 1000) +
                       " s, or went away.";
    // The callback owns its copy of the text, so the message stays valid however late the server
    // answers.
    return SharedSoundServer().SetSourceLevel(line.name, level, [text](bool applied) {
        if (!applied) OutputDebugStringA(text.c_str());
    });
}

Recording::Recording(RecordingPlan plan)
    : EngineFront([this](GstMessage* message) { OnMessage(message); }), m_plan(std::move(plan)), m_server(SharedSoundServer()) {
    EngineHost& host = *this;
    // CapturePipeline calls this factory on each Run, so the chain is built from m_plan as it
    // stands at that moment.
    m_engine = std::make_unique<CapturePipeline>(host, [this]() {
        CaptureChain chain;
        const RecordingPlan& plan = m_plan;
        // plan refers to the member m_plan, so the source maker stays valid for as long as the
        // Recording lives.
        chain.source = [&plan](std::string* error) { return MakeLineElement(plan.device.sources[plan.line], error); };
        chain.monitoredOutput = plan.device.sources[plan.line].monitorOf;
        CaptureChain::Step wav;
        wav.make = [](std::string* error) {
            GstElement* element = gst_element_factory_make(kWavFileSinkFactoryName, nullptr);
            if (!element && error) *error = "the WAV file element is not registered";
            return element;
        };
        // The file step has no maker: CapturePipeline::Run sets its location and mode on the
        // element before it, so it must follow the WAV step.
        CaptureChain::Step file;
        file.file = plan.file;
        file.overwrite = plan.overwrite;
        file.namedAtEnd = plan.namedAtEnd;
        chain.writers = {wav, file};
        return chain;
    });
    // The music follows the line: it plays on the output whose monitor is recorded.
    PlayMusicTo(this, &m_plan.device.sources[m_plan.line]);
    // The device's news come on the model's thread: they reach the recording through its bus.
    EngineBus* bus = &m_bus;
    // The key is copied so the callback never touches this object.
    std::string key = m_plan.device.key;
    m_watch = m_server.Watch([bus, key](const std::string& deviceKey, bool present) {
        if (deviceKey != key) return;
        bus->Post(gst_message_new_application(nullptr, gst_structure_new(kDeviceMessage, "present", G_TYPE_BOOLEAN, present, nullptr)));
        if (!present) returns::DeviceGone(key);
    });
}

// Unwatching first means no new device message is posted while the engine is being torn down; the
// owner entry for the music output is dropped last.
Recording::~Recording() {
    // After Unwatch no news of the device is on its way to the bus.
    m_server.Unwatch(m_watch);
    m_engine.reset();
    PlayMusicTo(this, nullptr);
}

std::unique_ptr<Recording> Recording::Create(RecordingPlan plan, Fault* problem) {
    *problem = {};
    std::string error;
    if (!EnsureGstreamer(&error)) {
        *problem = Fault{Cause::NoSoundServer, error};
        return nullptr;
    }
    // Guards every sources[plan.line] lookup in the constructor.
    if (plan.line >= plan.device.sources.size()) {
        *problem = Fault{Cause::NoSoundServer, "the device has no such input line"};
        return nullptr;
    }
    return std::unique_ptr<Recording>(new Recording(std::move(plan)));
}

Fault Recording::Run() { return m_engine->Run(); }

void Recording::Stop() { m_engine->Stop(); }

bool Recording::StopWhenReady(bool musicEnded) {
    return m_engine->StopWhenReady(musicEnded ? CapturePipeline::kEndOfMusicTimeoutMs : CapturePipeline::kEndingTimeoutMs);
}

bool Recording::Running() const { return m_engine->State() == EngineState::Running; }

bool Recording::Live() const { return m_engine->Live(); }

void Recording::OnMessage(GstMessage* message) {
    const GstStructure* s = gst_message_get_structure(message);
    // Only device-presence messages are handled here; every other message goes to the pipeline.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_APPLICATION && s && gst_structure_has_name(s, kDeviceMessage)) {
        gboolean present = FALSE;
        gst_structure_get_boolean(s, "present", &present);
        // A device that came back needs no action.
        if (present) return;
        // Marks the loss so the pipeline's delayed source-failure report is not told as well.
        m_engine->DeviceLost();
        Queue([this]() {
            if (m_listener.deviceLost) m_listener.deviceLost();
        });
        return;
    }
    m_engine->OnMessage(message);
}

void Recording::Finished() {
    // The stopped callback runs later through Queue, not inside the engine's call.
    Queue([this]() {
        if (m_listener.stopped) m_listener.stopped();
    });
}

void Recording::Failed(const Fault& fault) {
    if (m_listener.failed) m_listener.failed(fault);
}

}  // namespace media

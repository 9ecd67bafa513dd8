#include "media/graph/PlaybackPipeline.h"

#include <gst/video/videooverlay.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "media/graph/CaptureGate.h"
#include "media/graph/EngineBus.h"
#include "media/graph/EngineHost.h"
#include "media/midi/LoadedSong.h"
#include "media/midi/MidiRenderer.h"
#include "media/midi/MidiSource.h"

namespace media {
namespace {

// The heard position is read this often, this many times, once the music plays: the
// middle reading says when its first frame was heard.
constexpr guint kSamplingMs = 20;
constexpr size_t kZeroSamples = 12;
constexpr gint64 kMusicLeadIn = 80 * GST_MSECOND;
constexpr int kPrerollTimeoutMs = 10000;
constexpr gint64 kSoundPeriodUs = 40000;
constexpr gint64 kSoundBufferUs = 500000;

}  // namespace

PlaybackPipeline::PlaybackPipeline(EngineHost& graph) : m_graph(graph) {}

PlaybackPipeline::~PlaybackPipeline() {
    StopSampling();
    gate::CancelWait(this);
    if (m_mover) {
        // Its last state change happens on the mover's thread, whenever the server lets it.
        EngineBus::Disconnect(m_pipeline.get());
        m_mover.reset();
        m_pipeline.reset();
        return;
    }
    m_graph.EndPipeline(m_pipeline);
}

namespace {

// Points the sink at `output` (the default output when it has no name) and the rate
// filter before it at the output's recorded rate (the music's own rate when it has none).
void PointAt(GstElement* sink, GstElement* rate, const gate::RecordedOutputInfo& output) {
    g_object_set(sink, "device", output.sink.empty() ? nullptr : output.sink.c_str(), nullptr);
    CapsPtr caps(output.rate > 0 ? gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, output.rate, nullptr) : gst_caps_new_any());
    g_object_set(rate, "caps", caps.get(), nullptr);
}

}  // namespace

bool PlaybackPipeline::MakeAudioChain(GstBin* bin, std::vector<GstElement*>* chain) {
    // convert → volume → resample → rate → the sound server; the volume passes the sound
    // through untouched at full gain. The music is resampled here, once and the same way
    // every time, to the rate of the monitor that records it: a sound server that
    // resampled it itself (PipeWire runs at 48 kHz) would do so its own way.
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* rate = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
    if (!convert || !volume || !resample || !rate || !sink) {
        DiscardElements({convert, volume, resample, rate, sink});
        return false;
    }
    double gain;
    gate::RecordedOutputInfo output;
    {
        std::lock_guard<std::mutex> lock(m_chainMutex);
        m_volume = volume;
        m_audioSink = sink;
        m_audioRate = rate;
        gain = m_gain;
        output = m_output;
    }
    g_object_set(volume, "volume", gain, nullptr);
    PointAt(sink, rate, output);
    // PipeWire runs its whole graph at the period its clients ask for: the default 10 ms
    // made a loaded machine drop sound between the player and the monitor; a longer
    // buffer rides out a busy moment of the synthesiser.
    g_object_set(sink, "latency-time", kSoundPeriodUs, "buffer-time", kSoundBufferUs, nullptr);
    gst_bin_add_many(bin, convert, volume, resample, rate, sink, nullptr);
    gst_element_link_many(convert, volume, resample, rate, sink, nullptr);
    *chain = {convert, volume, resample, rate, sink};
    return true;
}

namespace {

const char kNoSoundElements[] = "GStreamer's sound elements (pulsesink, audioconvert, audioresample, volume) are missing";

}  // namespace

Fault PlaybackPipeline::Load(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(m_chainMutex);
        m_output = gate::RecordedOutput();
    }
    m_pipeline = m_graph.NewPipeline("playback-graph");
    GstBin* bin = GST_BIN(m_pipeline.get());
    if (MidiSong::LooksLikeMidi(path)) {
        // The song read here is the one the MIDI source plays: a file is read once per Open.
        std::string reason;
        std::shared_ptr<LoadedSong> song = LoadedSong::Open(path, &reason);
        if (!song) return Fault{Cause::NotPlayable, reason};
        // Without a SoundFont nothing would be heard: the file is refused, never recorded silent.
        if (song->SoundFont().empty()) return Fault{Cause::NoSoundServer, "no SoundFont is installed"};
        m_duration = std::llround(song->Song().LengthSeconds() * double(GST_SECOND));
        GstElement* source = gst_element_factory_make("sonovertmidisrc", nullptr);
        if (!source) return Fault{Cause::NotPlayable, "the MIDI source element is not registered"};
        g_object_set(source, "location", path.c_str(), nullptr);
        gst_bin_add(bin, source);
        std::vector<GstElement*> chain;
        if (!MakeAudioChain(bin, &chain)) return Fault{Cause::NoSoundServer, kNoSoundElements};
        if (!gst_element_link(source, chain.front())) return Fault{Cause::NotPlayable, "the MIDI source does not link to the sound's elements"};
        // A sound server that lets a new stream in rewinds what its output already
        // rendered, and a monitor cannot take back what it delivered: the stream's first
        // tens of milliseconds never reach a recording of that monitor (PulseAudio: 34-37
        // ms). The music starts a little after its stream does, so only silence is lost.
        g_object_set(chain.back(), "ts-offset", kMusicLeadIn, nullptr);
        // Stopped and cued: nothing is loaded yet, nothing talks to the sound server; the
        // first Run or Pause takes the whole road on the mover's thread.
        m_mover = std::make_unique<PipelineMover>(GST_ELEMENT(gst_object_ref(m_pipeline.get())));
        m_song = std::move(song);
        return {};
    }
    GstElement* decoder = gst_element_factory_make("uridecodebin", nullptr);
    if (!decoder) return Fault{Cause::NotPlayable, "GStreamer's decoder element (uridecodebin) is missing"};
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    g_object_set(decoder, "uri", uri, nullptr);
    g_free(uri);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(&PlaybackPipeline::OnPadAdded), this);
    gst_bin_add(bin, decoder);
    // Prerolling finds out what the file holds and whether GStreamer can play it at all.
    if (Fault fault = Preroll()) {
        if (fault.cause != Cause::NoSoundServer) fault.cause = Cause::NotPlayable;
        return fault;
    }
    {
        std::lock_guard<std::mutex> lock(m_chainMutex);
        if (!m_audioChain && !m_videoChain) return Fault{Cause::NotPlayable, "it holds no sound and no picture"};
    }
    gint64 duration = 0;
    if (gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &duration)) m_duration = duration;
    return {};
}

void PlaybackPipeline::OnPadAdded(GstElement*, GstPad* pad, gpointer self) { static_cast<PlaybackPipeline*>(self)->LinkDecodedPad(pad); }

void PlaybackPipeline::LinkDecodedPad(GstPad* pad) {
    // Streaming thread: builds the chain a decoded stream needs, once per kind.
    CapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
    if (!caps || gst_caps_is_empty(caps.get())) return;
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    const char* kind = gst_structure_get_name(s);
    bool audio = g_str_has_prefix(kind, "audio/");
    bool video = g_str_has_prefix(kind, "video/");
    if (!audio && !video) return;
    GstElement* existing;
    {
        std::lock_guard<std::mutex> lock(m_chainMutex);
        existing = audio ? m_audioChain : m_videoChain;
    }
    if (existing) {
        // Prerolled again after a stop, the decoder offers its streams anew.
        PadPtr sinkPad(gst_element_get_static_pad(existing, "sink"));
        if (sinkPad && !gst_pad_is_linked(sinkPad.get())) gst_pad_link(pad, sinkPad.get());
        return;
    }
    GstBin* bin = GST_BIN(m_pipeline.get());
    std::vector<GstElement*> chain;
    if (audio) {
        if (!MakeAudioChain(bin, &chain)) return;
    } else {
        GstElement* queue = gst_element_factory_make("queue", nullptr);
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* sink = gst_element_factory_make("ximagesink", nullptr);
        // Without a video sink the picture is dropped, so that the sound still plays.
        if (!sink) sink = gst_element_factory_make("fakesink", nullptr);
        if (!queue || !convert || !sink) {
            DiscardElements({queue, convert, sink});
            return;
        }
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "force-aspect-ratio"))
            g_object_set(sink, "force-aspect-ratio", TRUE, nullptr);
        gst_bin_add_many(bin, queue, convert, sink, nullptr);
        gst_element_link_many(queue, convert, sink, nullptr);
        chain = {queue, convert, sink};
    }
    // The elements join the running pipeline, sink first; one that fails to start posts its
    // error on the bus, which ends the wait for the preroll.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
    GstElement* first = chain.front();
    {
        std::lock_guard<std::mutex> lock(m_chainMutex);
        (audio ? m_audioChain : m_videoChain) = first;
        if (video) {
            m_videoSink = chain.back();
            gst_structure_get_int(s, "width", &m_videoWidth);
            gst_structure_get_int(s, "height", &m_videoHeight);
        }
    }
    PadPtr sinkPad(gst_element_get_static_pad(first, "sink"));
    if (sinkPad) gst_pad_link(pad, sinkPad.get());
}

Fault PlaybackPipeline::Preroll() {
    m_asyncDone = false;
    m_failed = false;
    m_failure.clear();
    GstStateChangeReturn change = gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED);
    if (change == GST_STATE_CHANGE_ASYNC && !m_graph.Wait([this]() { return m_asyncDone || m_failed; }, kPrerollTimeoutMs))
        return Fault{Cause::NoSoundServer, "the file did not start playing within " + std::to_string(kPrerollTimeoutMs / 1000) +
                                               " s: the sound server does not answer"};
    if (change == GST_STATE_CHANGE_FAILURE || m_failed)
        return Fault{Cause::StreamFailed, m_failure.empty() ? "GStreamer could not play it" : m_failure};
    return {};
}

Fault PlaybackPipeline::ApplyPendingSeek() {
    if (m_pendingSeek < 0) return {};
    int64_t target = m_pendingSeek;
    m_pendingSeek = -1;
    m_asyncDone = false;
    m_completeSent = false;
    if (!gst_element_seek_simple(m_pipeline.get(), GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 target))
        return Fault{Cause::Other, "the file cannot be sought"};
    m_graph.Wait([this]() { return m_asyncDone || m_failed; }, kPrerollTimeoutMs);
    return {};
}

void PlaybackPipeline::StartPlaying() {
    m_waitingForCapture = false;
    if (m_state != EngineState::Running || !m_pipeline) return;
    if (m_mover) {
        int64_t from = m_pendingSeek > 0 ? m_pendingSeek : 0;
        m_pendingSeek = -1;
        MoveSong(GST_STATE_PLAYING, from, [this](const Fault& fault) {
            if (m_state != EngineState::Running) return;
            if (fault) {
                m_state = EngineState::Stopped;
                m_graph.NotifyFault(fault);
                return;
            }
            MusicStarted();
        });
        return;
    }
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        m_state = EngineState::Stopped;
        m_graph.NotifyFault(Fault{Cause::StreamFailed, "the sound server did not take the music"});
        return;
    }
    MusicStarted();
}

void PlaybackPipeline::MoveSong(GstState target, int64_t from, std::function<void(const Fault&)> done) {
    gate::RecordedOutputInfo output = gate::RecordedOutput();
    GstElement* sink;
    GstElement* rate;
    {
        std::lock_guard<std::mutex> lock(m_chainMutex);
        m_output = output;
        sink = m_audioSink;
        rate = m_audioRate;
    }
    m_mover->Run(
        [target, from, output, sink, rate](GstElement* pipeline) -> Fault {
            const GstClockTime patience = GstClockTime(kPrerollTimeoutMs) * GST_MSECOND;
            const Fault refused{Cause::NoSoundServer, "the sound server did not take the music's stream"};
            // The sink connects to its output on the way up from READY.
            if (gst_element_set_state(pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) return refused;
            if (sink && rate) PointAt(sink, rate, output);
            if (from > 0) {
                if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return refused;
                if (gst_element_get_state(pipeline, nullptr, nullptr, patience) != GST_STATE_CHANGE_SUCCESS)
                    return Fault{Cause::NoSoundServer, "the sound server did not answer within " + std::to_string(kPrerollTimeoutMs / 1000) + " s"};
                gst_element_seek_simple(pipeline, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        from);
                gst_element_get_state(pipeline, nullptr, nullptr, patience);
            }
            if (gst_element_set_state(pipeline, target) == GST_STATE_CHANGE_FAILURE) return refused;
            return {};
        },
        std::move(done));
}

void PlaybackPipeline::MusicStarted() {
    StopSampling();
    if (!m_song) return;
    m_music = gate::Music();
    m_music.rate = MidiRenderer::kDefaultSampleRate;
    {
        std::lock_guard<std::mutex> lock(m_chainMutex);
        m_music.sink = m_output.sink;
    }
    m_music.startedUs = g_get_monotonic_time();
    m_music.startFrame = CurrentPosition() * m_music.rate / int64_t(GST_SECOND);
    gate::MusicChanged(this, m_music);
    m_zeroSamples.clear();
    m_sampling = g_timeout_add(
        kSamplingMs,
        [](gpointer self) {
            static_cast<PlaybackPipeline*>(self)->SampleHeardPosition();
            return static_cast<PlaybackPipeline*>(self)->m_sampling ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        this);
}

void PlaybackPipeline::SampleHeardPosition() {
    gint64 position = 0;
    int64_t now = g_get_monotonic_time();
    // Until the sound server plays it, the position stands at the start.
    if (!gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &position)) return;
    int64_t played = position / 1000 - m_music.startFrame * 1000000 / m_music.rate;
    if (played <= 0) return;
    m_zeroSamples.push_back(now - played);
    if (m_zeroSamples.size() < kZeroSamples) return;
    std::vector<int64_t> sorted = m_zeroSamples;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    m_music.zeroUs = sorted[sorted.size() / 2];
    m_sampling = 0;  // the timer's callback removes it
    gate::MusicChanged(this, m_music);
}

void PlaybackPipeline::StopSampling() {
    if (m_sampling) g_source_remove(m_sampling);
    m_sampling = 0;
}

void PlaybackPipeline::MusicEnded(int64_t endFrame) {
    if (m_music.rate <= 0 || m_music.endFrame >= 0) return;
    m_music.endFrame = std::max(m_music.startFrame, endFrame);
    gate::MusicChanged(this, m_music);
}

void PlaybackPipeline::FollowRecordedOutput() {
    gate::RecordedOutputInfo wanted = gate::RecordedOutput();
    GstElement* sink;
    GstElement* rate;
    {
        std::lock_guard<std::mutex> lock(m_chainMutex);
        if (wanted == m_output) return;
        m_output = wanted;
        sink = m_audioSink;
        rate = m_audioRate;
    }
    if (!sink || !rate) return;
    // The sink connects to its output on the way up from READY; a paused playback goes on
    // from where it was.
    GstState state = GST_STATE_NULL;
    gst_element_get_state(m_pipeline.get(), &state, nullptr, 0);
    if (state > GST_STATE_READY) {
        int64_t position = CurrentPosition();
        gst_element_set_state(m_pipeline.get(), GST_STATE_READY);
        if (position > 0) m_pendingSeek = position;
    }
    PointAt(sink, rate, wanted);
}

Fault PlaybackPipeline::Run() {
    if (!m_pipeline) return Fault{Cause::NotPlayable, "nothing is loaded"};
    if (m_state == EngineState::Running) return {};
    if (m_mover) {
        // A paused song goes on from where it was: starting afresh there makes it play at
        // once (a sink that sat paused would count the pause against what it plays next).
        if (m_state == EngineState::Paused) m_pendingSeek = CurrentPosition();
        m_completeSent = false;
        m_state = EngineState::Running;
        m_waitingForCapture = true;
        // A recording that is not live yet: the music waits for it, so no note is lost.
        gate::WhenCapturesLive(this, [this]() { StartPlaying(); });
        return {};
    }
    if (m_state == EngineState::Paused) {
        // The sound server's sink counts the time it sat paused against what it plays
        // next: the sound would come as late as the pause was long. Starting from READY
        // again, at the paused place, makes it play at once.
        int64_t at = CurrentPosition();
        gst_element_set_state(m_pipeline.get(), GST_STATE_READY);
        m_asyncDone = false;
        m_pendingSeek = at;
    }
    FollowRecordedOutput();
    if (m_pendingSeek > 0) {
        if (Fault fault = Preroll()) return fault;
        ApplyPendingSeek();
    }
    m_pendingSeek = -1;
    m_completeSent = false;
    m_state = EngineState::Running;
    if (!gate::AnyCaptureStarting()) {
        if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            m_state = EngineState::Stopped;
            return Fault{Cause::StreamFailed, m_failure.empty() ? "the sound server did not take the music" : m_failure};
        }
        MusicStarted();
        return {};
    }
    // The recording is not live yet: the music waits for it, so no note is lost.
    m_waitingForCapture = true;
    gate::WhenCapturesLive(this, [this]() { StartPlaying(); });
    return {};
}

Fault PlaybackPipeline::Pause() {
    if (!m_pipeline) return Fault{Cause::NotPlayable, "nothing is loaded"};
    gate::CancelWait(this);
    m_waitingForCapture = false;
    if (m_mover) {
        StopSampling();
        if (m_state == EngineState::Running) {
            m_mover->Change(GST_STATE_PAUSED);
        } else {
            int64_t from = m_pendingSeek > 0 ? m_pendingSeek : 0;
            m_pendingSeek = -1;
            MoveSong(GST_STATE_PAUSED, from, nullptr);
        }
        m_state = EngineState::Paused;
        return {};
    }
    if (m_state == EngineState::Running) {
        if (gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
            return Fault{Cause::StreamFailed, m_failure.empty() ? "the playback could not pause" : m_failure};
    } else if (Fault fault = Preroll()) {
        return fault;
    }
    ApplyPendingSeek();
    m_state = EngineState::Paused;
    return {};
}

void PlaybackPipeline::Stop() {
    gate::CancelWait(this);
    m_waitingForCapture = false;
    if (!m_pipeline) return;
    // Stopped before its end, the music ends where it is heard now.
    if (m_state == EngineState::Running && m_music.rate > 0 && m_music.endFrame < 0) {
        StopSampling();
        m_music.stopped = true;
        gint64 position = 0;
        if (gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &position))
            MusicEnded(gst_util_uint64_scale_int_round(guint64(std::max<gint64>(0, position)), m_music.rate, GST_SECOND));
        else
            MusicEnded(m_music.startFrame);
    }
    StopSampling();
    // READY rewinds to the start. A song's pipeline goes down to NULL: the sound server's
    // sink keeps its connection in READY, and one the server dropped (a restart) would
    // fail the next start.
    if (m_mover) {
        m_pendingSeek = -1;
        m_mover->Change(GST_STATE_NULL);
    } else {
        gst_element_set_state(m_pipeline.get(), GST_STATE_READY);
    }
    m_completeSent = false;
    m_asyncDone = false;
    m_state = EngineState::Stopped;
}

void PlaybackPipeline::OnMessage(GstMessage* message) {
    if (!m_pipeline || !gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(m_pipeline.get()))) return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        if (!m_completeSent) {
            m_completeSent = true;
            m_graph.Finished();
        }
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        m_failure = error && error->message ? error->message : "";
        // The sound server's sink that cannot reach its server: no server answers.
        bool noServer = error && error->domain == GST_RESOURCE_ERROR && GST_MESSAGE_SRC(message) == GST_OBJECT(AudioSink());
        g_clear_error(&error);
        m_failed = true;
        m_graph.NotifyFault(Fault{noServer ? Cause::NoSoundServer : Cause::StreamFailed, m_failure});
        break;
    }
    case GST_MESSAGE_ELEMENT: {
        const GstStructure* s = gst_message_get_structure(message);
        guint64 frame = 0;
        if (!s || !gst_structure_get_uint64(s, "frame", &frame) || m_music.rate <= 0) break;
        if (gst_structure_has_name(s, kMidiSoundMessage) && m_music.soundFrame < 0) {
            m_music.soundFrame = int64_t(frame);
            gate::MusicChanged(this, m_music);
        } else if (gst_structure_has_name(s, kMidiEndMessage)) {
            MusicEnded(int64_t(frame));
        }
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(m_pipeline.get())) m_asyncDone = true;
        break;
    default: break;
    }
}

// ---- Seeking -------------------------------------------------------------------------

int64_t PlaybackPipeline::CurrentPosition() {
    if (m_pendingSeek >= 0) return m_pendingSeek;
    GstState state = GST_STATE_NULL;
    gst_element_get_state(m_pipeline.get(), &state, nullptr, 0);
    gint64 position = 0;
    if (state >= GST_STATE_PAUSED && gst_element_query_position(m_pipeline.get(), GST_FORMAT_TIME, &position))
        return std::min<int64_t>(position, m_duration > 0 ? m_duration : position);
    return 0;
}

Fault PlaybackPipeline::Seek(int64_t position) {
    m_pendingSeek = std::max<int64_t>(0, position);
    if (m_mover) {
        if (m_state == EngineState::Stopped) return {};  // taken at the next start
        int64_t from = m_pendingSeek;
        m_pendingSeek = -1;
        m_completeSent = false;
        m_mover->Run([from](GstElement* pipeline) {
            gst_element_seek_simple(pipeline, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                    from);
            return Fault{};
        });
        return {};
    }
    GstState state = GST_STATE_NULL;
    gst_element_get_state(m_pipeline.get(), &state, nullptr, 0);
    // Stopped graphs rewind by themselves; another place is taken at the next preroll.
    if (state < GST_STATE_PAUSED) return {};
    return ApplyPendingSeek();
}

// ---- Picture and sound ---------------------------------------------------------------

GstElement* PlaybackPipeline::AudioSink() const {
    std::lock_guard<std::mutex> lock(m_chainMutex);
    return m_audioSink;
}

bool PlaybackPipeline::HasVideo() const {
    std::lock_guard<std::mutex> lock(m_chainMutex);
    return m_videoChain != nullptr;
}

void PlaybackPipeline::VideoSize(int* width, int* height) const {
    std::lock_guard<std::mutex> lock(m_chainMutex);
    *width = m_videoWidth;
    *height = m_videoHeight;
}

void PlaybackPipeline::SetVideoWindow(guintptr window) {
    GstElement* sink;
    {
        std::lock_guard<std::mutex> lock(m_chainMutex);
        sink = m_videoSink;
    }
    if (sink && GST_IS_VIDEO_OVERLAY(sink)) gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), window);
}

void PlaybackPipeline::SetVideoRectangle(int left, int top, int width, int height) {
    GstElement* sink;
    {
        std::lock_guard<std::mutex> lock(m_chainMutex);
        sink = m_videoSink;
    }
    if (sink && GST_IS_VIDEO_OVERLAY(sink))
        gst_video_overlay_set_render_rectangle(GST_VIDEO_OVERLAY(sink), left, top, width, height);
}

void PlaybackPipeline::SetGain(double gain) {
    GstElement* volume;
    {
        std::lock_guard<std::mutex> lock(m_chainMutex);
        m_gain = gain;
        volume = m_volume;
    }
    if (volume) g_object_set(volume, "volume", gain, nullptr);
}

}  // namespace media

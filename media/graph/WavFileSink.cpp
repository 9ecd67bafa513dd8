#include "media/graph/WavFileSink.h"

#include <fcntl.h>
#include <gst/audio/audio.h>
#include <gst/base/gstbasesink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/FileBeside.h"
#include "media/SoundFileWriter.h"

namespace {

enum { PROP_0, PROP_LOCATION, PROP_OVERWRITE, PROP_NAMED_AT_END, PROP_ABANDON, PROP_OUTCOME };

// The WAV speaker mask of the channels in their order, or 0 when their order is not the
// one the mask implies (the file then claims no speaker positions).
uint32_t SpeakerMask(const GstAudioInfo& info) {
    static const GstAudioChannelPosition kWavOrder[] = {
        GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER,
        GST_AUDIO_CHANNEL_POSITION_LFE1,
        GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,
        GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
        GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
        GST_AUDIO_CHANNEL_POSITION_REAR_CENTER,
        GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT,
        GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_TOP_CENTER,
        GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT,
        GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER,
        GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT,
        GST_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER,
        GST_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT,
    };
    if (GST_AUDIO_INFO_IS_UNPOSITIONED(&info)) return 0;
    uint32_t mask = 0;
    int last = -1;
    for (int c = 0; c < GST_AUDIO_INFO_CHANNELS(&info); ++c) {
        int bit = -1;
        for (int b = 0; b < int(G_N_ELEMENTS(kWavOrder)); ++b)
            if (kWavOrder[b] == info.position[c]) bit = b;
        if (bit <= last) return 0;
        mask |= 1u << bit;
        last = bit;
    }
    return mask;
}

// The element's own state; all of it is used on the streaming thread or while the element
// changes state, except the properties, which the application sets (under the object lock).
struct WavState {
    std::string location;
    bool overwrite = true;    // an existing file may be replaced
    bool namedAtEnd = false;  // the file takes its name when it stops, not at its first sound
    bool abandon = false;     // stopping lets the recording go unfinished: nothing is kept
    // What the current recording goes by, as the properties were when it started.
    bool replaces = true;
    bool holdsName = false;
    std::string target;                       // the file the recording becomes
    std::unique_ptr<media::FileBeside> file;  // where it is written, hidden until its first sound
    bool hasFormat = false;
    GstAudioInfo info;
    std::unique_ptr<media::SoundFileWriter> writer;
    // How the last recording ended, in the system's words: empty when its file was
    // finished and in place (or there was nothing to keep). Read once the element stopped.
    std::string outcome;
};

struct SonovertWavSink {
    GstBaseSink parent;
    WavState* state;
};

struct SonovertWavSinkClass {
    GstBaseSinkClass parent_class;
};

GType sonovert_wav_sink_get_type();
G_DEFINE_TYPE(SonovertWavSink, sonovert_wav_sink, GST_TYPE_BASE_SINK)

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format=(string){ U8, S16LE, S24LE, S32LE, F32LE, F64LE }, "
                                            "layout=(string)interleaved, rate=(int)[ 1, MAX ], channels=(int)[ 1, 18 ]"));

WavState& StateOf(gpointer object) { return *reinterpret_cast<SonovertWavSink*>(object)->state; }

// The boolean property `id` of the state, or null.
bool* Flag(WavState& s, guint id) {
    switch (id) {
    case PROP_OVERWRITE: return &s.overwrite;
    case PROP_NAMED_AT_END: return &s.namedAtEnd;
    case PROP_ABANDON: return &s.abandon;
    default: return nullptr;
    }
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    WavState& s = StateOf(object);
    bool* flag = Flag(s, id);
    if (id != PROP_LOCATION && !flag) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    GST_OBJECT_LOCK(object);
    if (flag) {
        *flag = g_value_get_boolean(value);
    } else {
        const gchar* text = g_value_get_string(value);
        s.location = text ? text : "";
    }
    GST_OBJECT_UNLOCK(object);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    WavState& s = StateOf(object);
    if (id == PROP_OUTCOME) {
        GST_OBJECT_LOCK(object);
        g_value_set_string(value, s.outcome.c_str());
        GST_OBJECT_UNLOCK(object);
        return;
    }
    bool* flag = Flag(s, id);
    if (id != PROP_LOCATION && !flag) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    GST_OBJECT_LOCK(object);
    if (flag)
        g_value_set_boolean(value, *flag);
    else
        g_value_set_string(value, s.location.c_str());
    GST_OBJECT_UNLOCK(object);
}

void Finalize(GObject* object) {
    delete reinterpret_cast<SonovertWavSink*>(object)->state;
    G_OBJECT_CLASS(sonovert_wav_sink_parent_class)->finalize(object);
}

// The file cannot be made: the error goes on the bus, and the outcome keeps its words for
// whoever started the sink and learns of the failure at once.
void Refuse(GstBaseSink* sink, GstResourceError code, const std::string& text) {
    GST_OBJECT_LOCK(sink);
    StateOf(sink).outcome = text;
    GST_OBJECT_UNLOCK(sink);
    gst_element_message_full(GST_ELEMENT(sink), GST_MESSAGE_ERROR, GST_RESOURCE_ERROR, code, g_strdup(text.c_str()), nullptr, __FILE__,
                             GST_FUNCTION, __LINE__);
}

gboolean Start(GstBaseSink* sink) {
    WavState& s = StateOf(sink);
    GST_OBJECT_LOCK(sink);
    std::string location = s.location;
    s.replaces = s.overwrite;
    s.holdsName = s.namedAtEnd;
    s.outcome.clear();
    GST_OBJECT_UNLOCK(sink);
    if (location.empty()) {
        Refuse(sink, GST_RESOURCE_ERROR_NOT_FOUND, "No file name was given for the recording.");
        return FALSE;
    }
    // A link is followed, so the file it names is what gets replaced, not the link.
    s.target = location;
    struct stat info {};
    if (lstat(location.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = realpath(location.c_str(), nullptr)) {
            s.target = real;
            free(real);
        }
    }
    gchar* folderText = g_path_get_dirname(s.target.c_str());
    gchar* nameText = g_path_get_basename(s.target.c_str());
    const std::string folder = folderText, name = nameText;
    g_free(folderText);
    g_free(nameText);
    int found = stat(s.target.c_str(), &info);
    if ((found != 0 && errno == ENAMETOOLONG) || name.size() > media::NameMax(folder) || s.target.size() >= PATH_MAX) {
        // Refused before the hidden file is made: its shortened name would be taken, and
        // the recording would fail only at its first sound.
        Refuse(sink, GST_RESOURCE_ERROR_OPEN_WRITE, "Cannot write \"" + s.target + "\": " + g_strerror(ENAMETOOLONG) + ".");
        return FALSE;
    }
    if (found == 0) {
        if (!S_ISREG(info.st_mode)) {
            Refuse(sink, GST_RESOURCE_ERROR_OPEN_WRITE, "\"" + s.target + "\" is not a file.");
            return FALSE;
        }
        if (!s.replaces) {
            Refuse(sink, GST_RESOURCE_ERROR_OPEN_WRITE, "\"" + s.target + "\" exists.");
            return FALSE;
        }
        if (access(s.target.c_str(), W_OK) != 0) {
            Refuse(sink, GST_RESOURCE_ERROR_OPEN_WRITE, "\"" + s.target + "\" cannot be replaced: " + g_strerror(errno) + ".");
            return FALSE;
        }
    }
    s.file = std::make_unique<media::FileBeside>(s.target);
    if (s.file->fd() < 0) {
        int error = s.file->Error();
        s.file.reset();
        Refuse(sink, GST_RESOURCE_ERROR_OPEN_WRITE, "Cannot write \"" + s.target + "\": " + g_strerror(error) + ".");
        return FALSE;
    }
    s.hasFormat = false;
    s.writer.reset();
    return TRUE;
}

// Finishes the file being written: its last samples and sizes onto the disk, its name when
// it takes it at the end. At the end of the stream, on the streaming thread, so that the
// end of the stream reaches the application only once the file is finished; or as the
// element stops, for a recording that ends without one.
void EndFile(GstBaseSink* sink) {
    WavState& s = StateOf(sink);
    if (!s.file) return;
    // Every step of the end is checked: a file whose last samples, sizes or name did not
    // reach the disk is not a finished recording, and the outcome says so.
    std::string outcome;
    auto failed = [&](const std::string& what, int error) {
        if (outcome.empty()) outcome = what + " (" + g_strerror(error) + ")";
    };
    int error = 0;
    if (s.writer && !s.writer->Finish(&error)) failed("the end of \"" + s.target + "\" could not be written to the disk", error);
    if (int closed = s.file->Close(); closed != 0) failed("\"" + s.target + "\" could not be closed", closed);
    // A file named at its end takes its name now, with what was recorded; one let go
    // unfinished does not.
    GST_OBJECT_LOCK(sink);
    bool abandoned = s.abandon;
    GST_OBJECT_UNLOCK(sink);
    if (s.holdsName && !abandoned && s.writer && s.writer->DataBytes() > 0) {
        if (int refused = s.file->Place(s.replaces); refused != 0) {
            // What was recorded is never thrown away: it keeps its hidden name.
            s.file->Keep();
            outcome = "\"" + s.target + "\" could not take its name (" + g_strerror(refused) + "); what was recorded is kept as \"" +
                      s.file->Path() + "\"";
        }
    }
    if (!outcome.empty()) g_log("SONOVERT", G_LOG_LEVEL_MESSAGE, "The recording did not end well: %s.", outcome.c_str());
    GST_OBJECT_LOCK(sink);
    s.outcome = outcome;
    GST_OBJECT_UNLOCK(sink);
    // A recording that never received a sound leaves nothing behind, and the file it
    // would have replaced stays as it was.
    s.file.reset();
    s.writer.reset();
}

gboolean Stop(GstBaseSink* sink) {
    EndFile(sink);
    return TRUE;
}

gboolean Event(GstBaseSink* sink, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) EndFile(sink);
    return GST_BASE_SINK_CLASS(sonovert_wav_sink_parent_class)->event(sink, event);
}

gboolean SetCaps(GstBaseSink* sink, GstCaps* caps) {
    WavState& s = StateOf(sink);
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps)) return FALSE;
    if (s.hasFormat) {
        // One file has one format; the same one again is fine.
        return gst_audio_info_is_equal(&info, &s.info);
    }
    s.info = info;
    media::SoundFormat format;
    // A recording's length is not known: past 4 GiB it goes on as RF64.
    format.container = media::SoundFormat::Container::Rf64;
    format.isFloat = GST_AUDIO_INFO_IS_FLOAT(&info);
    format.bits = GST_AUDIO_INFO_WIDTH(&info);
    format.channels = GST_AUDIO_INFO_CHANNELS(&info);
    format.rate = GST_AUDIO_INFO_RATE(&info);
    format.speakerMask = SpeakerMask(info);
    s.writer = std::make_unique<media::SoundFileWriter>(s.file->fd(), format);
    int error = 0;
    if (!s.writer->Begin(&error)) {
        s.writer.reset();
        GST_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Cannot write \"%s\": %s.", s.target.c_str(), g_strerror(error)), (NULL));
        return FALSE;
    }
    s.hasFormat = true;
    return TRUE;
}

GstFlowReturn Render(GstBaseSink* sink, GstBuffer* buffer) {
    WavState& s = StateOf(sink);
    if (!s.hasFormat) return GST_FLOW_NOT_NEGOTIATED;
    if (!s.file) return GST_FLOW_EOS;  // finished at the end of its stream
    if (!s.holdsName && !s.file->Placed()) {
        // The first sound: only now does the recording take the place of an older file.
        if (int error = s.file->Place(s.replaces); error != 0) {
            GST_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Cannot write \"%s\": %s.", s.target.c_str(), g_strerror(error)), (NULL));
            return GST_FLOW_ERROR;
        }
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    int error = 0;
    bool written = s.writer->Append(map.data, map.size, &error);
    gst_buffer_unmap(buffer, &map);
    if (!written) {
        s.writer->EndAfterFault();
        if (error == ENOSPC || error == EDQUOT)
            GST_ELEMENT_ERROR(sink, RESOURCE, NO_SPACE_LEFT, ("The disk holding \"%s\" is full.", s.target.c_str()), (NULL));
        else
            GST_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Cannot write \"%s\": %s.", s.target.c_str(), g_strerror(error)), (NULL));
        return GST_FLOW_ERROR;
    }
    s.writer->KeepSizesCurrent();
    return GST_FLOW_OK;
}

void sonovert_wav_sink_class_init(SonovertWavSinkClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    objectClass->finalize = Finalize;
    g_object_class_install_property(
        objectClass, PROP_LOCATION,
        g_param_spec_string("location", "Location", "The WAV file to write", "", GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    const struct {
        guint id;
        const char* name;
        const char* blurb;
        gboolean initial;
    } kFlags[] = {
        {PROP_OVERWRITE, "overwrite", "An existing file at the location may be replaced", TRUE},
        {PROP_NAMED_AT_END, "named-at-end", "The file takes its name when the recording stops, not at its first sound", FALSE},
        {PROP_ABANDON, "abandon", "Stopping lets the recording go unfinished: a file named at its end is not kept", FALSE},
    };
    for (const auto& flag : kFlags)
        g_object_class_install_property(
            objectClass, flag.id,
            g_param_spec_boolean(flag.name, flag.name, flag.blurb, flag.initial, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(objectClass, PROP_OUTCOME,
                                    g_param_spec_string("outcome", "Outcome",
                                                        "Why the last recording's file is not finished and in place; empty when it is",
                                                        "", GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_set_static_metadata(elementClass, "SONOVERT WAV file", "Sink/File/Audio",
                                          "Writes raw audio to a WAV file whose header stays current", "SONOVERT");
    GstBaseSinkClass* sinkClass = GST_BASE_SINK_CLASS(klass);
    sinkClass->start = Start;
    sinkClass->stop = Stop;
    sinkClass->event = Event;
    sinkClass->set_caps = SetCaps;
    sinkClass->render = Render;
}

void sonovert_wav_sink_init(SonovertWavSink* self) {
    self->state = new WavState;
    gst_audio_info_init(&self->state->info);
    // The file takes the sound as fast as it comes; nothing waits on a clock.
    gst_base_sink_set_sync(GST_BASE_SINK(self), FALSE);
    gst_base_sink_set_async_enabled(GST_BASE_SINK(self), FALSE);
}

}  // namespace

namespace media {

bool RegisterWavFileSinkElement() {
    static std::once_flag once;
    static bool registered = false;
    std::call_once(
        once, [] { registered = gst_element_register(nullptr, kWavFileSinkFactoryName, GST_RANK_NONE, sonovert_wav_sink_get_type()); });
    return registered;
}

}  // namespace media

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
#include <mutex>
#include <string>
#include <vector>

#include "platform/Unicode.h"

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr gint64 kHeaderEveryUs = 250 * 1000;

enum { PROP_0, PROP_LOCATION };

// Where the sizes sit in the header this writer lays out.
struct Layout {
    std::vector<unsigned char> header;  // with every size still 0
    size_t factAt = 0;                  // the fact chunk's frame count, or 0 without one
    size_t dataSizeAt = 0;
};

void Put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void PutTag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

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

Layout LayoutFor(const GstAudioInfo& info) {
    const bool isFloat = GST_AUDIO_INFO_IS_FLOAT(&info);
    const int channels = GST_AUDIO_INFO_CHANNELS(&info);
    const int width = GST_AUDIO_INFO_WIDTH(&info);
    // More than two channels of integers say which speakers they are for; float stays
    // WAVE_FORMAT_IEEE_FLOAT, which sox reads without a warning where it is extensible.
    const bool extensible = channels > 2 && !isFloat;
    const uint32_t frameBytes = uint32_t(GST_AUDIO_INFO_BPF(&info));
    Layout layout;
    std::vector<unsigned char>& h = layout.header;
    PutTag(h, "RIFF");
    Put32(h, 0);
    PutTag(h, "WAVE");
    PutTag(h, "fmt ");
    Put32(h, extensible ? 40 : isFloat ? 18 : 16);
    Put16(h, extensible ? kFormatExtensible : isFloat ? kFormatFloat : kFormatPcm);
    Put16(h, uint16_t(channels));
    Put32(h, uint32_t(GST_AUDIO_INFO_RATE(&info)));
    Put32(h, uint32_t(GST_AUDIO_INFO_RATE(&info)) * frameBytes);
    Put16(h, uint16_t(frameBytes));
    Put16(h, uint16_t(width));
    if (extensible) {
        // The sub-format GUID is the format tag followed by the standard tail.
        static const unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        Put16(h, 22);
        Put16(h, uint16_t(width));
        Put32(h, SpeakerMask(info));
        Put16(h, isFloat ? kFormatFloat : kFormatPcm);
        h.insert(h.end(), kGuidTail, kGuidTail + sizeof(kGuidTail));
    } else if (isFloat) {
        Put16(h, 0);
    }
    if (isFloat || extensible) {
        PutTag(h, "fact");
        Put32(h, 4);
        layout.factAt = h.size();
        Put32(h, 0);
    }
    PutTag(h, "data");
    layout.dataSizeAt = h.size();
    Put32(h, 0);
    return layout;
}

// The element's own state; all of it is used on the streaming thread or while the element
// changes state, except the location, which the application sets (under the object lock).
struct WavState {
    std::string location;
    std::string target;     // the file the recording becomes
    std::string temporary;  // where it is written until its first sound
    int fd = -1;
    bool committed = false;  // the temporary file has become the target
    bool hasFormat = false;
    GstAudioInfo info;
    Layout layout;
    uint64_t dataBytes = 0;
    uint64_t dataLimit = 0;  // the most data a header can describe, in whole frames
    gint64 headerWrittenAt = 0;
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

bool PutLe32At(int fd, uint32_t value, size_t at) {
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return pwrite(fd, bytes, 4, off_t(at)) == 4;
}

// Writes the sizes for what the file holds now. Rewriting bytes that are already on disk
// needs no free space, so this works on a full disk too.
bool WriteSizes(WavState& s) {
    if (s.fd < 0 || !s.hasFormat) return true;
    const size_t headerBytes = s.layout.header.size();
    uint64_t riff = headerBytes - 8 + s.dataBytes + (s.dataBytes & 1);
    bool ok = PutLe32At(s.fd, uint32_t(riff), 4) && PutLe32At(s.fd, uint32_t(s.dataBytes), s.layout.dataSizeAt);
    if (s.layout.factAt) ok = ok && PutLe32At(s.fd, uint32_t(s.dataBytes / GST_AUDIO_INFO_BPF(&s.info)), s.layout.factAt);
    s.headerWrittenAt = g_get_monotonic_time();
    return ok;
}

// Cuts a frame that a failed write left half-written and puts the header right.
void EndAfterFault(WavState& s) {
    if (s.fd < 0) return;
    if (s.hasFormat) {
        s.dataBytes -= s.dataBytes % uint64_t(GST_AUDIO_INFO_BPF(&s.info));
        if (ftruncate(s.fd, off_t(s.layout.header.size() + s.dataBytes)) != 0) {
            // The size stays as it is; the header then covers less than the file holds.
        }
    }
    WriteSizes(s);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    if (id != PROP_LOCATION) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    const gchar* text = g_value_get_string(value);
    GST_OBJECT_LOCK(object);
    StateOf(object).location = text ? text : "";
    GST_OBJECT_UNLOCK(object);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    if (id != PROP_LOCATION) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    GST_OBJECT_LOCK(object);
    g_value_set_string(value, StateOf(object).location.c_str());
    GST_OBJECT_UNLOCK(object);
}

void Finalize(GObject* object) {
    delete reinterpret_cast<SonovertWavSink*>(object)->state;
    G_OBJECT_CLASS(sonovert_wav_sink_parent_class)->finalize(object);
}

// The longest name the file system takes in `folder`.
size_t NameMax(const std::string& folder) {
    long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? size_t(limit) : NAME_MAX;
}

// The hidden file's mkstemp pattern beside the target, ".NAME.XXXXXX" in `folder`. A name
// within a few bytes of the file system's limits (a name's, and PATH_MAX for the whole
// path) is shortened here, so that every name the file system takes can be recorded to.
std::string HiddenPattern(const std::string& folder, const std::string& name) {
    constexpr size_t kAdded = 8;      // the leading dot and ".XXXXXX"
    size_t used = folder.size() + 1;  // the folder and its '/'
    size_t room = std::min(NameMax(folder), used < PATH_MAX - 1 ? PATH_MAX - 1 - used : 0);
    size_t keep = room > kAdded ? Utf8PrefixLength(name, room - kAdded) : 0;
    return folder + "/." + name.substr(0, keep) + ".XXXXXX";
}

gboolean Start(GstBaseSink* sink) {
    WavState& s = StateOf(sink);
    GST_OBJECT_LOCK(sink);
    std::string location = s.location;
    GST_OBJECT_UNLOCK(sink);
    if (location.empty()) {
        GST_ELEMENT_ERROR(sink, RESOURCE, NOT_FOUND, ("No file name was given for the recording."), (NULL));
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
    if ((found != 0 && errno == ENAMETOOLONG) || name.size() > NameMax(folder) || s.target.size() >= PATH_MAX) {
        // Refused before the hidden file is made: its shortened name would be taken, and
        // the recording would fail only at its first sound.
        GST_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("Cannot write \"%s\": %s.", s.target.c_str(), g_strerror(ENAMETOOLONG)), (NULL));
        return FALSE;
    }
    if (found == 0) {
        if (!S_ISREG(info.st_mode)) {
            GST_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("\"%s\" is not a file.", s.target.c_str()), (NULL));
            return FALSE;
        }
        if (access(s.target.c_str(), W_OK) != 0) {
            GST_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("\"%s\" cannot be replaced: %s.", s.target.c_str(), g_strerror(errno)), (NULL));
            return FALSE;
        }
    }
    s.temporary = HiddenPattern(folder, name);
    std::vector<char> pattern(s.temporary.begin(), s.temporary.end());
    pattern.push_back('\0');
    s.fd = g_mkstemp_full(pattern.data(), O_RDWR | O_CLOEXEC, 0666);
    if (s.fd < 0) {
        int error = errno;
        GST_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("Cannot write \"%s\": %s.", s.target.c_str(), g_strerror(error)), (NULL));
        return FALSE;
    }
    s.temporary = pattern.data();
    s.committed = false;
    s.hasFormat = false;
    s.dataBytes = 0;
    return TRUE;
}

gboolean Stop(GstBaseSink* sink) {
    WavState& s = StateOf(sink);
    if (s.fd < 0) return TRUE;
    if (s.dataBytes & 1) {
        // A chunk of odd size is followed by a pad byte.
        static const unsigned char kPad = 0;
        if (write(s.fd, &kPad, 1) != 1) {
            // Without it the file is one byte short of the rule; readers accept that.
        }
    }
    WriteSizes(s);
    close(s.fd);
    s.fd = -1;
    // A recording that never received a sound leaves nothing behind, and the file it
    // would have replaced stays as it was.
    if (!s.committed) unlink(s.temporary.c_str());
    return TRUE;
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
    s.layout = LayoutFor(info);
    const uint64_t bpf = uint64_t(GST_AUDIO_INFO_BPF(&info));
    s.dataLimit = (0xFFFFFFFEull - s.layout.header.size()) / bpf * bpf;
    const std::vector<unsigned char>& header = s.layout.header;
    if (pwrite(s.fd, header.data(), header.size(), 0) != ssize_t(header.size()) || lseek(s.fd, off_t(header.size()), SEEK_SET) < 0) {
        int error = errno;
        GST_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Cannot write \"%s\": %s.", s.target.c_str(), g_strerror(error)), (NULL));
        return FALSE;
    }
    s.hasFormat = true;
    s.headerWrittenAt = g_get_monotonic_time();
    return TRUE;
}

GstFlowReturn Render(GstBaseSink* sink, GstBuffer* buffer) {
    WavState& s = StateOf(sink);
    if (!s.hasFormat) return GST_FLOW_NOT_NEGOTIATED;
    if (!s.committed) {
        // The first sound: only now does the recording take the place of an older file.
        if (rename(s.temporary.c_str(), s.target.c_str()) != 0) {
            int error = errno;
            GST_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Cannot write \"%s\": %s.", s.target.c_str(), g_strerror(error)), (NULL));
            return GST_FLOW_ERROR;
        }
        s.committed = true;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    const unsigned char* bytes = map.data;
    size_t left = map.size;
    bool full = s.dataBytes + left > s.dataLimit;
    if (full) left = size_t(s.dataLimit - s.dataBytes);
    int error = 0;
    while (left > 0) {
        ssize_t written = write(s.fd, bytes, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        bytes += written;
        left -= size_t(written);
        s.dataBytes += uint64_t(written);
    }
    gst_buffer_unmap(buffer, &map);
    if (error) {
        EndAfterFault(s);
        if (error == ENOSPC || error == EDQUOT)
            GST_ELEMENT_ERROR(sink, RESOURCE, NO_SPACE_LEFT, ("The disk holding \"%s\" is full.", s.target.c_str()), (NULL));
        else
            GST_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Cannot write \"%s\": %s.", s.target.c_str(), g_strerror(error)), (NULL));
        return GST_FLOW_ERROR;
    }
    if (full) {
        EndAfterFault(s);
        GST_ELEMENT_ERROR(sink, STREAM, ENCODE, ("\"%s\" reached the 4 GiB a WAV file can hold.", s.target.c_str()), (NULL));
        return GST_FLOW_ERROR;
    }
    if (g_get_monotonic_time() - s.headerWrittenAt >= kHeaderEveryUs) WriteSizes(s);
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
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_set_static_metadata(elementClass, "SONOVERT WAV file", "Sink/File/Audio",
                                          "Writes raw audio to a WAV file whose header stays current", "SONOVERT");
    GstBaseSinkClass* sinkClass = GST_BASE_SINK_CLASS(klass);
    sinkClass->start = Start;
    sinkClass->stop = Stop;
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

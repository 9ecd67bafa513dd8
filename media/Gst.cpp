/*
 * Starts GStreamer a single time per process and registers this layer's two own elements, caching
 * the outcome and its reason for every later caller; DiscardElements frees elements that no bin
 * ever took.
 */
#include "media/Gst.h"

#include <mutex>

#include "media/graph/WavFileSink.h"
#include "media/midi/MidiSource.h"

namespace media {

bool EnsureGstreamer(std::string* error) {
    static std::once_flag once;
    static bool ok = false;
    static std::string reason;
    // Concurrent first callers wait here until the start-up finishes, so all of them see the same
    // stored result and reason.
    std::call_once(once, []() {
        GError* failure = nullptr;
        ok = gst_init_check(nullptr, nullptr, &failure);
        if (!ok) {
            reason = failure ? failure->message : "GStreamer could not start";
            g_clear_error(&failure);
            return;
        }
        if (!RegisterMidiSourceElement()) {
            ok = false;
            reason = "the MIDI source element could not be registered";
        } else if (!RegisterWavFileSinkElement()) {
            ok = false;
            reason = "the WAV file element could not be registered";
        }
    });
    if (!ok && error) *error = reason;
    return ok;
}

void DiscardElements(std::initializer_list<GstElement*> elements) {
    // Sinking the floating reference first makes the unref drop the last reference, which frees an
    // element that no bin ever owned.
    for (GstElement* e : elements)
        if (e) gst_object_unref(gst_object_ref_sink(e));
}

}  // namespace media

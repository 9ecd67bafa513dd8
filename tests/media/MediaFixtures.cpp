/*
 * Makes media files for tests by running GStreamer pipeline descriptions to their end, and ends a
 * PulseAudio playback stream from the server's side. RunPipeline parses a launch string, plays it
 * and waits on its bus for end of stream or an error. The writers build that string from their
 * arguments, quoting every path with Quote. KillSinkInput runs a main loop of its own on the
 * calling thread until the server answers, the connection fails or five seconds pass.
 */
#include "tests/media/MediaFixtures.h"

#include <gst/gst.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "media/Gst.h"

namespace media::testing {
namespace {

// True only when end of stream comes first; an error message, or none within 30 seconds, fills
// `error` when one is given.
bool RunPipeline(const std::string& description, std::string* error) {
    if (!EnsureGstreamer(error)) return false;
    GError* failure = nullptr;
    ElementPtr pipeline(gst_parse_launch(description.c_str(), &failure));
    // A pipeline can come back together with a parse error; either one refuses it.
    if (!pipeline || failure) {
        if (error) *error = failure ? failure->message : "cannot build the pipeline";
        g_clear_error(&failure);
        return false;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    BusPtr bus(gst_element_get_bus(pipeline.get()));
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus.get(), 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!ok && error) {
        if (message) {
            GError* e = nullptr;
            gst_message_parse_error(message, &e, nullptr);
            *error = e ? e->message : "stream error";
            g_clear_error(&e);
        } else {
            *error = "timed out";
        }
    }
    if (message) gst_message_unref(message);
    // Every path that played the pipeline sets it back to the null state before the pointer lets
    // it go.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return ok;
}

std::string Quote(const std::string& path) {
    // Escaping backslashes, quotes and control characters keeps a path with spaces or quotes one
    // value inside the double quotes.
    gchar* quoted = g_strescape(path.c_str(), nullptr);
    std::string out = std::string("\"") + quoted + "\"";
    g_free(quoted);
    return out;
}

}  // namespace

bool WriteTestVideo(const std::string& path, int width, int height, double seconds, bool withAudio, std::string* error) {
    // 15 frames a second, as the caps below fix: 2.0 s gives 30 buffers.
    int frames = static_cast<int>(std::lround(seconds * 15));
    std::string video = "videotestsrc num-buffers=" + std::to_string(frames) +
                        " pattern=ball ! video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
                        ",framerate=15/1 ! jpegenc ! mux. ";
    // Counted in buffers of 1024 samples: 2.0 s gives lround(86.13) = 86 buffers, so the tone ends
    // a little before the picture.
    std::string audio = withAudio ? "audiotestsrc num-buffers=" + std::to_string(static_cast<int>(std::lround(seconds * 44100 / 1024))) +
                                        " samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2,format=S16LE ! mux. "
                                  : "";
    // Each branch ends in "mux.", feeding the avimux named mux.
    return RunPipeline(video + audio + "avimux name=mux ! filesink location=" + Quote(path), error);
}

bool WriteTestTone(const std::string& path, double seconds, std::string* error) {
    int buffers = static_cast<int>(std::lround(seconds * 44100 / 1024));
    return RunPipeline(
        "audiotestsrc num-buffers=" + std::to_string(buffers) +
            " samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2,format=S16LE ! wavenc ! filesink location=" + Quote(path),
        error);
}

bool ResampleWav(const std::string& in, const std::string& out, int rate, std::string* error) {
    return RunPipeline("filesrc location=" + Quote(in) +
                           " ! wavparse ! audioconvert ! audioresample ! "
                           "audio/x-raw,format=F32LE,rate=" +
                           std::to_string(rate) + " ! wavenc ! filesink location=" + Quote(out),
                       error);
}

bool KillSinkInput(uint32_t index) {
    struct Call {
        pa_mainloop* loop = pa_mainloop_new();
        pa_context* context = nullptr;
        int result = -1;  // -1 under way, 0 failed, 1 done
    } call;
    call.context = pa_context_new(pa_mainloop_get_api(call.loop), "sonovert-tests");
    const char* server = getenv("PULSE_SERVER");
    // A null server name lets the library pick its default; no server is spawned when none runs.
    bool ok = call.context && pa_context_connect(call.context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    pa_operation* operation = nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ok && call.result < 0 && std::chrono::steady_clock::now() < deadline) {
        // Non-blocking, with the 1 ms sleep below so the loop does not spin.
        pa_mainloop_iterate(call.loop, 0, nullptr);
        pa_context_state_t state = pa_context_get_state(call.context);
        // A failed or ended connection leaves result at -1.
        if (!PA_CONTEXT_IS_GOOD(state)) break;
        // The kill is asked once, only when the context is ready.
        if (state == PA_CONTEXT_READY && !operation) {
            operation = pa_context_kill_sink_input(
                call.context, index, [](pa_context*, int success, void* data) { static_cast<Call*>(data)->result = success ? 1 : 0; },
                &call);
            if (!operation) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (operation) pa_operation_unref(operation);
    if (call.context) {
        pa_context_disconnect(call.context);
        pa_context_unref(call.context);
    }
    pa_mainloop_free(call.loop);
    // A timeout, a failed connection or a refused kill all give false.
    return call.result == 1;
}

}  // namespace media::testing

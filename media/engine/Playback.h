#pragma once
// The playback of one file, for whoever plays music: `sonovert --record`, and the window
// as it moves onto it. A MIDI song plays through the synthesiser the user chose (ours, or
// another one's MIDI port), any other file through GStreamer, with its picture when it has
// one. Opened, it is stopped and cued at its start.
//
// Everything here is for the GUI thread, and nothing waits for the sound server: Run
// returns at once (a song whose loudness is still being measured, or that waits for a
// recording to be live, is Preparing meanwhile). What happens later (the music ended, it
// failed) reaches the listener from the main loop, never from inside a call made to the
// playback, so a listener may let the playback go.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/engine/Fault.h"
#include "media/engine/EngineFront.h"

namespace media {

class PlaybackEngine;

class Playback final : private EngineFront {
public:
    struct Listener {
        std::function<void()> ended;                 // the music has played to its end (or its stop position)
        std::function<void(const Fault&)> failed;    // it stopped by itself: the cause
    };

    // Opens the file at `path` (bytes, as the file system has them); null with the cause
    // when it cannot be played.
    static std::unique_ptr<Playback> Open(const std::string& path, Fault* problem);
    ~Playback() override;
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    void Listen(Listener listener) { m_listener = std::move(listener); }

    // Starts playing (a fault that comes at once is returned; later ones are told).
    Fault Run();
    Fault Pause();
    void Stop();
    bool Running() const;
    // A Run now would start the sound only later: the song is still being measured, or it
    // waits for a recording to be live, or its pipeline is on its way.
    bool Preparing() const;

    // Times in nanoseconds from the file's start. Duration is where the playback ends.
    int64_t Duration() const;
    int64_t Position();
    Fault Seek(int64_t position);

    // The picture of a file that has one: drawn into the native window `window` (an X11
    // window id; 0 for none), in the rectangle given, in that window's pixels.
    bool HasVideo() const;
    void VideoSize(int* width, int* height) const;
    void SetVideoWindow(guintptr window);
    void SetVideoRectangle(int left, int top, int width, int height);
    // Linear gain 0..1 of the sound.
    void SetGain(double gain);

private:
    Playback();

    void OnMessage(GstMessage* message);

    // EngineHost
    void Finished() override;
    void Failed(const Fault& fault) override;

    std::unique_ptr<PlaybackEngine> m_engine;
    Listener m_listener;
};

}  // namespace media

#pragma once
// What a playback runs: the file's sound (and picture) through GStreamer, or a MIDI song
// sent to another synthesiser's port. The playback's seeking, video and volume calls reach
// it through here. Times are nanoseconds from the file's start. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "media/graph/Engine.h"

namespace media {

class PlaybackEngine : public Engine {
public:
    virtual int64_t Duration() const = 0;
    virtual int64_t CurrentPosition() = 0;
    virtual Fault Seek(int64_t position) = 0;

    virtual bool HasVideo() const { return false; }
    virtual void VideoSize(int* width, int* height) const { *width = *height = 0; }
    virtual void SetVideoWindow(guintptr) {}
    virtual void SetVideoRectangle(int, int, int, int) {}
    // Linear gain 0..1 of the sound.
    virtual void SetGain(double gain) = 0;
};

class EngineHost;

// Makes the engine that plays the file at `path` (bytes, as the file system has them) and
// loads it: a MIDI song through the synthesiser the user chose, any other file through
// GStreamer. The engine is put in `slot` before it loads, as its preroll's messages go to
// what the slot holds; a file that cannot be played leaves the slot empty and says why.
Fault OpenPlaybackEngine(EngineHost& host, const std::string& path, std::unique_ptr<PlaybackEngine>* slot);

}  // namespace media

#pragma once
// What a playback graph runs: the file's sound (and picture) through GStreamer, or a MIDI
// song sent to another synthesiser's port. The graph's seeking, video and volume calls
// reach it through here. GUI thread only.

#include <memory>
#include <string>

#include "media/graph/Engine.h"

namespace media {

class PlaybackEngine : public Engine {
public:
    // 100-ns units.
    virtual LONGLONG Duration() const = 0;
    LONGLONG StopPosition() const { return m_stopPosition >= 0 ? m_stopPosition : Duration(); }
    void SetStopPosition(LONGLONG stop) { m_stopPosition = stop; }
    virtual LONGLONG CurrentPosition() = 0;
    virtual HRESULT Seek(LONGLONG position) = 0;

    virtual bool HasVideo() const { return false; }
    virtual void VideoSize(long* width, long* height) const { *width = *height = 0; }
    virtual void SetVideoWindow(guintptr) {}
    virtual void SetVideoRectangle(long, long, long, long) {}
    // Linear gain 0..1 of the sound.
    virtual void SetGain(double gain) = 0;

protected:
    LONGLONG m_stopPosition = -1;
};

}  // namespace media

namespace media {

class EngineHost;

// Makes the engine that plays the file at `path` (bytes, as the file system has them) and
// loads it: a MIDI song through the synthesiser the user chose, any other file through
// GStreamer. The engine is put in `slot` before it loads, as its preroll's messages go to
// what the slot holds; a file that cannot be played leaves the slot empty and says why.
HRESULT OpenPlaybackEngine(EngineHost& host, const std::string& path, std::unique_ptr<Engine>* slot);

}  // namespace media

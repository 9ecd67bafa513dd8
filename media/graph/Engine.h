#pragma once
// What a playback or a recording runs: the playback of a file, or a recording from a live
// source into a file. Its owner (the playback's or the recording's front) hands it the
// messages of its pipelines' bus; it tells its news back through the EngineHost. GUI
// thread only.

#include <gst/gst.h>

#include "media/engine/Fault.h"

namespace media {

enum class EngineState { Stopped, Paused, Running };

class Engine {
public:
    virtual ~Engine() = default;

    // What fails at once is returned; a start that goes on in the background leaves the
    // engine Running and Changing until it has.
    virtual Fault Run() = 0;
    virtual Fault Pause() = 0;
    virtual void Stop() = 0;
    virtual EngineState State() const = 0;
    // True while a state change the caller asked for is still under way.
    virtual bool Changing() const { return false; }

    // A message from the engine's bus; messages of pipelines the engine no longer runs are
    // ignored.
    virtual void OnMessage(GstMessage* message) = 0;
};

}  // namespace media

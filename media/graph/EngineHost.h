#pragma once
// What an engine (a playback or a recording) needs from whoever owns it: pipelines whose
// bus messages come back to the engine on the GUI thread, and somewhere to tell its news.
// GUI thread only.

#include <functional>

#include "media/Gst.h"
#include "media/engine/Fault.h"

namespace media {

class EngineHost {
public:
    virtual ~EngineHost() = default;

    // A new pipeline whose bus messages reach the engine's OnMessage on the GUI thread.
    virtual ElementPtr NewPipeline(const char* name) = 0;
    // Stops a pipeline NewPipeline made and lets it go; nothing of it reaches the engine
    // afterwards. Does nothing to an empty holder. Only for pipelines that do not talk to
    // the sound server: those are let go through their PipelineMover.
    virtual void EndPipeline(ElementPtr& pipeline) = 0;
    // The engine's work is done: a playback played to its end, a recording's file is
    // finished and in place.
    virtual void Finished() = 0;
    // The engine stopped by itself, or its file could not be finished: why.
    virtual void NotifyFault(const Fault& fault) = 0;
    // Waits on the main loop, the user's input held off; true when `done` said so before
    // `timeoutMs`.
    virtual bool Wait(const std::function<bool()>& done, int timeoutMs) = 0;
};

}  // namespace media

#pragma once
// What an engine (a playback or a recording) needs from whoever owns it: pipelines whose
// bus messages come back to the engine on the GUI thread, and somewhere to tell its news.
// GUI thread only.

#include <functional>
#include <string>

#include "media/DShow.h"
#include "media/Gst.h"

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
    // Tells the owner what happened: the music ended, a fault, a state change completed.
    virtual void Notify(long code, LONG_PTR param1, LONG_PTR param2) = 0;
    // A fault with the system's own words for it.
    virtual void NotifyFault(HRESULT cause, const std::string& reason) = 0;
    // Waits on the main loop, the user's input held off; true when `done` said so before
    // `timeoutMs`.
    virtual bool Wait(const std::function<bool()>& done, int timeoutMs) = 0;
};

}  // namespace media

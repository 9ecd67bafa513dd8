#pragma once
// What a filter graph runs: a recording built from its filters, or the playback of a file.
// The graph's front (filters, events, the COM interfaces) hands its state changes and the
// messages of its bus to the engine. GUI thread only.

#include <gst/gst.h>

#include "media/DShow.h"

namespace media {

class Engine {
public:
    virtual ~Engine() = default;

    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT StopWhenReady() = 0;
    virtual OAFilterState State() const = 0;
    // True while a state change the caller asked for is still under way.
    virtual bool Changing() const { return false; }

    // A message from the graph's bus; messages of pipelines the engine no longer runs are
    // ignored.
    virtual void OnMessage(GstMessage* message) = 0;
};

}  // namespace media

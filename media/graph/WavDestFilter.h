#pragma once
// The WAV writer: audio in, a WAV file out, in the format it receives. It writes the file
// itself (media/graph/WavFileSink.h: the header must be rewritten in place while the
// recording runs), so the file writer after it only names the file. GUI thread only.

#include "media/graph/Filter.h"

namespace media {

class WavDestFilter final : public Filter {
public:
    // One reference for the caller.
    static HRESULT Create(REFIID riid, void** ppv);
    GstElement* CreateElement(std::string* error) override;

private:
    WavDestFilter();
};

}  // namespace media

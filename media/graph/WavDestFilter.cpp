/*
 * Defines the WAV writer filter: an audio input pin and a stream output pin, a COM-style factory,
 * and the registered WAV file sink as its GStreamer element.
 */
#include "media/graph/WavDestFilter.h"

#include "media/graph/WavFileSink.h"

namespace media {

WavDestFilter::WavDestFilter() {
    AddPin(std::make_unique<Pin>(this, "In", PINDIR_INPUT, MEDIATYPE_Audio));
    AddPin(std::make_unique<Pin>(this, "Out", PINDIR_OUTPUT, MEDIATYPE_Stream));
}

HRESULT WavDestFilter::Create(REFIID riid, void** ppv) {
    auto* filter = new WavDestFilter;
    HRESULT hr = filter->QueryInterface(riid, ppv);
    // Drops the construction reference, so the caller keeps only the one QueryInterface took.
    filter->Release();
    return hr;
}

GstElement* WavDestFilter::CreateElement(std::string* error) {
    GstElement* element = gst_element_factory_make(kWavFileSinkFactoryName, nullptr);
    if (!element && error) *error = "the WAV file element is not registered";
    return element;
}

}  // namespace media

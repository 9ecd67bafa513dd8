#pragma once
// The capture device and input line `sonovert --record` records: the line the user named,
// or the one the window finds by itself on its first start (the default output's monitor).
// GUI thread only.

#include <string>
#include <vector>

#include "media/DShow.h"
#include "platform/ComPtr.h"

struct RecordingLine {
    ComPtr<IBaseFilter> device;  // the device's capture filter, as the device is now
    int pin = -1;                // which of its input pins is the line, from 0
    std::string name;            // the line's name, as the window's line list shows it
};

// Finds the line called `name` among the lines of every device, or with an empty name the
// line the window takes for the loopback line (its ranking, over every device, the device
// that holds the default output's monitor first). S_OK with `*line` filled;
// VFW_E_NO_AUDIO_HARDWARE when no sound server answers or it has no device;
// VFW_E_NOT_FOUND when no line has that name, or none records what the card plays. `names`
// (when given) gets the name of every line seen.
HRESULT FindRecordingLine(const std::string& name, RecordingLine* line, std::vector<std::string>* names = nullptr);

// Makes `line` the one its device records, the device's other lines off, as choosing a line
// in the window does.
HRESULT EnableRecordingLine(const RecordingLine& line);

// The output pin of `filter`, with a reference the caller releases.
HRESULT FindOutputPin(IBaseFilter* filter, IPin** pin);

#pragma once
// The capture device and input line `sonovert --record` records: the line the user named,
// or the one the window finds by itself on its first start (the default output's monitor).

#include <string>
#include <vector>

#include "media/pulse/CaptureDevice.h"

struct RecordingLine {
    media::CaptureDevice device;  // the device, as the sound server describes it now
    size_t line = 0;              // which of its sources is the line
    std::string name;             // the line's name, as the window's line list shows it
};

enum class LineSearch {
    Found,
    NoServer,  // no sound server answers, or it has no device
    NotFound,  // no line has that name, or none records what the card plays
};

// Finds the line called `name` among the lines of every device, or with an empty name the
// line the window takes for the loopback line (its ranking, over every device). `names`
// (when given) gets the name of every line seen.
LineSearch FindRecordingLine(const std::string& name, RecordingLine* line, std::vector<std::string>* names = nullptr);

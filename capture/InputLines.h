#pragma once
// What the window's device and input-line lists and `sonovert --record` agree on: which
// capture devices there are, how a device's or a line's name is shown, and how sure it is
// that a line records what the sound card plays.

#include <string>

#include "media/DShow.h"
#include "media/pulse/CaptureDevice.h"

// How sure the search is that a line records what the card plays: the monitor of the
// default output first, then any other monitor, then a line named like a loopback line.
// A line the sound server calls an input (a microphone, a line-in) is never taken for
// one by its name: on Linux nearly every input is called "... Analog Stereo".
enum LoopbackRank { kNotLoopback = 0, kLoopbackByName, kOutputMonitor, kDefaultOutputMonitor };

// The machine's audio capture devices, the one that holds the default output's monitor
// first; S_FALSE and no enumerator when there is none (or no sound server answers).
HRESULT EnumerateCaptureDevices(IEnumMoniker** monikers);

// The rank of the input pin `pin`, whose name is `name`.
LoopbackRank RankLine(IPin* pin, const char* name);
// The rank of a recording source, as the sound server describes it.
LoopbackRank RankSource(const media::CaptureSource& source);

// A name as the lists show it; empty when it cannot be converted.
std::string ShownName(const WCHAR* wide);

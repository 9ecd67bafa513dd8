#pragma once
// What the window's input-line list and `sonovert --record` agree on: how sure it is that
// a line records what the sound card plays.

#include "media/pulse/CaptureDevice.h"

// The monitor of the default output first, then any other monitor. A line the sound server
// calls an input (a microphone, a line-in) is never taken for the loopback line, whatever
// its name: on Linux nearly every input is called "... Analog Stereo".
enum LoopbackRank { kNotLoopback = 0, kOutputMonitor, kDefaultOutputMonitor };

// The rank of a recording source, as the sound server describes it.
LoopbackRank RankSource(const media::CaptureSource& source);

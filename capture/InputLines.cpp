/*
 * Ranks a capture source for loopback: monitors only, the default output's monitor highest.
 */
#include "capture/InputLines.h"

LoopbackRank RankSource(const media::CaptureSource& source) {
    if (!source.isMonitor) return kNotLoopback;
    return source.monitorsDefault ? kDefaultOutputMonitor : kOutputMonitor;
}

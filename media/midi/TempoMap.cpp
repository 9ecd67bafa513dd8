#include "media/midi/TempoMap.h"

#include <algorithm>
#include <cassert>

namespace media {

TempoMap::TempoMap(int ticksPerQuarter) : ticksPerQuarter_(std::max(1, ticksPerQuarter)) {
    segments_.push_back({0, 0.0, kDefaultTempo / 1e6 / ticksPerQuarter_});
}

void TempoMap::Change(uint32_t tick, uint32_t microsecondsPerQuarter) {
    assert(tick >= segments_.back().tick);
    double secondsPerTick = microsecondsPerQuarter / 1e6 / ticksPerQuarter_;
    Segment& last = segments_.back();
    if (tick == last.tick) {
        last.secondsPerTick = secondsPerTick;
        return;
    }
    double seconds = last.seconds + double(tick - last.tick) * last.secondsPerTick;
    segments_.push_back({tick, seconds, secondsPerTick});
}

double TempoMap::SecondsAt(uint32_t tick) const {
    auto after = std::upper_bound(segments_.begin(), segments_.end(), tick, [](uint32_t t, const Segment& s) { return t < s.tick; });
    const Segment& s = *(after - 1);  // the first segment starts at tick 0
    return s.seconds + double(tick - s.tick) * s.secondsPerTick;
}

}  // namespace media

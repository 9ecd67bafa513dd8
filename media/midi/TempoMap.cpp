#include "media/midi/TempoMap.h"

#include <algorithm>
#include <cassert>

namespace media {

TempoMap::TempoMap(int ticksPerQuarter) : m_ticksPerQuarter(std::max(1, ticksPerQuarter)) {
    m_segments.push_back({0, 0.0, kDefaultTempo / 1e6 / m_ticksPerQuarter});
}

void TempoMap::Change(uint32_t tick, uint32_t microsecondsPerQuarter) {
    assert(tick >= m_segments.back().tick);
    double secondsPerTick = microsecondsPerQuarter / 1e6 / m_ticksPerQuarter;
    Segment& last = m_segments.back();
    if (tick == last.tick) {
        last.secondsPerTick = secondsPerTick;
        return;
    }
    double seconds = last.seconds + double(tick - last.tick) * last.secondsPerTick;
    m_segments.push_back({tick, seconds, secondsPerTick});
}

double TempoMap::SecondsAt(uint32_t tick) const {
    auto after = std::upper_bound(m_segments.begin(), m_segments.end(), tick, [](uint32_t t, const Segment& s) { return t < s.tick; });
    const Segment& s = *(after - 1);  // the first segment starts at tick 0
    return s.seconds + double(tick - s.tick) * s.secondsPerTick;
}

}  // namespace media

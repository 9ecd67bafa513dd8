/*
 * Turns MIDI ticks into seconds as a chain of segments, each holding its starting tick, its tempo
 * and the seconds at which it starts. Change appends segments in tick order, and a lookup finds
 * the segment holding a tick and adds the ticks past its start times that segment's seconds per
 * tick.
 */
#include "media/midi/TempoMap.h"

#include <algorithm>
#include <cassert>

namespace media {

// A segment at tick 0 always exists, so every lookup finds one; a ticks-per-quarter below 1
// becomes 1, keeping the division in SecondsPerTick finite.
TempoMap::TempoMap(int ticksPerQuarter) : m_ticksPerQuarter(std::max(1, ticksPerQuarter)) { m_segments.push_back({0, kDefaultTempo, 0.0}); }

void TempoMap::Change(uint32_t tick, uint32_t microsecondsPerQuarter) {
    assert(tick >= m_segments.back().tick);
    Segment& last = m_segments.back();
    // A segment's start seconds depend only on earlier segments, so replacing the tempo here
    // leaves them right.
    if (tick == last.tick) {
        last.tempo = microsecondsPerQuarter;
        return;
    }
    // E.g. at 480 ticks a quarter and 500000 µs, a change at tick 960 starts at 960 × 0.5 / 480 =
    // 1.0 s.
    double seconds = SecondsIn(last, tick);
    m_segments.push_back({tick, microsecondsPerQuarter, seconds});
}

double TempoMap::SecondsAt(uint32_t tick) const {
    auto after = std::upper_bound(m_segments.begin(), m_segments.end(), tick, [](uint32_t t, const Segment& s) { return t < s.tick; });
    return SecondsIn(*(after - 1), tick);  // the first segment starts at tick 0
}

double TempoMap::SecondsAt(uint32_t tick, size_t* segment) const {
    size_t at = std::min(*segment, m_segments.size() - 1);
    // A tick earlier than the remembered segment restarts the walk from the first segment.
    if (m_segments[at].tick > tick) at = 0;
    // Events come a few to a tempo change: a step or two from the last one's segment.
    while (at + 1 < m_segments.size() && m_segments[at + 1].tick <= tick) {
        // Once the tick lies eight or more segments ahead, a binary search over the rest replaces
        // the stepping.
        if (at + 8 < m_segments.size() && m_segments[at + 8].tick <= tick) {
            auto after = std::upper_bound(m_segments.begin() + long(at), m_segments.end(), tick,
                                          [](uint32_t t, const Segment& s) { return t < s.tick; });
            at = size_t(after - m_segments.begin()) - 1;
            break;
        }
        ++at;
    }
    *segment = at;
    return SecondsIn(m_segments[at], tick);
}

}  // namespace media

#pragma once

#include <cstdint>
#include <vector>

namespace media {

// A song's tempo changes: turns ticks into seconds. Built once while a file is read, in
// tick order; afterwards it never changes, so any thread may read it.
class TempoMap {
public:
    static constexpr uint32_t kDefaultTempo = 500000;  // microseconds a quarter note: 120 bpm

    explicit TempoMap(int ticksPerQuarter);

    // From `tick` on, a quarter note lasts `microsecondsPerQuarter`. Changes come in tick
    // order; a later change at the same tick replaces the earlier one, as players do.
    void Change(uint32_t tick, uint32_t microsecondsPerQuarter);
    double SecondsAt(uint32_t tick) const;

private:
    struct Segment {
        uint32_t tick;
        double seconds;  // when the segment starts
        double secondsPerTick;
    };
    int m_ticksPerQuarter;
    std::vector<Segment> m_segments;
};

}  // namespace media

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

// A song's tempo changes: turns ticks into seconds. Built once while a file is read, in
// tick order; afterwards it never changes, so any thread may read it.
class TempoMap {
public:
    static constexpr uint32_t kDefaultTempo = 500000;  // microseconds a quarter note: 120 bpm

    explicit TempoMap(int ticksPerQuarter);

    // Room for `changes` more changes, so that a file's many do not grow the map twice over.
    void Reserve(size_t changes) { m_segments.reserve(m_segments.size() + changes); }
    // From `tick` on, a quarter note lasts `microsecondsPerQuarter`. Changes come in tick
    // order; a later change at the same tick replaces the earlier one, as players do.
    void Change(uint32_t tick, uint32_t microsecondsPerQuarter);
    double SecondsAt(uint32_t tick) const;
    // The same, for ticks asked in order: `*segment` (0 at first) remembers where the last
    // one was found, and the search starts there.
    double SecondsAt(uint32_t tick, size_t* segment) const;
    // Bytes a change takes, for the memory a song needs.
    static constexpr size_t kBytesPerChange = 16;

private:
    struct Segment {
        uint32_t tick;
        uint32_t tempo;  // microseconds a quarter note
        double seconds;  // when the segment starts
    };
    static_assert(sizeof(Segment) == kBytesPerChange, "a file may hold a million tempo changes");
    double SecondsPerTick(const Segment& s) const { return s.tempo / 1e6 / m_ticksPerQuarter; }
    double SecondsIn(const Segment& s, uint32_t tick) const { return s.seconds + double(tick - s.tick) * SecondsPerTick(s); }

    int m_ticksPerQuarter;
    std::vector<Segment> m_segments;
};

}  // namespace media

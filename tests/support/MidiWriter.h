#pragma once
// Writes small Standard MIDI Files for tests, and knows when each of their notes sounds,
// computed from its own tempo changes, so tests can check the reader's tempo map against it.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct TempoChange {
    uint32_t tick;
    uint32_t microsecondsPerQuarter;
};

// A note as written, with the times at which it starts and ends.
struct WrittenNote {
    int channel;
    int key;
    int velocity;
    uint32_t tick;  // where it plays, from the song's start
    uint32_t durationTicks;
    double seconds;
    double endSeconds;
};

class MidiWriter {
public:
    // Format 0 (one track), 1 (several tracks played together) or 2 (each track a pattern
    // that plays from the end of the one before it); ticks per quarter note. Ticks given for
    // a track count from its own start.
    MidiWriter(int format, int ticksPerQuarter);

    // Adds a track and returns its index. Format 0 files have exactly one.
    int AddTrack();
    void Tempo(int track, uint32_t tick, uint32_t microsecondsPerQuarter);
    void ProgramChange(int track, uint32_t tick, int channel, int program);
    void Controller(int track, uint32_t tick, int channel, int controller, int value);
    // `value` from 0 to 16383; 8192 is no bend.
    void PitchBend(int track, uint32_t tick, int channel, int value);
    // A system-exclusive message, given whole from its F0 to its F7.
    void SysEx(int track, uint32_t tick, const std::vector<uint8_t>& message);
    // Roland GS: a data set (DT1) to device 0x10, checksum added.
    void GsDataSet(int track, uint32_t tick, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t value);
    void NoteOn(int track, uint32_t tick, int channel, int key, int velocity);
    void NoteOff(int track, uint32_t tick, int channel, int key);
    // A note on and its note off `duration` ticks later.
    void Note(int track, uint32_t tick, uint32_t duration, int channel, int key, int velocity);
    void Chord(int track, uint32_t tick, uint32_t duration, int channel,
               const std::vector<int>& keys, int velocity);
    // Moves the track's end later than its last event (a rest at the end of the song).
    void EndOfTrack(int track, uint32_t tick);
    // Bytes written as they are after their delta time, such as a status byte the file
    // format leaves undefined: files that readers must cope with.
    void Raw(int track, uint32_t tick, const std::vector<uint8_t>& bytes);
    // Omits repeated status bytes, as many real files do.
    void UseRunningStatus(bool on) { m_runningStatus = on; }

    std::vector<uint8_t> Bytes() const;
    bool Save(const std::string& path) const;

    int TicksPerQuarter() const { return m_ticksPerQuarter; }
    // The time of a tick under this file's tempo changes (120 bpm until the first one).
    double SecondsAt(uint32_t tick) const;
    static double SecondsAt(uint32_t tick, int ticksPerQuarter, std::vector<TempoChange> changes);
    // The time of the latest end of track: the song's own length.
    double LengthSeconds() const;
    // Every note written, in the order of their start.
    std::vector<WrittenNote> Notes() const;

    // A song of about nine seconds: a rest of half a second, then piano, strings, bass and
    // drums on their own tracks through five tempo changes, ending on a held chord.
    static MidiWriter TestSong();
    // About five seconds that sound from the very first tick: a kick, a crash and a loud
    // piano chord at tick 0 (sharp attacks), a melody over a tempo change, a held chord.
    // A cut start cannot hide in a rest here.
    static MidiWriter DownbeatSong();
    // Sixteen channels of loud full chords at once: far more than full scale before the
    // limiter.
    static MidiWriter DenseSong();
    // About `seconds` of three instruments in eighth notes through a tempo change every ten
    // seconds, ending on a chord: a long file for benchmarks.
    static MidiWriter LongSong(double seconds);

    // Writes `notes` short notes spread evenly over `seconds` (ticks at 960 a second) on
    // sixteen tracks of a channel each, after a program change on each: 2 * notes + 16
    // events in running status, 3 to 4 bytes each. Writes straight to `path` without holding
    // the song: files of tens of millions of events for the reader's and renderer's limits.
    // False when the file cannot be written.
    static bool WriteManyNotes(const std::string& path, double seconds, uint64_t notes);
    static constexpr int kManyNotesTracks = 16;

private:
    struct Event {
        uint32_t tick;
        int order;  // Among events at one tick: tempo, note offs, controls, note ons.
        std::vector<uint8_t> bytes;
    };
    struct Track {
        std::vector<Event> events;
        uint32_t endTick = 0;
    };
    void Add(int track, uint32_t tick, int order, std::vector<uint8_t> bytes);
    // Where a track's own tick 0 plays: 0, or in format 2 the end of the patterns before it.
    uint32_t StartOf(int track) const;
    // The tempo changes at the ticks where they play.
    std::vector<TempoChange> PlacedTempos() const;

    int m_format;
    int m_ticksPerQuarter;
    bool m_runningStatus = false;
    std::vector<Track> m_tracks;
    std::vector<TempoChange> m_tempos;  // at their tracks' own ticks
    std::vector<int> m_tempoTracks;
    std::vector<WrittenNote> m_notes;   // at their tracks' own ticks
    std::vector<int> m_noteTracks;
};

}  // namespace testsupport

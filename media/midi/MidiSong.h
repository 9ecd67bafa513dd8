#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/midi/TempoMap.h"

namespace media {

// One message of a song at its tick, the file's own unit of time (the song's tempo map
// turns it into seconds): a channel message (note, controller, program, pressure, pitch
// bend) or a system-exclusive message (device set-ups such as the GM, GS and XG resets).
// Eight bytes, so that songs of tens of millions of events fit in memory.
struct MidiEvent {
    uint32_t tick;
    uint8_t status;  // 0x80..0xEF: the kind in the high nibble, the channel in the low one;
                     // kSysEx for a system-exclusive message.
    uint8_t data1;
    uint8_t data2;  // 0 for the kinds that carry one data byte.

    static constexpr uint8_t kSysEx = 0xF0;
};
static_assert(sizeof(MidiEvent) == 8, "a song holds millions of these");

// The bytes of one SysEx message between its F0 and F7, as a synth takes them.
struct SysExBytes {
    const uint8_t* data;
    size_t size;

    const uint8_t* begin() const { return data; }
    const uint8_t* end() const { return data + size; }
};

// A Standard MIDI File (or one wrapped in RIFF RMID), checked byte by byte and read with
// its own tempo map; the patterns of a format 2 file play one after another. Broken or
// hostile files are refused with a short reason, and so is a song that would not fit in the
// memory the computer has to spare, before any of it is stored. A caller may ask for what a
// damaged file still holds instead, as players give it. A loaded song never changes, so any
// thread may read it at once.
class MidiSong {
public:
    // Why a load failed, for callers that report errors by kind.
    enum class Failure { None, NotFound, Unreadable, NotMidi, Corrupt, Unsupported };

    // Loads a file by its UTF-8 path. Returns null and a short English reason on failure.
    // With `repairs`, a damaged file plays what it holds: status bytes the file format leaves
    // undefined are passed over, a file whose last bytes are missing plays up to its last
    // whole event, with the tracks that are there. One short English warning per kind of
    // repair is appended to `*repairs` (none for a sound file); what cannot be mended (no
    // MIDI file, a damaged header, no track left, other damage) is still refused.
    static std::unique_ptr<MidiSong> Load(const std::string& path, std::string* error, Failure* failure = nullptr,
                                          std::vector<std::string>* repairs = nullptr);
    // Loads the bytes of a file held in memory; the same checks as Load.
    static std::unique_ptr<MidiSong> LoadFromMemory(const uint8_t* data, size_t size, std::string* error, Failure* failure = nullptr,
                                                    std::vector<std::string>* repairs = nullptr);
    // True when the file starts like a MIDI file ("MThd", or a RIFF RMID whose data chunk
    // holds one). Reads only the first few kilobytes; says nothing about the rest.
    static bool LooksLikeMidi(const std::string& path);

    // The song's own length (up to its last end-of-track), tempo changes applied.
    double LengthSeconds() const { return m_lengthSeconds; }
    // Every channel and SysEx message in the order of playback.
    const std::vector<MidiEvent>& Events() const { return m_events; }
    // When a tick of the song sounds, in seconds from its start.
    double SecondsAt(uint32_t tick) const { return m_tempo.SecondsAt(tick); }
    // The SysEx messages in the order of playback: the k-th kSysEx event plays the k-th.
    size_t SysExCount() const { return m_sysexStarts.empty() ? 0 : m_sysexStarts.size() - 1; }
    SysExBytes SysEx(size_t k) const { return {m_sysex.data() + m_sysexStarts[k], m_sysexStarts[k + 1] - m_sysexStarts[k]}; }

    // Walks the events in the order of playback with their times and SysEx messages.
    class Cursor {
    public:
        explicit Cursor(const MidiSong& song) : m_song(&song) { Settle(); }
        bool AtEnd() const { return m_index == m_song->m_events.size(); }
        const MidiEvent& Event() const { return m_song->m_events[m_index]; }
        // The event's time: exactly SecondsAt(Event().tick).
        double Seconds() const { return m_seconds; }
        // The message of a kSysEx event.
        SysExBytes SysEx() const { return m_song->SysEx(m_sysex); }
        void Next() {
            if (Event().status == MidiEvent::kSysEx) ++m_sysex;
            ++m_index;
            Settle();
        }
        void Rewind() {
            m_index = m_sysex = m_segment = 0;
            Settle();
        }

    private:
        void Settle() {
            if (!AtEnd()) m_seconds = m_song->m_tempo.SecondsAt(Event().tick, &m_segment);
        }
        const MidiSong* m_song;
        size_t m_index = 0;
        size_t m_sysex = 0;
        size_t m_segment = 0;  // the tempo map's segment of the last event, where the next one's search starts
        double m_seconds = 0;
    };

private:
    struct Loader;  // reads a file into a song
    explicit MidiSong(int ticksPerQuarter) : m_tempo(ticksPerQuarter) {}

    double m_lengthSeconds = 0;
    TempoMap m_tempo;
    std::vector<MidiEvent> m_events;
    std::vector<uint8_t> m_sysex;       // every message's bytes, one after the other
    std::vector<size_t> m_sysexStarts;  // where each message starts in m_sysex, and the end
};

}  // namespace media

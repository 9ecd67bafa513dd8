#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

// One message of a song at its time in seconds from the start, with the song's tempo map
// already applied: a channel message (note, controller, program, pressure, pitch bend) or
// a system-exclusive message (device set-ups such as the GM, GS and XG resets).
struct MidiEvent {
    double seconds;
    uint8_t status;  // 0x80..0xEF: the kind in the high nibble, the channel in the low one;
                     // kSysEx for a system-exclusive message.
    uint8_t data1;
    uint8_t data2;   // 0 for the kinds that carry one data byte.
    uint32_t sysex;  // Which of the song's SysEx messages, for kSysEx; 0 otherwise.

    static constexpr uint8_t kSysEx = 0xF0;
};

// A Standard MIDI File (or one wrapped in RIFF RMID), checked byte by byte and read with
// its own tempo map. Broken or hostile files are refused with a short reason. A loaded
// song never changes, so any thread may read it at once.
class MidiSong {
public:
    // Why a load failed, for callers that report errors by kind.
    enum class Failure { None, NotFound, Unreadable, NotMidi, Corrupt, Unsupported };

    // Loads a file by its UTF-8 path. Returns null and a short English reason on failure.
    static std::unique_ptr<MidiSong> Load(const std::string& path, std::string* error, Failure* failure = nullptr);
    // Loads the bytes of a file held in memory; the same checks as Load.
    static std::unique_ptr<MidiSong> LoadFromMemory(const uint8_t* data, size_t size, std::string* error, Failure* failure = nullptr);
    // True when the file starts like a MIDI file ("MThd", or a RIFF RMID whose data chunk
    // holds one). Reads only the first few kilobytes; says nothing about the rest.
    static bool LooksLikeMidi(const std::string& path);

    // The song's own length (up to its last end-of-track), tempo changes applied.
    double LengthSeconds() const { return m_lengthSeconds; }
    // Every channel message in the order of playback.
    const std::vector<MidiEvent>& Events() const { return m_events; }
    // The bytes of a SysEx event between its F0 and F7, as a synth takes them.
    const std::vector<uint8_t>& SysExData(const MidiEvent& event) const { return m_sysex[event.sysex]; }

private:
    MidiSong(double lengthSeconds, std::vector<MidiEvent> events, std::vector<std::vector<uint8_t>> sysex);

    double m_lengthSeconds;
    std::vector<MidiEvent> m_events;
    std::vector<std::vector<uint8_t>> m_sysex;
};

}  // namespace media

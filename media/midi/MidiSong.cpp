#include "media/midi/MidiSong.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "media/midi/TempoMap.h"
#include "platform/Scoped.h"

namespace media {
namespace {

using Failure = MidiSong::Failure;

// Real songs are far below these; larger values only come from damaged or hostile files.
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr uint64_t kMaxTick = 1u << 30;
constexpr size_t kMaxEvents = 2000000;
constexpr double kMaxSeconds = 6 * 3600.0;
constexpr size_t kSniffBytes = 64 * 1024;

struct Problem {
    Failure failure = Failure::None;
    std::string reason;
};

bool Refuse(Problem* problem, Failure failure, std::string reason) {
    problem->failure = failure;
    problem->reason = std::move(reason);
    return false;
}

uint32_t ReadBe32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t ReadBe16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t ReadLe32(const uint8_t* p) { return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]; }

using FileHolder = Scoped<std::FILE, fclose>;

// What the checks keep of a track: channel messages, tempo changes and complete SysEx
// messages at their ticks. Texts and time signatures change nothing that is heard.
struct KeptEvent {
    uint32_t tick;
    uint8_t status;  // a channel status, MidiEvent::kSysEx, or kTempo
    uint8_t data1;
    uint8_t data2;
    uint32_t value;  // the tempo for kTempo, the message's index for kSysEx
};
constexpr uint8_t kTempo = 0xFF;

struct KeptTrack {
    std::vector<KeptEvent> events;
    uint32_t endTick = 0;
};

struct CheckedSong {
    int ticksPerQuarter = 0;
    uint32_t smpteTempo = 0;  // Set when the file counts time in SMPTE frames.
    std::vector<KeptTrack> tracks;
    std::vector<std::vector<uint8_t>> sysex;
};

// A SysEx message may come in packets: F0 with the start, then F7 packets with the rest;
// the one that ends in F7 completes it. The message plays at the tick of its first packet.
// A message with a status byte inside, or one never completed, is dropped: no synth could
// read it.
class SysExAssembly {
public:
    bool Open() const { return m_open; }

    void Start(uint32_t tick, KeptTrack* track, std::vector<std::vector<uint8_t>>* messages) {
        Finish(false, track, messages);
        m_event = track->events.size();
        track->events.push_back({tick, MidiEvent::kSysEx, 0, 0, uint32_t(messages->size())});
        messages->emplace_back();
        m_open = true;
    }

    void Add(const uint8_t* bytes, uint32_t length, KeptTrack* track, std::vector<std::vector<uint8_t>>* messages) {
        bool complete = length > 0 && bytes[length - 1] == 0xF7;
        uint32_t body = complete ? length - 1 : length;
        std::vector<uint8_t>& message = messages->at(track->events[m_event].value);
        for (uint32_t k = 0; k < body; ++k) m_damaged = m_damaged || bytes[k] >= 0x80;
        message.insert(message.end(), bytes, bytes + body);
        if (complete) Finish(true, track, messages);
    }

    void Finish(bool complete, KeptTrack* track, std::vector<std::vector<uint8_t>>* messages) {
        if (!m_open) return;
        KeptEvent& kept = track->events[m_event];
        std::vector<uint8_t>& message = messages->at(kept.value);
        if (!complete || m_damaged || message.empty()) {
            std::vector<uint8_t>().swap(message);
            kept.status = 0;  // left out when the tracks are merged
        }
        m_open = false;
        m_damaged = false;
    }

private:
    bool m_open = false;
    bool m_damaged = false;
    size_t m_event = 0;
};

enum class Vlq { Ok, Truncated, Corrupt };

// A variable-length quantity of at most four bytes, as the file format allows.
Vlq ReadVlq(const uint8_t* p, size_t size, size_t* i, uint32_t* value) {
    uint32_t result = 0;
    for (int count = 0;; ++count) {
        if (*i >= size) return Vlq::Truncated;
        if (count == 4) return Vlq::Corrupt;
        uint8_t byte = p[(*i)++];
        result = (result << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) break;
    }
    *value = result;
    return Vlq::Ok;
}

// RIFF RMID wraps a Standard MIDI File in its "data" chunk; the rest of the wrapper is
// of no use for playback.
bool UnwrapRiff(const uint8_t** data, size_t* size, Problem* problem) {
    const uint8_t* d = *data;
    size_t n = *size;
    if (n < 4 || std::memcmp(d, "RIFF", 4) != 0) return true;
    if (n < 12 || std::memcmp(d + 8, "RMID", 4) != 0) return Refuse(problem, Failure::NotMidi, "not a MIDI file");
    size_t offset = 12;
    while (n - offset >= 8) {
        uint64_t length = ReadLe32(d + offset + 4);
        size_t body = offset + 8;
        if (length > n - body) return Refuse(problem, Failure::Corrupt, "the RMID file is truncated");
        if (std::memcmp(d + offset, "data", 4) == 0) {
            *data = d + body;
            *size = size_t(length);
            return true;
        }
        offset = body + size_t(length);
        if (length & 1) offset = std::min(n, offset + 1);  // RIFF pads odd chunks.
    }
    return Refuse(problem, Failure::NotMidi, "the RMID file holds no MIDI data");
}

bool ParseTrack(const uint8_t* p, size_t size, int number, bool keepTempo, KeptTrack* track, std::vector<std::vector<uint8_t>>* sysex,
                size_t* totalEvents, Problem* problem) {
    const std::string where = " (track " + std::to_string(number) + ")";
    auto truncated = [&] { return Refuse(problem, Failure::Corrupt, "the MIDI file is truncated" + where); };
    auto corrupt = [&] { return Refuse(problem, Failure::Corrupt, "damaged MIDI data" + where); };
    auto readLength = [&](size_t* i, uint32_t* value) {
        Vlq vlq = ReadVlq(p, size, i, value);
        if (vlq == Vlq::Truncated) return truncated();
        if (vlq == Vlq::Corrupt) return corrupt();
        if (*value > size - *i) return truncated();
        return true;
    };

    size_t i = 0;
    uint64_t tick = 0;
    uint8_t running = 0;
    SysExAssembly assembly;
    auto counted = [&] {
        if (++*totalEvents <= kMaxEvents) return true;
        return Refuse(problem, Failure::Unsupported, "the MIDI file has too many events");
    };
    while (i < size) {
        uint32_t delta = 0;
        Vlq vlq = ReadVlq(p, size, &i, &delta);
        if (vlq == Vlq::Truncated) return truncated();
        if (vlq == Vlq::Corrupt) return corrupt();
        tick += delta;
        if (tick > kMaxTick) return Refuse(problem, Failure::Corrupt, "the MIDI file's times are out of range" + where);
        if (i >= size) return truncated();

        uint8_t status = p[i];
        if (status < 0x80) {
            // Running status: the previous channel message's status applies again. Writers
            // that keep it across meta events are common, so that is accepted too.
            if (running == 0) return corrupt();
            status = running;
        } else {
            ++i;
        }

        if (status < 0xF0) {
            size_t count = (status & 0xE0) == 0xC0 ? 1 : 2;
            if (size - i < count) return truncated();
            KeptEvent event{uint32_t(tick), status, p[i], count == 2 ? p[i + 1] : uint8_t(0), 0};
            if (event.data1 >= 0x80 || event.data2 >= 0x80) return corrupt();
            i += count;
            running = status;
            track->events.push_back(event);
            if (!counted()) return false;
        } else if (status == 0xFF) {
            if (i >= size) return truncated();
            uint8_t type = p[i++];
            uint32_t length = 0;
            if (!readLength(&i, &length)) return false;
            if (type == 0x2F) {
                // End of track: whatever follows inside the chunk is not part of the song.
                track->endTick = uint32_t(tick);
                assembly.Finish(false, track, sysex);
                return true;
            }
            if (type == 0x51 && length == 3 && keepTempo) {
                uint32_t tempo = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
                if (tempo > 0) {
                    track->events.push_back({uint32_t(tick), kTempo, 0, 0, tempo});
                    if (!counted()) return false;
                }
            }
            i += length;
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (!readLength(&i, &length)) return false;
            if (status == 0xF0) {
                assembly.Start(uint32_t(tick), track, sysex);
                if (!counted()) return false;
            }
            // An F7 packet outside a message is an escape for raw bytes; it is not played.
            if (assembly.Open()) assembly.Add(p + i, length, track, sysex);
            i += length;
        } else {
            // System common and real-time bytes have no place in a file; those of a known
            // size are skipped, the undefined ones leave no way to find the next event.
            size_t count = 0;
            switch (status) {
            case 0xF1:
            case 0xF3: count = 1; break;
            case 0xF2: count = 2; break;
            case 0xF6:
            case 0xF8:
            case 0xFA:
            case 0xFB:
            case 0xFC:
            case 0xFE: count = 0; break;
            default: return corrupt();
            }
            if (size - i < count) return truncated();
            for (size_t k = 0; k < count; ++k)
                if (p[i + k] >= 0x80) return corrupt();
            i += count;
        }
        track->endTick = uint32_t(tick);
    }
    // A track without an end-of-track event ends with its last event.
    assembly.Finish(false, track, sysex);
    return true;
}

bool CheckSmf(const uint8_t* d, size_t n, CheckedSong* song, Problem* problem) {
    if (n == 0) return Refuse(problem, Failure::NotMidi, "the file is empty");
    if (n < 4 || std::memcmp(d, "MThd", 4) != 0) return Refuse(problem, Failure::NotMidi, "not a MIDI file");
    if (n < 14) return Refuse(problem, Failure::Corrupt, "the MIDI file is truncated");
    uint32_t headerLength = ReadBe32(d + 4);
    if (headerLength < 6) return Refuse(problem, Failure::Corrupt, "the MIDI header is damaged");
    if (headerLength > n - 8) return Refuse(problem, Failure::Corrupt, "the MIDI file is truncated");
    uint16_t format = ReadBe16(d + 8);
    uint16_t trackCount = ReadBe16(d + 10);
    uint16_t division = ReadBe16(d + 12);
    if (format > 2) return Refuse(problem, Failure::Corrupt, "the MIDI header is damaged");
    if (format == 2) return Refuse(problem, Failure::Unsupported, "MIDI format 2 (independent sequences) is not supported");
    if (trackCount == 0) return Refuse(problem, Failure::Corrupt, "the MIDI file has no tracks");

    if (division & 0x8000) {
        // SMPTE time: ticks are fractions of video frames. It becomes a fixed tempo whose
        // quarter note lasts one second at the nominal frame rate; 29 means 29.97 frames.
        int fps = 256 - (division >> 8);
        int resolution = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || resolution == 0)
            return Refuse(problem, Failure::Corrupt, "the MIDI header is damaged");
        song->ticksPerQuarter = (fps == 29 ? 30 : fps) * resolution;
        song->smpteTempo = fps == 29 ? 1001001 : 1000000;
    } else {
        if (division == 0) return Refuse(problem, Failure::Corrupt, "the MIDI header is damaged");
        song->ticksPerQuarter = division;
    }

    size_t offset = 8 + size_t(headerLength);
    size_t totalEvents = 0;
    while (song->tracks.size() < trackCount) {
        if (n - offset < 8) return Refuse(problem, Failure::Corrupt, "the MIDI file is truncated");
        uint64_t length = ReadBe32(d + offset + 4);
        size_t body = offset + 8;
        if (length > n - body) return Refuse(problem, Failure::Corrupt, "the MIDI file is truncated");
        // Chunks of other kinds are allowed by the format and are skipped.
        if (std::memcmp(d + offset, "MTrk", 4) == 0) {
            KeptTrack track;
            if (!ParseTrack(d + body, size_t(length), int(song->tracks.size()) + 1, song->smpteTempo == 0, &track, &song->sysex,
                            &totalEvents, problem))
                return false;
            song->tracks.push_back(std::move(track));
        }
        offset = body + size_t(length);
    }
    return true;
}

// The checked tracks as one list in playing order, times in seconds from the song's own
// tempo map. Events at one tick keep the order of their tracks, as players play them.
bool LoadChecked(const uint8_t* data, size_t size, double* length, std::vector<MidiEvent>* events, std::vector<std::vector<uint8_t>>* sysex,
                 Problem* problem) {
    if (!data) size = 0;
    if (size > kMaxFileBytes) return Refuse(problem, Failure::Unsupported, "the file is too large for a MIDI song");
    CheckedSong checked;
    if (!UnwrapRiff(&data, &size, problem) || !CheckSmf(data, size, &checked, problem)) return false;

    std::vector<KeptEvent> merged;
    uint32_t endTick = 0;
    for (KeptTrack& track : checked.tracks) {
        for (const KeptEvent& event : track.events)
            if (event.status != 0) merged.push_back(event);
        std::vector<KeptEvent>().swap(track.events);
        endTick = std::max(endTick, track.endTick);
    }
    std::stable_sort(merged.begin(), merged.end(), [](const KeptEvent& a, const KeptEvent& b) { return a.tick < b.tick; });

    TempoMap tempo(checked.ticksPerQuarter);
    if (checked.smpteTempo != 0) tempo.Change(0, checked.smpteTempo);
    events->reserve(merged.size());
    for (const KeptEvent& event : merged) {
        if (event.status == kTempo) {
            tempo.Change(event.tick, event.value);
            continue;
        }
        uint32_t index = event.status == MidiEvent::kSysEx ? event.value : 0;
        events->push_back({tempo.SecondsAt(event.tick), event.status, event.data1, event.data2, index});
    }
    if (!merged.empty()) endTick = std::max(endTick, merged.back().tick);
    *length = tempo.SecondsAt(endTick);
    if (!std::isfinite(*length) || *length < 0) return Refuse(problem, Failure::Corrupt, "damaged MIDI data");
    if (*length > kMaxSeconds) return Refuse(problem, Failure::Unsupported, "the song is longer than six hours");
    *sysex = std::move(checked.sysex);
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, Problem* problem) {
    FileHolder file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
        int code = errno;
        if (code == ENOENT || code == ENOTDIR) return Refuse(problem, Failure::NotFound, "file not found");
        return Refuse(problem, Failure::Unreadable, "cannot open the file (" + std::generic_category().message(code) + ")");
    }
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return Refuse(problem, Failure::Unreadable, "not a regular file");
    if (uint64_t(info.st_size) > kMaxFileBytes) return Refuse(problem, Failure::Unsupported, "the file is too large for a MIDI song");
    bytes->resize(size_t(info.st_size));
    size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), file.get());
    if (got != bytes->size() && std::ferror(file.get())) return Refuse(problem, Failure::Unreadable, "cannot read the file");
    bytes->resize(got);
    return true;
}

}  // namespace

MidiSong::MidiSong(double lengthSeconds, std::vector<MidiEvent> events, std::vector<std::vector<uint8_t>> sysex)
    : m_lengthSeconds(lengthSeconds), m_events(std::move(events)), m_sysex(std::move(sysex)) {}

std::unique_ptr<MidiSong> MidiSong::LoadFromMemory(const uint8_t* data, size_t size, std::string* error, Failure* failure) {
    Problem problem;
    double length = 0;
    std::vector<MidiEvent> events;
    std::vector<std::vector<uint8_t>> sysex;
    bool loaded = false;
    // Running out of memory is the one exception loading can meet; it becomes a reason.
    try {
        loaded = LoadChecked(data, size, &length, &events, &sysex, &problem);
    } catch (const std::bad_alloc&) {
        loaded = Refuse(&problem, Failure::Unsupported, "not enough memory for this MIDI file");
    }
    if (error) *error = problem.reason;
    if (failure) *failure = problem.failure;
    if (!loaded) return nullptr;
    return std::unique_ptr<MidiSong>(new MidiSong(length, std::move(events), std::move(sysex)));
}

std::unique_ptr<MidiSong> MidiSong::Load(const std::string& path, std::string* error, Failure* failure) {
    Problem problem;
    std::vector<uint8_t> bytes;
    bool read = false;
    try {
        read = ReadWholeFile(path, &bytes, &problem);
    } catch (const std::bad_alloc&) {
        read = Refuse(&problem, Failure::Unsupported, "not enough memory for this MIDI file");
    }
    if (read) return LoadFromMemory(bytes.data(), bytes.size(), error, failure);
    if (error) *error = problem.reason;
    if (failure) *failure = problem.failure;
    return nullptr;
}

bool MidiSong::LooksLikeMidi(const std::string& path) {
    FileHolder file(std::fopen(path.c_str(), "rbe"));
    if (!file) return false;
    std::vector<uint8_t> head(kSniffBytes);
    size_t n = std::fread(head.data(), 1, head.size(), file.get());
    const uint8_t* d = head.data();
    if (n >= 4 && std::memcmp(d, "MThd", 4) == 0) return true;
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "RMID", 4) != 0) return false;
    uint64_t offset = 12;
    while (offset + 12 <= n) {
        uint32_t length = ReadLe32(d + offset + 4);
        if (std::memcmp(d + offset, "data", 4) == 0) return std::memcmp(d + offset + 8, "MThd", 4) == 0;
        offset += 8 + uint64_t(length) + (length & 1);
    }
    return false;
}

}  // namespace media

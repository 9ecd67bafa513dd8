#include "media/midi/MidiSong.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <queue>
#include <system_error>
#include <utility>

#include "media/midi/TempoMap.h"
#include "platform/Scoped.h"

namespace media {
namespace {

using Failure = MidiSong::Failure;

// Real songs are far below these; larger values only come from damaged or hostile files.
constexpr uint64_t kMaxTick = 1u << 30;
constexpr double kMaxSeconds = 6 * 3600.0;
constexpr size_t kSniffBytes = 64 * 1024;
// Of the memory the computer has to spare, a song may take this share: the synthesiser, the
// sound on its way and the rest of the program need the remainder.
constexpr double kSongShareOfMemory = 0.75;

struct Problem {
    Failure failure = Failure::None;
    std::string reason;
};

bool Refuse(Problem* problem, Failure failure, std::string reason) {
    problem->failure = failure;
    problem->reason = std::move(reason);
    return false;
}

// What a lenient reading mended in a damaged file, gathered while its tracks are counted
// and told as one warning per kind of repair.
struct Repairs {
    // The status bytes the file format leaves undefined; no way to know what they meant,
    // so each is passed over alone and what follows is read as the next event.
    static constexpr std::array<uint8_t, 4> kUndefined = {0xF4, 0xF5, 0xF9, 0xFD};
    static size_t UndefinedIndex(uint8_t status) {
        return size_t(std::find(kUndefined.begin(), kUndefined.end(), status) - kUndefined.begin());
    }

    bool rmidCut = false;        // the RMID data chunk runs past the end of the file
    std::vector<int> cutTracks;  // ended inside an event, or at the end of the file before their end
    int overlongTrack = 0;       // whose length runs past the end of the file, its end met before
    size_t tracksFound = 0, tracksAnnounced = 0;
    std::array<std::vector<int>, kUndefined.size()> undefinedTracks;
    std::array<uint64_t, kUndefined.size()> undefinedCounts{};

    std::vector<std::string> Warnings() const;
};

// "track 2", "tracks 2 and 3", "tracks 2, 3 and 5", "12 tracks".
std::string TrackList(const std::vector<int>& tracks) {
    if (tracks.size() == 1) return "track " + std::to_string(tracks[0]);
    if (tracks.size() > 3) return std::to_string(tracks.size()) + " tracks";
    std::string text = "tracks";
    for (size_t k = 0; k < tracks.size(); ++k) text += (k == 0 ? " " : k + 1 == tracks.size() ? " and " : ", ") + std::to_string(tracks[k]);
    return text;
}

std::vector<std::string> Repairs::Warnings() const {
    std::vector<std::string> warnings;
    if (rmidCut) warnings.push_back("the RMID data chunk is truncated: it is read up to the end of the file");
    if (!cutTracks.empty())
        warnings.push_back("the MIDI file is truncated (" + TrackList(cutTracks) +
                           "): " + (cutTracks.size() == 1 ? "it plays" : "each plays") + " up to its last whole event");
    if (overlongTrack != 0)
        warnings.push_back("the length of track " + std::to_string(overlongTrack) +
                           " runs past the end of the file: it is read up to there");
    if (tracksFound < tracksAnnounced)
        warnings.push_back("the MIDI file is truncated: it holds " + std::to_string(tracksFound) + " of the " +
                           std::to_string(tracksAnnounced) + " tracks its header announces");
    for (size_t k = 0; k < kUndefined.size(); ++k) {
        if (undefinedCounts[k] == 0) continue;
        char status[8];
        std::snprintf(status, sizeof(status), "0x%02X", kUndefined[k]);
        std::string times = undefinedCounts[k] == 1 ? "" : ", " + std::to_string(undefinedCounts[k]) + " times";
        warnings.push_back(std::string("undefined status byte ") + status + " skipped (" + TrackList(undefinedTracks[k]) + times + ")");
    }
    return warnings;
}

uint32_t ReadBe32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t ReadBe16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t ReadLe32(const uint8_t* p) { return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]; }

using FileHolder = Scoped<std::FILE, fclose>;

// The number after `key` in a text file of "key value" lines (/proc/meminfo and the like).
bool ReadField(const char* path, const char* key, uint64_t* value) {
    FileHolder file(std::fopen(path, "re"));
    if (!file) return false;
    char line[256];
    size_t length = std::strlen(key);
    while (std::fgets(line, sizeof(line), file.get()))
        if (std::strncmp(line, key, length) == 0) return std::sscanf(line + length, "%" SCNu64, value) == 1;
    return false;
}

// The limit in a control group's memory.max (none when it says "max") and what the group
// uses of it, less the file cache the system would give back first.
bool ReadCgroupLimit(const std::string& folder, uint64_t* limit, uint64_t* used) {
    FileHolder file(std::fopen((folder + "/memory.max").c_str(), "re"));
    if (!file || std::fscanf(file.get(), "%" SCNu64, limit) != 1) return false;
    FileHolder current(std::fopen((folder + "/memory.current").c_str(), "re"));
    if (!current || std::fscanf(current.get(), "%" SCNu64, used) != 1) return false;
    uint64_t cache = 0;
    if (ReadField((folder + "/memory.stat").c_str(), "inactive_file ", &cache)) *used -= std::min(*used, cache);
    return true;
}

// Bytes this process could still take: what the system has available, within the process's
// own limits on its data and address space and its control group's limits.
uint64_t MemoryToSpare() {
    uint64_t spare = UINT64_MAX;
    uint64_t kib = 0;
    if (ReadField("/proc/meminfo", "MemAvailable:", &kib)) {
        spare = kib << 10;
    } else if (long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE); pages > 0 && size > 0) {
        spare = uint64_t(pages) * uint64_t(size);
    }
    const std::pair<int, const char*> limits[] = {{RLIMIT_DATA, "VmData:"}, {RLIMIT_AS, "VmSize:"}};
    for (const auto& [resource, used] : limits) {
        struct rlimit limit {};
        if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) continue;
        uint64_t usedKib = 0;
        ReadField("/proc/self/status", used, &usedKib);
        spare = std::min(spare, uint64_t(limit.rlim_cur) - std::min(uint64_t(limit.rlim_cur), usedKib << 10));
    }
    // cgroup v2: "0::/path"; each group up to the root may set a limit.
    FileHolder groups(std::fopen("/proc/self/cgroup", "re"));
    char line[4096];
    while (groups && std::fgets(line, sizeof(line), groups.get())) {
        if (std::strncmp(line, "0::/", 4) != 0) continue;
        std::string folder = "/sys/fs/cgroup" + std::string(line + 3);
        while (!folder.empty() && folder.back() == '\n') folder.pop_back();
        for (; folder.size() > std::strlen("/sys/fs/cgroup"); folder.resize(folder.rfind('/'))) {
            uint64_t limit = 0, used = 0;
            if (ReadCgroupLimit(folder, &limit, &used)) spare = std::min(spare, limit - std::min(limit, used));
        }
    }
    return spare;
}

std::string Megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof(text), bytes < (10u << 20) ? "%.1f MB" : "%.0f MB", bytes / 1e6);
    return text;
}

std::string Count(uint64_t count) {
    if (count < 1000000) return std::to_string(count);
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f million", count / 1e6);
    return text;
}

// True when `needed` bytes fit in the share of memory a song may take; else a refusal that
// gives the figures: "<reason> (<what> need 812 MB, 600 MB to spare)".
bool Affordable(uint64_t needed, const char* reason, const std::string& what, Problem* problem) {
    uint64_t allowed = uint64_t(double(MemoryToSpare()) * kSongShareOfMemory);
    if (needed <= allowed) return true;
    return Refuse(problem, Failure::Unsupported,
                  std::string(reason) + " (" + what + " need " + Megabytes(needed) + ", " + Megabytes(allowed) + " to spare)");
}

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
// of no use for playback. With `repairs`, a data chunk cut short by the end of the file
// holds what is there.
bool UnwrapRiff(const uint8_t** data, size_t* size, Repairs* repairs, Problem* problem) {
    const uint8_t* d = *data;
    size_t n = *size;
    if (n < 4 || std::memcmp(d, "RIFF", 4) != 0) return true;
    if (n < 12 || std::memcmp(d + 8, "RMID", 4) != 0) return Refuse(problem, Failure::NotMidi, "not a MIDI file");
    size_t offset = 12;
    while (n - offset >= 8) {
        uint64_t length = ReadLe32(d + offset + 4);
        size_t body = offset + 8;
        bool isData = std::memcmp(d + offset, "data", 4) == 0;
        if (length > n - body) {
            if (!repairs || !isData) return Refuse(problem, Failure::Corrupt, "the RMID file is truncated");
            repairs->rmidCut = true;
            length = n - body;
        }
        if (isData) {
            *data = d + body;
            *size = size_t(length);
            return true;
        }
        offset = body + size_t(length);
        if (length & 1) offset = std::min(n, offset + 1);  // RIFF pads odd chunks.
    }
    return Refuse(problem, Failure::NotMidi, "the RMID file holds no MIDI data");
}

// One track's events, read and checked one at a time: what is heard (channel messages, tempo
// changes, SysEx packets) and its end. Texts and time signatures change nothing that is heard
// and are passed over. A copy reads on from the same place on its own. A lenient reader
// ends a track cut inside an event at its last whole event and passes over undefined status
// bytes, counting both for the warnings; its other checks are those of a strict one.
class TrackReader {
public:
    enum class Kind { Channel, Tempo, SysExStart, SysExPacket, End };
    struct Item {
        Kind kind = Kind::End;
        uint32_t tick = 0;  // for End, the track's own end
        uint8_t status = 0, data1 = 0, data2 = 0;
        uint32_t tempo = 0;              // microseconds a quarter note
        const uint8_t* bytes = nullptr;  // a SysEx packet: what follows its F0 or F7
        uint32_t length = 0;
    };

    // `start`: the tick the track's own first tick plays at.
    TrackReader(const uint8_t* bytes, size_t size, int number, bool keepTempo, bool lenient, uint32_t start)
        : m_p(bytes), m_size(size), m_number(number), m_keepTempo(keepTempo), m_lenient(lenient), m_tick(start) {}

    // The next item; End at the end-of-track event or at the end of the chunk (a track
    // without one ends with its last event), and again after that. False with the reason
    // when the track is damaged.
    bool Next(Item* item, Problem* problem) {
        if (ReadItem(item, problem)) return true;
        if (!m_lenient || !m_cut) return false;
        *problem = Problem();
        m_ended = true;
        m_tick = m_whole;
        item->kind = Kind::End;
        item->tick = uint32_t(m_tick);
        return true;
    }

    // For a lenient reader at the track's end: whether an event was cut, whether the
    // end-of-track event was met, and how often each undefined status byte was passed over.
    bool Cut() const { return m_cut; }
    bool MetItsEnd() const { return m_metEnd; }
    uint64_t Skipped(size_t undefined) const { return m_skipped[undefined]; }

private:
    bool ReadItem(Item* item, Problem* problem) {
        while (!m_ended) {
            m_whole = m_tick;
            if (m_i >= m_size) {
                m_ended = true;
                break;
            }
            uint32_t delta = 0;
            if (!Read(ReadVlq(m_p, m_size, &m_i, &delta), problem)) return false;
            m_tick += delta;
            if (m_tick > kMaxTick) return Refuse(problem, Failure::Corrupt, "the MIDI file's times are out of range" + Where());
            if (m_i >= m_size) return Truncated(problem);
            item->tick = uint32_t(m_tick);

            uint8_t status = m_p[m_i];
            if (status < 0x80) {
                // Running status: the previous channel message's status applies again.
                // Writers that keep it across meta events are common, so that is accepted too.
                if (m_running == 0) return Damaged(problem);
                status = m_running;
            } else {
                ++m_i;
            }

            if (status < 0xF0) {
                size_t count = (status & 0xE0) == 0xC0 ? 1 : 2;
                if (m_size - m_i < count) return Truncated(problem);
                item->kind = Kind::Channel;
                item->status = status;
                item->data1 = m_p[m_i];
                item->data2 = count == 2 ? m_p[m_i + 1] : uint8_t(0);
                if (item->data1 >= 0x80 || item->data2 >= 0x80) return Damaged(problem);
                m_i += count;
                m_running = status;
                return true;
            }
            if (status == 0xFF) {
                if (m_i >= m_size) return Truncated(problem);
                uint8_t type = m_p[m_i++];
                uint32_t length = 0;
                if (!ReadLength(&length, problem)) return false;
                // End of track: whatever follows inside the chunk is not part of the song.
                if (type == 0x2F) m_ended = m_metEnd = true;
                const uint8_t* body = m_p + m_i;
                m_i += length;
                if (type == 0x51 && length == 3 && m_keepTempo) {
                    item->tempo = (uint32_t(body[0]) << 16) | (uint32_t(body[1]) << 8) | body[2];
                    item->kind = Kind::Tempo;
                    if (item->tempo > 0) return true;
                }
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                if (!ReadLength(&item->length, problem)) return false;
                item->kind = status == 0xF0 ? Kind::SysExStart : Kind::SysExPacket;
                item->bytes = m_p + m_i;
                m_i += item->length;
                return true;
            }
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
            default:
                if (!m_lenient) return Damaged(problem);
                ++m_skipped[Repairs::UndefinedIndex(status)];
                continue;
            }
            if (m_size - m_i < count) return Truncated(problem);
            for (size_t k = 0; k < count; ++k)
                if (m_p[m_i + k] >= 0x80) return Damaged(problem);
            m_i += count;
        }
        item->kind = Kind::End;
        item->tick = uint32_t(m_tick);
        return true;
    }

    std::string Where() const { return " (track " + std::to_string(m_number) + ")"; }
    bool Truncated(Problem* problem) {
        m_cut = true;
        return Refuse(problem, Failure::Corrupt, "the MIDI file is truncated" + Where());
    }
    bool Damaged(Problem* problem) const { return Refuse(problem, Failure::Corrupt, "damaged MIDI data" + Where()); }
    bool Read(Vlq vlq, Problem* problem) {
        if (vlq == Vlq::Truncated) return Truncated(problem);
        if (vlq == Vlq::Corrupt) return Damaged(problem);
        return true;
    }
    // A length and the bytes it announces, all inside the track.
    bool ReadLength(uint32_t* value, Problem* problem) {
        if (!Read(ReadVlq(m_p, m_size, &m_i, value), problem)) return false;
        return *value <= m_size - m_i || Truncated(problem);
    }

    const uint8_t* m_p;
    size_t m_size;
    int m_number;
    bool m_keepTempo;
    bool m_lenient;
    size_t m_i = 0;
    uint64_t m_tick;
    uint64_t m_whole = 0;  // the tick of the last whole event: where a cut track ends
    uint8_t m_running = 0;
    bool m_ended = false;
    bool m_metEnd = false;
    bool m_cut = false;
    std::array<uint64_t, Repairs::kUndefined.size()> m_skipped{};
};

using Item = TrackReader::Item;
using Kind = TrackReader::Kind;

// A SysEx message may come in packets: F0 with the start, then F7 packets with the rest;
// the one that ends in F7 completes it. The message plays at the tick of its first packet.
// A message with a status byte inside, or one never completed (its track ends or another
// message starts first), is dropped: no synth could read it. An F7 packet outside a message
// is an escape for raw bytes and is not played.
//
// Reads the message that `start` begins on a copy of its track's reader; true when it is
// played, with its length in `*length` and its bytes added to `*out` (when given).
bool ReadSysEx(const TrackReader& reader, const Item& start, size_t* length, std::vector<uint8_t>* out) {
    auto walk = [&](std::vector<uint8_t>* into) {
        TrackReader ahead = reader;
        Item packet = start;
        Problem ignored;  // damage further on refuses the file where the track's own reading meets it
        bool damaged = false;
        *length = 0;
        for (;;) {
            bool complete = packet.length > 0 && packet.bytes[packet.length - 1] == 0xF7;
            uint32_t body = complete ? packet.length - 1 : packet.length;
            for (uint32_t k = 0; k < body; ++k) damaged = damaged || packet.bytes[k] >= 0x80;
            if (into) into->insert(into->end(), packet.bytes, packet.bytes + body);
            *length += body;
            if (complete) return !damaged && *length > 0;
            do {
                if (!ahead.Next(&packet, &ignored) || packet.kind == Kind::End || packet.kind == Kind::SysExStart) return false;
            } while (packet.kind != Kind::SysExPacket);
        }
    };
    // Checked first, copied only when it plays: dropped bytes never grow the song's store.
    return walk(nullptr) && (!out || walk(out));
}

// A track chunk and what its events will take.
struct Track {
    const uint8_t* bytes;
    size_t size;
    bool overlong = false;  // its length ran past the end of the file; `size` is what is there
    uint32_t start = 0;     // the tick its own first tick plays at
    size_t events = 0;      // channel messages and SysEx messages played
    size_t tempoChanges = 0;
};

// What the header and a first reading of the tracks found: every track checked, nothing
// kept but counts, so that the song's memory is known before any of it is taken.
struct Census {
    Repairs* repairs = nullptr;  // set when damage is to be mended rather than refused
    int ticksPerQuarter = 0;
    uint32_t smpteTempo = 0;  // Set when the file counts time in SMPTE frames.
    std::vector<Track> tracks;
    uint32_t endTick = 0;
    size_t events = 0;
    size_t tempoChanges = 0;
    size_t sysexMessages = 0;
    size_t sysexBytes = 0;
};

TrackReader ReaderOf(const Census& song, size_t t) {
    const Track& track = song.tracks[t];
    return TrackReader(track.bytes, track.size, int(t) + 1, song.smpteTempo == 0, song.repairs != nullptr, track.start);
}

// Counts a track's events; returns false with the reason when it is damaged, else true with
// its end in `*end`.
bool CountTrack(size_t t, Census* census, uint32_t* end, Problem* problem) {
    Track* track = &census->tracks[t];
    TrackReader reader = ReaderOf(*census, t);
    for (Item item;;) {
        if (!reader.Next(&item, problem)) return false;
        size_t length = 0;
        switch (item.kind) {
        case Kind::Channel: ++track->events; break;
        case Kind::Tempo: ++track->tempoChanges; break;
        case Kind::SysExStart:
            if (ReadSysEx(reader, item, &length, nullptr)) {
                ++track->events;
                ++census->sysexMessages;
                census->sysexBytes += length;
            }
            break;
        case Kind::SysExPacket: break;
        case Kind::End:
            *end = item.tick;
            census->endTick = std::max(census->endTick, item.tick);
            census->events += track->events;
            census->tempoChanges += track->tempoChanges;
            if (Repairs* repairs = census->repairs) {
                const int number = int(t) + 1;
                if (reader.Cut() || (track->overlong && !reader.MetItsEnd())) {
                    repairs->cutTracks.push_back(number);
                } else if (track->overlong) {
                    repairs->overlongTrack = number;
                }
                for (size_t k = 0; k < Repairs::kUndefined.size(); ++k) {
                    if (reader.Skipped(k) == 0) continue;
                    repairs->undefinedTracks[k].push_back(number);
                    repairs->undefinedCounts[k] += reader.Skipped(k);
                }
            }
            return true;
        }
    }
}

bool CheckSmf(const uint8_t* d, size_t n, Census* song, Problem* problem) {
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

    // The chunks first: a header that claims more tracks than the file holds is refused
    // before any track is read. Mended, the file's last bytes may be missing: the tracks
    // that are there play, the last one as far as it goes.
    Repairs* repairs = song->repairs;
    size_t offset = 8 + size_t(headerLength);
    while (song->tracks.size() < trackCount) {
        if (n - offset < 8) {
            if (!repairs) return Refuse(problem, Failure::Corrupt, "the MIDI file is truncated");
            break;
        }
        uint64_t length = ReadBe32(d + offset + 4);
        size_t body = offset + 8;
        // Chunks of other kinds are allowed by the format and are skipped.
        bool isTrack = std::memcmp(d + offset, "MTrk", 4) == 0;
        if (length > n - body) {
            if (!repairs) return Refuse(problem, Failure::Corrupt, "the MIDI file is truncated");
            if (isTrack && n > body) song->tracks.push_back({d + body, n - body, true});
            break;
        }
        if (isTrack) song->tracks.push_back({d + body, size_t(length)});
        offset = body + size_t(length);
    }
    if (song->tracks.empty()) return Refuse(problem, Failure::Corrupt, "the MIDI file is truncated: none of its tracks is left");
    if (repairs) {
        repairs->tracksFound = song->tracks.size();
        repairs->tracksAnnounced = trackCount;
    }
    // Format 2 holds independent patterns: each plays from where the one before it ended.
    uint32_t end = 0;
    for (size_t t = 0; t < song->tracks.size(); ++t) {
        if (format == 2) song->tracks[t].start = end;
        if (!CountTrack(t, song, &end, problem)) return false;
    }
    return true;
}

// Reads the tracks side by side in the order of playback: by tick, and at one tick in the
// order of the tracks, as players play them. `visit(reader, item)` hears every item of the
// kinds `wanted` picks, from the tracks `reads` picks.
template <typename Reads, typename Wanted, typename Visit>
bool Merge(const Census& song, Reads reads, Wanted wanted, Visit visit, Problem* problem) {
    std::vector<TrackReader> readers;
    std::vector<Item> items(song.tracks.size());
    readers.reserve(song.tracks.size());
    for (size_t t = 0; t < song.tracks.size(); ++t) readers.push_back(ReaderOf(song, t));
    using Head = std::pair<uint32_t, uint32_t>;  // a track's next tick, and the track
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    auto advance = [&](uint32_t t) {
        for (;;) {
            if (!readers[t].Next(&items[t], problem)) return false;
            if (items[t].kind == Kind::End) return true;
            if (wanted(items[t].kind)) {
                heads.push({items[t].tick, t});
                return true;
            }
        }
    };
    for (uint32_t t = 0; t < song.tracks.size(); ++t)
        if (reads(song.tracks[t]) && !advance(t)) return false;
    while (!heads.empty()) {
        uint32_t t = heads.top().second;
        heads.pop();
        visit(readers[t], items[t]);
        if (!advance(t)) return false;
    }
    return true;
}

}  // namespace

// Reads a checked file into a song in two more passes over its tracks: the tempo changes
// first (the length is then known, and a song too long is refused before its events are
// stored), then the events, straight into their place in playing order.
struct MidiSong::Loader {
    static std::unique_ptr<MidiSong> Read(const uint8_t* data, size_t size, Repairs* repairs, Problem* problem) {
        if (!data) size = 0;
        Census census;
        census.repairs = repairs;
        if (!UnwrapRiff(&data, &size, repairs, problem) || !CheckSmf(data, size, &census, problem)) return nullptr;
        uint64_t needed = uint64_t(census.events) * sizeof(MidiEvent) + uint64_t(census.tempoChanges) * TempoMap::kBytesPerChange +
                          census.sysexBytes + uint64_t(census.sysexMessages + 1) * sizeof(size_t);
        if (!Affordable(needed, "the MIDI file has too many events for the memory available", Count(census.events) + " events", problem))
            return nullptr;

        std::unique_ptr<MidiSong> song(new MidiSong(census.ticksPerQuarter));
        TempoMap& tempo = song->m_tempo;
        if (census.smpteTempo != 0) tempo.Change(0, census.smpteTempo);
        tempo.Reserve(census.tempoChanges);
        if (!Merge(
                census, [](const Track& track) { return track.tempoChanges > 0; }, [](Kind kind) { return kind == Kind::Tempo; },
                [&](const TrackReader&, const Item& item) { tempo.Change(item.tick, item.tempo); }, problem))
            return nullptr;
        double length = song->m_lengthSeconds = tempo.SecondsAt(census.endTick);
        if (!std::isfinite(length) || length < 0) {
            Refuse(problem, Failure::Corrupt, "damaged MIDI data");
            return nullptr;
        }
        if (length > kMaxSeconds) {
            Refuse(problem, Failure::Unsupported, "the song is longer than six hours");
            return nullptr;
        }

        song->m_events.reserve(census.events);
        song->m_sysex.reserve(census.sysexBytes);
        song->m_sysexStarts.reserve(census.sysexMessages + 1);
        song->m_sysexStarts.push_back(0);
        auto kept = [](Kind kind) { return kind == Kind::Channel || kind == Kind::SysExStart; };
        auto store = [&](const TrackReader& reader, const Item& item) {
            if (item.kind == Kind::Channel) {
                song->m_events.push_back({item.tick, item.status, item.data1, item.data2});
                return;
            }
            size_t length = 0;
            if (!ReadSysEx(reader, item, &length, &song->m_sysex)) return;
            song->m_events.push_back({item.tick, MidiEvent::kSysEx, 0, 0});
            song->m_sysexStarts.push_back(song->m_sysex.size());
        };
        if (!Merge(
                census, [](const Track& track) { return track.events > 0; }, kept, store, problem))
            return nullptr;
        return song;
    }
};

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, Problem* problem) {
    FileHolder file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
        int code = errno;
        if (code == ENOENT || code == ENOTDIR) return Refuse(problem, Failure::NotFound, "file not found");
        return Refuse(problem, Failure::Unreadable, "cannot open the file (" + std::generic_category().message(code) + ")");
    }
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return Refuse(problem, Failure::Unreadable, "not a regular file");
    // The bytes are held while the song is read from them: a file that could not even be
    // held is refused before it is read.
    if (!Affordable(uint64_t(info.st_size), "the file is too large for the memory available", "its bytes", problem)) return false;
    bytes->resize(size_t(info.st_size));
    size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), file.get());
    if (got != bytes->size() && std::ferror(file.get())) return Refuse(problem, Failure::Unreadable, "cannot read the file");
    bytes->resize(got);
    return true;
}

}  // namespace

std::unique_ptr<MidiSong> MidiSong::LoadFromMemory(const uint8_t* data, size_t size, std::string* error, Failure* failure,
                                                   std::vector<std::string>* repairs) {
    Problem problem;
    std::unique_ptr<MidiSong> song;
    // Running out of memory is the one exception loading can meet; it becomes a reason.
    try {
        Repairs mended;
        song = Loader::Read(data, size, repairs ? &mended : nullptr, &problem);
        if (song && repairs) {
            std::vector<std::string> warnings = mended.Warnings();
            repairs->insert(repairs->end(), warnings.begin(), warnings.end());
        }
    } catch (const std::bad_alloc&) {
        song.reset();
        Refuse(&problem, Failure::Unsupported, "not enough memory for this MIDI file");
    }
    if (error) *error = problem.reason;
    if (failure) *failure = problem.failure;
    return song;
}

std::unique_ptr<MidiSong> MidiSong::Load(const std::string& path, std::string* error, Failure* failure, std::vector<std::string>* repairs) {
    Problem problem;
    std::vector<uint8_t> bytes;
    bool read = false;
    try {
        read = ReadWholeFile(path, &bytes, &problem);
    } catch (const std::bad_alloc&) {
        read = Refuse(&problem, Failure::Unsupported, "not enough memory for this MIDI file");
    }
    if (read) return LoadFromMemory(bytes.data(), bytes.size(), error, failure, repairs);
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

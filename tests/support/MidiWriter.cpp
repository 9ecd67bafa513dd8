/*
 * Builds Standard MIDI Files in memory and works out when their notes sound. Event adders append
 * to per-track lists with a tick and an order key. Tempo and Note also record the change or the
 * note with its track, so the timing code can place them later. Bytes sorts each track by tick and
 * then order, writes delta times with optional running status, and ends each track at its end
 * tick. The timing functions first shift format 2 tracks by StartOf. WriteManyNotes streams a
 * large file to disk on its own.
 */
#include "tests/support/MidiWriter.h"

#include <algorithm>
#include <fstream>

namespace testsupport {
namespace {

void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
    out->insert(out->end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// Splits the value into seven-bit groups and writes the most significant first, with the top bit
// set on every byte but the last. Example: 200 becomes 0x81 0x48. Five bytes cover any uint32_t.
void PutVlq(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t bytes[5];
    int count = 0;
    do {
        bytes[count++] = v & 0x7F;
        v >>= 7;
    } while (v != 0);
    while (count > 1) out->push_back(bytes[--count] | 0x80);
    out->push_back(bytes[0]);
}

constexpr uint32_t kDefaultTempo = 500000;  // 120 quarter notes a minute.

}  // namespace

MidiWriter::MidiWriter(int format, int ticksPerQuarter)
    : m_format(format), m_ticksPerQuarter(ticksPerQuarter) {}

// Add and EndOfTrack reach tracks through at(), which throws for an index that was never returned
// here.
int MidiWriter::AddTrack() {
    m_tracks.emplace_back();
    return int(m_tracks.size()) - 1;
}

void MidiWriter::Add(int track, uint32_t tick, int order, std::vector<uint8_t> bytes) {
    Track& t = m_tracks.at(size_t(track));
    t.events.push_back({tick, order, std::move(bytes)});
    // A track's end tick only grows, so the end-of-track event never lands before the track's last
    // event.
    t.endTick = std::max(t.endTick, tick);
}

void MidiWriter::Tempo(int track, uint32_t tick, uint32_t microsecondsPerQuarter) {
    uint32_t v = microsecondsPerQuarter;
    // Order 0 puts a tempo change before every other event at the same tick.
    Add(track, tick, 0, {0xFF, 0x51, 0x03, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    // The track index is kept so PlacedTempos can shift this change when the file is format 2.
    m_tempos.push_back({tick, v});
    m_tempoTracks.push_back(track);
}

void MidiWriter::ProgramChange(int track, uint32_t tick, int channel, int program) {
    Add(track, tick, 2, {uint8_t(0xC0 | channel), uint8_t(program)});
}

void MidiWriter::Controller(int track, uint32_t tick, int channel, int controller, int value) {
    Add(track, tick, 2, {uint8_t(0xB0 | channel), uint8_t(controller), uint8_t(value)});
}

void MidiWriter::PitchBend(int track, uint32_t tick, int channel, int value) {
    // The low seven bits come first, then the high seven: 8192 gives 0x00 then 0x40.
    Add(track, tick, 2, {uint8_t(0xE0 | channel), uint8_t(value & 0x7F), uint8_t((value >> 7) & 0x7F)});
}

void MidiWriter::SysEx(int track, uint32_t tick, const std::vector<uint8_t>& message) {
    std::vector<uint8_t> bytes = {0xF0};
    // The length counts every byte after F0, the F7 included. `message` must hold at least its F0.
    PutVlq(&bytes, uint32_t(message.size() - 1));
    bytes.insert(bytes.end(), message.begin() + 1, message.end());
    Add(track, tick, 1, std::move(bytes));
}

void MidiWriter::GsDataSet(int track, uint32_t tick, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t value) {
    // The checksum brings the address and data bytes to a multiple of 128. Traced: 0x40, 0x00,
    // 0x7F, 0x00 sum to 191, which leaves 63 after dividing by 128, so the checksum is 65.
    uint8_t checksum = uint8_t((128 - (a1 + a2 + a3 + value) % 128) % 128);
    SysEx(track, tick, {0xF0, 0x41, 0x10, 0x42, 0x12, a1, a2, a3, value, checksum, 0xF7});
}

void MidiWriter::NoteOn(int track, uint32_t tick, int channel, int key, int velocity) {
    Add(track, tick, 3, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
}

void MidiWriter::NoteOff(int track, uint32_t tick, int channel, int key) {
    // Order 1 puts a note off before a note on at the same tick, so a repeated key is released
    // before it starts again.
    Add(track, tick, 1, {uint8_t(0x80 | channel), uint8_t(key), 0x40});
}

void MidiWriter::Note(int track, uint32_t tick, uint32_t duration, int channel, int key,
                      int velocity) {
    NoteOn(track, tick, channel, key, velocity);
    NoteOff(track, tick + duration, channel, key);
    // The times are left at 0 here; Notes fills them in from all the tempo changes known by then.
    m_notes.push_back({channel, key, velocity, tick, duration, 0.0, 0.0});
    m_noteTracks.push_back(track);
}

void MidiWriter::Chord(int track, uint32_t tick, uint32_t duration, int channel,
                       const std::vector<int>& keys, int velocity) {
    for (int key : keys) Note(track, tick, duration, channel, key, velocity);
}

void MidiWriter::EndOfTrack(int track, uint32_t tick) {
    Track& t = m_tracks.at(size_t(track));
    t.endTick = std::max(t.endTick, tick);
}

void MidiWriter::Raw(int track, uint32_t tick, const std::vector<uint8_t>& bytes) { Add(track, tick, 2, bytes); }

uint32_t MidiWriter::StartOf(int track) const {
    uint32_t start = 0;
    // Only format 2 chains tracks. In format 2, with tracks ending at 960 and 480, track 2 starts
    // at 1440; in the other formats every track starts at 0.
    for (int t = 0; m_format == 2 && t < track; ++t) start += m_tracks[size_t(t)].endTick;
    return start;
}

std::vector<TempoChange> MidiWriter::PlacedTempos() const {
    std::vector<TempoChange> placed = m_tempos;
    for (size_t k = 0; k < placed.size(); ++k) placed[k].tick += StartOf(m_tempoTracks[k]);
    return placed;
}

std::vector<uint8_t> MidiWriter::Bytes() const {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    out.insert(out.end(), {0, uint8_t(m_format), uint8_t(m_tracks.size() >> 8),
                           uint8_t(m_tracks.size()), uint8_t(m_ticksPerQuarter >> 8),
                           uint8_t(m_ticksPerQuarter)});
    for (const Track& track : m_tracks) {
        std::vector<Event> events = track.events;
        // The stable sort keeps events with the same tick and order in the order they were added,
        // such as the keys of a chord.
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        std::vector<uint8_t> body;
        uint32_t previous = 0;
        uint8_t running = 0;
        for (const Event& event : events) {
            // The events are sorted, so this delta cannot wrap; the ticks are the track's own, not
            // shifted by StartOf.
            PutVlq(&body, event.tick - previous);
            previous = event.tick;
            uint8_t status = event.bytes[0];
            bool channelMessage = status < 0xF0;
            // A channel message that repeats the previous status drops its status byte. System and
            // meta events reset `running` to 0, so the next channel message writes its status
            // again.
            size_t from = m_runningStatus && channelMessage && status == running ? 1 : 0;
            body.insert(body.end(), event.bytes.begin() + long(from), event.bytes.end());
            running = channelMessage ? status : 0;
        }
        // endTick is at least the last event's tick, so this delta cannot wrap either.
        PutVlq(&body, track.endTick - previous);
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        PutBe32(&out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

bool MidiWriter::Save(const std::string& path) const {
    std::vector<uint8_t> bytes = Bytes();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failure to open or to write shows in the stream's state.
    return bool(file);
}

double MidiWriter::SecondsAt(uint32_t tick, int ticksPerQuarter, std::vector<TempoChange> changes) {
    // The sort is stable, so of two changes at the same tick the later-listed one is applied last
    // and wins.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    double seconds = 0;
    uint32_t at = 0;
    uint32_t tempo = kDefaultTempo;
    for (const TempoChange& change : changes) {
        // Changes at or after `tick` do not affect it; a change exactly at `tick` would only add a
        // span of zero length.
        if (change.tick >= tick) break;
        seconds += double(change.tick - at) * tempo / (1e6 * ticksPerQuarter);
        at = change.tick;
        tempo = change.microsecondsPerQuarter;
    }
    // Traced in TestSong: tick 600 passes the change at 0 (500000) and stops at 2400, giving 600 ×
    // 500000 / (1e6 × 480), which is 0.625 s.
    return seconds + double(tick - at) * tempo / (1e6 * ticksPerQuarter);
}

double MidiWriter::SecondsAt(uint32_t tick) const {
    return SecondsAt(tick, m_ticksPerQuarter, PlacedTempos());
}

double MidiWriter::LengthSeconds() const {
    uint32_t end = 0;
    // In format 2 the last track's start plus its end is the sum of all the track ends.
    for (size_t t = 0; t < m_tracks.size(); ++t) end = std::max(end, StartOf(int(t)) + m_tracks[t].endTick);
    return SecondsAt(end);
}

std::vector<WrittenNote> MidiWriter::Notes() const {
    std::vector<WrittenNote> notes = m_notes;
    for (size_t k = 0; k < notes.size(); ++k) {
        WrittenNote& note = notes[k];
        // The tick is moved to song time before conversion. The sort below uses ticks only, so
        // notes that start together keep the order they were added in.
        note.tick += StartOf(m_noteTracks[k]);
        note.seconds = SecondsAt(note.tick);
        note.endSeconds = SecondsAt(note.tick + note.durationTicks);
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const WrittenNote& a, const WrittenNote& b) { return a.tick < b.tick; });
    return notes;
}

MidiWriter MidiWriter::DownbeatSong() {
    constexpr uint32_t q = 480;
    MidiWriter song(1, int(q));
    int conductor = song.AddTrack();
    int piano = song.AddTrack();
    int drums = song.AddTrack();
    song.Tempo(conductor, 0, 500000);
    song.Tempo(conductor, 4 * q, 400000);  // 150 bpm
    song.ProgramChange(piano, 0, 0, 0);
    song.Chord(piano, 0, q, 0, {48, 60, 64, 67}, 120);
    song.Note(drums, 0, q / 4, 9, 36, 127);  // Kick
    song.Note(drums, 0, q / 2, 9, 49, 110);  // Crash
    const int melody[] = {72, 76, 79, 84, 79, 76, 74, 71};
    for (int i = 0; i < 8; ++i) {
        // Each note is 40 ticks shorter than a beat, so one note ends before the next begins.
        song.Note(piano, q + uint32_t(i) * q, q - 40, 0, melody[i], 100);
        song.Note(drums, q + uint32_t(i) * q, q / 4, 9, i % 2 == 0 ? 36 : 38, 100);
    }
    song.Chord(piano, 9 * q, 2 * q, 0, {48, 60, 64, 67, 72}, 100);
    return song;
}

MidiWriter MidiWriter::TestSong() {
    constexpr uint32_t q = 480;
    MidiWriter song(1, int(q));
    int conductor = song.AddTrack();
    int piano = song.AddTrack();
    int strings = song.AddTrack();
    int bass = song.AddTrack();
    int drums = song.AddTrack();

    // One beat of rest at 120 bpm: the music starts after half a second.
    song.Tempo(conductor, 0, 500000);
    song.Tempo(conductor, 5 * q, 666667);   // 90 bpm
    song.Tempo(conductor, 9 * q, 400000);   // 150 bpm
    song.Tempo(conductor, 13 * q, 600000);  // 100 bpm
    song.Tempo(conductor, 15 * q, 750000);  // 80 bpm, slowing into the last chord

    song.ProgramChange(piano, 0, 0, 0);      // Acoustic grand piano
    song.ProgramChange(strings, 0, 1, 48);   // String ensemble
    song.ProgramChange(bass, 0, 2, 33);      // Finger bass
    // Controller 7 (channel volume) is set for channels 0 to 2, all from the piano track.
    for (int channel : {0, 1, 2}) song.Controller(piano, 0, channel, 7, 100);

    const int melody[] = {72, 74, 76, 77, 79, 77, 76, 74, 72, 76, 79, 84, 83, 79, 77, 74};
    for (int i = 0; i < 16; ++i) song.Note(piano, q + uint32_t(i) * q, q - 40, 0, melody[i], 96);

    const std::vector<std::vector<int>> chords = {{60, 64, 67}, {57, 60, 65}, {55, 59, 62, 67}, {60, 64, 67}};
    for (int bar = 0; bar < 4; ++bar)
        song.Chord(strings, q + uint32_t(bar) * 4 * q, 4 * q - 20, 1, chords[size_t(bar)], 80);
    const int roots[] = {36, 41, 43, 36};
    // The bass plays the bar's root on each beat, and the fifth (seven semitones up) on beat 2.
    for (int bar = 0; bar < 4; ++bar)
        for (int beat = 0; beat < 4; ++beat)
            song.Note(bass, q + uint32_t(bar * 4 + beat) * q, q / 2, 2, roots[bar] + (beat == 2 ? 7 : 0), 100);
    for (int beat = 0; beat < 16; ++beat) {
        uint32_t at = q + uint32_t(beat) * q;
        song.Note(drums, at, q / 4, 9, beat % 2 == 0 ? 36 : 38, 100);  // Kick and snare
        song.Note(drums, at + q / 2, q / 4, 9, 42, 70);                  // Closed hi-hat
    }
    // The held last chord: two slow beats on piano and strings together.
    song.Chord(piano, 17 * q, 2 * q, 0, {48, 60, 64, 67, 72}, 90);
    song.Chord(strings, 17 * q, 2 * q, 1, {48, 55, 64, 67}, 80);
    song.Note(bass, 17 * q, 2 * q, 2, 36, 100);
    return song;
}

MidiWriter MidiWriter::DenseSong() {
    constexpr uint32_t q = 480;
    MidiWriter song(1, int(q));
    const int programs[] = {0, 16, 19, 24, 30, 48, 49, 56, 57, 61, 0, 62, 80, 81, 87, 91};
    for (int channel = 0; channel < 16; ++channel) {
        int track = song.AddTrack();
        // Channel 9 is the General MIDI drum channel, so its entry in `programs` is never written.
        // Controllers 7 and 11 at 127 set volume and expression to their maximum.
        if (channel != 9) song.ProgramChange(track, 0, channel, programs[channel]);
        song.Controller(track, 0, channel, 7, 127);
        song.Controller(track, 0, channel, 11, 127);
        for (int beat = 0; beat < 8; ++beat) {
            uint32_t at = uint32_t(beat) * q;
            if (channel == 9) {
                song.Chord(track, at, q / 2, 9, {36, 38, 49, 57}, 127);
            } else {
                int root = 36 + 12 * (channel % 4);
                // Each chord has six keys over two octaves, with roots 36, 48, 60 and 72 cycling
                // by channel.
                song.Chord(track, at, q, channel, {root, root + 4, root + 7, root + 12, root + 16, root + 19}, 127);
            }
        }
    }
    return song;
}

MidiWriter MidiWriter::LongSong(double seconds) {
    MidiWriter song(1, 480);
    int tempo = song.AddTrack();
    int tracks[3] = {song.AddTrack(), song.AddTrack(), song.AddTrack()};
    song.Tempo(tempo, 0, 500000);
    for (int i = 0; i < 3; ++i) song.ProgramChange(tracks[i], 0, i, i * 24);
    uint32_t tick = 240;
    int change = 0;
    // Notes stop two seconds short of the asked length, and the closing chord of 960 ticks then
    // lasts about a second. SecondsAt recomputes over every change on each pass.
    while (song.SecondsAt(tick) < seconds - 2) {
        // After each further ten seconds the tempo moves on, cycling through 450000, 500000,
        // 550000 and 400000 microseconds per quarter.
        if (song.SecondsAt(tick) > 10.0 * (change + 1)) song.Tempo(tempo, tick, 400000 + 50000 * (++change % 4));
        // Each eighth (240 ticks) gets one note per instrument, 80 ticks apart; the keys climb
        // twelve steps and then repeat.
        for (int i = 0; i < 3; ++i) song.Note(tracks[i], tick + i * 80, 200, i, 50 + i * 7 + (tick / 240) % 12, 90);
        tick += 240;
    }
    song.Chord(tracks[0], tick, 960, 0, {60, 64, 67}, 100);
    return song;
}

bool MidiWriter::WriteManyNotes(const std::string& path, double seconds, uint64_t notes) {
    constexpr int kTicksPerQuarter = 480;  // at 120 bpm: 960 ticks a second
    const uint64_t ticks = uint64_t(seconds * 2 * kTicksPerQuarter);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // The track count fits in the header's low byte; the two division bytes are filled in next.
    std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kManyNotesTracks, 0, 0};
    bytes[12] = uint8_t(kTicksPerQuarter >> 8);
    bytes[13] = uint8_t(kTicksPerQuarter);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    for (int track = 0; track < kManyNotesTracks; ++track) {
        // The remainder of the notes goes to the first tracks. Example: 100 notes give 7 each to
        // tracks 0 to 3 and 6 each to the other 12.
        const uint64_t count = notes / kManyNotesTracks + (uint64_t(track) < notes % kManyNotesTracks ? 1 : 0);
        const uint8_t status = uint8_t(0x90 | track);
        // Each track opens at delta 0 with a program change on its own channel, programs 0, 8, …
        // 120.
        std::vector<uint8_t> body = {0x00, uint8_t(0xC0 | track), uint8_t((track * 8) % 128)};
        uint64_t previous = 0;
        for (uint64_t k = 0; k < count; ++k) {
            // Note k sounds from its tick to the next note's, where its note off comes first.
            uint64_t on = k * ticks / count;
            // The products are 64-bit, and consecutive notes meet with no gap. Example: 9600 ticks
            // and 3 notes give notes at 0, 3200 and 6400, ending at 3200, 6400 and 9600.
            uint64_t off = (k + 1) * ticks / count;
            uint8_t key = uint8_t(36 + (k * 7 + uint64_t(track) * 5) % 48);
            // Each note ends where the next begins, so this delta is 0 after the first note, and
            // the earlier note's off comes before the next note on.
            PutVlq(&body, uint32_t(on - previous));
            if (k == 0) body.push_back(status);  // then running status: note offs are note ons of velocity 0
            body.insert(body.end(), {key, uint8_t(70 + 10 * (k % 4))});
            PutVlq(&body, uint32_t(off - on));
            body.insert(body.end(), {key, 0});
            previous = off;
        }
        // With no notes, `previous` stays 0, so the track still ends at the full length.
        PutVlq(&body, uint32_t(ticks - previous));
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        std::vector<uint8_t> header = {'M', 'T', 'r', 'k'};
        PutBe32(&header, uint32_t(body.size()));
        // The 8-byte header goes out once the body's length is known; only one track's body is
        // held at a time.
        file.write(reinterpret_cast<const char*>(header.data()), 8);
        file.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
    }
    return bool(file);
}

}  // namespace testsupport

/*
 * Makes damaged copies of a Standard MIDI File for reader tests. ChunksOf walks the chunk headers
 * after the header chunk. EventEndsOf walks one track's events, keeping running status. The damage
 * functions find a track through TrackChunk, which counts only MTrk chunks, and then cut the bytes
 * with Prefix, patch a big-endian length, splice in a new chunk, or wrap the file in RIFF. Each
 * function builds a new byte vector and leaves its input unchanged.
 */
#include "tests/support/MidiDamage.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {
namespace {

uint32_t ReadBe32(const MidiBytes& bytes, size_t at) {
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}

void PutBe32(MidiBytes* bytes, size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) (*bytes)[at + size_t(k)] = uint8_t(value >> (24 - 8 * k));
}

void PutLe32(MidiBytes* out, uint32_t v) {
    out->insert(out->end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// Reads seven bits from each byte, most significant group first, and goes on while a byte's top
// bit is set; bytes.at throws past the end. Example: 0x81 0x00 gives 128.
uint32_t ReadVlq(const MidiBytes& bytes, size_t* at) {
    uint32_t value = 0;
    uint8_t byte = 0;
    do {
        byte = bytes.at((*at)++);
        value = (value << 7) | (byte & 0x7F);
    } while (byte & 0x80);
    return value;
}

// The chunk of a track; the damage asked for must name a track the file has.
MidiChunk TrackChunk(const MidiBytes& smf, int track) {
    int seen = 0;
    for (const MidiChunk& chunk : ChunksOf(smf))
        if (chunk.id == "MTrk" && seen++ == track) return chunk;
    throw std::out_of_range("no track " + std::to_string(track) + " in the file");
}

// `keep` is clamped to the size, so a cut past the end returns the whole file.
MidiBytes Prefix(const MidiBytes& bytes, size_t keep) { return MidiBytes(bytes.begin(), bytes.begin() + long(std::min(keep, bytes.size()))); }

}  // namespace

std::vector<MidiChunk> ChunksOf(const MidiBytes& smf) {
    std::vector<MidiChunk> chunks;
    if (smf.size() < 8) return chunks;
    // The first chunk starts after the header chunk's 8 header bytes plus the length they give,
    // which is offset 14 for the usual length 6. Only a full 8-byte header is needed for a chunk
    // to be listed, so a chunk whose length runs past the end is listed with that length.
    for (size_t at = 8 + size_t(ReadBe32(smf, 4)); smf.size() >= 8 && at <= smf.size() - 8;) {
        MidiChunk chunk{std::string(smf.begin() + long(at), smf.begin() + long(at) + 4), at, ReadBe32(smf, at + 4)};
        chunks.push_back(chunk);
        at += 8 + size_t(chunk.length);
    }
    return chunks;
}

std::vector<size_t> EventEndsOf(const MidiBytes& smf, int track) {
    MidiChunk chunk = TrackChunk(smf, track);
    std::vector<size_t> ends;
    size_t at = chunk.start + 8;
    const size_t end = std::min(smf.size(), at + chunk.length);
    uint8_t running = 0;
    while (at < end) {
        ReadVlq(smf, &at);
        uint8_t status = smf.at(at);
        // A data byte where a status belongs reuses the last channel status; `at` stays put
        // because that byte is already the first data byte.
        if (status < 0x80) {
            status = running;
        } else {
            ++at;
        }
        bool last = false;
        if (status < 0xF0) {
            // Under mask 0xE0, both 0xC0 and 0xD0 give 0xC0, and those two take one data byte;
            // every other channel message takes two.
            at += (status & 0xE0) == 0xC0 ? 1 : 2;
            running = status;
        } else if (status == 0xFF) {
            // The meta type 0x2F ends the walk even when the chunk has bytes after it.
            last = smf.at(at++) == 0x2F;
            at += ReadVlq(smf, &at);
        } else if (status == 0xF0 || status == 0xF7) {
            at += ReadVlq(smf, &at);
        } else {
            // F2 takes two data bytes, F1 and F3 take one, and the rest take none; running status
            // is left as it was.
            at += status == 0xF2 ? 2 : status == 0xF1 || status == 0xF3 ? 1 : 0;
        }
        ends.push_back(at);
        if (last) break;
    }
    return ends;
}

MidiBytes CutInsideEvent(const MidiBytes& smf, int track, size_t events, size_t partial) {
    std::vector<size_t> ends = EventEndsOf(smf, track);
    size_t from = events == 0 ? TrackChunk(smf, track).start + 8 : ends.at(events - 1);
    // The cut must fall before the event's last byte. For example, events 0 with partial 0 cuts
    // right after the track's 8-byte header. An `events` value at or past the count of events
    // makes ends.at throw.
    if (from + partial >= ends.at(events)) throw std::out_of_range("the cut would leave the event whole");
    return Prefix(smf, from + partial);
}

MidiBytes CutAfterTrack(const MidiBytes& smf, int track) {
    MidiChunk chunk = TrackChunk(smf, track);
    return Prefix(smf, chunk.start + 8 + chunk.length);
}

MidiBytes WithTrackLength(const MidiBytes& smf, int track, uint32_t length) {
    MidiBytes out = smf;
    PutBe32(&out, TrackChunk(smf, track).start + 4, length);
    return out;
}

MidiBytes WithChunk(const MidiBytes& smf, int track, const std::string& id, const MidiBytes& body) {
    std::vector<MidiChunk> chunks = ChunksOf(smf);
    int tracks = int(std::count_if(chunks.begin(), chunks.end(), [](const MidiChunk& c) { return c.id == "MTrk"; }));
    // A track equal to the count of MTrk chunks appends the new chunk at the end of the file; any
    // other index must name an existing track, or TrackChunk throws.
    size_t at = track == tracks ? smf.size() : TrackChunk(smf, track).start;
    MidiBytes chunk(id.begin(), id.end());
    // The id is padded or cut to eight bytes, and its last four are then overwritten by the body
    // length, so a four-letter id becomes a normal chunk header.
    chunk.resize(8);
    PutBe32(&chunk, 4, uint32_t(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    MidiBytes out = Prefix(smf, at);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), smf.begin() + long(at), smf.end());
    return out;
}

MidiBytes WrapRmid(const MidiBytes& smf, uint32_t declaredDataLength) {
    MidiBytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'I', 'N', 'F', 'O'};
    PutLe32(&out, 3);
    out.insert(out.end(), {'a', 'b', 'c', 0});  // Odd length, padded.
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe32(&out, declaredDataLength);
    out.insert(out.end(), smf.begin(), smf.end());
    // The RIFF length counts every byte after its own 8-byte header and is written little-endian,
    // unlike the SMF lengths. The data length is written as given, so it may disagree with the
    // size of `smf`.
    uint32_t riffLength = uint32_t(out.size() - 8);
    for (int k = 0; k < 4; ++k) out[4 + size_t(k)] = uint8_t(riffLength >> (8 * k));
    return out;
}

}  // namespace testsupport

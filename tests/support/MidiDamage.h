#pragma once
// Damages Standard MIDI Files the ways real files come damaged (cut short, a length that runs
// past the end of the file, chunks of other kinds among the tracks, an RMID wrapper), for
// tests of what a reader makes of them. Tracks are counted from 0 among the MTrk chunks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using MidiBytes = std::vector<uint8_t>;

// A chunk of a file: its kind, where its eight bytes of header start, and the length they give.
struct MidiChunk {
    std::string id;
    size_t start;
    uint32_t length;
};
// The chunks after the header chunk, as far as the file goes.
std::vector<MidiChunk> ChunksOf(const MidiBytes& smf);
// Where each event of a track ends, as offsets in the file, its end-of-track event last.
std::vector<size_t> EventEndsOf(const MidiBytes& smf, int track);

// The file cut after `events` whole events of `track` and `partial` bytes of the next one
// (none: between two events).
MidiBytes CutInsideEvent(const MidiBytes& smf, int track, size_t events, size_t partial);
// The file cut where the chunk of `track` ends: the tracks after it are missing.
MidiBytes CutAfterTrack(const MidiBytes& smf, int track);
// The file with the length of `track` given as `length`.
MidiBytes WithTrackLength(const MidiBytes& smf, int track, uint32_t length);
// The file with a chunk of another kind before `track` (at the end when `track` is the
// number of tracks).
MidiBytes WithChunk(const MidiBytes& smf, int track, const std::string& id, const MidiBytes& body);
// A RIFF RMID file around `smf` whose data chunk gives `declaredDataLength`, with a chunk
// before it as some writers add.
MidiBytes WrapRmid(const MidiBytes& smf, uint32_t declaredDataLength);

}  // namespace testsupport

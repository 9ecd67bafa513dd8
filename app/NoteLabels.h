#pragma once
// `--labels`: beside each rendered file, NAME.notes.tsv, what a model learns from: every
// note with its onset and offset (seconds and frames, from the song's own tempo map, as it
// was rendered), channel, program, bank, pitch, velocity and whether it is a drum; and the
// sustain pedal's intervals.

#include <string>

namespace media {
class MidiSong;
}

// The label file for `song` rendered at `rate` into a file `audioSeconds` long: what
// sounds within the file (a guard may have ended it early; a note still held at the end
// ends there). Tab-separated, one row a line under a header line.
std::string NoteLabels(const media::MidiSong& song, int rate, double audioSeconds);

// NAME.notes.tsv for the audio file `output` (its last extension replaced).
std::string LabelPathFor(const std::string& output);

// Writes `text` to `path` whole: through a hidden file beside it that takes its name once
// it is on the disk. False with the system's reason.
bool WriteLabelFile(const std::string& path, const std::string& text, std::string* error);

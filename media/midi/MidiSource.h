#pragma once

namespace media {

// The factory name of the MIDI source element: a non-live GStreamer source that reads a
// MIDI file (property "location", a UTF-8 path) and synthesises it with a SoundFont
// (property "soundfont"; empty, the default, plays with the program's choice at the song's
// normalised gain) into audio/x-raw S16LE, 44100 Hz, stereo. It answers DURATION
// with the file's own length from READY→PAUSED on, seeks in TIME, and ends with EOS once
// the last notes have rung out.
// It tells where the music's edges are, so that a recording of it can start and end on
// the same frames as an offline render: an element message kMidiSoundMessage with the
// field "frame" (guint64, counted from the song's start at 44100 Hz) for the first frame
// of a stream whose sample reaches kMidiSoundLevel, and kMidiEndMessage with "frame" for
// the frame just after the last one of the stream, sent as the stream ends.
inline constexpr const char kMidiSourceFactoryName[] = "sonovertmidisrc";

// Registers the element with the running process (not as a plugin). Any thread may call
// it, any number of times; the caller must have initialised GStreamer. Returns false when
// GStreamer refused the registration.
bool RegisterMidiSourceElement();

inline constexpr const char kMidiSoundMessage[] = "sonovert-midi-sound";
inline constexpr const char kMidiEndMessage[] = "sonovert-midi-end";
// About -60 dBFS: above the quietest tail of a note, far below a note's attack, and the
// same in the sound a recording gets back (a 16-bit sample of this size is exact).
inline constexpr int kMidiSoundLevel = 33;

}  // namespace media

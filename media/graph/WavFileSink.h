#pragma once
// The recording's WAV file, written by an element of our own ("sonovertwavsink", property
// "location"): raw audio in, a WAV file out, in the format it receives (integer PCM, or
// IEEE float with the fact chunk such files need), written by libsndfile: a RIFF file
// while it is below 4 GiB, RF64 past it. Its format chunk is WAVE_FORMAT_EXTENSIBLE, the
// one libsndfile writes for a file that may grow into RF64.
//
// What it promises the user:
// - An existing file at the location is replaced only when the first sound arrives: until
//   then the recording goes to a hidden file beside it, which is removed again if no sound
//   ever came. A file that cannot be replaced (read-only, a folder; any file when
//   "overwrite" is false) fails the start.
// - With "named-at-end" the hidden file takes its name only when the element stops, with
//   what was recorded (also after a write fault), unless "abandon" was set: a recording let
//   go unfinished leaves nothing, as does one that received no sound.
// - The header's sizes are rewritten at least four times a second, so a recording cut off
//   by a crash or a power failure plays up to its last moment in every reader.
// - A full disk or another write error ends the stream with an element error
//   (GST_RESOURCE_ERROR_NO_SPACE_LEFT or _WRITE) after the header was put right.

namespace media {

inline constexpr const char kWavFileSinkFactoryName[] = "sonovertwavsink";

// Registers the element with GStreamer once per process; false if that failed.
bool RegisterWavFileSinkElement();

}  // namespace media

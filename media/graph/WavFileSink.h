#pragma once
// The recording's WAV file, written by an element of our own ("sonovertwavsink", property
// "location"): raw audio in, a WAV file out, in the format it receives (integer PCM, or
// IEEE float with the fact chunk such files need; more than two channels of integers as
// WAVE_FORMAT_EXTENSIBLE).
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
//   (GST_RESOURCE_ERROR_NO_SPACE_LEFT or _WRITE) after the header was put right; a file
//   about to pass the format's 4 GiB limit ends with GST_STREAM_ERROR_ENCODE.

namespace media {

inline constexpr const char kWavFileSinkFactoryName[] = "sonovertwavsink";

// Registers the element with GStreamer once per process; false if that failed.
bool RegisterWavFileSinkElement();

}  // namespace media

#pragma once
// For the tests and benchmarks: the reference render a recording is compared with.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

class LoadedSong;
class MidiRenderer;

// The renderer that plays a song exactly as the program plays it: with the SoundFont
// chosen when the song was read and, when normalisation is on, at the gain that brings
// its loudest sample to -1 dBFS (waiting for the song's scan to end). Everything that
// turns a song into sound starts here. Null with a short English reason when no
// SoundFont can be used. Any thread; the song must outlive the renderer.
std::unique_ptr<MidiRenderer> CreateSongRenderer(LoadedSong& song, int sampleRate, std::string* error);

// Renders a whole MIDI file through CreateSongRenderer as fast as the machine allows: the
// reference that a recording of the same file is compared with. Returns false and a short
// English reason when the file or the SoundFont cannot be used. Any thread may call it.
bool RenderMidiFile(const std::string& path, int sampleRate, std::vector<int16_t>* interleavedStereo, std::string* error);

}  // namespace media

#pragma once
// How the program plays MIDI files: which SoundFont, and how loud songs are played. The
// application sets these from its settings; the MIDI source and the offline render read
// them. Any thread.

#include <string>

#include "media/midi/Loudness.h"

namespace media {

struct MidiPlaybackOptions {
    std::string soundFont;   // the user's SoundFont; empty: the usual places
    Loudness loudness;       // how loud every song is played
    std::string midiOutput;  // another synthesiser's MIDI port to play through; empty: the built-in one
};

void SetMidiPlaybackOptions(const MidiPlaybackOptions& options);
MidiPlaybackOptions CurrentMidiPlaybackOptions();

// The SoundFont playback will use: the user's one when it can be read, else the first
// of the distributions' usual places that can. `problem` is empty when the user's choice
// (or, without one, a usual place) is used; otherwise it is a sentence for the user that
// names the path that failed and what is used instead. `path` is empty when no SoundFont
// can be used at all: nothing can then be played.
struct SoundFontChoice {
    std::string path;
    std::string problem;
};
SoundFontChoice ChooseSoundFont(const std::string& preferred);
SoundFontChoice ChooseSoundFont();  // for the options in force

// Empty when `path` names a readable SoundFont 2 or 3 or DLS file, else why not ("not found",
// "cannot be read", "is not a SoundFont").
std::string SoundFontProblem(const std::string& path);

}  // namespace media

#pragma once
// Why a playback or a recording could not start, or ended by itself: a cause the program
// tells apart and the system's own words for it, as a value that goes with the news to
// the box, the log and the command line.

#include <string>

namespace media {

enum class Cause {
    None,
    FileNotFound,      // the file is not there
    FolderNotFound,    // nor is its folder
    NotPlayable,       // nothing here plays that file
    NoSoundServer,     // the sound server does not answer, or has no output (or input)
    NoSoundAtStart,    // a recording's device delivered nothing in time
    StreamFailed,      // the music stopped: the server ended its stream, or the synthesiser failed
    DiskFull,          // the recording's disk is full
    FileNotCreated,    // the recording's file could not be made
    WriteFailed,       // the recording's file could not be written
    FileNotFinished,   // the recording's file could not be finished or put in place
    NoSoundBack,       // no sound came back from another synthesiser
    MidiPortGone,      // another synthesiser's MIDI port went away
    SynthQuit,         // the program that owned that port quit
    MidiServerGone,    // the JACK or PipeWire server that reached it went away
    Other,             // none of these: the reason says what
};

struct Fault {
    Cause cause = Cause::None;
    std::string reason;  // the system's own words; may be empty

    explicit operator bool() const { return cause != Cause::None; }
};

}  // namespace media

#pragma once
// How MIDI files are played, as the settings keep it: read by the window as it starts and
// by `sonovert --record`.

#include "media/midi/MidiPlayback.h"

class CWinApp;

// The SoundFont and the loudness the settings of `app` name, read the window's way.
media::MidiPlaybackOptions ReadMidiPlaybackSettings(CWinApp& app);

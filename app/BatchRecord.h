#pragma once
// `sonovert --record`: plays MIDI files one after another through the program's MIDI
// playback on the sound server and records each from the default output's monitor (or the
// line the user names) into a WAV file, as the window's Convert does, with no window.

#include <cstdio>

#include "app/ProgramOptions.h"

// Records every file of `options` (whose output folder exists) and returns the exit status:
// 0 when all were written, 1 otherwise, 2 on bad usage found before any work (a report that
// cannot be opened, a MIDI port or an input line that is not there). It runs the main loop
// until the last file is done; a stop signal ends it at once, with nothing half-written
// left, and then the process by that signal. Progress goes to `progress` when it is a
// terminal; what went wrong always goes to `errors`.
int RunBatchRecord(const ProgramOptions& options, FILE* progress, FILE* errors);

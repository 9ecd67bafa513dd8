#pragma once
// `sonovert --render`: converts MIDI files to WAV files offline, several at once, with no
// window and no sound server.

#include <cstdio>

#include "app/ProgramOptions.h"

// Renders every file of `options` (whose output folder exists) and returns the exit
// status: 0 when all were written, 1 otherwise, 2 when the report cannot be opened (then
// before any work). Progress (a live line, then one line per file) goes to `progress` when
// it is a terminal; what went wrong always goes to `errors`; each file's record goes to the
// report when one is asked for.
int RunBatchRender(const ProgramOptions& options, FILE* progress, FILE* errors);

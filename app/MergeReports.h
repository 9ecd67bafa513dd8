#pragma once
// `sonovert --merge-reports OUT REPORT...`: the reports of the shards of a run (and of the
// runs after it) made into one, with a line per input.

#include <cstdio>

#include "app/ProgramOptions.h"

// Reads every report named in `options.files` and writes `options.mergeReports`: one line
// per input, the latest success over any failure (a conversion over a skip because the
// file was there already),
// in the order the inputs first appear; the failed inputs go to OUT.failed, a list
// --files-from takes back. Prints a summary to `out`: files, hours of audio, the failures by
// reason, the slowest files. Returns 0 when no input failed, 1 when one did, 2 when a report
// cannot be read or OUT written.
int RunMergeReports(const ProgramOptions& options, FILE* out, FILE* errors);

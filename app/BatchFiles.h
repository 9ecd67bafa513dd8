#pragma once
// What `sonovert --render` and `sonovert --record` share as they work through a list of
// MIDI files: each file's output name, the reasons a file is skipped before any work, and
// telling what became of each file on the terminal and in the report.

#include <chrono>
#include <string>
#include <vector>

#include "app/Collection.h"
#include "app/ProgramOptions.h"
#include "app/RenderConsole.h"
#include "app/RenderReport.h"

struct Job {
    std::string midi;
    std::string output;
    std::string clash;    // the earlier input that gives the same output name, if any
    std::string problem;  // why it cannot be done at all (it is not below the base folder)
};

// A job for each of `files`: the output is named after its MIDI file (its last extension
// replaced by `extension`), beside the MIDI file, or with a `folder` below it: at the
// file's place below `base` when one is given (a/x.mid and b/x.mid never meet), else
// directly in it. The same input always gives the same name, so a re-run finds what an
// earlier run wrote.
std::vector<Job> PlanJobs(const std::vector<std::string>& files, const std::string& folder, const char* extension,
                          const std::string& base = {});

// What a batch works through: the files named and those of --files-from, below their base
// (--base, else their common parent), the shard's only; `shard` is the one taken (0 of 1
// without --shard), told on the console. False with a reason for bad usage.
bool CollectJobs(const ProgramOptions& options, const char* extension, RenderConsole& console, std::vector<Job>* jobs, Shard* shard,
                 std::string* error);

// Makes the folders `job`'s output goes into; false with the system's reason.
bool MakeOutputFolder(const Job& job, std::string* error);

// The reason a skipped file is given when its output exists.
std::string ExistsReason(const std::string& output);
// Why `job` is skipped before any work (an earlier input takes its output's name, or the
// output exists and may not be replaced); empty when it goes ahead.
std::string SkipReason(const Job& job, bool force);

double SecondsSince(std::chrono::steady_clock::time_point start);

// Tells what became of a file: its warnings and its line on the terminal, or what went wrong.
void Tell(const FileRecord& record, const std::string& output, RenderConsole& console);

// Appends the record's line to `report` when it is open; false, told on the console, when
// the line could not be written. `path` is the report as the command line named it.
bool AppendToReport(ReportFile& report, const std::string& path, const FileRecord& record, RenderConsole& console);

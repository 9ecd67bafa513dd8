#pragma once
// The files of a batch as a collection: read from a list (one a line, or NUL-separated),
// placed below a base folder so that an output can mirror its input's place, and split
// into shards that machines of a cluster take one each.

#include <cstdint>
#include <string>
#include <vector>

// Reads the names in `list` (`-` for standard input): one a line (an empty line is no
// name, a carriage return before the line's end is dropped), or with `nulSeparated` each
// ending in a NUL. False with the system's reason when it cannot be read.
bool ReadFileList(const std::string& list, bool nulSeparated, std::vector<std::string>* files, std::string* error);

// `path` made absolute (against the current folder) and tidied (no "." or "..", no double
// slash), as the file system's bytes; nothing is resolved on the disk.
std::string TidyPath(const std::string& path);

// The folder that holds every one of `files`, deepest first: their common parent (with its
// trailing '/'); "/" when they share nothing more.
std::string CommonParent(const std::vector<std::string>& files);

// `path` relative to the folder `base` (both tidied); empty when it is not below it.
std::string RelativeTo(const std::string& path, const std::string& base);

// One of N shards: the files whose relative name hashes to `index`.
struct Shard {
    int index = 0;  // from 0
    int count = 1;
    std::string source;  // where it was taken from, for the terminal: "--shard 1/3", "SLURM_ARRAY_TASK_ID=..."
};

// Reads `given`: "I/N" (I from 0 to N-1) or "auto", which takes Slurm's array variables
// (SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN of SLURM_ARRAY_TASK_COUNT), else a Kubernetes
// indexed job's JOB_COMPLETION_INDEX of `shards` (0 when not given). False with a reason.
bool ParseShard(const std::string& given, int shards, Shard* shard, std::string* error);

// A hash of a relative name that is the same on every machine and every run (FNV-1a, 64
// bits, over its bytes).
uint64_t StableHash(const std::string& name);

// True when the file whose name relative to the base is `relative` belongs to `shard`.
bool InShard(const std::string& relative, const Shard& shard);

// `pattern` with each "%s" replaced by the shard's index (a report per shard).
std::string PerShard(const std::string& pattern, const Shard& shard);

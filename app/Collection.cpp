/*
 * Holds the path and shard arithmetic of a batch: TidyPath makes paths absolute and normal without
 * touching the disk, CommonParent and RelativeTo measure paths against a base through it, and
 * ParseShard, StableHash and InShard put each relative name in one shard of N. No state is kept
 * between calls.
 */
#include "app/Collection.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

bool ReadFileList(const std::string& list, bool nulSeparated, std::vector<std::string>* files, std::string* error) {
    // "-" reads standard input, which stays open: the closer holds null for it, and unique_ptr
    // never calls its deleter on null.
    FILE* in = list == "-" ? stdin : fopen(list.c_str(), "rb");
    if (!in) {
        *error = strerror(errno);
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> closer(in == stdin ? nullptr : in, fclose);
    const int end = nulSeparated ? '\0' : '\n';
    std::string name;
    auto take = [&]() {
        // Only the line form drops a trailing carriage return; empty names are dropped, so blank
        // lines and repeated separators add nothing.
        if (!nulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) files->push_back(name);
        name.clear();
    };
    for (int c; (c = getc(in)) != EOF;) {
        if (c == end)
            take();
        else
            name += static_cast<char>(c);
    }
    if (ferror(in)) {
        *error = strerror(errno);
        return false;
    }
    take();  // a last name without its end
    return true;
}

std::string TidyPath(const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ignored;
        p = std::filesystem::current_path(ignored) / p;
    }
    // Here "/m/./a/../b/" becomes "/m/b/", and "/m/b" after the step below.
    std::string tidy = p.lexically_normal().string();
    // A folder's trailing '/' is the folder itself, not a part.
    if (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
    return tidy;
}

std::string CommonParent(const std::vector<std::string>& files) {
    std::string common;
    bool first = true;
    for (const std::string& file : files) {
        std::string tidy = TidyPath(file);
        // rfind's npos plus one is 0, so a name with no slash gives an empty parent; "/m/a/x.mid"
        // gives "/m/a/".
        std::string parent = tidy.substr(0, tidy.rfind('/') + 1);
        if (first) {
            common = parent;
            first = false;
            continue;
        }
        // The longest run of whole folders both start with.
        size_t same = 0;
        // same moves only at a shared '/', so "/m/ab/" and "/m/ac/" give "/m/", never "/m/a".
        for (size_t i = 0; i < common.size() && i < parent.size() && common[i] == parent[i]; ++i)
            if (common[i] == '/') same = i + 1;
        common.resize(same);
    }
    return common.empty() ? "/" : common;
}

std::string RelativeTo(const std::string& path, const std::string& base) {
    std::string tidy = TidyPath(path), folder = TidyPath(base);
    if (folder != "/") folder += '/';
    // The added '/' keeps "/m2/x" from being below "/m", and a path no longer than the base, such
    // as the base itself, gives empty.
    if (tidy.size() <= folder.size() || tidy.compare(0, folder.size(), folder) != 0) return {};
    return tidy.substr(folder.size());
}

namespace {

bool ReadNumber(const char* text, long* value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    *value = strtol(text, &end, 10);
    // errno catches overflow and *end trailing text, so "12x" fails.
    return errno == 0 && *end == '\0';
}

}  // namespace

bool ParseShard(const std::string& given, int shards, Shard* shard, std::string* error) {
    if (given == "auto") {
        long id = 0, min = 0, count = 0;
        const char* slurmId = getenv("SLURM_ARRAY_TASK_ID");
        if (slurmId) {
            // The index is the task ID less the minimum: ID 7, MIN 5, COUNT 4 gives shard 2 of 4.
            // All three passed ReadNumber, so the getenv calls below return names.
            if (!ReadNumber(slurmId, &id) || !ReadNumber(getenv("SLURM_ARRAY_TASK_MIN"), &min) ||
                !ReadNumber(getenv("SLURM_ARRAY_TASK_COUNT"), &count) || count < 1 || id - min < 0 || id - min >= count) {
                *error = "--shard auto: Slurm's SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_COUNT do not make a "
                         "shard (an array with a step, such as 0-9:2, is not one)";
                return false;
            }
            *shard = Shard{int(id - min), int(count),
                           "SLURM_ARRAY_TASK_ID=" + std::string(slurmId) + " - SLURM_ARRAY_TASK_MIN=" + getenv("SLURM_ARRAY_TASK_MIN") +
                               " of SLURM_ARRAY_TASK_COUNT=" + getenv("SLURM_ARRAY_TASK_COUNT")};
            return true;
        }
        if (const char* index = getenv("JOB_COMPLETION_INDEX")) {
            // --shards gives the count and must exceed the index.
            if (!ReadNumber(index, &id) || shards < 1 || id < 0 || id >= shards) {
                *error = "--shard auto: JOB_COMPLETION_INDEX needs --shards N, with the index below N";
                return false;
            }
            *shard = Shard{int(id), shards, "JOB_COMPLETION_INDEX=" + std::string(index) + " of --shards " + std::to_string(shards)};
            return true;
        }
        *error = "--shard auto: neither a Slurm array task (SLURM_ARRAY_TASK_ID) nor an indexed job (JOB_COMPLETION_INDEX)";
        return false;
    }
    size_t slash = given.find('/');
    long index = 0, count = 0;
    // The cap keeps count and index within int for the casts below; "1/3" gives index 1 of 3.
    if (slash == std::string::npos || !ReadNumber(given.substr(0, slash).c_str(), &index) ||
        !ReadNumber(given.substr(slash + 1).c_str(), &count) || count < 1 || count > 1000000 || index < 0 || index >= count) {
        *error = "--shard needs I/N, a shard I from 0 to N-1, or auto";
        return false;
    }
    *shard = Shard{int(index), int(count), "--shard " + given};
    return true;
}

uint64_t StableHash(const std::string& name) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) {
        // Bytes are taken unsigned, so the hash does not depend on the sign of char.
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

bool InShard(const std::string& relative, const Shard& shard) {
    // With index from 0 to count-1 exactly one shard matches each hash; a count of 1 takes every
    // name.
    return StableHash(relative) % uint64_t(shard.count) == uint64_t(shard.index);
}

std::string PerShard(const std::string& pattern, const Shard& shard) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A lone '%' is copied as it is; "r-%s.tsv" for shard 2 gives "r-2.tsv", and an empty
        // pattern stays empty.
        if (pattern.compare(i, 2, "%s") == 0) {
            out += std::to_string(shard.index);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

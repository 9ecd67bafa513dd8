/*
 * Turns the batch's MIDI names into jobs and reports on them: CollectJobs gathers the names,
 * settles the base and shard, has PlanJobs name every output, and keeps the shard's jobs. The
 * other functions serve each job in turn: SkipReason and MakeOutputFolder before writing, then
 * Tell and AppendToReport once a FileRecord exists.
 */
#include "app/BatchFiles.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

std::vector<Job> PlanJobs(const std::vector<std::string>& files, const std::string& folder, const char* extension,
                          const std::string& base) {
    std::string into = folder;
    // A single trailing '/' is ensured, so "out" and "out/" plan alike.
    if (!into.empty() && into.back() != '/') into += '/';
    std::vector<Job> jobs;
    std::map<std::string, std::string> owners;  // output name -> the first input that makes it
    for (const std::string& midi : files) {
        Job job{midi, {}, {}, {}};
        // Where the output goes, and the name it is made from.
        std::string place = midi;
        std::string folderOfOutput;
        // With folder "out" and base "/m/", "/m/a/x.mid" gives place "a/x.mid" and output
        // "out/a/x.wav"; without a folder the output lands beside its input.
        if (!into.empty() && !base.empty()) {
            place = RelativeTo(midi, base);
            // An input outside the base gets a problem, no output and no entry in owners.
            if (place.empty()) {
                job.problem = "it is not below the base folder " + base;
                jobs.push_back(job);
                continue;
            }
            folderOfOutput = into;
        }
        size_t slash = place.rfind('/');
        std::string name = slash == std::string::npos ? place : place.substr(slash + 1);
        size_t dot = name.rfind('.');
        // Only the last extension goes, and a leading dot is kept: "a.b.mid" gives "a.b", and
        // ".mid" stays ".mid".
        if (dot != std::string::npos && dot > 0) name.resize(dot);
        std::string inside = slash == std::string::npos ? std::string() : place.substr(0, slash + 1);
        // A folder without a base puts every output directly in it, where same-named inputs from
        // different folders clash.
        if (!into.empty() && base.empty()) inside = into;
        job.output = folderOfOutput + inside + name + extension;
        auto [at, fresh] = owners.emplace(job.output, midi);
        // Only later inputs are marked; the first holder of a name keeps an empty clash and goes
        // ahead.
        if (!fresh) job.clash = at->second;
        jobs.push_back(job);
    }
    return jobs;
}

bool CollectJobs(const ProgramOptions& options, const char* extension, RenderConsole& console, std::vector<Job>* jobs, Shard* shard,
                 std::string* error) {
    std::vector<std::string> files = options.files;
    if (!options.filesFrom.empty() && !ReadFileList(options.filesFrom, options.nulSeparated, &files, error)) {
        *error = "--files-from " + options.filesFrom + ": cannot be read (" + *error + ")";
        return false;
    }
    if (files.empty()) {
        *error = "no FILE.mid was named" + std::string(options.filesFrom.empty() ? "" : " (" + options.filesFrom + " holds none)");
        return false;
    }
    *shard = Shard{0, 1, {}};
    if (!options.shard.empty() && !ParseShard(options.shard, options.shards, shard, error)) return false;
    // With -o each output mirrors its input's place below the base; the shards split the
    // names relative to it, so that every machine splits one list alike.
    std::string base = options.base.empty() ? CommonParent(files) : TidyPath(options.base) + "/";
    // TidyPath gives "/" for the root, which the added slash turns into "//".
    if (base == "//") base = "/";
    std::vector<Job> planned = PlanJobs(files, options.outputFolder, extension, base);
    jobs->clear();
    for (size_t i = 0; i < planned.size(); ++i) {
        // planned pairs with files by index. A file outside the base is hashed by its tidied path
        // instead, so it still falls in one shard.
        std::string relative = RelativeTo(files[i], base);
        if (shard->count == 1 || InShard(relative.empty() ? TidyPath(files[i]) : relative, *shard)) jobs->push_back(planned[i]);
    }
    if (shard->count > 1)
        console.Problem("shard " + std::to_string(shard->index) + " of " + std::to_string(shard->count) + " (" + shard->source + "): " +
                        std::to_string(jobs->size()) + " of " + std::to_string(files.size()) + " files");
    return true;
}

bool MakeOutputFolder(const Job& job, std::string* error) {
    size_t slash = job.output.rfind('/');
    // No slash means the current folder and a slash at 0 the root; neither is made.
    if (slash == std::string::npos || slash == 0) return true;
    std::error_code failure;
    std::filesystem::create_directories(job.output.substr(0, slash), failure);
    if (!failure) return true;
    *error = job.output.substr(0, slash) + ": the folder cannot be made (" + failure.message() + ")";
    return false;
}

std::string ExistsReason(const std::string& output) { return output + " exists (--force replaces it)"; }

std::string SkipReason(const Job& job, bool force) {
    // The clash is checked first, so --force never lifts it; force skips only the existence test.
    if (!job.clash.empty()) return "its WAV name " + job.output + " is also that of " + job.clash;
    struct stat st;
    if (!force && stat(job.output.c_str(), &st) == 0) return ExistsReason(job.output);
    return {};
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Tell(const FileRecord& record, const std::string& output, RenderConsole& console) {
    if (record.status == FileStatus::Converted) {
        for (const std::string& warning : record.facts.warnings) console.Problem(record.input + ": " + warning);
        console.Converted(record.input, output, record.facts.seconds, record.secondsTaken);
    } else {
        const char* kind = record.status == FileStatus::Skipped ? "skipped: " : record.status == FileStatus::Timeout ? "timeout: " : "";
        console.Problem(record.input + ": " + kind + record.reason);
    }
}

bool AppendToReport(ReportFile& report, const std::string& path, const FileRecord& record, RenderConsole& console) {
    std::string failure;
    // A closed report counts as written, and the short-circuit keeps Append from running on it.
    if (!report.IsOpen() || report.Append(ReportLine(record), &failure)) return true;
    console.Problem("--report " + path + ": the line for " + record.input + " was not written: " + failure);
    return false;
}

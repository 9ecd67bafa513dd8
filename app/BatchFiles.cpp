#include "app/BatchFiles.h"

#include <sys/stat.h>

#include <map>

std::vector<Job> PlanJobs(const std::vector<std::string>& files, const std::string& folder, const char* extension) {
    std::string into = folder;
    if (!into.empty() && into.back() != '/') into += '/';
    std::vector<Job> jobs;
    std::map<std::string, std::string> owners;  // output name -> the first input that makes it
    for (const std::string& midi : files) {
        size_t slash = midi.rfind('/');
        std::string name = slash == std::string::npos ? midi : midi.substr(slash + 1);
        size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) name.resize(dot);
        std::string beside = slash == std::string::npos ? std::string() : midi.substr(0, slash + 1);
        Job job{midi, (into.empty() ? beside : into) + name + extension, {}};
        auto [at, fresh] = owners.emplace(job.output, midi);
        if (!fresh) job.clash = at->second;
        jobs.push_back(job);
    }
    return jobs;
}

std::string ExistsReason(const std::string& output) { return output + " exists (--force replaces it)"; }

std::string SkipReason(const Job& job, bool force) {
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
        console.Problem(record.input + ": " + (record.status == FileStatus::Skipped ? "skipped: " : "") + record.reason);
    }
}

bool AppendToReport(ReportFile& report, const std::string& path, const FileRecord& record, RenderConsole& console) {
    std::string failure;
    if (!report.IsOpen() || report.Append(ReportLine(record), &failure)) return true;
    console.Problem("--report " + path + ": the line for " + record.input + " was not written: " + failure);
    return false;
}

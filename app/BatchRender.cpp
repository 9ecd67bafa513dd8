#include "app/BatchRender.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/BatchFiles.h"
#include "app/StopSignals.h"
#include "media/midi/StreamRender.h"

namespace {

// Renders one file and tells what became of it; nothing when a stop signal cut it short
// (the file is then left for the next run, with no record of it).
std::optional<FileRecord> RenderOne(const Job& job, bool force, const media::RenderSettings& settings, RenderConsole& console) {
    const auto start = std::chrono::steady_clock::now();
    FileRecord record;
    record.input = job.midi;
    auto finish = [&](FileStatus status, const std::string& reason) {
        record.status = status;
        record.reason = reason;
        record.secondsTaken = SecondsSince(start);
        return record;
    };
    if (!job.problem.empty()) return finish(FileStatus::Failed, job.problem);
    if (std::string skip = SkipReason(job, force); !skip.empty()) return finish(FileStatus::Skipped, skip);
    std::string reason;
    if (!MakeOutputFolder(job, &reason)) return finish(FileStatus::Failed, reason);
    std::unique_ptr<media::StreamRender> render = media::StreamRender::Open(job.midi, &reason, settings);
    if (!render) return finish(FileStatus::Failed, reason);
    const size_t line = console.Begin(job.midi, render->LengthSeconds());
    media::RenderProgress progress;
    if (console.Live()) progress = [&](double fraction) { console.Advance(line, fraction); };
    bool exists = false;
    bool written = render->WriteWav(job.output, force, &record.facts, &exists, &reason, &g_stop, progress);
    console.End(line);
    if (!written && g_stop) return std::nullopt;
    if (!written && exists) return finish(FileStatus::Skipped, ExistsReason(job.output));
    if (!written) return finish(FileStatus::Failed, job.output + ": " + reason);
    return finish(FileStatus::Converted, {});
}

}  // namespace

int RunBatchRender(const ProgramOptions& options, FILE* progress, FILE* errors) {
    media::RenderSettings settings;
    settings.rate = options.rate;
    if (options.polyphony != ProgramOptions::kPolyphonyNotGiven) settings.polyphony = options.polyphony;
    settings.stems = options.stems;
    // A report carries each song's loudness.
    settings.measureLoudness = !options.report.empty();
    if (!options.format.empty()) media::ParseRenderFormat(options.format, &settings.format);
    if (media::Loudness loudness; !options.loudness.empty() && media::Loudness::Parse(options.loudness, &loudness))
        settings.loudness = loudness;
    RenderConsole console(progress, errors);
    std::vector<Job> jobs;
    Shard shard;
    std::string problem;
    if (!CollectJobs(options, media::ExtensionOf(settings.format), console, &jobs, &shard, &problem)) return BadUsage(errors, problem);

    // A report that cannot be written to is found out before any work starts.
    ReportFile report;
    const std::string reportPath = PerShard(options.report, shard);
    if (!reportPath.empty() && !report.Open(reportPath, &problem))
        return BadUsage(errors, "--report " + reportPath + ": cannot be opened for appending (" + problem + ")");
    StopSignals stopSignals;
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    size_t workers = std::min<size_t>(jobs.size(), options.jobs > 0 ? size_t(options.jobs) : cores);
    std::atomic<size_t> next{0};
    std::atomic<bool> allWritten{true};
    auto work = [&]() {
        for (size_t i = next++; i < jobs.size() && !g_stop; i = next++) {
            std::optional<FileRecord> record = RenderOne(jobs[i], options.force, settings, console);
            if (!record) {
                allWritten = false;
                continue;
            }
            Tell(*record, jobs[i].output, console);
            if (record->status != FileStatus::Converted) allWritten = false;
            if (!AppendToReport(report, reportPath, *record, console)) allWritten = false;
        }
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    return allWritten ? 0 : 1;
}

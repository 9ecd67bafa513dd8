#include "app/BatchRender.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/RenderConsole.h"
#include "app/RenderReport.h"
#include "media/midi/StreamRender.h"

namespace {

struct Job {
    std::string midi;
    std::string wav;
    std::string clash;  // the earlier input that gives the same WAV name, if any
};

// The output's name: the MIDI file's name with its last extension replaced by `extension`,
// in `folder` (with its trailing '/') or else beside the MIDI file. The same input always
// gives the same name, so a re-run finds what an earlier run wrote.
std::string OutputPathFor(const std::string& midi, const std::string& folder, const char* extension) {
    size_t slash = midi.rfind('/');
    std::string name = slash == std::string::npos ? midi : midi.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::string beside = slash == std::string::npos ? std::string() : midi.substr(0, slash + 1);
    return (folder.empty() ? beside : folder) + name + extension;
}

// Set by Ctrl+C (or a job runner's SIGTERM): the files under way give up and take their
// temporary files with them, and no further file starts.
std::atomic<bool> g_stop{false};
volatile sig_atomic_t g_signal = 0;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnStopSignal(int signal) {
    g_signal = signal;
    g_stop = true;
}

// Catches the stop signals while the batch runs; afterwards the process ends by the same
// signal, so that the shell and job runners see how it ended.
class StopSignals {
public:
    StopSignals() {
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &m_previous[i]);
    }
    ~StopSignals() {
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &m_previous[i], nullptr);
        if (g_signal) raise(g_signal);
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr size_t kCount = sizeof(kSignals) / sizeof(kSignals[0]);
    struct sigaction m_previous[kCount];
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Shows what became of a file: what the user should know about it and its line on the
// terminal, or what went wrong.
void Tell(const FileRecord& record, const std::string& wav, RenderConsole& console) {
    if (record.status == FileStatus::Converted) {
        for (const std::string& warning : record.facts.warnings) console.Problem(record.input + ": " + warning);
        console.Converted(record.input, wav, record.facts.seconds, record.secondsTaken);
    } else {
        console.Problem(record.input + ": " + (record.status == FileStatus::Skipped ? "skipped: " : "") + record.reason);
    }
}

std::string ExistsReason(const std::string& wav) { return wav + " exists (--force replaces it)"; }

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
    if (!job.clash.empty()) return finish(FileStatus::Skipped, "its WAV name " + job.wav + " is also that of " + job.clash);
    struct stat st;
    if (!force && stat(job.wav.c_str(), &st) == 0) return finish(FileStatus::Skipped, ExistsReason(job.wav));
    std::string reason;
    std::unique_ptr<media::StreamRender> render = media::StreamRender::Open(job.midi, &reason, settings);
    if (!render) return finish(FileStatus::Failed, reason);
    if (!render->FitsInWav()) {
        char text[160];
        snprintf(text, sizeof(text), "%.0f s of music would make a WAV file over the format's 4 GiB limit", render->LengthSeconds());
        return finish(FileStatus::Failed, text);
    }
    const size_t line = console.Begin(job.midi, render->LengthSeconds());
    media::RenderProgress progress;
    if (console.Live()) progress = [&](double fraction) { console.Advance(line, fraction); };
    bool exists = false;
    bool written = render->WriteWav(job.wav, force, &record.facts, &exists, &reason, &g_stop, progress);
    console.End(line);
    if (!written && g_stop) return std::nullopt;
    if (!written && exists) return finish(FileStatus::Skipped, ExistsReason(job.wav));
    if (!written) return finish(FileStatus::Failed, job.wav + ": " + reason);
    return finish(FileStatus::Converted, {});
}

}  // namespace

int RunBatchRender(const ProgramOptions& options, FILE* progress, FILE* errors) {
    std::string folder = options.outputFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    media::RenderSettings settings;
    settings.rate = options.rate;
    if (options.polyphony != ProgramOptions::kPolyphonyNotGiven) settings.polyphony = options.polyphony;
    settings.stems = options.stems;
    // A report carries each song's loudness.
    settings.measureLoudness = !options.report.empty();
    if (!options.format.empty()) media::ParseRenderFormat(options.format, &settings.format);
    if (media::Loudness loudness; !options.loudness.empty() && media::Loudness::Parse(options.loudness, &loudness))
        settings.loudness = loudness;
    std::vector<Job> jobs;
    std::map<std::string, std::string> owners;  // output name -> the first input that makes it
    for (const std::string& midi : options.files) {
        Job job{midi, OutputPathFor(midi, folder, media::ExtensionOf(settings.format)), {}};
        auto [at, fresh] = owners.emplace(job.wav, midi);
        if (!fresh) job.clash = at->second;
        jobs.push_back(job);
    }

    // A report that cannot be written to is found out before any work starts.
    ReportFile report;
    std::string problem;
    if (!options.report.empty() && !report.Open(options.report, &problem))
        return BadUsage(errors, "--report " + options.report + ": cannot be opened for appending (" + problem + ")");
    StopSignals stopSignals;
    RenderConsole console(progress, errors);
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
            Tell(*record, jobs[i].wav, console);
            if (record->status != FileStatus::Converted) allWritten = false;
            std::string failure;
            if (report.IsOpen() && !report.Append(ReportLine(*record), &failure)) {
                console.Problem("--report " + options.report + ": the line for " + record->input + " was not written: " + failure);
                allWritten = false;
            }
        }
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    return allWritten ? 0 : 1;
}

#include "app/BatchRender.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/midi/StreamRender.h"

namespace {

struct Job {
    std::string midi;
    std::string wav;
    std::string clash;  // the earlier input that gives the same WAV name, if any
};

// The WAV's name: the MIDI file's name with its last extension replaced, in `folder`
// (with its trailing '/') or else beside the MIDI file. The same input always gives the
// same name, so a re-run finds what an earlier run wrote.
std::string WavPathFor(const std::string& midi, const std::string& folder) {
    size_t slash = midi.rfind('/');
    std::string name = slash == std::string::npos ? midi : midi.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::string beside = slash == std::string::npos ? std::string() : midi.substr(0, slash + 1);
    return (folder.empty() ? beside : folder) + name + ".wav";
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

class Reporter {
public:
    Reporter(FILE* progress, FILE* errors) : m_progress(progress && isatty(fileno(progress)) ? progress : nullptr), m_errors(errors) {}

    void Done(const std::string& midi, const std::string& wav, double seconds, double wallSeconds) {
        if (!m_progress) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        double speed = wallSeconds > 0 ? seconds / wallSeconds : 0;
        fprintf(m_progress, "%s: %.1f s of audio in %.1f s (%.0fx) -> %s\n", midi.c_str(), seconds, wallSeconds, speed, wav.c_str());
        fflush(m_progress);
    }
    void Failed(const std::string& midi, const std::string& reason) {
        std::lock_guard<std::mutex> lock(m_mutex);
        fprintf(m_errors, "sonovert: %s: %s\n", midi.c_str(), reason.c_str());
        fflush(m_errors);
    }

private:
    FILE* m_progress;
    FILE* m_errors;
    std::mutex m_mutex;
};

// Renders one file; false when it was not written.
bool RenderOne(const Job& job, bool force, const media::RenderSettings& settings, Reporter& report) {
    if (!job.clash.empty()) {
        report.Failed(job.midi, "skipped: its WAV name " + job.wav + " is also that of " + job.clash);
        return false;
    }
    struct stat st;
    if (!force && stat(job.wav.c_str(), &st) == 0) {
        report.Failed(job.midi, "skipped: " + job.wav + " exists (--force replaces it)");
        return false;
    }
    std::string reason;
    std::unique_ptr<media::StreamRender> render = media::StreamRender::Open(job.midi, &reason, settings);
    if (!render) {
        report.Failed(job.midi, reason);
        return false;
    }
    if (!render->FitsInWav()) {
        char text[160];
        snprintf(text, sizeof(text), "%.0f s of music would make a WAV file over the format's 4 GiB limit", render->LengthSeconds());
        report.Failed(job.midi, text);
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    media::RenderFacts facts;
    bool exists = false;
    if (!render->WriteWav(job.wav, force, &facts, &exists, &reason, &g_stop)) {
        if (g_stop) return false;
        report.Failed(job.midi, exists ? "skipped: " + job.wav + " exists (--force replaces it)" : job.wav + ": " + reason);
        return false;
    }
    std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    report.Done(job.midi, job.wav, facts.seconds, wall.count());
    return true;
}

}  // namespace

int RunBatchRender(const ProgramOptions& options, FILE* progress, FILE* errors) {
    std::string folder = options.outputFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::vector<Job> jobs;
    std::map<std::string, std::string> owners;  // WAV name -> the first input that makes it
    for (const std::string& midi : options.files) {
        Job job{midi, WavPathFor(midi, folder), {}};
        auto [at, fresh] = owners.emplace(job.wav, midi);
        if (!fresh) job.clash = at->second;
        jobs.push_back(job);
    }

    media::RenderSettings settings;
    settings.rate = options.rate;
    if (options.polyphony != ProgramOptions::kPolyphonyNotGiven) settings.polyphony = options.polyphony;
    StopSignals stopSignals;
    Reporter report(progress, errors);
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    size_t workers = std::min<size_t>(jobs.size(), options.jobs > 0 ? size_t(options.jobs) : cores);
    std::atomic<size_t> next{0};
    std::atomic<bool> allWritten{true};
    auto work = [&]() {
        for (size_t i = next++; i < jobs.size() && !g_stop; i = next++)
            if (!RenderOne(jobs[i], options.force, settings, report)) allWritten = false;
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    return allWritten ? 0 : 1;
}

#include "app/BatchRender.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "app/BatchFiles.h"
#include "app/NoteLabels.h"
#include "app/StopSignals.h"
#include "media/SoundFileWriter.h"
#include "media/midi/MidiPlayback.h"
#include "media/midi/StreamRender.h"
#include "res/ResourceIds.h"

namespace {

const char kFingerprintStart[] = "sonovert fingerprint: ";

// The guards that shaped a song's end, for its fingerprint; nothing without them.
std::string Guards(const media::RenderSettings& settings) {
    char text[96] = "";
    if (settings.maxSilenceSeconds > 0 || settings.maxTailSeconds > 0)
        snprintf(text, sizeof text, "; max silence %g; max tail %g", settings.maxSilenceSeconds, settings.maxTailSeconds);
    return text;
}

// What makes a render's samples what they are, as each output keeps it: the program's
// version, the SoundFonts (each one's name, size and time, in order), the format, the rate, the loudness and
// the polyphony. Not the number of jobs, the shard or the stems: they change no sample.
std::string Fingerprint(const ProgramOptions& options, const media::RenderSettings& settings) {
    std::vector<std::string> fonts = settings.soundFonts;
    if (fonts.empty()) fonts.push_back(media::ChooseSoundFont().path);
    std::string fontFacts;
    for (const std::string& font : fonts) {
        struct stat st {};
        if (!fontFacts.empty()) fontFacts += ", ";
        if (font.empty() || stat(font.c_str(), &st) != 0) {
            fontFacts += "none";
            continue;
        }
        fontFacts += font.substr(font.rfind('/') + 1) + " " + std::to_string(st.st_size) + " bytes of " + std::to_string(st.st_mtim.tv_sec) +
                     "." + std::to_string(st.st_mtim.tv_nsec);
    }
    media::Loudness loudness = settings.loudness.value_or(media::CurrentMidiPlaybackOptions().loudness);
    return kFingerprintStart + std::string(kVersionLine) + "; soundfont " + fontFacts + "; format " +
           (options.format.empty() ? "wav16" : options.format) + "; rate " +
           std::to_string(settings.rate > 0 ? settings.rate : 44100) + "; loudness " + loudness.Text() + "; polyphony " +
           (settings.polyphony > 0 ? std::to_string(settings.polyphony) : "default") + Guards(settings) +
           (settings.parts > 1 ? "; split " + std::to_string(settings.parts) : "");
}

// Renders one file and tells what became of it; nothing when a stop signal cut it short
// (the file is then left for the next run, with no record of it).
std::optional<FileRecord> RenderOne(const Job& job, bool force, bool labels, const media::RenderSettings& settings,
                                    RenderConsole& console) {
    // A file an earlier run made with other settings is made again; one it made with these
    // is done. A file the program did not make is never replaced without --force.
    bool replace = force;
    std::string madeBefore;
    struct stat st {};
    if (!force && job.problem.empty() && job.clash.empty() && stat(job.output.c_str(), &st) == 0) {
        madeBefore = media::SoundFileComment(job.output);
        replace = madeBefore.rfind(kFingerprintStart, 0) == 0 && madeBefore != settings.fingerprint;
    }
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
    if (std::string skip = SkipReason(job, replace); !skip.empty()) return finish(FileStatus::Skipped, skip);
    std::string reason;
    if (!MakeOutputFolder(job, &reason)) return finish(FileStatus::Failed, reason);
    std::unique_ptr<media::StreamRender> render = media::StreamRender::Open(job.midi, &reason, settings);
    if (!render) return finish(FileStatus::Failed, reason);
    const size_t line = console.Begin(job.midi, render->LengthSeconds());
    media::RenderProgress progress;
    if (console.Live()) progress = [&](double fraction) { console.Advance(line, fraction); };
    bool exists = false;
    bool written = render->WriteWav(job.output, replace, &record.facts, &exists, &reason, &g_stop, progress);
    console.End(line);
    if (!written && g_stop) return std::nullopt;
    if (!written && record.facts.timedOut) {
        record.facts = media::RenderFacts();
        char limit[32];
        snprintf(limit, sizeof limit, "%g", settings.timeoutSeconds);
        return finish(FileStatus::Timeout, std::string("it took longer than --timeout ") + limit + " s; nothing of it was kept");
    }
    if (!written && exists) return finish(FileStatus::Skipped, ExistsReason(job.output));
    if (!written) return finish(FileStatus::Failed, job.output + ": " + reason);
    if (labels) {
        // The labels go beside the audio once it is in place; a file that takes no labels
        // is no whole conversion.
        const std::string path = LabelPathFor(job.output);
        if (!WriteLabelFile(path, NoteLabels(render->Song(), render->SampleRate(), record.facts.seconds), &reason)) {
            record.facts = media::RenderFacts();
            return finish(FileStatus::Failed, path + ": the labels cannot be written (" + reason + ")");
        }
        record.facts.outputs.push_back(path);
    }
    if (replace && !force)
        record.facts.warnings.push_back("made again: " + job.output + " was made with other settings (" +
                                        madeBefore.substr(sizeof(kFingerprintStart) - 1) + ")");
    return finish(FileStatus::Converted, {});
}

}  // namespace

int RunBatchRender(const ProgramOptions& options, FILE* progress, FILE* errors) {
    media::RenderSettings settings;
    settings.soundFonts = options.soundFonts;
    settings.rate = options.rate;
    if (options.polyphony != ProgramOptions::kPolyphonyNotGiven) settings.polyphony = options.polyphony;
    settings.stems = options.stems;
    settings.parts = std::max(1, options.split);
    // A report carries each song's loudness.
    settings.measureLoudness = !options.report.empty();
    if (!options.format.empty()) media::ParseRenderFormat(options.format, &settings.format);
    if (media::Loudness loudness; !options.loudness.empty() && media::Loudness::Parse(options.loudness, &loudness))
        settings.loudness = loudness;
    settings.maxSilenceSeconds = SecondsOf(options.maxSilence);
    settings.maxTailSeconds = SecondsOf(options.maxTail);
    settings.timeoutSeconds = SecondsOf(options.timeout);
    settings.fingerprint = Fingerprint(options, settings);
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
            std::optional<FileRecord> record = RenderOne(jobs[i], options.force, options.labels, settings, console);
            if (!record) {
                allWritten = false;
                continue;
            }
            // A silent file is written and kept, but a run that made one did not do its work.
            if (record->status == FileStatus::Converted && record->facts.silent && !options.allowSilent) {
                record->facts.warnings.push_back("silent: nothing in it is above -60 dBFS (--allow-silent accepts that)");
                allWritten = false;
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

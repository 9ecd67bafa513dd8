#include "app/BatchRecord.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/BatchFiles.h"
#include "app/FileRecording.h"
#include "app/RecordingLine.h"
#include "app/StopSignals.h"
#include "mainwindow/MidiPlaybackSettings.h"
#include "media/midi/MidiPort.h"
#include "media/pulse/SoundServerModel.h"
#include "platform/MessageLoop.h"
#include "platform/WinApp.h"
#include "settings/Settings.h"

namespace {

// How often the graphs' events are looked at: often enough that a file ends within a
// moment of its recording, seldom enough to cost nothing.
constexpr UINT kTickMs = 10;
constexpr UINT_PTR kTickTimer = 1;
// How long the process waits, as it ends, for the synthesisers it played through to have
// been silenced: they go on sounding what they were sent after it has gone.
constexpr int kPortsSilencedMs = 1000;

FileRecording* g_recording = nullptr;  // the file under way, ticked by the timer

void OnTick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_recording) g_recording->Tick();
}

// The names, each in quotes; "none" for no name.
std::string Quoted(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "\"" : ", \"") + name + "\"";
    return text.empty() ? "none" : text;
}

// The playback options the window would play with, the port of --midi-output or of the
// settings in them. A port that is not there is bad usage on the command line (false with
// the reason in `error`) and a warning when it comes from the settings.
bool ChoosePlayback(const ProgramOptions& options, media::MidiPlaybackOptions* playback, std::string* error, RenderConsole& console) {
    CWinApp& app = *AfxGetApp();
    app.SetRegistryKey(kSettingsCompany);
    *playback = ReadMidiPlaybackSettings(app);
    const bool given = !options.midiOutput.empty();
    const std::string port = given ? options.midiOutput : playback->midiOutput;
    // The built-in synthesiser plays unless the port is there.
    playback->midiOutput.clear();
    if (port.empty()) return true;
    std::string problem;
    std::vector<std::string> ports = media::ListMidiOutputPorts(&problem);
    if (std::find(ports.begin(), ports.end(), port) != ports.end()) {
        playback->midiOutput = port;
        return true;
    }
    std::string which = problem.empty() ? "the ports: " + Quoted(ports) : problem;
    if (given) {
        *error = "--midi-output " + port + ": no such MIDI port (" + which + ")";
        return false;
    }
    console.Problem("the MIDI port \"" + port + "\" of the settings is not there (" + which + "), so the built-in synthesiser plays");
    return true;
}

// Runs the main loop until `recording` is done or a stop signal came.
void RunToTheEnd(FileRecording& recording) {
    g_recording = &recording;
    SetTimer(nullptr, kTickTimer, kTickMs, OnTick);
    recording.Start();
    platform::RunModalLoop([&] { return recording.Done() || g_stop; });
    KillTimer(nullptr, kTickTimer);
    g_recording = nullptr;
}

}  // namespace

int RunBatchRecord(const ProgramOptions& options, FILE* progress, FILE* errors) {
    StopSignals stopSignals;
    platform::MarkGuiThread();
    // The sound server's connection starts now, so that its first snapshot is usually in
    // by the time the line is looked for.
    media::ConnectSharedSoundServer();
    RenderConsole console(progress, errors);

    // Everything that is bad usage is found out before any work starts.
    media::MidiPlaybackOptions playback;
    std::string problem;
    if (!ChoosePlayback(options, &playback, &problem, console)) return BadUsage(errors, problem);
    media::SetMidiPlaybackOptions(playback);
    if (!options.line.empty()) {
        // A server that does not answer is no usage error: each file then says so.
        RecordingLine line;
        std::vector<std::string> names;
        if (FindRecordingLine(options.line, &line, &names) == LineSearch::NotFound)
            return BadUsage(errors, "--line " + options.line + ": no input line has that name (the lines: " + Quoted(names) + ")");
    }
    std::vector<Job> jobs;
    Shard shard;
    if (!CollectJobs(options, ".wav", console, &jobs, &shard, &problem)) return BadUsage(errors, problem);
    ReportFile report;
    const std::string reportPath = PerShard(options.report, shard);
    if (!reportPath.empty() && !report.Open(reportPath, &problem))
        return BadUsage(errors, "--report " + reportPath + ": cannot be opened for appending (" + problem + ")");
    if (std::string soundFont = media::ChooseSoundFont().problem; !soundFont.empty()) console.Problem(soundFont);

    RecordingSetup setup{options.line, options.force};
    bool allWritten = true;
    for (const Job& job : jobs) {
        FileRecording recording(job, setup, console);
        RunToTheEnd(recording);
        if (!recording.Done()) {
            // Stopped in the middle: the file is let go unfinished and gets no record, so the next
            // run records it.
            allWritten = false;
            break;
        }
        const FileRecord& record = recording.Record();
        Tell(record, job.output, console);
        if (record.status != FileStatus::Converted) allWritten = false;
        if (!AppendToReport(report, reportPath, record, console)) allWritten = false;
        if (g_stop) break;
    }
    media::FinishMidiPortOutputs(kPortsSilencedMs);
    return allWritten ? 0 : 1;
}

// `sonovert --render` against FluidSynth's own fast render (`fluidsynth -F`, the renderer
// its users know) on the same generated files with the same SoundFont, in one run: seconds
// of audio per wall second with one job and with two at once. Then the resident memory of
// one long render, sampled while it runs, to show that it stays flat. Then one dense song
// (1.8 million notes in three minutes: 3.6 million events) rendered by both, with the wall
// time and the peak resident memory of each process (ours also on two cores, --split 2).
//
//   build/bench/render_bench [seconds-per-file [files [long-file-seconds [dense-events [dense-seconds]]]]]
//   (defaults 120, 4, 3600, 3600000, 180; 0 files, 0 long seconds or 0 dense events leave
//   that part out; needs no display and no sound server)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "media/midi/MidiRenderer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/WavFile.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double AudioSeconds(const std::vector<std::string>& wavs) {
    double total = 0;
    for (const std::string& wav : wavs) {
        support::WavInfo info;
        std::string problem;
        if (!support::ReadWav(wav, &info, nullptr, &problem)) {
            fprintf(stderr, "%s: %s\n", wav.c_str(), problem.c_str());
            continue;
        }
        total += double(info.frames) / info.sampleRate;
    }
    return total;
}

// Runs each command line, `jobs` at a time, and returns the wall seconds.
double RunAll(const std::vector<std::vector<std::string>>& commands, int jobs) {
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < jobs; ++w)
        workers.emplace_back([&, w]() {
            for (size_t i = w; i < commands.size(); i += jobs) {
                support::ChildOptions options;
                options.timeoutMs = 3600 * 1000;
                support::ChildResult r = support::RunChild(commands[i], options);
                if (!r.exited || r.status != 0) fprintf(stderr, "%s failed: %s\n", commands[i][0].c_str(), r.err.c_str());
            }
        });
    for (std::thread& t : workers) t.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The sparse songs: both renderers, with one job and with two at once.
void SparseSongs(const std::string& dir, const std::string& soundFont, double seconds, int files) {
    std::vector<std::string> midis, ours, peers;
    for (int i = 0; i < files; ++i) {
        std::string name = dir + "song" + std::to_string(i);
        testsupport::MidiWriter::LongSong(seconds + 7 * i).Save(name + ".mid");
        midis.push_back(name + ".mid");
        ours.push_back(name + ".wav");
        peers.push_back(name + "-fluidsynth.wav");
    }
    printf("%d generated files of %.0f-%.0f s, SoundFont %s, %u cores\n", files, seconds, seconds + 7 * (files - 1), soundFont.c_str(),
           std::thread::hardware_concurrency());
    printf("%-34s %10s %10s %14s\n", "renderer", "audio s", "wall s", "audio s/wall s");
    auto row = [&](const char* what, const std::vector<std::string>& wavs, double wall) {
        double audio = AudioSeconds(wavs);
        printf("%-34s %10.1f %10.2f %14.1f\n", what, audio, wall, audio / wall);
    };
    for (int jobs : {1, 2}) {
        std::vector<std::string> ourCommand = {SONOVERT_PROGRAM, "--render", "--force", "-j", std::to_string(jobs)};
        ourCommand.insert(ourCommand.end(), midis.begin(), midis.end());
        double wall = RunAll({ourCommand}, 1);
        row(jobs == 1 ? "sonovert --render -j 1" : "sonovert --render -j 2", ours, wall);

        // FluidSynth renders one file per process: `jobs` processes side by side.
        std::vector<std::vector<std::string>> peerCommands;
        for (int i = 0; i < files; ++i)
            peerCommands.push_back({"/usr/bin/fluidsynth", "-n", "-i", "-q", "-r", "44100", "-F", peers[i], soundFont, midis[i]});
        wall = RunAll(peerCommands, jobs);
        row(jobs == 1 ? "fluidsynth -F, one at a time" : "fluidsynth -F, two at a time", peers, wall);
    }
}

// Memory of one long render, sampled every second of work.
void LongSong(const std::string& dir, double longSeconds) {
    const std::string longMidi = dir + "long.mid";
    testsupport::MidiWriter::LongSong(longSeconds).Save(longMidi);
    support::BackgroundChild render({SONOVERT_PROGRAM, "--render", "--force", longMidi});
    std::vector<double> resident;
    const auto start = Clock::now();
    while (render.Running()) {
        // Nothing to read until the program has started.
        if (double mib = support::ResidentMiB(render.pid()); mib > 0) resident.push_back(mib);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    double audio = AudioSeconds({dir + "long.wav"});
    struct stat st {};
    stat((dir + "long.wav").c_str(), &st);
    printf("\nlong file: %.0f s of audio (%.0f MiB of WAV) in %.1f s (%.1f audio s/wall s)\n", audio, st.st_size / 1048576.0, wall,
           audio / wall);
    printf("resident memory (MiB), once per second of work:");
    for (size_t i = 0; i < resident.size(); ++i) printf("%s%.1f", i % 15 ? " " : "\n  ", resident[i]);
    if (!resident.empty())
        printf("\n  first %.1f, peak %.1f, last %.1f\n", resident.front(), *std::max_element(resident.begin(), resident.end()),
               resident.back());
}

// Renders one dense song with both renderers, one process each, and prints the wall time
// and the peak resident memory (ru_maxrss) of each.
void DenseSong(const std::string& dir, const std::string& soundFont, uint64_t events, double seconds) {
    const std::string midi = dir + "dense.mid";
    const auto writing = Clock::now();
    if (!testsupport::MidiWriter::WriteManyNotes(midi, seconds, events / 2)) {
        fprintf(stderr, "cannot write %s\n", midi.c_str());
        return;
    }
    struct stat st {};
    stat(midi.c_str(), &st);
    printf("\ndense song: %.1f million events (%.2f million notes) in %.0f s, %.1f MiB of MIDI file (written in %.1f s)\n",
           (events / 2 * 2 + testsupport::MidiWriter::kManyNotesTracks) / 1e6, events / 2 / 1e6, seconds, st.st_size / 1048576.0,
           std::chrono::duration<double>(Clock::now() - writing).count());
    printf("%-34s %10s %10s %16s\n", "renderer", "audio s", "wall s", "peak resident MiB");
    struct Run {
        const char* what;
        std::string wav;
        std::vector<std::string> command;
    };
    const Run runs[] = {
        {"sonovert --render", dir + "dense.wav", {SONOVERT_PROGRAM, "--render", "--force", "-j", "1", midi}},
        {"sonovert --render --split 2", dir + "dense.wav", {SONOVERT_PROGRAM, "--render", "--force", "--split", "2", midi}},
        {"fluidsynth -F",
         dir + "dense-fluidsynth.wav",
         {"/usr/bin/fluidsynth", "-n", "-i", "-q", "-r", "44100", "-F", dir + "dense-fluidsynth.wav", soundFont, midi}},
    };
    for (const Run& run : runs) {
        support::ChildOptions options;
        options.timeoutMs = 3600 * 1000;
        const auto start = Clock::now();
        support::ChildResult r = support::RunChild(run.command, options);
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        if (!r.exited || r.status != 0) fprintf(stderr, "%s failed: %s\n", run.what, r.err.c_str());
        printf("%-34s %10.1f %10.2f %16.1f\n", run.what, AudioSeconds({run.wav}), wall, r.maxResidentKiB / 1024.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 120.0;
    int files = argc > 2 ? atoi(argv[2]) : 4;
    double longSeconds = argc > 3 ? atof(argv[3]) : 3600.0;
    uint64_t denseEvents = argc > 4 ? strtoull(argv[4], nullptr, 10) : 3600000;
    double denseSeconds = argc > 5 ? atof(argv[5]) : 180.0;
    std::string pattern = (fs::temp_directory_path() / "sonovert-render-bench.XXXXXX").string();
    const std::string dir = std::string(mkdtemp(pattern.data())) + "/";
    const std::string soundFont = media::MidiRenderer::kDefaultSoundFont;

    if (files > 0) SparseSongs(dir, soundFont, seconds, files);
    if (longSeconds > 0) LongSong(dir, longSeconds);
    if (denseEvents > 0) DenseSong(dir, soundFont, denseEvents, denseSeconds);
    fs::remove_all(dir);
    return 0;
}

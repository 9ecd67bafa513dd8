// Converts a generated 60-second MIDI file through the real window, as a user does: Open,
// the song's loudness scan, a pause, Convert, and wait for "Status : Ready". Prints how
// long the scan and the start take, how the WAV compares with the MIDI file and with an
// offline render (its first and last frame against the song's, in frames), and what the
// program costs: idle before and after Open (a loaded file holds no recording stream), the
// conversion's CPU, and resident memory over the conversion, once a minute.
//
//   build/bench/conversion_bench [seconds]     (needs an X display and a PulseAudio server)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ConverterApp.h"
#include "mainwindow/ConverterDialog.h"
#include "media/pulse/SoundServerModel.h"
#include "media/graph/CaptureGate.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "player/PreviewPlayer.h"
#include "res/ProgramResources.h"
#include "res/ResourceIds.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/RenderComparison.h"
#include "tests/support/WavFile.h"

using Clock = std::chrono::steady_clock;
using namespace platform::testing;

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's resident peak so far, MiB.
double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// CPU seconds each thread of the process has used so far, by thread id, with its name.
struct ThreadTime {
    std::string name;
    double seconds = 0;
};
void SampleThreads(std::map<long, ThreadTime>* threads) {
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        ThreadTime& t = (*threads)[std::stol(task.path().filename().string())];
        t.name = line.substr(open + 1, close - open - 1);
        t.seconds = std::max(t.seconds, double(utime + stime) / ticks);
    }
}

// CPU share of one core over `seconds` of the window doing nothing.
double IdleCpuPercent(double seconds) {
    double before = CpuSeconds();
    Pump(static_cast<int>(seconds * 1000));
    return (CpuSeconds() - before) / seconds * 100;
}

// How long the loudness scan after Open may take: it runs 40-140 times real time.
int ScanAllowanceMs(double songSeconds) { return static_cast<int>(songSeconds * 1000 / 10) + 60000; }

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 60.0;
    // As the program itself starts: without the toolkit's OpenGL probe, whose drivers
    // would otherwise be most of the memory measured here.
    setenv("GDK_GL", "disable", 0);
    InitToolkitForTests(&argc, &argv);
    if (AfxGetApp() != &theApp) return 1;
    RegisterProgramResources();
    media::ConnectSharedSoundServer();
    harness::ScratchHome home;
    std::string midi = home.home() + "long.mid", wav = home.home() + "long.wav";
    testsupport::MidiWriter song = testsupport::MidiWriter::LongSong(seconds);
    song.Save(midi);
    double clickToLive = 0, convertSeconds = 0, cpu = 0, measuring = 0;
    std::map<long, ThreadTime> during;  // each thread's CPU over the conversion
    // When the music's time zero was heard, as the player measured it against the clock.
    int64_t clickUs = 0, zeroUs = 0;
    static const char kWatcher = 0;
    media::gate::WatchMusic(&kWatcher, [&](const media::gate::Music& music) {
        if (music.zeroUs > 0 && music.startedUs >= clickUs && clickUs > 0) zeroUs = music.zeroUs;
    });
    double idleEmptyCpu = 0, idleEmptyMiB = 0, idleLoadedCpu = 0, idleLoadedMiB = 0;
    std::vector<double> minutes;  // resident MiB at each minute of the conversion
    // The peak is reached once and stays: where it grows tells which step needs it.
    double peakUp = 0, peakOpened = 0, peakConverted = 0;
    harness::RunProgram(
        [&](HWND window) {
            Pump(1000);
            idleEmptyCpu = IdleCpuPercent(10);
            idleEmptyMiB = support::ResidentMiB(getpid());
            peakUp = PeakMiB();
            QueueFileDialogAnswer(midi);
            Click(GetDlgItem(window, IDC_OPEN));
            // Idle and the start are measured once the song is measured: a Convert before
            // that waits for the loudness scan, which is the scan's cost, not the start's.
            Clock::time_point opened = Clock::now();
            WaitUntil([&]() { return !harness::PlayerOf(window) || !harness::PlayerOf(window)->IsPreparing(); }, ScanAllowanceMs(seconds));
            measuring = std::chrono::duration<double>(Clock::now() - opened).count();
            idleLoadedCpu = IdleCpuPercent(10);
            idleLoadedMiB = support::ResidentMiB(getpid());
            peakOpened = PeakMiB();
            std::map<long, ThreadTime> before;
            SampleThreads(&before);
            double cpuBefore = CpuSeconds();
            Clock::time_point click = Clock::now();
            // The clock the player measures with (CLOCK_MONOTONIC, in microseconds).
            clickUs = std::chrono::duration_cast<std::chrono::microseconds>(click.time_since_epoch()).count();
            Click(GetDlgItem(window, IDC_CONVERT));
            WaitUntil([&]() { return harness::RecordingLive(window); }, 10000);
            clickToLive = std::chrono::duration<double>(Clock::now() - click).count();
            Clock::time_point nextMinute = click + std::chrono::minutes(1);
            // Looked at five times a second: a driver that polls faster would be most of
            // what is measured.
            Clock::time_point giveUp = click + std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 30000);
            Clock::time_point nextSample = click;
            while (harness::TextOf(GetDlgItem(window, IDC_STATUS)) != "Status : Ready" && Clock::now() < giveUp) {
                Pump(200);
                // Threads are looked at once a second: reading /proc costs too.
                if (Clock::now() >= nextSample) {
                    SampleThreads(&during);
                    nextSample += std::chrono::seconds(1);
                }
                if (Clock::now() >= nextMinute) {
                    minutes.push_back(support::ResidentMiB(getpid()));
                    nextMinute += std::chrono::minutes(1);
                }
            }
            convertSeconds = std::chrono::duration<double>(Clock::now() - click).count();
            cpu = CpuSeconds() - cpuBefore;
            for (auto& [tid, t] : during) t.seconds -= before.count(tid) ? before[tid].seconds : 0;
            peakConverted = PeakMiB();
            harness::CloseProgram(window);
        },
        static_cast<int>(seconds * 1000) + 60000 + ScanAllowanceMs(seconds));

    media::gate::UnwatchMusic(&kWatcher);
    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    if (!support::ReadWav(wav, &info, &samples, &problem)) {
        fprintf(stderr, "no complete WAV file: %s\n", problem.c_str());
        return 1;
    }
    int rate = static_cast<int>(info.sampleRate);
    // At the recording's rate, resampled as the player resamples it.
    std::vector<float> reference = support::RenderedMono(midi, rate, &problem);
    std::vector<float> recording = support::ToMono(samples, info.channels);
    support::Alignment at = support::Align(reference, recording, rate, 5.0);
    double firstNote = song.Notes().front().seconds;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("MIDI length                      %.3f s\n", song.LengthSeconds());
    printf("loudness scan after Open         %.1f s\n", measuring);
    printf("Convert click until recording    %.1f ms\n", clickToLive * 1000);
    printf("Convert click to first note      %.1f ms (heard at time zero + %.3f s)\n",
           zeroUs > 0 ? (static_cast<double>(zeroUs - clickUs) / 1e6 + firstNote) * 1000 : -1.0, firstNote);
    // The WAV against the render: the lead before the render's first frame (negative: the
    // start of the music is missing) and the length beyond the render's last one.
    printf("WAV first frame against the song %+ld frames (%+.2f ms)\n", at.offsetFrames, at.offsetFrames * 1000.0 / rate);
    long beyond = static_cast<long>(info.frames) - at.offsetFrames - static_cast<long>(reference.size());
    printf("WAV last frame against the song  %+ld frames (%+.2f ms)\n", beyond, beyond * 1000.0 / rate);
    printf("Convert click to Status Ready    %.3f s\n", convertSeconds);
    printf("correlation with offline render  %.6f\n", at.correlation);
    printf("gaps found                       %zu\n",
           support::FindGaps(reference, support::AlignedCopy(recording, at.offsetFrames, reference.size()), rate).size());
    printf("program CPU                      %.2f s per minute of audio (%.2f %% of a core)\n",
           cpu / (static_cast<double>(info.frames) / rate / 60), cpu / convertSeconds * 100);
    // Where the time went, by thread name (as last seen: up to a second of a thread that
    // ended is not counted).
    std::map<std::string, double> byName;
    for (const auto& [tid, t] : during) byName[t.name] += t.seconds;
    std::vector<std::pair<double, std::string>> order;
    for (const auto& [name, secs] : byName)
        if (secs >= 0.005) order.emplace_back(secs, name);
    std::sort(order.rbegin(), order.rend());
    for (const auto& [secs, name] : order)
        printf("  thread %-24s %.2f s per minute of audio\n", name.c_str(), secs / (convertSeconds / 60.0));
    printf("peak memory (whole process)      %.1f MiB\n", usage.ru_maxrss / 1024.0);
    // The benchmark's own comparison (the offline render, the WAV read whole) comes after
    // the conversion and is not the program's.
    printf("peak up to: window up %.1f, Open and scan %.1f, conversion end %.1f MiB\n", peakUp, peakOpened, peakConverted);
    printf("idle, no file loaded             CPU %.2f %% of a core, resident %.1f MiB\n", idleEmptyCpu, idleEmptyMiB);
    printf("idle, file loaded                CPU %.2f %% of a core, resident %.1f MiB\n", idleLoadedCpu, idleLoadedMiB);
    for (size_t i = 0; i < minutes.size(); ++i) printf("resident at minute %-3zu           %.1f MiB\n", i + 1, minutes[i]);
    return 0;
}

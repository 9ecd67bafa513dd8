// Converts a generated 60-second MIDI file through the real engine, as the program does:
// a recording of the default sink's monitor while a playback plays the file into that
// sink. Prints what the recording costs and how faithful it is.
//
//   build/bench/capture_bench [seconds]        (needs a PulseAudio server; no display)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/engine/Playback.h"
#include "media/engine/Recording.h"
#include "media/midi/MidiRenderer.h"
#include "tests/support/OfflineRender.h"
#include "media/pulse/SoundServerModel.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/RenderComparison.h"
#include "tests/support/WavFile.h"

namespace {

using Clock = std::chrono::steady_clock;

// User plus system CPU of the whole process, all threads together, in seconds.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// On Linux ru_maxrss is the highest resident size so far, in kilobytes.
long PeakMemoryKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// About `seconds` of music: a rest, four instruments through a tempo change every ten
// seconds, and a held last chord.
testsupport::MidiWriter LongSong(double seconds) {
    testsupport::MidiWriter song(1, 480);
    int tempoTrack = song.AddTrack();
    int tracks[4] = {song.AddTrack(), song.AddTrack(), song.AddTrack(), song.AddTrack()};
    const int programs[4] = {0, 48, 33, 73};
    for (int i = 0; i < 4; ++i) song.ProgramChange(tracks[i], 0, i, programs[i]);
    const uint32_t tempos[] = {500000, 400000, 600000, 450000, 550000, 500000};
    uint32_t tick = 0;
    double at = 0;
    size_t change = 0;
    song.Tempo(tempoTrack, 0, tempos[0]);
    // The first notes fall at tick 240, not at zero.
    uint32_t start = 240;  // a rest of a quarter note before the music
    tick = start;
    // Stops three seconds short of the asked length, leaving room for the held last chord.
    while (at < seconds - 3) {
        double nextChange = 10.0 * static_cast<double>(change + 1);
        // A tempo change falls at the first step past each 10-second mark, cycling through the six
        // tempos: the one at 10 s uses tempos[1], the one at 60 s wraps to tempos[0].
        if (at >= nextChange) {
            ++change;
            song.Tempo(tempoTrack, tick, tempos[change % 6]);
        }
        for (int i = 0; i < 4; ++i) {
            // Each track sits 7 semitones above the last and climbs one semitone per 240 ticks,
            // wrapping after 12 steps: at tick 480 track 2 plays 48 + 14 + 2 = 64.
            int key = 48 + i * 7 + static_cast<int>((tick / 240) % 12);
            song.Note(tracks[i], tick + static_cast<uint32_t>(i * 60), 200, i, key, 70 + i * 10);
        }
        tick += 240;
        // Time comes from the tempo map, so the loop ends by seconds, not ticks, whatever tempos
        // were used.
        at = song.SecondsAt(tick);
    }
    song.Chord(tracks[0], tick, 960, 0, {60, 64, 67, 72}, 100);
    song.Chord(tracks[1], tick, 960, 1, {48, 55, 60}, 90);
    return song;
}

// Runs the default main loop, where the news of the playback and the recording arrive,
// until `done` or `timeout`.
bool LoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // done is tried before the deadline, so a condition already true returns true even with a zero
    // timeout; each pass runs one nonblocking main loop iteration and then sleeps 1 ms.
    Clock::time_point giveUp = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= giveUp) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives 0, and then the song holds only its final chords at tick 240.
    double seconds = argc > 1 ? atof(argv[1]) : 60.0;
    media::SoundServerModel& server = media::ConnectSharedSoundServer();
    // The directory is named by process id, so runs at the same time use separate files.
    std::string dir = std::filesystem::temp_directory_path() / ("sonovert-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string midi = dir + "/long.mid", wav = dir + "/long.wav";
    testsupport::MidiWriter song = LongSong(seconds);
    song.Save(midi);

    // The device whose first line is the default sink's monitor: the first listed device
    // (a machine with one sound server sink), as the program would pick by default.
    std::vector<media::CaptureDevice> devices;
    // Without a snapshot within 5 s the list stays empty and the check below reports no capture
    // device.
    if (server.WaitForFirstSnapshot(5000)) devices = server.Devices();
    if (devices.empty() || devices.front().sources.empty()) {
        fprintf(stderr, "no capture device: is a PulseAudio server running?\n");
        return 1;
    }
    media::RecordingPlan plan;
    plan.device = devices.front();
    plan.file = wav;
    plan.overwrite = true;
    media::Fault fault;
    std::unique_ptr<media::Recording> capture = media::Recording::Create(plan, &fault);
    // The playback is opened only once the recording exists, so fault describes whichever of the
    // two failed.
    std::unique_ptr<media::Playback> player = capture ? media::Playback::Open(midi, &fault) : nullptr;
    if (!capture || !player) {
        fprintf(stderr, "could not make the recording and the playback: %s\n", fault.reason.c_str());
        return 1;
    }
    bool complete = false, stopped = false;
    player->Listen({[&]() { complete = true; }, [&](const media::Fault& f) { fprintf(stderr, "the music failed: %s\n", f.reason.c_str()); }});
    capture->Listen({[&]() { stopped = true; }, [&](const media::Fault& f) { fprintf(stderr, "the recording failed: %s\n", f.reason.c_str()); },
                     nullptr});

    double cpuBefore = CpuSeconds();
    Clock::time_point runAt = Clock::now();
    // A Fault that tests true means the recording did not start; the playback is then never run.
    if (media::Fault started = capture->Run(); started) {
        fprintf(stderr, "the recording did not start: %s\n", started.reason.c_str());
        return 1;
    }
    player->Run();
    // The results of both waits are ignored: on a timeout the time stamps are still taken and
    // printed.
    LoopUntil([&]() { return capture->Live(); }, std::chrono::seconds(10));
    Clock::time_point liveAt = Clock::now();
    LoopUntil([&]() { return complete; }, std::chrono::seconds(static_cast<long>(seconds) + 60));
    Clock::time_point completeAt = Clock::now();
    // The playback is stopped once it has reported its end, before the recording is asked to
    // finish.
    player->Stop();
    // The recording ends once the music's end has come back; its end is news.
    if (capture->StopWhenReady()) LoopUntil([&]() { return stopped; }, std::chrono::seconds(15));
    Clock::time_point stoppedAt = Clock::now();
    // CPU from just before Run until the recording stopped, the loop's own polling included.
    double cpu = CpuSeconds() - cpuBefore;
    // Both objects are released before the WAV is read back.
    capture.reset();
    player.reset();

    support::WavInfo info;
    std::vector<float> samples;
    std::string problem;
    if (!support::ReadWav(wav, &info, &samples, &problem)) {
        fprintf(stderr, "the WAV file is broken: %s\n", problem.c_str());
        return 1;
    }
    int rate = static_cast<int>(info.sampleRate);
    std::vector<int16_t> pcm;
    std::string error;
    // Rendered at the renderer's default rate; used only for the reference peak and clipped-sample
    // line printed below.
    media::RenderMidiFile(midi, media::MidiRenderer::kDefaultSampleRate, &pcm, &error);
    std::vector<float> referenceStereo(pcm.size());
    // 16-bit samples scaled to -1 up to just under 1: 32767 becomes about 0.99997.
    for (size_t i = 0; i < pcm.size(); ++i) referenceStereo[i] = pcm[i] / 32768.0f;
    // At the recording's rate, resampled as the player resamples it.
    std::vector<float> reference = support::RenderedMono(midi, rate, &error);
    std::vector<float> recording = support::ToMono(samples, info.channels);
    support::Alignment at = support::Align(reference, recording, rate, 5.0);
    // The recording is shifted by the found offset and cut to the reference's length, so the two
    // are compared frame by frame.
    std::vector<float> aligned = support::AlignedCopy(recording, at.offsetFrames, reference.size());
    size_t gaps = support::FindGaps(reference, aligned, rate).size();
    double recordedSeconds = static_cast<double>(info.frames) / rate;
    // Milliseconds per frame: at 48000 Hz a frame is about 0.0208 ms.
    double ms = 1000.0 / rate;

    auto msBetween = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    printf("MIDI length (tempo map)          %.3f s\n", song.LengthSeconds());
    printf("reference render (with ring-out) %.3f s\n", static_cast<double>(reference.size()) / rate);
    printf("WAV                              %.3f s, %u Hz, %u ch, %u bit\n", recordedSeconds, info.sampleRate, info.channels,
           info.bitsPerSample);
    printf("WAV minus MIDI length            %.3f s\n", recordedSeconds - song.LengthSeconds());
    printf("capture Run until live           %.1f ms\n", msBetween(runAt, liveAt));
    printf("lead-in before the music (WAV)   %.1f ms\n", at.offsetFrames * ms);
    // Time to live plus the WAV's lead-in: 40 ms to live and 4800 frames at 48000 Hz gives 40 +
    // 100 = 140 ms.
    printf("Run to first recorded note       %.1f ms beyond the file's own lead-in\n", msBetween(runAt, liveAt) + at.offsetFrames * ms);
    // From live to the end's news, less the song's length: 60.25 s for a 60 s song prints 250.0
    // ms.
    printf("end of file to its end told       %.1f ms after Run+length\n", msBetween(liveAt, completeAt) - song.LengthSeconds() * 1000);
    printf("StopWhenReady                    %.1f ms\n", msBetween(completeAt, stoppedAt));
    printf("correlation with offline render  %.6f\n", at.correlation);
    printf("gaps found                       %zu\n", gaps);
    printf("recording peak                   %.2f dBFS, %zu clipped samples\n", support::PeakDbfs(samples),
           support::ClippedSamples(samples));
    printf("reference peak                   %.2f dBFS, %zu clipped samples\n", support::PeakDbfs(referenceStereo),
           support::ClippedSamples(referenceStereo));
    // Normalised to one minute of recorded audio: 3 s of CPU over a 120 s WAV prints 1.50.
    printf("CPU                              %.2f s per minute of audio\n", cpu / (recordedSeconds / 60.0));
    // Kilobytes divided by 1024 give MiB.
    printf("peak memory                      %.1f MiB\n", PeakMemoryKb() / 1024.0);
    std::filesystem::remove_all(dir);
    return 0;
}

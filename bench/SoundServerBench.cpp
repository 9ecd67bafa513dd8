// The program's sound server connection (the sound server model) against a private server
// of its own: how fast the snapshot and the level calls answer, with the server running
// and frozen (SIGSTOP), how soon devices are reported gone and back when the server is
// killed and started again on its socket, and what the connection costs while it waits
// for a server.
//
//   build/bench/sound_server_bench [restarts]    (needs pulseaudio, or PipeWire with
//                                                 SONOVERT_SOUND_SERVER=pipewire; no display)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/pulse/SoundServerModel.h"
#include "tests/media/DeviceReports.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/PulseServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

const std::string kDevice = "sink:sv_private";
const std::string kMonitor = "sv_private.monitor";

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The average time of one call, in microseconds.
double Microseconds(const std::function<void()>& call, int times) {
    const auto start = Clock::now();
    for (int i = 0; i < times; ++i) call();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / times;
}

// Waits for one level report; its time from `start` in ms, or -1.
double LevelRoundTrip(media::SoundServerModel& model, double level, bool* applied) {
    std::mutex mutex;
    std::condition_variable done;
    bool reported = false;
    Clock::time_point at;
    const auto start = Clock::now();
    if (!model.SetSourceLevel(kMonitor, level, [&](bool ok) {
            std::lock_guard<std::mutex> guard(mutex);
            reported = true;
            *applied = ok;
            at = Clock::now();
            done.notify_all();
        }))
        return -1;
    std::unique_lock<std::mutex> guard(mutex);
    if (!done.wait_for(guard, std::chrono::seconds(10), [&] { return reported; })) return -1;
    return Millis(at - start).count();
}

struct Spread {
    std::vector<double> values;
    void Print(const char* what) const {
        if (values.empty()) {
            std::printf("%-48s none\n", what);
            return;
        }
        double sum = 0;
        for (double v : values) sum += v;
        std::printf("%-48s min %.1f  avg %.1f  max %.1f ms (%zu)\n", what, *std::min_element(values.begin(), values.end()),
                    sum / values.size(), *std::max_element(values.begin(), values.end()), values.size());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int restarts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    PrivateSoundServer server;
    if (!server.Running()) {
        std::fprintf(stderr, "sound_server_bench: the private sound server did not start\n");
        return 1;
    }
    SoundServerScope scope(server);
    std::printf("server: %s\n", PrivateSoundServer::IsPipeWire() ? "PipeWire (pipewire-pulse)" : "PulseAudio");

    media::SoundServerModel model;
    auto start = Clock::now();
    model.Connect(server.ServerString());
    if (!model.WaitForFirstSnapshot(5000)) {
        std::fprintf(stderr, "sound_server_bench: no first snapshot\n");
        return 1;
    }
    std::printf("%-48s %.1f ms\n", "connect to first snapshot", Millis(Clock::now() - start).count());

    double level = 0;
    std::printf("%-48s %.2f us\n", "Devices() (snapshot copy)", Microseconds([&] { model.Devices(); }, 1000));
    std::printf("%-48s %.2f us\n", "SourceLevel()", Microseconds([&] { model.SourceLevel(kMonitor, &level); }, 1000));
    std::printf("%-48s %.2f us\n", "SetSourceLevel() call (sent, not awaited)",
                Microseconds([&] { model.SetSourceLevel(kMonitor, 0.5); }, 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Spread roundTrips;
    for (int i = 0; i < 20; ++i) {
        bool applied = false;
        double ms = LevelRoundTrip(model, i % 2 ? 0.25 : 0.75, &applied);
        if (applied) roundTrips.values.push_back(ms);
    }
    roundTrips.Print("level change until the server applied it");

    DeviceReports reports;
    model.Watch(reports.Callback());
    Spread added;
    for (int i = 0; i < 5; ++i) {
        const auto loading = Clock::now();
        ScopedNullSink sink("sv_bench", "Bench");
        if (auto at = reports.WaitFor("sink:sv_bench", true, loading, std::chrono::milliseconds(3000)))
            added.values.push_back(Millis(*at - loading).count());
    }
    added.Print("device added (from pactl start) to its report");

    // Frozen: the calls answer from the snapshot; a level change fails at its deadline.
    server.Freeze();
    std::printf("%-48s %.2f us\n", "frozen: Devices()", Microseconds([&] { model.Devices(); }, 1000));
    std::printf("%-48s %.2f us\n", "frozen: SetSourceLevel() call", Microseconds([&] { model.SetSourceLevel(kMonitor, 0.4); }, 10));
    bool applied = true;
    double failedAfter = LevelRoundTrip(model, 0.3, &applied);
    std::printf("%-48s %.0f ms (%s)\n", "frozen: level change reported", failedAfter, applied ? "applied?!" : "not applied");
    server.Thaw();

    // Restarts: killed, a second later started again on the same socket.
    Spread gone, back;
    for (int i = 0; i < restarts; ++i) {
        const auto killing = Clock::now();
        server.Stop(SIGKILL);
        if (auto at = reports.WaitFor(kDevice, false, killing, std::chrono::milliseconds(3000)))
            gone.values.push_back(Millis(*at - killing).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        if (!server.Restart()) {
            std::fprintf(stderr, "sound_server_bench: the server did not start again\n");
            return 1;
        }
        const auto answering = Clock::now();
        if (auto at = reports.WaitFor(kDevice, true, answering - std::chrono::seconds(1), std::chrono::milliseconds(5000)))
            back.values.push_back(std::max(0.0, Millis(*at - answering).count()));
    }
    gone.Print("killed: devices reported gone");
    back.Print("restarted: devices back after it answered");

    // What the connection costs: connected and idle, then waiting for a server.
    auto cpu = [](int seconds) {
        const double before = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        return 100.0 * (CpuSeconds() - before) / seconds;
    };
    std::printf("%-48s %.3f %% of a core\n", "connected, idle", cpu(5));
    server.Stop(SIGKILL);
    std::printf("%-48s %.3f %% of a core\n", "no server, trying every 0.3 s", cpu(5));
    return 0;
}

// How long the window takes to come up: from the program's start (fork and exec of the
// real executable) until the X server shows its window mapped, and what it holds then.
// The first start is printed apart (cold caches, GTK's first look at the display); the
// others are warm.
//
//   build/bench/start_bench [starts]     (needs an X display, a window manager if you want
//                                         its frame counted, and a PulseAudio server)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/MapWatch.h"

using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int starts = argc > 1 ? atoi(argv[1]) : 11;
    platform::testing::MapWatch watch;
    if (!watch.Connected()) {
        fprintf(stderr, "start_bench: no X display\n");
        return 1;
    }
    std::vector<double> warm;
    std::vector<long> resident;
    for (int i = 0; i < starts; ++i) {
        watch.Listen();
        Clock::time_point start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            execl(SONOVERT_PROGRAM, SONOVERT_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
        bool mapped = watch.WaitUntilMapped("sonovert", 20000);
        double ms = Ms(Clock::now() - start);
        long kib = ResidentKiB(pid);
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
        watch.StopListening();
        if (!mapped) {
            fprintf(stderr, "start_bench: start %d: no window within 20 s\n", i + 1);
            return 1;
        }
        if (i == 0) {
            printf("first start: window mapped after %.1f ms, %.1f MB resident\n", ms, kib / 1024.0);
        } else {
            warm.push_back(ms);
            resident.push_back(kib);
        }
        usleep(300 * 1000);
    }
    if (!warm.empty()) {
        std::sort(warm.begin(), warm.end());
        std::sort(resident.begin(), resident.end());
        printf("warm starts (%zu): window mapped after %.1f ms median (%.1f-%.1f), %.1f MB resident median\n", warm.size(),
               warm[warm.size() / 2], warm.front(), warm.back(), resident[resident.size() / 2] / 1024.0);
    }
    const char* renderer = getenv("GDK_GL");
    printf("renderer: cairo (GDK_GL=%s)\n", renderer ? renderer : "unset: the program disables GL itself");
    return 0;
}

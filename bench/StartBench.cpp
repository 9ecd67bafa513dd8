// How long the window takes to come up: from the program's start (fork and exec of the
// real executable) until the X server shows its window mapped, and what it holds then.
// The first start is printed apart (cold caches, GTK's first look at the display); the
// others are warm.
//
//   build/bench/start_bench [starts]     (needs an X display, a window manager if you want
//                                         its frame counted, and a PulseAudio server)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool IsProgramWindow(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return false;
    bool ours = hint.res_name && strcmp(hint.res_name, "sonovert") == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!ours) return false;
    XWindowAttributes attributes;
    // GTK's 10x10 group leader never maps; the window does.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable && attributes.width > 10;
}

// Whether a window of the program is mapped anywhere under `window` (a window manager puts
// it inside its frame).
bool ProgramWindowMapped(Display* display, Window window, int depth = 0) {
    if (IsProgramWindow(display, window)) return true;
    if (depth > 3) return false;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) found = ProgramWindowMapped(display, children[i], depth + 1);
    if (children) XFree(children);
    return found;
}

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
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "start_bench: no X display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    std::vector<double> warm;
    std::vector<long> resident;
    for (int i = 0; i < starts; ++i) {
        // Everything the X server does to the screen's windows wakes the bench up.
        XSelectInput(display, root, SubstructureNotifyMask | PropertyChangeMask);
        XSync(display, True);
        Clock::time_point start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            execl(SONOVERT_PROGRAM, SONOVERT_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
        bool mapped = false;
        while (!mapped && Clock::now() - start < std::chrono::seconds(20)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify || event.type == ReparentNotify || event.type == PropertyNotify || event.type == ConfigureNotify)
                mapped = ProgramWindowMapped(display, root);
        }
        double ms = Ms(Clock::now() - start);
        long kib = ResidentKiB(pid);
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
        XSelectInput(display, root, NoEventMask);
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
    XCloseDisplay(display);
    return 0;
}

// The program's own executable, started as a user starts it, in a process of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/testing/UiDriver.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/PulseServer.h"

extern char** environ;

namespace {

std::string MappedFiles(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

// The program connects to the sound server while it sets up its window, once the toolkit
// has started.
bool HasSoundServerClient(pid_t pid) {
    std::optional<std::string> clients = Pactl({"list", "clients"});
    return clients && clients->find("application.process.id = \"" + std::to_string(pid) + "\"") != std::string::npos;
}

}  // namespace

TEST(Program, StartsWithoutLoadingTheGlDrivers) {
    harness::ScratchHome home;
    unsetenv("GDK_GL");  // what the program does when the user chose nothing
    platform::testing::ForgetToolkitGlProbe();  // as on a display where it is the first GTK program
    char program[] = SONOVERT_PROGRAM;
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
    bool started = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!started && std::chrono::steady_clock::now() < deadline) {
        started = HasSoundServerClient(pid);
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string maps = MappedFiles(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(started) << "the program never reached its window";
    auto mapped = [&](const char* library) { return maps.find(library) != std::string::npos; };
    EXPECT_TRUE(mapped("libgtk-3")) << "the toolkit has started";
    for (const char* driver : {"libLLVM", "libGLX_mesa", "_dri.so", "libgallium"}) EXPECT_FALSE(mapped(driver)) << driver;
}

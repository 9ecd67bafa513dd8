// The daemons run as child processes (posix_spawnp, argv only), their output in logs in
// the server's directory.

#include "tests/support/PrivateSoundServer.h"

#include "tests/support/PulseServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(5);

bool Ended(pid_t pid)
{
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return got == pid || got < 0;
}

bool HasPrefix(const char* entry, const char* name)
{
    return std::strncmp(entry, name, std::strlen(name)) == 0;
}

// The caller's environment without the user's session, display and sound settings; a
// PipeWire server gets a session bus of its own (wireplumber does not run without one).
std::vector<std::string> DaemonEnvironment(const std::string& dir, bool withBus)
{
    static const char* const kDropped[] = {"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_CONFIG_HOME=",
                                           "XDG_STATE_HOME=", "PULSE_SERVER=", "PULSE_RUNTIME_PATH=",
                                           "HOME=", "XDG_RUNTIME_DIR="};
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        bool drop = false;
        for (const char* name : kDropped)
            drop = drop || HasPrefix(*entry, name);
        if (!drop)
            env.emplace_back(*entry);
    }
    env.push_back("HOME=" + dir + "/home");
    env.push_back("XDG_RUNTIME_DIR=" + dir);
    if (withBus)
        env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/bus");
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void StopProcess(pid_t pid, int signal)
{
    kill(pid, signal);
    kill(pid, SIGCONT); // a frozen server takes the signal only once it runs
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    while (!Ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool PrivateSoundServer::IsPipeWire()
{
    const char* kind = getenv("SONOVERT_SOUND_SERVER");
    return kind && std::strcmp(kind, "pipewire") == 0;
}

PrivateSoundServer::PrivateSoundServer(bool withSink) : m_withSink(withSink)
{
    char dir[] = "/tmp/sonovert-pa.XXXXXX"; // short: a socket path must stay under 108 bytes
    if (!mkdtemp(dir))
        return;
    m_dir = dir;
    mkdir((m_dir + "/home").c_str(), 0700);
    if (!(IsPipeWire() ? StartPipeWire() : StartPulseAudio(withSink)))
        Stop(SIGKILL);
}

pid_t PrivateSoundServer::Spawn(std::vector<std::string> argv, const std::string& log)
{
    std::vector<std::string> env = DaemonEnvironment(m_dir, IsPipeWire());
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

bool PrivateSoundServer::WaitForServer(const std::string& socket, const std::string& log)
{
    m_server = "unix:" + socket;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // The socket file first, so that pactl is not asked (and does not complain) too early.
    while (access(socket.c_str(), F_OK) != 0 || !Pactl({"--server=" + m_server, "info"})) {
        if (Ended(m_pid) || std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "PrivateSoundServer: the sound server did not come up (log: %s)\n", log.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool PrivateSoundServer::StartPulseAudio(bool withSink)
{
    const std::string socket = m_dir + "/native";
    const std::string log = m_dir + "/pulseaudio.log";
    std::vector<std::string> argv{"pulseaudio",
                                  "-n",
                                  "--daemonize=no",
                                  "--exit-idle-time=-1",
                                  "--disable-shm=yes",
                                  "--realtime=no",
                                  "--high-priority=no",
                                  "--log-target=stderr",
                                  "-L",
                                  "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                                  // As desktops start theirs: an idle output sleeps and wakes
                                  // the moment a stream connects to it or its monitor.
                                  "-L",
                                  "module-suspend-on-idle"};
    if (withSink) {
        argv.push_back("-L");
        argv.push_back("module-null-sink sink_name=sv_private sink_properties=device.description=Private");
    }
    m_pulseAudioArgv = argv;
    return SpawnPulseAudio();
}

bool PrivateSoundServer::SpawnPulseAudio()
{
    const std::string log = m_dir + "/pulseaudio.log";
    m_pid = Spawn(m_pulseAudioArgv, log);
    return m_pid > 0 && WaitForServer(m_dir + "/native", log);
}

bool PrivateSoundServer::StartPipeWire()
{
    const std::string bus = m_dir + "/bus";
    pid_t busDaemon = Spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus}, m_dir + "/dbus.log");
    if (busDaemon <= 0)
        return false;
    m_helpers.push_back(busDaemon);
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (access(bus.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // As scripts/sound-server.sh: a longer period than PipeWire's default, since nothing
    // here runs in real time and test machines are busy.
    const std::string conf = m_dir + "/home/.config/pipewire/pipewire.conf.d";
    std::error_code ignored;
    std::filesystem::create_directories(conf, ignored);
    std::ofstream(conf + "/sonovert-test.conf")
        << "context.properties = {\n  default.clock.quantum = 2048\n  default.clock.min-quantum = 1024\n}\n";
    for (const char* daemon : {"pipewire", "wireplumber"}) {
        pid_t pid = Spawn({daemon}, m_dir + "/" + daemon + ".log");
        if (pid <= 0)
            return false;
        m_helpers.push_back(pid);
        // The session manager gives up at once when it comes before PipeWire's socket,
        // and without it no output can become the default.
        const std::string socket = m_dir + "/pipewire-0";
        while (access(socket.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return StartPipeWirePulse();
}

// The PulseAudio server of a running PipeWire; the null sink it loads belongs to it.
bool PrivateSoundServer::StartPipeWirePulse()
{
    const std::string log = m_dir + "/pipewire-pulse.log";
    m_pid = Spawn({"pipewire-pulse"}, log);
    if (m_pid <= 0 || !WaitForServer(m_dir + "/pulse/native", log))
        return false;
    const std::string server = "--server=" + m_server;
    // pipewire-pulse answers before the session manager has set the graph up; until then a
    // null sink, or making it the default, is "Not supported": each is asked for again for
    // a while. A server without a sink of its own is ready once one could be made, so that
    // the sinks a test loads itself do not meet that either.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    const std::string name = m_withSink ? "sv_private" : "sv_probe";
    while (!Pactl({server, "load-module", "module-null-sink", "sink_name=" + name, "sink_properties=device.description=Private"})) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!m_withSink)
        return Pactl({server, "unload-module", "module-null-sink"}).has_value();
    while (!Pactl({server, "set-default-sink", "sv_private"})) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

PrivateSoundServer::~PrivateSoundServer()
{
    Stop(SIGTERM);
    for (auto helper = m_helpers.rbegin(); helper != m_helpers.rend(); ++helper)
        StopProcess(*helper, SIGTERM);
    if (!m_dir.empty()) {
        std::error_code ignored; // the daemon leaves state of its own under the directory
        std::filesystem::remove_all(m_dir, ignored);
    }
}

bool PrivateSoundServer::Restart()
{
    if (m_pid > 0 || m_dir.empty())
        return false;
    if (IsPipeWire() ? StartPipeWirePulse() : SpawnPulseAudio())
        return true;
    Stop(SIGKILL);
    return false;
}

bool PrivateSoundServer::Freeze()
{
    return m_pid > 0 && kill(m_pid, SIGSTOP) == 0;
}

bool PrivateSoundServer::Thaw()
{
    return m_pid > 0 && kill(m_pid, SIGCONT) == 0;
}

bool PrivateSoundServer::Stop(int signal)
{
    if (m_pid <= 0)
        return false;
    StopProcess(m_pid, signal);
    m_pid = -1;
    return true;
}

SoundServerScope::SoundServerScope(const PrivateSoundServer& server)
{
    if (const char* old = getenv("PULSE_SERVER")) {
        m_previous = old;
        m_hadPrevious = true;
    }
    setenv("PULSE_SERVER", server.ServerString().c_str(), 1);
}

SoundServerScope::~SoundServerScope()
{
    if (m_hadPrevious)
        setenv("PULSE_SERVER", m_previous.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

StereoMixServer::StereoMixServer()
{
    if (server.Running())
        PlugBack();
}

bool StereoMixServer::Restart()
{
    if (sink)
        sink->Forget();
    return server.Restart() && PlugBack();
}

bool StereoMixServer::PlugBack()
{
    sink.reset();
    sink = std::make_unique<ScopedNullSink>("stereo_mix", "Stereo Mix");
    return sink->Loaded();
}

// The synth runs as a child of the test (posix_spawn, argv only) in the test's own process
// group, so that a run cut short ends it with the rest. It reads commands from a pipe this
// side holds: FluidSynth without a shell or server ends at once, and its TCP command server
// would take a port other runs on the machine use too. Closing the pipe is its "quit".

#include "tests/support/ExternalSynth.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateSoundServer.h"

extern char** environ;

namespace support {

namespace {

constexpr const char* kPwJack = "/usr/bin/pw-jack";
constexpr const char* kPwLink = "/usr/bin/pw-link";
constexpr const char* kFluidSynth = "/usr/bin/fluidsynth";
constexpr int kStartLimitMs = 10000;
constexpr int kQuitLimitMs = 3000;

}  // namespace

std::vector<std::string> ListedInputPorts() {
    ChildOptions options;
    options.timeoutMs = 5000;
    ChildResult listing = RunChild({kPwLink, "-i"}, options);
    std::vector<std::string> ports;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ports.push_back(line);
    return ports;
}

bool WaitForInputPort(const std::string& port, bool listed, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<std::string> ports = ListedInputPorts();
        if ((std::find(ports.begin(), ports.end(), port) != ports.end()) == listed) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool ExternalSynth::Available(std::string* why) {
    if (!PrivateSoundServer::IsPipeWire()) {
        *why = "another synthesiser's MIDI port needs PipeWire's JACK library; this run is on PulseAudio";
        return false;
    }
    for (const char* program : {kPwJack, kPwLink, kFluidSynth})
        if (access(program, X_OK) != 0) {
            *why = std::string(program) + " is not installed (scripts/deps.sh installs it)";
            return false;
        }
    return true;
}

ExternalSynth::ExternalSynth(const std::string& client, const std::string& soundFont, double gain) : m_port(client + ":midi_00") {
    char dir[] = "/tmp/sonovert-synth.XXXXXX";
    if (!mkdtemp(dir)) {
        m_problem = "no folder for the synth's log";
        return;
    }
    m_dir = dir;
    // Right after a fresh server's start the synth once ended at once, before its input came
    // (the first test of a clean run, not seen since): such a start is tried again.
    for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
        if (attempt > 0) {
            if (m_input >= 0) close(m_input);
            m_input = -1;
            m_pid = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        m_ready = Start(client, soundFont, gain);
        if (m_pid > 0 && !m_ready) break;  // it runs, but something else is wrong
    }
}

bool ExternalSynth::Start(const std::string& client, const std::string& soundFont, double gain) {
    int commands[2];
    if (pipe2(commands, O_CLOEXEC) != 0) {
        m_problem = "no pipe for the synth's commands";
        return false;
    }
    // Its sound is made in the server's cycle, as the MIDI comes (a synth behind the pulse
    // server's buffer would add that buffer's jitter to every note); GS SysEx is heard as
    // the built-in synthesiser hears it.
    std::vector<std::string> argv{kPwJack, "fluidsynth", "-m", "jack", "-a", "jack", "-g", std::to_string(gain), "-o", "synth.device-id=16",
                                  "-o", "midi.jack.id=" + client, soundFont};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const std::string log = m_dir + "/fluidsynth.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, commands[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(commands[0]);
    m_input = commands[1];
    if (spawned != 0) {
        m_problem = "could not start " + std::string(kPwJack);
        return false;
    }
    m_pid = pid;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
    for (;;) {
        std::vector<std::string> ports = ListedInputPorts();
        if (std::find(ports.begin(), ports.end(), m_port) != ports.end()) break;
        if (!Running()) {
            m_problem = "the synth ended before its MIDI input " + m_port + " came:\n" + Log();
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_problem = "the synth's MIDI input " + m_port + " was not listed within 10 s:\n" + Log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Its outputs (on the same client) to the default output, whose monitor is recorded.
    ChildOptions options;
    options.timeoutMs = 5000;
    ChildResult sink = RunChild({"/usr/bin/pactl", "get-default-sink"}, options);
    std::string output = sink.out.substr(0, sink.out.find('\n'));
    for (auto [from, to] : {std::pair<const char*, const char*>{":left", ":playback_FL"}, {":right", ":playback_FR"}}) {
        ChildResult linked = RunChild({kPwLink, client + from, output + to}, options);
        if (output.empty() || !linked.exited || linked.status != 0) {
            m_problem = "the synth's output " + client + from + " could not be linked to " + output + to + ": " + linked.err;
            return false;
        }
    }
    return true;
}

ExternalSynth::~ExternalSynth() {
    if (m_input >= 0) close(m_input);
    if (m_pid > 0 && !Reap(kQuitLimitMs)) {
        kill(m_pid, SIGTERM);
        if (!Reap(kQuitLimitMs)) {
            kill(m_pid, SIGKILL);
            Reap(kQuitLimitMs);
        }
    }
    // The next test must not find this synth's input still listed.
    if (m_ready) WaitForInputPort(m_port, false, kQuitLimitMs);
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

bool ExternalSynth::Running() { return m_pid > 0 && !Reap(0); }

bool ExternalSynth::Kill(int timeoutMs) {
    if (m_pid <= 0) return false;
    kill(m_pid, SIGKILL);
    return Reap(timeoutMs) && WaitForInputPort(m_port, false, timeoutMs);
}

// True once the synth has ended (and was waited for).
bool ExternalSynth::Reap(int timeoutMs) {
    if (m_pid <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pid_t done = waitpid(m_pid, nullptr, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR)) {
            m_pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ExternalSynth::Log() const {
    std::ifstream file(m_dir + "/fluidsynth.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

FrozenGraphServer::FrozenGraphServer() {
    // The run's sound server script keeps the pids of PipeWire's processes beside its socket.
    const char* dir = std::getenv("SONOVERT_PULSE_DIR");
    std::ifstream pids(std::string(dir ? dir : "") + "/helper.pids");
    for (pid_t pid; pids >> pid;) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "pipewire" && kill(pid, SIGSTOP) == 0) {
            m_pid = pid;
            return;
        }
    }
}

FrozenGraphServer::~FrozenGraphServer() {
    if (m_pid > 0) kill(m_pid, SIGCONT);
}

}  // namespace support

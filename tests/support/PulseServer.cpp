// pactl runs as a child process (posix_spawnp, argv only) with its output read through a pipe.

#include "tests/support/PulseServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <sstream>
#include <utility>

extern char** environ;

namespace {

// Applies to each pactl call; once it passes, the child is killed and the call reports failure.
constexpr auto kPactlTimeout = std::chrono::seconds(10);

// The caller's environment with pactl's messages in UTF-8 English, whatever the locale.
std::vector<std::string> ChildEnvironment()
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "LC_ALL=", 7) != 0 && std::strncmp(*entry, "LANGUAGE=", 9) != 0)
            env.emplace_back(*entry);
    // Added after LC_ALL and LANGUAGE are dropped, so it overrides any LANG or LC_* setting left
    // in the environment.
    env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

// The pointers point into the strings' own buffers and end with a null, as argv and envp need, so
// the strings must outlive the spawn.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs argv[0], found on PATH, and collects its stdout while stderr stays the caller's. It returns
// nullopt when the pipe or the spawn fails, when the deadline passes, or when the child does not
// exit with status 0.
std::optional<std::string> Run(std::vector<std::string> argv)
{
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child except the copy duplicated onto its stdout.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close here, or read would never see end of file.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return std::nullopt;
    }

    std::string output;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + kPactlTimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue; // the deadline check above ends the loop
        char buffer[4096];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the child closed its stdout; a read error also ends the loop.
        if (got <= 0)
            break;
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    // Only a child that overran the deadline is killed; waitpid then reaps it in either case, so
    // no zombie is left.
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// module-null-sink reads its arguments with quoting of its own: the whole property list
// goes in single quotes and the description in double quotes inside it, with \ ' "
// escaped by a backslash.
std::string DescriptionProperty(const std::string& key, const std::string& description)
{
    // For example, the description a'b becomes sink_properties='device.description="a\'b"'.
    std::string escaped;
    for (char c : description) {
        if (c == '\\' || c == '\'' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return key + "='device.description=\"" + escaped + "\"'";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "Description:" of the object whose "Name:" is `name` in `pactl list <kind>`.
std::optional<std::string> DescriptionFromServer(const char* kind, const std::string& name)
{
    const auto listing = Pactl({"list", kind});
    if (!listing)
        return std::nullopt;
    // "\tName: <name>" ... "\tDescription: <text as stored, blanks included>"
    bool inObject = false;
    // Each Name line starts an object and sets inObject, and the first Description after a
    // matching Name wins. The result is nullopt when no such name is listed.
    for (const std::string& line : Lines(*listing)) {
        if (line.rfind("\tName: ", 0) == 0)
            inObject = line.substr(7) == name;
        else if (inObject && line.rfind("\tDescription: ", 0) == 0)
            return line.substr(14);
    }
    return std::nullopt;
}

} // namespace

// PULSE_SERVER passes through ChildEnvironment unchanged, so without a --server argument pactl
// talks to the server it names.
std::optional<std::string> Pactl(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

std::optional<uint32_t> LoadNullSink(const std::string& name, const std::string& description,
                                     const std::vector<std::string>& moduleArgs)
{
    std::vector<std::string> args{"load-module", "module-null-sink", "sink_name=" + name,
                                  DescriptionProperty("sink_properties", description)};
    // Caller-supplied module arguments follow the name and properties.
    args.insert(args.end(), moduleArgs.begin(), moduleArgs.end());
    return LoadModule(args);
}

std::optional<uint32_t> LoadRemappedSource(const std::string& name, const std::string& master,
                                           const std::string& description)
{
    return LoadModule({"load-module", "module-remap-source", "source_name=" + name, "master=" + master,
                       DescriptionProperty("source_properties", description)});
}

std::optional<uint32_t> LoadNullSource(const std::string& name, const std::string& description)
{
    // This module takes its description as an argument of its own, not as a property.
    std::string escaped;
    // Here the value sits only in double quotes, so single quotes are left alone. For example, Mic
    // "A" becomes description="Mic \"A\"".
    for (char c : description) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return LoadModule({"load-module", "module-null-source", "source_name=" + name, "description=\"" + escaped + "\""});
}

std::optional<uint32_t> LoadModule(const std::vector<std::string>& args)
{
    const auto output = Pactl(args);
    if (!output)
        return std::nullopt;
    try {
        // load-module prints the new module's index; output that does not start with a number
        // gives nullopt instead of throwing.
        return static_cast<uint32_t>(std::stoul(*output));
    } catch (...) {
        return std::nullopt;
    }
}

bool UnloadModule(uint32_t module)
{
    // True when pactl exited with status 0.
    return Pactl({"unload-module", std::to_string(module)}).has_value();
}

// Returns the mean of the channels' raw volumes divided by 65536. For example, two channels at
// 32768 give 0.5. The result is NaN when pactl fails or no channel value is found.
double SourceVolumeFromServer(const std::string& source)
{
    const auto output = Pactl({"get-source-volume", source});
    const double unreadable = std::numeric_limits<double>::quiet_NaN();
    if (!output)
        return unreadable;
    // "Volume: front-left: 32768 /  50% / -18.06 dB,   front-right: 32768 / ..."
    static const std::regex channel(R"(:\s+(\d+)\s+/)");
    double sum = 0;
    int channels = 0;
    // Only the first line is read; without a newline, find returns npos and substr keeps the whole
    // output.
    const std::string firstLine = output->substr(0, output->find('\n'));
    for (std::sregex_iterator it(firstLine.begin(), firstLine.end(), channel), end; it != end; ++it) {
        sum += std::stod((*it)[1].str());
        ++channels;
    }
    return channels ? sum / channels / 65536.0 : unreadable;
}

std::optional<std::string> SinkDescriptionFromServer(const std::string& sink)
{
    return DescriptionFromServer("sinks", sink);
}

std::optional<std::string> SourceDescriptionFromServer(const std::string& source)
{
    return DescriptionFromServer("sources", source);
}

std::optional<ServerSampleFormat> SourceFormatFromServer(const std::string& source)
{
    // "<index>\t<name>\t<driver>\ts16le 2ch 44100Hz\t<state>"
    const auto listing = Pactl({"list", "short", "sources"});
    if (!listing)
        return std::nullopt;
    static const std::regex sampleFormat(R"(^(\S+) (\d+)ch (\d+)Hz$)");
    for (const std::string& line : Lines(*listing)) {
        // Splits the line on tabs; lines with fewer than four fields, or another name, are
        // skipped.
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');)
            fields.push_back(field);
        std::smatch match;
        // The struct takes the rate before the channel count, hence match 3 before match 2: "s16le
        // 2ch 44100Hz" gives {"s16le", 44100, 2}.
        if (fields.size() >= 4 && fields[1] == source && std::regex_match(fields[3], match, sampleFormat))
            return ServerSampleFormat{match[1].str(), static_cast<uint32_t>(std::stoul(match[3].str())),
                                    static_cast<uint32_t>(std::stoul(match[2].str()))};
    }
    return std::nullopt;
}

// The module is loaded here; m_module stays empty when loading fails, and then Unload does
// nothing.
ScopedNullSink::ScopedNullSink(std::string name, const std::string& description,
                               const std::vector<std::string>& moduleArgs)
    : m_name(std::move(name)), m_module(LoadNullSink(m_name, description, moduleArgs))
{
}

ScopedNullSink::~ScopedNullSink()
{
    Unload();
}

// m_module is cleared even when the unload fails, so later calls, the destructor's included,
// return false without running pactl again.
bool ScopedNullSink::Unload()
{
    if (!m_module)
        return false;
    const bool unloaded = UnloadModule(*m_module);
    m_module.reset();
    return unloaded;
}

#pragma once
// Test helpers that work the sound server from outside the program, through pactl, so
// that tests can check PulseClient against the server's own account. The server is the
// one PULSE_SERVER names (scripts/test.sh starts a private one). pactl runs without a
// shell, with its arguments as given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// pactl's standard output, when it exits with status 0 within 10 s. "--server=..." as the
// first argument picks another server.
std::optional<std::string> Pactl(const std::vector<std::string>& args);

// Loads a null sink `name` described as `description` (any UTF-8 text: spaces, quotes,
// backslashes). moduleArgs go to module-null-sink unchanged, e.g. "format=s32le".
// The module's index.
std::optional<uint32_t> LoadNullSink(const std::string& name, const std::string& description,
                                     const std::vector<std::string>& moduleArgs = {});
// Loads a source `name` that records `master`, described as `description`: to the server an
// input of its own (like a microphone), not a monitor. The module's index.
std::optional<uint32_t> LoadRemappedSource(const std::string& name, const std::string& master,
                                           const std::string& description);
// Loads a source `name` that records silence, described as `description`: an input of its
// own with no output behind it. The module's index.
std::optional<uint32_t> LoadNullSource(const std::string& name, const std::string& description);
// pactl with `args` ("load-module", the module, its arguments); the module's index.
std::optional<uint32_t> LoadModule(const std::vector<std::string>& args);
bool UnloadModule(uint32_t module);

// A source's volume as a fraction of 100 %, averaged over its channels; NaN when unreadable.
double SourceVolumeFromServer(const std::string& source);

// The "Description:" pactl shows for a sink or source; nothing when there is no such object.
std::optional<std::string> SinkDescriptionFromServer(const std::string& sink);
std::optional<std::string> SourceDescriptionFromServer(const std::string& source);

// A source's sample format, rate and channels in pactl's words ("s16le", "float32le", "s24-32le").
struct ServerSampleFormat {
    std::string format;
    uint32_t rate = 0;
    uint32_t channels = 0;
};
std::optional<ServerSampleFormat> SourceFormatFromServer(const std::string& source);

// A null sink for the length of a scope; its module is unloaded on the way out.
class ScopedNullSink {
public:
    ScopedNullSink(std::string name, const std::string& description, const std::vector<std::string>& moduleArgs = {});
    ~ScopedNullSink();
    ScopedNullSink(const ScopedNullSink&) = delete;
    ScopedNullSink& operator=(const ScopedNullSink&) = delete;

    bool Loaded() const { return m_module.has_value(); }
    const std::string& Name() const { return m_name; }
    std::string Monitor() const { return m_name + ".monitor"; }
    // Unloads now; false when it was not loaded or pactl failed.
    bool Unload();
    // The server that held it is gone: there is nothing left to unload.
    void Forget() { m_module.reset(); }

private:
    std::string m_name;
    std::optional<uint32_t> m_module;
};

#pragma once
// Another synthesiser on the system, as a user would have one: FluidSynth running as a
// program of its own (`pw-jack fluidsynth -m jack -a jack`) on the run's PipeWire server.
// It offers the JACK MIDI input "CLIENT:midi_00" and plays what reaches it on the server's
// default output (its outputs linked there), whose monitor the tests record. Only a PipeWire run can host it
// (pipewire-jack); beside PulseAudio no JACK server runs. GUI thread or any, one at a time.

#include <sys/types.h>

#include <string>
#include <vector>

namespace support {

class ExternalSynth {
public:
    // Starts the synth with `soundFont` at `gain`, its MIDI client named `client` (unique on
    // the server), and waits up to 10 s for its MIDI input to be listed; see Ready().
    ExternalSynth(const std::string& client, const std::string& soundFont, double gain = 0.5);
    // Ends it if it still runs and waits until its input is no longer listed.
    ~ExternalSynth();
    ExternalSynth(const ExternalSynth&) = delete;
    ExternalSynth& operator=(const ExternalSynth&) = delete;

    // True when this run can host it; otherwise `why` says why not (for GTEST_SKIP).
    static bool Available(std::string* why);

    bool Ready() const { return m_ready; }
    // Why it is not ready, with what the synth wrote.
    const std::string& Problem() const { return m_problem; }
    // The MIDI input's full name, "client:midi_00".
    const std::string& Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    bool Running();

    // Ends it at once (SIGKILL), as a synth program that crashes. True once it has ended and
    // its input is no longer listed (within `timeoutMs`).
    bool Kill(int timeoutMs = 5000);

private:
    // One start; false with Problem() set when it did not come up.
    bool Start(const std::string& client, const std::string& soundFont, double gain);
    bool Reap(int timeoutMs);
    std::string Log() const;

    std::string m_dir;  // its log
    std::string m_port;
    std::string m_problem;
    pid_t m_pid = -1;
    int m_input = -1;  // its command input: closing it asks it to quit
    bool m_ready = false;
};

// The run's PipeWire daemon stopped where it is (SIGSTOP) for the life of the scope, as a
// graph server that hangs without closing its socket: JACK clients, their ports and MIDI
// get no answer. Frozen() is false when the daemon was not found (not a PipeWire run).
class FrozenGraphServer {
public:
    FrozenGraphServer();
    ~FrozenGraphServer();  // lets it run on (SIGCONT)
    FrozenGraphServer(const FrozenGraphServer&) = delete;
    FrozenGraphServer& operator=(const FrozenGraphServer&) = delete;
    bool Frozen() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// The input ports of every client on the run's PipeWire server, as `pw-link -i` lists them
// ("client:port", audio and MIDI alike).
std::vector<std::string> ListedInputPorts();
// Waits until `port` is listed (or, with `listed` false, no longer is); false at the limit.
bool WaitForInputPort(const std::string& port, bool listed, int timeoutMs);

}  // namespace support

#pragma once
// A sound server of one test's own, for what the shared test server must not go
// through: being stopped under its clients, or holding exactly the devices a test needs.
// It has one null sink, sv_private ("Private"), the default one, unless made without one.
// Started like scripts/sound-server.sh does it, and of the same kind as the run's server:
// PipeWire's pulse server (pipewire, wireplumber, pipewire-pulse and a session bus of
// their own) when SONOVERT_SOUND_SERVER is "pipewire", else PulseAudio (own directory,
// HOME and runtime dir, no session bus, no realtime, anonymous clients on its socket).

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/PulseServer.h"

class PrivateSoundServer {
public:
    explicit PrivateSoundServer(bool withSink = true); // waits up to 10 s for it to answer; see Running()
    ~PrivateSoundServer(); // stops it if still running, removes its directory
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool Running() const { return m_pid > 0; }
    const std::string& ServerString() const { return m_server; } // "unix:<socket>"
    // Sends `signal` to the process clients talk to (pulseaudio, or pipewire-pulse) and waits
    // for it to end (SIGKILL after 5 s). False when it was not running.
    bool Stop(int signal);
    // After Stop: starts that process again on the same socket, as it started the first
    // time (with sv_private when it had it), and waits up to 10 s for it to answer: a
    // restart of the sound server. PipeWire's own daemons run on meanwhile.
    bool Restart();
    // Stops the process clients talk to where it is (SIGSTOP), and lets it run on (SIGCONT):
    // a server that hangs without closing its socket.
    bool Freeze();
    bool Thaw();

    // True when the tests run against PipeWire's pulse server.
    static bool IsPipeWire();

private:
    bool StartPulseAudio(bool withSink);
    bool SpawnPulseAudio();
    bool StartPipeWire();
    bool StartPipeWirePulse();
    pid_t Spawn(std::vector<std::string> argv, const std::string& log);
    bool WaitForServer(const std::string& socket, const std::string& log);

    std::string m_dir;
    std::string m_server;
    bool m_withSink = true;
    std::vector<std::string> m_pulseAudioArgv;  // the PulseAudio daemon's command line
    pid_t m_pid = -1;
    std::vector<pid_t> m_helpers; // PipeWire's other processes, in start order
};

// Makes PULSE_SERVER name `server` for the life of the scope, so that the program, GStreamer
// and pactl all talk to it; the previous value comes back at the end.
class SoundServerScope {
public:
    explicit SoundServerScope(const PrivateSoundServer& server);
    ~SoundServerScope();
    SoundServerScope(const SoundServerScope&) = delete;
    SoundServerScope& operator=(const SoundServerScope&) = delete;

private:
    std::string m_previous;
    bool m_hadPrevious = false;
};

// A server of the test's own whose one output is a null sink "Stereo Mix" (stereo_mix),
// the loopback line many sound cards have; PULSE_SERVER names the server while it lives.
// Unloading the sink unplugs the device, PlugBack brings it back.
struct StereoMixServer {
    StereoMixServer();
    bool Ready() const { return server.Running() && sink && sink->Loaded(); }
    bool PlugBack();
    // After server.Stop: starts the server again on the same socket with its output loaded
    // again (the sink went with the server that held it).
    bool Restart();

    PrivateSoundServer server{false};
    SoundServerScope scope{server};
    std::unique_ptr<ScopedNullSink> sink;
};

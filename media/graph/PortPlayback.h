#pragma once
// The playback of a MIDI song by another synthesiser: its events go to the synth's MIDI
// port with the song's own timing, and the synth's sound comes back through the sound card
// like any other. Played, paused, stopped and sought like the built-in synthesiser's; the
// synth is reset before the song and silenced whenever the song stops sounding (Stop,
// Pause, a fault, the end). Nothing here can hear the synth: the end of its sound is
// learnt from the recording (gate::HeardOut), or taken a little after the last event when
// nothing records. Finished at the end; a fault with its cause when the port, the synth
// program or the server goes, or cannot be reached when the song is first played.
// GUI thread; the port's news reach it on the main loop.

#include <memory>
#include <string>

#include "media/graph/CaptureGate.h"
#include "media/graph/PlaybackEngine.h"

namespace media {

class EngineHost;
class MidiPortOutput;
class MidiSong;

class PortPlayback final : public PlaybackEngine {
public:
    PortPlayback(EngineHost& graph, std::unique_ptr<MidiPortOutput> output);
    ~PortPlayback() override;

    // Reads the song at `path`; a file that is not a MIDI song fails here.
    Fault Load(const std::string& path);

    Fault Run() override;
    Fault Pause() override;
    void Stop() override;
    EngineState State() const override { return m_state; }
    bool Changing() const override { return m_waitingForCapture; }
    void OnMessage(GstMessage*) override {}

    int64_t Duration() const override { return m_duration; }
    int64_t CurrentPosition() override;
    Fault Seek(int64_t position) override;
    // The synth's own volume is its own: a player's volume does not reach it.
    void SetGain(double) override {}

private:
    void StartPlaying();
    void OnNews();
    void Halt(bool stopped);
    void CheckEnd();
    void KillEndTimer();

    EngineHost& m_graph;
    std::unique_ptr<MidiPortOutput> m_output;
    std::shared_ptr<const MidiSong> m_song;
    EngineState m_state = EngineState::Stopped;
    bool m_waitingForCapture = false;
    bool m_completeSent = false;
    bool m_failed = false;
    Fault m_fault;  // why the port stopped the music, once it has
    int64_t m_duration = 0;  // ns
    int64_t m_position = 0;  // where a stopped or paused song goes on, ns
    gate::Music m_music;
    guint m_endTimer = 0;
};

}  // namespace media

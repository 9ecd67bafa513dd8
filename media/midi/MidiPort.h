#pragma once
// Another synthesiser on the system, reached through its MIDI input port: a synth program
// (FluidSynth, Munt, an emulator) or a hardware sound module, as the JACK API names its
// ports. Under PipeWire its own JACK library is used (PipeWire bridges ALSA's MIDI devices
// into its graph), else the system's libjack and a JACK server; the library is loaded when
// first needed, so a system without either simply offers no ports. No JACK server is ever
// started on the user's behalf.
//
// The song goes out with its own timing: each event at the frame of the server's clock the
// song puts it on, counted from the moment its start went out.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media {

class MidiSong;

// The MIDI inputs of the other clients on the system, by their full names ("client:port"),
// as the server gives them, in its order; our own ports are left out. Empty when there is
// no server, or it does not answer within 3 s, with the reason in `problem` (which is left
// empty when there simply are none).
std::vector<std::string> ListMidiOutputPorts(std::string* problem = nullptr);

class MidiPortOutput {
public:
    enum class Fault {
        None,
        PortGone,    // the port went away (a module unplugged, a port closed)
        SynthQuit,   // the program that owned the port quit
        ServerGone,  // the JACK or PipeWire server went away
    };

    // An output to `port`; returns at once. The connection to the server (one MIDI output
    // of our own, linked to `port`) is made on a thread of the background registry
    // (media/Background.h) when the first song is given: a server or a port that is not
    // there, or a server that does not answer within 3 s, becomes the output's fault (the
    // log says why).
    //
    // The server's thread only reads what was prepared for it: each song is encoded whole
    // when it is given (its events by frame, their bytes in one block), and the commands
    // and the news pass between the threads without locks.
    static std::unique_ptr<MidiPortOutput> Connect(const std::string& port);
    // Silences the synth (if it is still there) and lets the server go on a thread of the
    // background registry: never waits for the server. FinishMidiPortOutputs waits for it.
    ~MidiPortOutput();
    MidiPortOutput(const MidiPortOutput&) = delete;
    MidiPortOutput& operator=(const MidiPortOutput&) = delete;

    // Plays `song` from its time `fromSeconds` on. With `reset` the synth is reset first
    // (GM System On, and GS Reset for a song that speaks GS) and, before the first event,
    // everything the song set up before `fromSeconds` (programs, controllers, SysEx) is
    // sent again, so a song started in the middle sounds as it would there. Returns at once.
    void Play(std::shared_ptr<const MidiSong> song, double fromSeconds, bool reset);
    // Stops sending and silences every channel (Sustain off, All Notes Off, All Sound Off);
    // the song's position stays where it was.
    void Halt();

    // Song time sent so far, in seconds; moves only while playing.
    double Position() const;
    // g_get_monotonic_time() microseconds when the song's start (`fromSeconds`) went out;
    // 0 until it did.
    int64_t StartedUs() const;
    // True once the song's last event went out (followed by All Notes Off on every channel);
    // when it did, in monotonic microseconds, and where in the song.
    bool Finished() const;
    int64_t FinishedUs() const;
    double FinishedSeconds() const;
    // The first fault seen since the output was made.
    Fault CurrentFault() const;
    // Why the port could not be reached, in words; empty for the faults that came later.
    std::string FaultReason() const;
    // GUI thread (the one that runs the default main context), as everything here. `news`
    // is called there, from that loop, after the start or the last event went out or a
    // fault happened (news that come together make one call; those that came before it was
    // set make one call once the loop runs); it may do anything, even let the output go.
    // Null stops the calls.
    void SetNews(std::function<void()> news);

    struct Core;

private:
    explicit MidiPortOutput(std::shared_ptr<Core> core);
    std::shared_ptr<Core> m_core;
    std::function<void()> m_news;
    unsigned m_watch = 0;  // the main loop's watch on the news
};

// Waits up to `timeoutMs` for the outputs let go to have silenced their synths and left the
// server; false when some have not. For whoever ends the program: the batch's end, the
// window's close and a stop signal.
bool FinishMidiPortOutputs(int timeoutMs);

}  // namespace media

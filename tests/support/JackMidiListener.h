#pragma once
// A JACK client of the test's own on the run's PipeWire server (through PipeWire's JACK
// library), with one MIDI input that notes every message reaching it with the server's
// frame it arrived on: the exact time a MIDI output put it on, to the frame, where a
// recording of a synth's sound would blur it by the synth's own timing.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

class JackMidiListener {
public:
    struct Arrival {
        uint32_t frame;  // the server's frame (it wraps at 2^32)
        uint32_t size;
        uint8_t bytes[3];  // the first ones
    };

    // Opens the client `name` with its input "name:in"; see Ready().
    explicit JackMidiListener(const std::string& name);
    ~JackMidiListener();
    JackMidiListener(const JackMidiListener&) = delete;
    JackMidiListener& operator=(const JackMidiListener&) = delete;

    bool Ready() const { return m_client != nullptr; }
    const std::string& Problem() const { return m_problem; }

    // The MIDI outputs of the server whose full names match the regular expression `pattern`.
    std::vector<std::string> Outputs(const std::string& pattern) const;
    // Links the output `port` to this input; false when the server refused.
    bool ListenTo(const std::string& port);

    // What arrived so far, in the order of arrival.
    std::vector<Arrival> Arrivals() const;
    // The length of the last cycle, in frames (the server shortens its cycles for a client
    // that asks, as the program's output does while it is there).
    uint32_t CycleFrames() const { return m_cycleFrames.load(); }
    uint32_t Rate() const { return m_rate; }

private:
    static int Process(uint32_t frames, void* self);

    struct Api;
    static const Api* LoadApi(std::string* problem);
    const Api* m_api = nullptr;
    void* m_client = nullptr;
    void* m_input = nullptr;
    uint32_t m_rate = 0;
    std::string m_problem;
    std::vector<Arrival> m_arrivals;  // room made before the client runs
    std::atomic<size_t> m_count{0};
    std::atomic<uint32_t> m_cycleFrames{0};
};

}  // namespace support

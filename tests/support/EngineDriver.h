#pragma once
// Building blocks of the engine tests: a scratch folder, the capture devices as the sound
// server's model lists them, and a playback and a recording driven the way the program
// drives them, their news kept for the test to wait on.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/engine/Playback.h"
#include "media/engine/Recording.h"
#include "media/pulse/CaptureDevice.h"
#include "tests/support/WavFile.h"

namespace testsupport {

// A folder of its own for one test's files, removed afterwards.
struct Scratch {
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

// The devices the model lists now, by friendly name.
std::vector<std::string> DeviceNames();
// The model follows the sound server's reports a moment after a change made from outside
// (pactl): waits on the main loop until `count` devices have this friendly name, at most
// `timeoutMs`; false when they did not.
bool WaitForDevices(const std::string& friendlyName, int count = 1, int timeoutMs = 3000);
// The first device with this friendly name, once it is listed; nullopt when it is not.
std::optional<media::CaptureDevice> FindDevice(const std::string& friendlyName);

// A playback of one file and what it told.
struct TestPlayback {
    explicit TestPlayback(const std::string& file);
    std::unique_ptr<media::Playback> playback;
    media::Fault opened;  // why it could not be opened
    int ended = 0;
    std::vector<media::Fault> faults;
    // Waits on the main loop for the next end (after those already counted); false when it
    // did not come within `seconds`.
    bool WaitForEnd(double seconds);
    // Waits for a fault; the first one told, or nullopt when none came within `seconds`.
    std::optional<media::Fault> WaitForFault(double seconds);
};

// A recording of the first line of a device into a WAV file, and what it told.
struct TestRecording {
    TestRecording(const std::string& deviceName, const std::string& output);
    std::unique_ptr<media::Recording> recording;
    media::Fault created;  // why it could not be made
    int stopped = 0;
    bool deviceLost = false;
    std::vector<media::Fault> faults;
    // Runs it and waits on the main loop until it is live; false when it did not start or
    // did not go live in time.
    bool RunUntilLive(int timeoutMs = 5000);
    // StopWhenReady, then waits on the main loop until the recording has ended (the file is
    // complete); false when it had not within `timeoutMs`.
    bool StopWhenReadyAndWait(int timeoutMs = 3000);
    std::optional<media::Fault> WaitForFault(double seconds);
};

// A recorded WAV file read back, its channels mixed to one.
struct Take {
    support::WavInfo info;
    std::vector<float> mono;
    std::string problem;  // why it could not be read
    bool ok = false;
};
Take ReadTake(const std::string& wav);

}  // namespace testsupport

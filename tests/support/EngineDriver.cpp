/*
 * Drives the engine's playback and recording objects the way the program does and keeps what they
 * report, so a test can wait for it. Their Listen callbacks add to counters and fault lists, and
 * the waiting helpers poll these through WaitUntil on the main loop. Devices are looked up in the
 * shared sound server model's list. ReadTake reads a recorded WAV back and mixes its channels to
 * one.
 */
#include "tests/support/EngineDriver.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "media/pulse/SoundServerModel.h"
#include "platform/testing/UiDriver.h"
#include "tests/support/AudioAnalysis.h"

namespace testsupport {

using platform::testing::WaitUntil;

// mkdtemp replaces the trailing XXXXXX of the writable buffer in place, creates that folder, and
// returns the same buffer.
Scratch::Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sonovert-media.XXXXXX").string();
    dir = mkdtemp(pattern.data());
}

// The error_code overload of remove_all does not throw, so a folder that cannot be removed cannot
// make the destructor throw.
Scratch::~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::vector<std::string> DeviceNames() {
    std::vector<std::string> names;
    for (const media::CaptureDevice& device : media::SharedSoundServer().Devices()) names.push_back(device.friendlyName);
    return names;
}

// Only exact matches count, so with `count` 2 this waits until two devices share the name, and
// with 0 until the name is gone.
bool WaitForDevices(const std::string& friendlyName, int count, int timeoutMs) {
    return WaitUntil(
        [&]() {
            std::vector<std::string> names = DeviceNames();
            return std::count(names.begin(), names.end(), friendlyName) == count;
        },
        timeoutMs);
}

std::optional<media::CaptureDevice> FindDevice(const std::string& friendlyName) {
    // The wait's result is not checked: if the name does not show up within the default 3000 ms,
    // the scan below finds nothing and returns nullopt.
    WaitForDevices(friendlyName);
    for (const media::CaptureDevice& device : media::SharedSoundServer().Devices())
        if (device.friendlyName == friendlyName) return device;
    return std::nullopt;
}

namespace {

// `faults` is taken by reference, so the check sees entries the Listen callback appends while
// WaitUntil runs the main loop; 1.5 seconds becomes 1500 ms.
std::optional<media::Fault> WaitForFirst(const std::vector<media::Fault>& faults, double seconds) {
    WaitUntil([&]() { return !faults.empty(); }, static_cast<int>(seconds * 1000));
    if (faults.empty()) return std::nullopt;
    return faults.front();
}

}  // namespace

TestPlayback::TestPlayback(const std::string& file) {
    // Open is handed `opened` to fill; when it returns null, no listener is set and the counters
    // stay at zero.
    playback = media::Playback::Open(file, &opened);
    if (!playback) return;
    playback->Listen({[this]() { ++ended; }, [this](const media::Fault& fault) { faults.push_back(fault); }});
}

bool TestPlayback::WaitForEnd(double seconds) {
    // The count is noted first, so ends already counted do not satisfy this wait; only a new one
    // does.
    int before = ended;
    return WaitUntil([&]() { return ended > before; }, static_cast<int>(seconds * 1000));
}

std::optional<media::Fault> TestPlayback::WaitForFault(double seconds) { return WaitForFirst(faults, seconds); }

TestRecording::TestRecording(const std::string& deviceName, const std::string& output) {
    std::optional<media::CaptureDevice> device = FindDevice(deviceName);
    if (!device) {
        // Without a device, `recording` stays null, so RunUntilLive and StopWhenReadyAndWait
        // return false at once.
        created = media::Fault{media::Cause::NoSoundServer, "no device is named " + deviceName};
        return;
    }
    media::RecordingPlan plan;
    plan.device = *device;
    plan.line = 0;
    plan.file = output;
    plan.overwrite = true;
    recording = media::Recording::Create(plan, &created);
    if (!recording) return;
    // The callbacks come in the order stop, fault, device lost; they capture `this`, which owns
    // the recording that calls them.
    recording->Listen({[this]() { ++stopped; }, [this](const media::Fault& fault) { faults.push_back(fault); },
                       [this]() { deviceLost = true; }});
}

bool TestRecording::RunUntilLive(int timeoutMs) {
    // A truthy result from Run is taken as a failure to start, and no waiting is done.
    if (!recording || recording->Run()) return false;
    return WaitUntil([&]() { return recording->Live(); }, timeoutMs);
}

bool TestRecording::StopWhenReadyAndWait(int timeoutMs) {
    if (!recording) return false;
    int before = stopped;
    // When StopWhenReady returns false there is nothing to wait for, and this counts as stopped.
    if (!recording->StopWhenReady()) return true;
    return WaitUntil([&]() { return stopped > before; }, timeoutMs);
}

std::optional<media::Fault> TestRecording::WaitForFault(double seconds) { return WaitForFirst(faults, seconds); }

Take ReadTake(const std::string& wav) {
    Take take;
    std::vector<float> samples;
    take.ok = support::ReadWav(wav, &take.info, &samples, &take.problem);
    // ToMono runs only after a successful read; on failure `mono` stays empty and `problem` says
    // why.
    if (take.ok) take.mono = support::ToMono(samples, take.info.channels);
    return take;
}

}  // namespace testsupport

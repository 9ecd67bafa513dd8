#pragma once
// The program's view of the sound server: one connection, on a libpulse thread of its own,
// that keeps a snapshot of the capture devices, their recording sources and the sources'
// levels up to date through the server's change reports; sends level changes without
// waiting for them; tells watchers when a device goes or comes; and, when the server goes
// away, reports every device gone and tries again every 300 ms until a server answers, whose
// devices are then reported come.
// Threads: no method waits for the server. The snapshot's readers and the requests are for
// any thread; WaitForFirstSnapshot waits a bounded time, for start-up only. Watch callbacks
// and level reports run on the model's thread (see Watch).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/pulse/CaptureDevice.h"

namespace media {

class SoundServerModel {
public:
    // deviceKey is a CaptureDevice::key; present is false when it went away.
    using DeviceCallback = std::function<void(const std::string& deviceKey, bool present)>;
    // True when the server applied the level.
    using LevelCallback = std::function<void(bool applied)>;
    using WatchId = uint64_t;

    static constexpr int kRetryMs = 300;           // between connection attempts while no server answers
    static constexpr int kLevelDeadlineMs = 3000;  // a level change not answered by then has failed

    // Starts the model's thread; connects to nothing until Connect.
    SoundServerModel();
    // Disconnects and ends the thread. No callback runs afterwards.
    ~SoundServerModel();
    SoundServerModel(const SoundServerModel&) = delete;
    SoundServerModel& operator=(const SoundServerModel&) = delete;

    // Connects to `server` ("unix:/path/native"; empty: PULSE_SERVER, else the user's) in
    // the background, never starting one. The same server again changes nothing; another one
    // drops the snapshot of the last one without reporting its devices gone, and its first
    // snapshot is reported like the first one: as what is there, not as devices that came.
    void Connect(const std::string& server);
    // Waits until the first snapshot of the server Connect named is in, or its first attempt
    // to connect failed, at most `timeoutMs`; returns at once when that happened before.
    // True when the snapshot is from a live connection.
    bool WaitForFirstSnapshot(int timeoutMs);
    // The snapshot is from a live connection.
    bool Connected() const;

    // The devices as the snapshot holds them; empty while no server answers.
    std::vector<CaptureDevice> Devices() const;
    bool FindDevice(const std::string& key, CaptureDevice* device) const;
    // A source's level as a fraction of 100 %: the last level asked for while a change is
    // on its way, else the server's.
    bool SourceLevel(const std::string& sourceName, double* level) const;
    // Asks the server to set every channel of the source to `level` (clamped to 0..1) and
    // returns at once; the snapshot shows the level meanwhile. False, with nothing sent, when
    // the source is not in the snapshot, the level is not a number or no server answers.
    // `done` (may be empty) runs on the model's thread once: true when the server applied the
    // level; false when it refused, did not answer within kLevelDeadlineMs, or went away.
    bool SetSourceLevel(const std::string& sourceName, double level, LevelCallback done = {});

    // Calls `callback` for every device that goes or comes, in the server's order, after the
    // snapshot shows the change. It runs on the model's thread with the model's locks held:
    // it must be quick, must not wait, and may read the snapshot but must not call Connect,
    // Watch, Unwatch or SetSourceLevel.
    WatchId Watch(DeviceCallback callback);
    // After it returns, the callback does not run and will not run; waits for a call under
    // way. Not from inside a callback.
    void Unwatch(WatchId id);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The process's own model, for the device enumerator, the capture filters and the watch
// for returning devices. Made on first use and never destroyed: its thread may still report
// at the process's very end.
SoundServerModel& SharedSoundServer();
// Connects the process's model to the server PULSE_SERVER names now, else the user's
// (a change of PULSE_SERVER moves it to the new server), and returns it. Never waits.
SoundServerModel& ConnectSharedSoundServer();

}  // namespace media

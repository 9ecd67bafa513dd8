#pragma once
// A recording of one input line into one WAV file, for whoever records: `sonovert
// --record`, and the window as it moves onto it. The line is one recording source of a
// capture device as the sound server's model describes it; the music played meanwhile
// goes to the output that line records.
//
// Everything here is for the GUI thread, and nothing waits for the sound server or the
// disk: Run returns at once, the file is made on the writer's own thread, and the
// recording is live with its first captured sound after that (a playback run meanwhile
// starts playing then). StopWhenReady lets what was played come back through the monitor;
// it and Stop have the file finished on the writer's own thread, and `stopped` tells when
// it is on the disk and in place. Faults (a full disk, a device that went away or stopped
// delivering, a file that could not be finished) end the recording with a complete file
// of what was recorded and are told with the system's own words. News reaches the
// listener from the main loop, never from inside a call made to the recording.

#include <functional>
#include <memory>
#include <string>

#include "media/engine/Fault.h"
#include "media/engine/EngineFront.h"
#include "media/pulse/CaptureDevice.h"
#include "media/pulse/SoundServerModel.h"

namespace media {

class CapturePipeline;

struct RecordingPlan {
    CaptureDevice device;
    size_t line = 0;         // which of the device's sources
    std::string file;        // bytes, as the file system has them
    bool overwrite = false;  // an existing file may be replaced
    // The file takes its name only when the recording has ended (finished, or ended by a
    // fault keeping what was recorded), not at its first sound: let go while it records,
    // it leaves nothing; nothing is left either when no sound was recorded.
    bool namedAtEnd = false;
};

class Recording final : private EngineFront {
public:
    struct Listener {
        std::function<void()> stopped;               // the end Stop or StopWhenReady asked for: the file is finished
        std::function<void(const Fault&)> failed;    // it ended by itself: the cause
        std::function<void()> deviceLost;            // the line's device went away (the recording ends)
    };

    // Null with the cause when the plan names no line of its device.
    static std::unique_ptr<Recording> Create(RecordingPlan plan, Fault* problem);
    // Let go while it records, the recording ends without finishing its stream.
    ~Recording() override;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    void Listen(Listener listener) { m_listener = std::move(listener); }

    // Starts recording; what fails at once (an element is missing) is returned. A file that
    // cannot be made is told as a FileNotCreated fault, before the recording is live.
    Fault Run();
    // Ends at once, keeping what was captured; `stopped` tells when the file is finished.
    void Stop();
    // Ends once what was played has come back: true when that end is on its way (it is
    // told by `stopped`), false when the recording was not running and is simply stopped.
    // `musicEnded`: the music ended by itself and nobody waits on a Stop, so the end may
    // take longer to come back.
    bool StopWhenReady(bool musicEnded = false);
    bool Running() const;
    // Running, its first sound captured and its end not asked for: what the line captures
    // goes into the file.
    bool Live() const;

    const RecordingPlan& Plan() const { return m_plan; }

private:
    explicit Recording(RecordingPlan plan);

    void OnMessage(GstMessage* message);

    // EngineHost
    void Finished() override;
    void Failed(const Fault& fault) override;

    RecordingPlan m_plan;
    std::unique_ptr<CapturePipeline> m_engine;
    SoundServerModel& m_server;
    SoundServerModel::WatchId m_watch = 0;
    Listener m_listener;
};

// The music a process plays goes to the output `line` records (none: the server's default
// output), for as long as `owner` says so; a recording says so while it lives.
void PlayMusicTo(const void* owner, const CaptureSource* line);

// Asks the sound server to record `line` at `level` (0..1) and returns at once; false when
// nothing could be sent. A server that then does not apply it is named in the log.
bool SetLineLevel(const CaptureSource& line, double level);

// The element that records `line` in the line's own format; null with the reason when an
// element is missing.
GstElement* MakeLineElement(const CaptureSource& line, std::string* error);

}  // namespace media

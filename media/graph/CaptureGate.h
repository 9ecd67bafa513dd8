#pragma once
// What the graphs of one process tell each other, so that the music and its recording
// start together: a playback graph asked to run while a recording is still starting waits
// until the recording is live (no note is lost at the start), and recordings keep their
// source connected while some file is loaded for playback (so Convert need not wait for a
// sound server's first block). GUI thread only.

#include <functional>
#include <string>

namespace media::gate {

// A recording began to start; it is live, failed or stopped once it settles.
void CaptureStarting(const void* capture);
void CaptureSettled(const void* capture);
bool AnyCaptureStarting();

// Runs `go` once no recording is starting any more (at once when none is).
void WhenCapturesLive(const void* player, std::function<void()> go);
// Forgets what `player` waits for.
void CancelWait(const void* player);

// A playback graph with a file loaded, and its end.
void PlayerLoaded(const void* player);
void PlayerUnloaded(const void* player);

// Recordings hear through `standby` whether a file is loaded for playback; it is called
// at once with the current answer.
void WatchStandby(const void* capture, std::function<void(bool loaded)> standby);
void UnwatchStandby(const void* capture);

// The output whose monitor a capture device records (its sink name, and the monitor's
// sample rate), so that the music is played where it is recorded, at the rate it is
// recorded (the server then resamples nothing); an empty name forgets what `capture`
// recorded. The latest one counts; an empty name and rate 0 when no capture records a
// monitor (the server's default output plays, at the music's own rate).
struct RecordedOutputInfo {
    std::string sink;
    int rate = 0;
    bool operator==(const RecordedOutputInfo& other) const { return sink == other.sink && rate == other.rate; }
};
void SetRecordedOutput(const void* capture, const RecordedOutputInfo& output);
RecordedOutputInfo RecordedOutput();

}  // namespace media::gate

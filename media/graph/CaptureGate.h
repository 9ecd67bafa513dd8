#pragma once
// What the graphs of one process tell each other, so that the music and its recording
// start together: a playback graph asked to run while a recording is still starting waits
// until the recording is live (no note is lost at the start), and a recording learns where
// the music's edges are. GUI thread only.

#include <cstdint>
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

// What a recording needs to know of the music played with it, so that the file starts on
// the music's time zero and ends where its sound ends. Frames count from the song's start
// at the music's own rate; times are g_get_monotonic_time() microseconds.
struct Music {
    int rate = 0;             // the music's own rate; 0 when no music is playing
    std::string sink;         // the output it plays on; empty: the server's default one
    int64_t startedUs = 0;    // when it was started
    int64_t startFrame = 0;   // where in the song it started (0 from the start)
    int64_t zeroUs = 0;       // when its start frame was heard, as measured; 0 not yet
    int64_t soundFrame = -1;  // the first frame that sounds; -1 not yet known
    int64_t endFrame = -1;    // the frame after the last one heard; -1 while it plays
    bool stopped = false;     // the end is where it was stopped, not the song's own
    // Played by another synthesiser, whose delay nobody knows: a recording finds the start
    // in the first sound that comes back (soundFrame is then the song's first note) and
    // the end where the sound dies away after endFrame (the song's last event).
    bool byEar = false;
};
// A player's music changed (it started, its first sound or its end became known).
void MusicChanged(const void* player, const Music& music);
// Recordings hear of every change through `changed`, and of the latest music at once.
void WatchMusic(const void* capture, std::function<void(const Music&)> changed);
void UnwatchMusic(const void* capture);
bool AnyMusicWatched();

// A recording heard the sound of the music started at `startedUs` die away, so that a
// player that cannot hear its own sound knows when it has ended.
void MusicHeardOut(int64_t startedUs);
bool HeardOut(int64_t startedUs);

}  // namespace media::gate

#pragma once
// One MIDI file recorded into one WAV file, the way the window's Convert records it: the
// song plays through a playback of its own (the media layer's MIDI playback, as the
// window's player plays it), and a recording records the chosen input line into the WAV
// file. Each step comes back as news of one of the two, so nothing here waits for the sound server: their news come from the main loop, and
// Tick, called often, starts the recording once the music can sound and shows progress.
//
//   Preparing (the song's loudness is still being measured)
//   ── Recording (it starts at once; the music waits until it is live)
//   ── Ending (the music ended; what was played comes back through the monitor) ── Done
//   any ── a fault ── Done, the WAV keeping what was recorded
//
// The WAV takes its name only when the recording has ended: let go before that (a stop
// signal), it leaves nothing behind. GUI thread only.

#include <chrono>
#include <memory>
#include <string>

#include "app/BatchFiles.h"
#include "app/RecordingLine.h"

namespace media {
class LoadedSong;
class Playback;
class Recording;
struct Fault;
}

struct RecordingSetup {
    std::string line;    // the input line to record; empty: the loopback line
    bool force = false;  // an existing WAV may be replaced
};

class FileRecording {
public:
    FileRecording(const Job& job, const RecordingSetup& setup, RenderConsole& console);
    // Silences the music and lets both graphs go; a WAV that has not taken its name yet is
    // not kept.
    ~FileRecording();
    FileRecording(const FileRecording&) = delete;
    FileRecording& operator=(const FileRecording&) = delete;

    // Sets both graphs up and starts; a file skipped or failing at once is Done at once.
    void Start();
    // Takes the graphs' events and moves on.
    void Tick();
    bool Done() const { return m_state == State::Done; }
    // What became of the file, once Done.
    const FileRecord& Record() const { return m_record; }

private:
    enum class State { Idle, Preparing, Recording, Ending, Done };

    media::Fault BuildRecording(RecordingLine line);
    media::Fault BuildMusic();
    void StartRecording();
    void RecordingStopped();
    void RecordingFailed(const media::Fault& fault);
    void RecordingDeviceLost();
    // Ends a file that is recording with `reason`, both the music and the recording stopped.
    void StopOnFault(const std::string& reason);
    void MusicEnded();
    void MusicFailed(const media::Fault& fault);
    void ShowProgress();
    // The music ended: the recording ends once what was played has come back.
    void EndRecording();
    // The recording ended as it should: the WAV holds the song.
    void Finish();
    // Ends the file with `status`; a failed one names what its WAV kept, if anything.
    void End(FileStatus status, const std::string& reason);
    bool WavIsOurs() const;

    Job m_job;
    RecordingSetup m_setup;
    RenderConsole& m_console;
    State m_state = State::Idle;
    FileRecord m_record;
    std::chrono::steady_clock::time_point m_start;
    size_t m_progressLine = 0;
    bool m_progressShown = false;
    // The file at the WAV's name before the recording: 0 when there was none.
    unsigned long long m_previousInode = 0;

    std::shared_ptr<media::LoadedSong> m_song;  // what the music graph plays, read once
    std::unique_ptr<media::Recording> m_recording;
    std::unique_ptr<media::Playback> m_music;
    int64_t m_duration = 0;  // the song's own length, nanoseconds
    std::string m_lineName;
};

#pragma once
// Where a recording starts and ends within what its source captured: on the music's time
// zero and at the end of its sound, so the file holds the same frames an offline render of
// the song holds. Only frames the device delivered are written: the edges are chosen
// among them, never filled in.
//
// Time zero is found one of two ways. A recording of the monitor of the output the music
// plays on looks for the music's first sound in what comes back, near where the clocks put
// it, and time zero lies the song's own lead before it: exact to the frame when nothing
// resampled the music. Any other line (a microphone) starts where the clocks put time
// zero: the player's heard position against the moments the captured blocks arrived.
// Until time zero is known the captured sound is held back, at most kMaxHeldSeconds.
//
// Music another synthesiser plays comes back after a delay nobody knows: time zero is then
// the first sound that comes back (within kNoSoundSeconds of when the first note went out)
// less the song's own time to its first note, and the end is where the sound stayed under
// -90 dBFS for kQuietSeconds after the last event, at most kLongestTailSeconds after it.
//
// Threads: Take runs on the source's streaming thread, the rest on the GUI thread; one
// lock guards the state and the pushes into the writer, whose queue has no limit (a push
// never waits).

#include <gst/gst.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "media/graph/CaptureGate.h"

namespace media {

class RecordingCut {
public:
    // The captured formats whose first sound can be looked for.
    enum class SampleKind { Other, S16, S32, F32 };
    // How time zero was chosen.
    enum class Zero { Unknown, BySound, ByClock, FromFirstFrame, ByEar };
    // What is known of a recording's edges, for the log and the benchmarks.
    struct Figures {
        Zero zero = Zero::Unknown;
        int rate = 0;
        int64_t startFrame = -1;  // the captured frame that is the file's first
        int64_t clockZero = -1;   // where the clocks put time zero, in captured frames
        int64_t endFrame = -1;    // the captured frame just after the file's last
        int64_t captured = 0;     // frames captured so far
    };

    static constexpr double kMaxHeldSeconds = 60.0;
    static constexpr double kNoSoundSeconds = 5.0;
    static constexpr double kQuietSeconds = 1.0;
    static constexpr double kLongestTailSeconds = 10.0;

    RecordingCut() = default;
    ~RecordingCut();
    RecordingCut(const RecordingCut&) = delete;
    RecordingCut& operator=(const RecordingCut&) = delete;

    // A new recording into the app source `writer`, begun at `beganUs`, of the monitor of
    // the output `monitorOf` (empty for a line that is not a monitor). Forgets the last one.
    void Begin(GstElement* writer, const std::string& monitorOf, int64_t beganUs);
    // Streaming thread: a captured sample, arrived at `arrivalUs`; what is due goes to the
    // writer. True once the end has been written: nothing more will be.
    bool Take(GstSample* sample, int64_t arrivalUs);
    // The recording is over: what is held goes to the writer from time zero as far as it is
    // known (else from the first frame), unless the end was written already. Nothing is
    // written afterwards.
    void Close();
    // The music played with the recording; music started before it began is ignored.
    void SetMusic(const gate::Music& music);
    // The recording ends without an end of music to end with: time zero is taken as far
    // as it is known (else the first frame), and from then on every frame is written.
    void EndWithoutMusic();
    // True once an end is set (the music's own, or one EndWithoutMusic left open).
    bool HasEnd() const;
    bool Reached() const;
    // True after EndWithoutMusic.
    bool NoMusic() const;
    // True when music played by ear brought no sound back in time (the wrong line is
    // recorded, or the synth is silent).
    bool NoSoundBack() const;
    // True while the music is played by ear.
    bool ByEar() const;
    // The start of the music the end of whose sound was found; 0 until then.
    int64_t HeardOutMusic() const;
    Figures Now() const;

private:
    struct Format {
        int rate = 0;
        int bytesPerFrame = 0;
        int channels = 0;
        SampleKind kind = SampleKind::Other;
    };
    struct Held {
        int64_t first;  // its first frame among the captured ones
        GstSample* sample;
    };

    void Decide();
    void DecideByEar();
    // Where the clocks put time zero, once the music's start was heard and a block arrived.
    void UpdateClockZero();
    // Time zero not found in the sound is taken as far as known once the music is over
    // without it, the recording ends without music, or too much is held back.
    void TakeZeroWhenOverdue(bool musicOver);
    void NoteLoudness(GstSample* sample, int64_t first);
    int64_t ToCaptured(int64_t musicFrames) const;
    int64_t FindSound(int64_t from, int64_t until) const;
    void Release();
    void Push(GstSample* sample, int64_t from, int64_t until);
    void Clear();
    void TakeZeroAsFarAsKnown();

    mutable std::mutex m_lock;
    GstElement* m_writer = nullptr;  // a reference while recording
    std::string m_monitorOf;
    int64_t m_beganUs = 0;
    bool m_haveMusic = false;
    gate::Music m_music;
    bool m_noMusic = false;  // ended by EndWithoutMusic
    Format m_format;
    int64_t m_captured = 0;
    int64_t m_originUs = 0;  // when captured frame 0 was played, as the arrivals bound it; 0 unknown
    std::deque<Held> m_held;
    Figures m_figures;
    int64_t m_written = 0;  // captured frames handed out to be written, counted from frame 0
    bool m_reached = false;
    // Music played by ear.
    int64_t m_searchedUntil = 0;  // captured frames already looked through for the first sound
    int64_t m_lastLoud = -1;      // the last captured frame above -90 dBFS
    int64_t m_holdFrom = -1;      // frames from here on wait until the end is known
    bool m_noSoundBack = false;
    int64_t m_heardOut = 0;
};

}  // namespace media

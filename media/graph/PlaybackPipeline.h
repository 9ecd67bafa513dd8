#pragma once
// The playback of one file: a MIDI file through our MIDI source, any other file through
// GStreamer's decoders, sound to the sound server, a picture into the window the player
// hands over. Stopped and cued after loading; times in nanoseconds; Finished at the end of
// the file, a fault with GStreamer's own words when playback fails. A Run while a recording of the
// process is still starting begins playing when the recording is live. The sound goes to
// the output whose monitor the process records (else the server's default output); a
// playback follows another recorded output at its next Run. While a MIDI song's loudness
// is still being measured the playback says it is changing: a Run then would start
// the sound only when the measuring is done, so a recording waits for it first.
// Threads: GUI thread, except the decoder's pad callback, which runs on a streaming thread
// and only builds and links elements (no lock is held across a GStreamer call).
// Leaves out: rates other than 1.0, several audio or video streams of one file.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/Gst.h"
#include "media/graph/CaptureGate.h"
#include "media/graph/PipelineMover.h"
#include "media/graph/PlaybackEngine.h"
#include "media/midi/LoadedSong.h"

namespace media {

class EngineHost;

class PlaybackPipeline final : public PlaybackEngine {
public:
    explicit PlaybackPipeline(EngineHost& graph);
    ~PlaybackPipeline() override;

    // Builds the chain for `path`; a file GStreamer cannot play fails here.
    Fault Load(const std::string& path);

    Fault Run() override;
    Fault Pause() override;
    void Stop() override;
    EngineState State() const override { return m_state; }
    bool Changing() const override { return m_waitingForCapture || (m_song && !m_song->Measured()) || (m_mover && m_mover->Busy()); }
    void OnMessage(GstMessage* message) override;

    int64_t Duration() const override { return m_duration; }
    int64_t CurrentPosition() override;
    Fault Seek(int64_t position) override;

    bool HasVideo() const override;
    void VideoSize(int* width, int* height) const override;
    void SetVideoWindow(guintptr window) override;
    void SetVideoRectangle(int left, int top, int width, int height) override;
    void SetGain(double gain) override;

private:
    Fault Preroll();
    GstElement* AudioSink() const;
    // Points the sound at the output recorded now; called only while not running.
    void FollowRecordedOutput();
    Fault ApplyPendingSeek();
    void StartPlaying();
    // A MIDI song's pipeline moves on its mover's thread: the sound server may take its
    // time. The whole road to `target` (from READY, at the output recorded now, from
    // `from` when that is not the start) is one job.
    void MoveSong(GstState target, int64_t from, std::function<void(const Fault&)> done);
    // The music began to play: what a recording of it needs is measured and told.
    void MusicStarted();
    void MusicEnded(int64_t endFrame);
    void SampleHeardPosition();
    void StopSampling();
    // Adds the sound's elements to `bin`, linked, in `chain` from first to last.
    bool MakeAudioChain(GstBin* bin, std::vector<GstElement*>* chain);
    static void OnPadAdded(GstElement* decoder, GstPad* pad, gpointer self);
    void LinkDecodedPad(GstPad* pad);

    EngineHost& m_graph;
    ElementPtr m_pipeline;
    std::unique_ptr<PipelineMover> m_mover;  // for a MIDI song's pipeline
    std::shared_ptr<LoadedSong> m_song;      // the MIDI song the source plays; null for other files
    EngineState m_state = EngineState::Stopped;
    bool m_waitingForCapture = false;
    int64_t m_duration = 0;  // ns
    int64_t m_pendingSeek = -1;
    bool m_completeSent = false;  // Finished told since the last start
    bool m_asyncDone = false;
    bool m_failed = false;
    std::string m_failure;  // GStreamer's words for the last error
    GstElement* m_volume = nullptr;  // owned by the pipeline; null until there is sound
    gate::Music m_music;             // what recordings know of the music playing now
    std::vector<int64_t> m_zeroSamples;
    guint m_sampling = 0;
    double m_gain = 1.0;

    // Written by the decoder's streaming threads.
    mutable std::mutex m_chainMutex;  // only around these fields, never across a GStreamer call
    GstElement* m_audioChain = nullptr;
    GstElement* m_audioSink = nullptr;  // the sound server's sink element, owned by the pipeline
    GstElement* m_audioRate = nullptr;  // the rate filter before it, owned by the pipeline
    gate::RecordedOutputInfo m_output;  // the output it plays to; no name: the default one
    GstElement* m_videoChain = nullptr;
    GstElement* m_videoSink = nullptr;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
};

}  // namespace media

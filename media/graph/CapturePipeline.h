#pragma once
// A recording: the live source (the chosen input line) runs in a pipeline of its own and
// hands what it captures to the writer pipeline (the WAV writer and its file) while the
// recording runs.
//
// Nothing here waits for the sound server. The source pipeline changes state on a thread
// of its own (PipelineMover); the writer is waited for only by Stop and by a fault, briefly.
// Run returns at once while the recording starts; it is live with its first
// captured buffer, and a playback run meanwhile starts playing at that moment. What fails
// at once (the file cannot be created, an element is missing) fails Run; a source that
// cannot connect, or delivers nothing within 5 s, ends the start with NoSoundAtStart.
// What the file gets of the captured sound is chosen by a RecordingCut: from the music's
// time zero to the end of its sound.
// StopWhenReady returns true and goes on until what was played up to the music's end (or,
// with no music, up to the call) has come back through the monitor, at most
// kEndingTimeoutMs; then the rest goes to the file, which is finished on the writer's own
// thread, and Finished is told once it is on the disk and in place (a file that is not is
// first told as a FileNotFinished fault, with the system's reason). Nothing of that waits
// on the GUI thread.
// The file is made on the writer's own thread: Run does not wait for the disk, and a file
// that cannot be made ends the start with FileNotCreated and the writer's words.
// Stop ends at once, keeping what was captured: the writer takes what it was given to the
// file on its own thread, and Finished is told once the file is in place. Released while
// it records, the recording ends without finishing its stream (a file named at its end is
// then not kept); nothing waits for the writer then either.
// Every fault ends the recording with a complete file of what was recorded and is told
// with its cause: DiskFull, WriteFailed for another write error, NoSoundServer when the
// source stopped delivering (not told when its device was reported gone), NoSoundAtStart
// when it never started, NoSoundBack when another synthesiser's sound never came back.
//
// Threads: GUI thread, except what the source's streaming thread does through the shared
// Tap (the cut, atomics, and messages posted on the source's bus).
// Leaves out: more than one live source in a graph, sources that are not live.

#include <gst/app/gstappsink.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/Gst.h"
#include "media/graph/Engine.h"
#include "media/graph/PipelineMover.h"
#include "media/graph/RecordingCut.h"

namespace media {

class EngineHost;

// What a recording records and where its sound goes, asked for by each Run: the live
// source, then the elements after it in order. A step that only names a file is given to
// the element before it when that one writes its file itself.
struct CaptureChain {
    using Make = std::function<GstElement*(std::string* error)>;
    struct Step {
        Make make;          // null for a step that only names a file
        std::string file;   // bytes, as the file system has them
        bool overwrite = false;
        bool namedAtEnd = false;
    };
    Make source;  // null: nothing connected, nothing to record
    std::string monitoredOutput;  // the output the source records; empty for an input
    std::vector<Step> writers;
};

class CapturePipeline final : public Engine {
public:
    static constexpr int kEndingTimeoutMs = 1500;
    // Music that ended by itself, where nobody waits on a Stop: longer than a block of an
    // output left without a stream (a null sink whose music has just ended renders its
    // next 2 s at once, so the music's last milliseconds come back up to 2 s later).
    static constexpr int kEndOfMusicTimeoutMs = 2500;

    CapturePipeline(EngineHost& host, std::function<CaptureChain()> chain);
    ~CapturePipeline() override;

    Fault Run() override;
    Fault Pause() override;
    void Stop() override;
    // True when the end is on its way (Finished tells it); false when the recording was not
    // recording and simply stopped.
    bool StopWhenReady(int patienceMs = kEndingTimeoutMs);
    EngineState State() const override;
    void OnMessage(GstMessage* message) override;

    // Its first sound captured into the file, its end not asked for, no fault.
    bool Live() const { return m_phase == Phase::Recording; }
    // The recording heard that its capture device went away.
    void DeviceLost();

private:
    enum class Phase {
        Idle,       // nothing is written
        Starting,   // the writer waits for its first buffer
        Recording,  // the writer gets what the source captures
        Ending,     // StopWhenReady waits for the end of the music to come back
        Finishing,  // the rest of the recording is on its way to the file, which is then finished
    };
    struct Drain;
    struct Tap;

    Fault StartSource(const CaptureChain::Make& source);
    void StopSource();
    // Ends the writer on its own thread: with `drain` everything held and queued reaches
    // the file first (a bounded wait there, never on the GUI thread). The WAV writer puts
    // its header right as it stops, whatever ended it. `closed` then gets, on the GUI
    // thread, why the file is not finished and in place, in the system's words, or empty;
    // a recording let go meanwhile hears nothing.
    void CloseWriter(bool drain, std::function<void(const std::string&)> closed);
    void FinishEnding();
    // The writer's end of stream came back (or did not, in time: `problem`).
    void EndFinishing(const std::string& problem);
    void SendEndOfStream();
    void LogCut();
    void Fail(Fault fault);
    void Settle();
    void KillTimer(guint* timer);
    GstClockTime SourceRunningTime() const;
    bool IsFrom(GstMessage* message, GstElement* pipeline) const;
    static GstFlowReturn OnSample(GstAppSink* sink, gpointer tap);

    EngineHost& m_graph;
    std::function<CaptureChain()> m_chain;
    Phase m_phase = Phase::Idle;
    bool m_running = false;  // Run was called and no Stop since
    bool m_deviceLost = false;
    std::string m_sourceFailure;  // GStreamer's words for why the source stopped
    guint m_startTimer = 0;
    guint m_endingTimer = 0;
    guint m_newsTimer = 0;
    guint m_finishingTimer = 0;
    GstClockTime m_endingUntil = GST_CLOCK_TIME_NONE;  // with no music: the source time to record up to
    gint64 m_endingDeadline = 0;

    std::unique_ptr<PipelineMover> m_source;  // the line's element → appsink
    GstElement* m_sourceElement = nullptr;    // the line's element, owned by the source pipeline
    std::unique_ptr<PipelineMover> m_writer;  // appsrc → the writers' elements
    bool m_writerOpen = false;                // its file is made: what is captured goes in
    std::vector<std::unique_ptr<PipelineMover>> m_closing;  // writers ending on their threads
    GstElement* m_writerInput = nullptr;      // the appsrc, owned by m_writer
    GstElement* m_writerTail = nullptr;       // the element that writes the file, owned by m_writer
    Cause m_writerFault = Cause::None;
    std::shared_ptr<Drain> m_drain;  // the end of the stream sent to the writer, once it is

    std::shared_ptr<Tap> m_tap;  // shared with the source's streaming thread
};

}  // namespace media

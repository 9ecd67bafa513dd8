// The filter graphs as the program uses them: devices and their mixers, MIDI playback,
// recording the sound card's output mix into a WAV file, device removal, bad input.
// Real GStreamer, the real private PulseAudio server of the test run, real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "media/DShow.h"
#include "platform/ComPtr.h"
#include "platform/User.h"
#include "platform/testing/UiDriver.h"
#include "tests/media/MediaFixtures.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/GraphBuilders.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/PulseServer.h"
#include "tests/support/RenderComparison.h"
#include "tests/support/WavFile.h"

using namespace testsupport;
using platform::testing::Pump;
using platform::testing::WaitUntil;

namespace {

// The graphs post this message to the notify window when they have events queued, and NotifyProc
// counts it.
constexpr UINT kGraphMessage = WM_APP + 2;
// Counts each message id at or above WM_APP. Tests clear it before the step whose messages they
// check.
std::map<UINT, int> g_messages;

// Counts application messages, then hands every message to DefWindowProc.
LRESULT NotifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg >= WM_APP) ++g_messages[msg];
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The window is created on the first call and shared by every test in the process.
HWND NotifyWindow() {
    static HWND window = nullptr;
    if (!window) window = platform::testing::CreatePlainWindow("GraphTestWindow", NotifyProc, "graph events", 0, 0, 0, 10, 10);
    return window;
}

// Renders one file into a new graph and routes the graph's events to the shared notify window. The
// interfaces are queried whatever RenderFile returned, and rendered holds that result for the test
// to check.
struct Player {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    HRESULT rendered;

    explicit Player(const std::string& file) {
        graph = NewGraph();
        // RenderFile takes a wide string, so the UTF-8 path is converted first.
        rendered = graph->RenderFile(Wide(file).c_str(), nullptr);
        control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
        events = Query<IMediaEventEx>(graph.Get(), IID_IMediaEventEx);
        // From here on, the graph posts kGraphMessage to the notify window when events are queued.
        events->SetNotifyWindow(reinterpret_cast<OAHWND>(NotifyWindow()), kGraphMessage, 0);
    }
    // Waits for the end of the file: the posted message, then EC_COMPLETE among the events.
    bool WaitForComplete(double seconds) {
        bool complete = false;
        WaitUntil([&]() {
            long code;
            LONG_PTR p1, p2;
            // The zero timeout drains every queued event without blocking. Each event's parameters
            // are freed before the next is taken. Once EC_COMPLETE is seen, later events do not
            // clear the flag.
            while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
                events->FreeEventParams(code, p1, p2);
                if (code == EC_COMPLETE) complete = true;
            }
            return complete;
        }, static_cast<int>(seconds * 1000));
        return complete;
    }
};

// Holds one WAV file read back: its header info, the samples mixed to one channel, and the problem
// text when reading failed.
struct Recording {
    support::WavInfo info;
    std::vector<float> mono;
    std::string problem;
    bool ok = false;
};

// The samples are mixed to mono only when reading succeeded. On failure, ok is false, mono stays
// empty, and problem says why.
Recording ReadRecording(const std::string& path) {
    Recording r;
    std::vector<float> samples;
    r.ok = support::ReadWav(path, &r.info, &samples, &r.problem);
    if (r.ok) r.mono = support::ToMono(samples, r.info.channels);
    return r;
}

}  // namespace

// The device appears as a capture filter. Its input pins are its recording lines, here only the
// monitor, and its output pin is "Capture". The mixer on the line sets the server's volume and
// enables the line.
TEST(Devices, EachSoundCardOrSinkIsADeviceWithItsMonitorFirst) {
    ScopedNullSink a("sv_stereo_mix", "Stereo Mix");
    ScopedNullSink b("sv_other", "Other Card");
    ASSERT_TRUE(a.Loaded() && b.Loaded());
    EXPECT_TRUE(WaitForDevices("Stereo Mix"));
    EXPECT_TRUE(WaitForDevices("Other Card"));

    ComPtr<IBaseFilter> device = BindDevice("Stereo Mix");
    ASSERT_TRUE(device);
    ComPtr<IPin> line = NthPin(device.Get(), PINDIR_INPUT, 0);
    ASSERT_TRUE(line);
    EXPECT_EQ(PinName(line.Get()), "Monitor of Stereo Mix");
    // With one source, index 1 returns a null pin.
    EXPECT_FALSE(NthPin(device.Get(), PINDIR_INPUT, 1)) << "a null sink has one recording source";
    ComPtr<IPin> output = NthPin(device.Get(), PINDIR_OUTPUT, 0);
    ASSERT_TRUE(output);
    EXPECT_EQ(PinName(output.Get()), "Capture");

    ComPtr<IAMAudioInputMixer> mixer = Mixer(line.Get());
    ASSERT_TRUE(mixer);
    for (double level : {0.0, 0.25, 0.5, 0.733, 1.0}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(mixer->put_MixLevel(level), S_OK);
        // The server's volume is read right after put_MixLevel with no wait, so the level must
        // already be on the server when the call returns.
        EXPECT_NEAR(SourceVolumeFromServer(a.Monitor()), level, 1.0 / 65536 + 1e-9) << "the server's own volume";
        double back = -1;
        EXPECT_EQ(mixer->get_MixLevel(&back), S_OK);
        EXPECT_NEAR(back, level, 1.0 / 65536 + 1e-9);
    }
    // put_MixLevel accepts 0 to 1 and returns E_INVALIDARG for 1.5.
    EXPECT_EQ(mixer->put_MixLevel(1.5), E_INVALIDARG);
    // enabled starts as TRUE, so reading FALSE shows that get_Enable wrote it.
    BOOL enabled = TRUE;
    mixer->get_Enable(&enabled);
    EXPECT_FALSE(enabled) << "no line records until one is enabled";
    mixer->put_Enable(TRUE);
    mixer->get_Enable(&enabled);
    EXPECT_TRUE(enabled);
}

TEST(Devices, TheSameNameTwiceGivesTwoDevices) {
    ScopedNullSink a("sv_twin_a", "Twin Card");
    ScopedNullSink b("sv_twin_b", "Twin Card");
    EXPECT_TRUE(WaitForDevices("Twin Card", 2)) << "two devices, each with its own key";
}

// The stop position is in 100 ns units, so dividing by 1e7 gives seconds. For example, 123 450 000
// gives 12.345 s.
TEST(Playback, MidiLengthComesFromTheTempoMap) {
    Scratch scratch;
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    std::string path = scratch.Path("tempo changes.mid");
    ASSERT_TRUE(song.Save(path));
    ComPtr<IGraphBuilder> graph = NewGraph();
    ASSERT_EQ(graph->RenderFile(Wide(path).c_str(), nullptr), S_OK);
    ComPtr<IMediaSeeking> seeking = Query<IMediaSeeking>(graph.Get(), IID_IMediaSeeking);
    LONGLONG stop = 0;
    ASSERT_EQ(seeking->GetStopPosition(&stop), S_OK);
    EXPECT_NEAR(stop / 1e7, song.LengthSeconds(), 0.001);
    // The media-time format must be supported, since the stop position above is read in it.
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    // A MIDI file has no picture: the video window answers, but has nothing to show.
    long visible = 0;
    EXPECT_EQ(Query<IVideoWindow>(graph.Get(), IID_IVideoWindow)->get_Visible(&visible), E_NOINTERFACE);
}

// Each case only checks whether RenderFile succeeds. A failure shows its HRESULT in hex.
TEST(Playback, BadFilesFailWithoutCrashing) {
    Scratch scratch;
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    std::vector<uint8_t> bytes = song.Bytes();
    auto write = [&](const std::string& name, const std::string& data) {
        std::ofstream(scratch.Path(name), std::ios::binary) << data;
        return scratch.Path(name);
    };
    struct Case {
        std::string what;
        std::string path;
        bool ok;
    };
    std::string good = scratch.Path("Chansons d'été – ça va.mid");
    ASSERT_TRUE(song.Save(good));
    const Case cases[] = {
        {"a path with spaces and accents", good, true},
        {"truncated", write("cut.mid", std::string(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2))), false},
        {"text renamed", write("notes.mid", "These are not notes.\n"), false},
        {"empty", write("empty.mid", ""), false},
        {"missing", scratch.Path("nowhere.mid"), false},
        {"in a missing folder", scratch.Path("no/such/folder.mid"), false},
        {"a folder", scratch.dir, false},
        {"text with another extension", write("readme.txt", "plain text, nothing to play\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IGraphBuilder> graph = NewGraph();
        HRESULT hr = graph->RenderFile(Wide(c.path).c_str(), nullptr);
        EXPECT_EQ(SUCCEEDED(hr), c.ok) << std::hex << hr;
    }
}

// The same recording check as in the engine's test, driven through the graph interfaces: the state
// returned by Run and GetState, EC_COMPLETE, and the notify message.
TEST(Recording, CapturesThePlayedMidiFileWholeAndInTime) {
    Scratch scratch;
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    std::string midi = scratch.Path("song.mid");
    std::string wav = scratch.Path("song.wav");
    ASSERT_TRUE(song.Save(midi));

    CaptureGraph capture("Loopback_Test", wav);
    ASSERT_EQ(capture.built, S_OK);
    Player player(midi);
    ASSERT_EQ(player.rendered, S_OK);
    // Cleared here so that the count checked below comes from this run's events.
    g_messages.clear();

    // Run returns at once while the recording starts; the music waits until it is live.
    ASSERT_EQ(capture.control->Run(), S_FALSE);
    OAFilterState state = -1;
    EXPECT_EQ(capture.control->GetState(0, &state), S_STATE_TRANSITION);
    EXPECT_EQ(state, State_Running);
    ASSERT_EQ(player.control->Run(), S_FALSE) << "the player waits for the recording";
    // GetState returns S_OK once the transition has finished, which is when the recording is live.
    EXPECT_TRUE(WaitUntil([&]() { return capture.control->GetState(0, &state) == S_OK; }, 5000)) << "the recording goes live";
    ASSERT_TRUE(player.WaitForComplete(song.LengthSeconds() + 20)) << "EC_COMPLETE at the end of the music";
    // At least one notify message must have arrived for the events of this run.
    EXPECT_TRUE(WaitUntil([]() { return g_messages[kGraphMessage] >= 1; }, 1000)) << "events are announced with the notify message";
    player.control->Stop();
    EXPECT_TRUE(capture.StopWhenReadyAndWait());

    Recording rec = ReadRecording(wav);
    ASSERT_TRUE(rec.ok) << rec.problem;
    auto format = SourceFormatFromServer("sonovert_test.monitor");
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(rec.info.sampleRate, format->rate) << "the file keeps the source's own format";
    EXPECT_EQ(rec.info.channels, format->channels);

    int rate = static_cast<int>(rec.info.sampleRate);
    std::vector<float> reference = support::RenderedMono(midi, rate);
    support::Alignment at = support::Align(reference, rec.mono, rate, 5.0);
    EXPECT_GE(at.correlation, 0.999);
    // The file may start with the recording's lead-in; where the server resampled the music
    // (PipeWire), its first sample lands within a frame of the render's, which is within the
    // millisecond the recording's edges are held to.
    EXPECT_GE(at.offsetFrames, -rate / 1000) << "the music's start is in the file";
    std::vector<float> aligned = support::AlignedCopy(rec.mono, at.offsetFrames, reference.size());
    EXPECT_TRUE(support::FindGaps(reference, aligned, rate).empty()) << "no dropouts";

    // The first note and the held last chord, with its ring-out, are whole.
    std::vector<testsupport::WrittenNote> notes = song.Notes();
    double first = notes.front().seconds;
    double lastStart = notes.back().seconds;
    double end = static_cast<double>(reference.size()) / rate;
    EXPECT_GE(support::SegmentCorrelation(reference, rec.mono, at, rate, first, 0.25), 0.999);
    EXPECT_GE(support::SegmentCorrelation(reference, rec.mono, at, rate, lastStart, end - lastStart), 0.999);

    // Every note sounds at its time.
    std::vector<double> expected = support::Onsets(reference, rate, -40, 0.05);
    std::vector<double> recorded = support::Onsets(aligned, rate, -40, 0.05);
    ASSERT_EQ(recorded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(recorded[i], expected[i], 0.002) << "onset " << i;
}

// The file must be well formed and contain frames. A peak of -INFINITY dBFS means every sample is
// exactly zero.
TEST(Recording, NothingEnabledRecordsSilenceInAWellFormedFile) {
    Scratch scratch;
    std::string wav = scratch.Path("silence.wav");
    CaptureGraph capture("Loopback_Test", wav, -1);
    ASSERT_EQ(capture.built, S_OK);
    ASSERT_TRUE(SUCCEEDED(capture.control->Run()));
    Pump(500);
    EXPECT_TRUE(capture.StopWhenReadyAndWait());
    Recording rec = ReadRecording(wav);
    ASSERT_TRUE(rec.ok) << rec.problem;
    EXPECT_GT(rec.info.frames, 0u);
    EXPECT_EQ(support::PeakDbfs(rec.mono), -INFINITY);
}

// The file is read right after Stop returns, with no wait, so Stop must leave a readable file.
TEST(Recording, AHardStopStillLeavesACompleteFile) {
    Scratch scratch;
    std::string wav = scratch.Path("stopped.wav");
    CaptureGraph capture("Loopback_Test", wav);
    ASSERT_EQ(capture.built, S_OK);
    ASSERT_TRUE(capture.RunUntilLive());
    Pump(300);
    EXPECT_EQ(capture.control->Stop(), S_OK);
    Recording rec = ReadRecording(wav);
    EXPECT_TRUE(rec.ok) << rec.problem;
}

// Unlike the engine, the graph fails in Run itself, and GetState then shows it back in
// State_Stopped.
TEST(Recording, OutputThatCannotBeWrittenFailsToRun) {
    Scratch scratch;
    struct Case {
        std::string what;
        std::string path;
    };
    const Case cases[] = {
        {"a missing folder", scratch.Path("no such folder/out.wav")},
        {"a folder in the file's place", scratch.dir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureGraph capture("Loopback_Test", c.path);
        ASSERT_EQ(capture.built, S_OK);
        EXPECT_TRUE(FAILED(capture.control->Run()));
        OAFilterState state = -1;
        capture.control->GetState(0, &state);
        EXPECT_EQ(state, State_Stopped);
    }
    // Nothing in the run created the missing folder.
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("no such folder")));
}

// The device filter is added to a graph, which watches it. An unplug posts EC_DEVICE_LOST with
// param2 at 0, and the return posts it again with param2 non-zero.
TEST(DeviceRemoval, UnplugAndReturnArePosted) {
    auto sink = std::make_unique<ScopedNullSink>("sv_unplug", "Unplug Me");
    ASSERT_TRUE(sink->Loaded());
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> device = BindDevice("Unplug Me");
    ASSERT_TRUE(device);
    // Only a device that is in a graph has its loss reported to that graph's events.
    ASSERT_EQ(graph->AddFilter(device.Get(), u"Audio Capture"), S_OK);
    ComPtr<IMediaEventEx> events = Query<IMediaEventEx>(graph.Get(), IID_IMediaEventEx);
    events->SetNotifyWindow(reinterpret_cast<OAHWND>(NotifyWindow()), kGraphMessage, 0);
    // Drains the events for up to 3000 ms and looks for one with the wanted code whose param2 is
    // zero or non-zero, as present asks.
    auto waitFor = [&](long wantedCode, bool present) {
        bool seen = false;
        WaitUntil([&]() {
            long code;
            LONG_PTR p1, p2;
            while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
                events->FreeEventParams(code, p1, p2);
                if (code == wantedCode && (p2 != 0) == present) seen = true;
            }
            return seen;
        }, 3000);
        return seen;
    };
    // Cleared so that the message count below comes from the unplug alone.
    g_messages.clear();
    ASSERT_TRUE(sink->Unload());
    EXPECT_TRUE(waitFor(EC_DEVICE_LOST, false)) << "the device went away: param2 0";
    EXPECT_TRUE(WaitUntil([]() { return g_messages[kGraphMessage] >= 1; }, 1000)) << "announced by the notify message";
    sink = std::make_unique<ScopedNullSink>("sv_unplug", "Unplug Me");
    ASSERT_TRUE(sink->Loaded());
    EXPECT_TRUE(waitFor(EC_DEVICE_LOST, true)) << "the device is back: param2 non-zero";
}

// The capture graph chains the device to "WAV Dest" and then to "File Writer". Each link is
// checked by the name of the pin it connects to. Removing the writers must leave the device
// unconnected, and Render must then fail.
TEST(Graph, RenderConnectsThroughTheFiltersInTheGraph) {
    Scratch scratch;
    CaptureGraph capture("Loopback_Test", scratch.Path("x.wav"));
    ASSERT_EQ(capture.built, S_OK);
    ComPtr<IBaseFilter> wavDest, writer;
    ASSERT_EQ(capture.graph->FindFilterByName(u"WAV Dest", wavDest.GetAddressOf()), S_OK);
    ASSERT_EQ(capture.graph->FindFilterByName(u"File Writer", writer.GetAddressOf()), S_OK);
    ComPtr<IPin> connected;
    EXPECT_EQ(NthPin(capture.device.Get(), PINDIR_OUTPUT, 0)->ConnectedTo(connected.GetAddressOf()), S_OK);
    EXPECT_EQ(PinName(connected.Get()), "In");
    // ReleaseAndGetAddressOf drops the pin already held before it is reused. GetAddressOf would
    // overwrite it without releasing it.
    EXPECT_EQ(NthPin(wavDest.Get(), PINDIR_OUTPUT, 0)->ConnectedTo(connected.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(PinName(connected.Get()), "in");
    // Taking the writers out leaves the device alone in the graph, unconnected.
    EXPECT_EQ(capture.graph->RemoveFilter(wavDest.Get()), S_OK);
    EXPECT_EQ(capture.graph->RemoveFilter(writer.Get()), S_OK);
    EXPECT_EQ(NthPin(capture.device.Get(), PINDIR_OUTPUT, 0)->ConnectedTo(connected.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);
    // With nothing to take the pin, Render fails and connects nothing.
    EXPECT_EQ(capture.graph->Render(NthPin(capture.device.Get(), PINDIR_OUTPUT, 0).Get()), VFW_E_CANNOT_RENDER);
    long code;
    LONG_PTR p1, p2;
    // With a zero timeout, GetEvent returns E_ABORT when the queue is empty, so the failed Render
    // queued no event.
    EXPECT_EQ(Query<IMediaEventEx>(capture.graph.Get(), IID_IMediaEventEx)->GetEvent(&code, &p1, &p2, 0), E_ABORT);
}

// While the graph records, the sink is unloaded. EC_DEVICE_LOST must appear among the events, and
// the file must keep what was recorded before.
TEST(DeviceRemoval, UnplugDuringARecordingKeepsWhatWasRecorded) {
    Scratch scratch;
    std::string wav = scratch.Path("unplugged.wav");
    auto sink = std::make_unique<ScopedNullSink>("sv_recording", "Recorded Card");
    ASSERT_TRUE(sink->Loaded());
    CaptureGraph capture("Recorded Card", wav);
    ASSERT_EQ(capture.built, S_OK);
    ComPtr<IMediaEventEx> events = Query<IMediaEventEx>(capture.graph.Get(), IID_IMediaEventEx);
    ASSERT_TRUE(capture.RunUntilLive());
    Pump(400);
    ASSERT_TRUE(sink->Unload());
    std::vector<long> codes;
    // Every event code is collected for up to 3000 ms until EC_DEVICE_LOST is among them.
    WaitUntil([&]() {
        long code;
        LONG_PTR p1, p2;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) codes.push_back(code);
        return std::find(codes.begin(), codes.end(), EC_DEVICE_LOST) != codes.end();
    }, 3000);
    EXPECT_NE(std::find(codes.begin(), codes.end(), EC_DEVICE_LOST), codes.end());
    EXPECT_TRUE(capture.StopWhenReadyAndWait());
    Recording rec = ReadRecording(wav);
    ASSERT_TRUE(rec.ok) << rec.problem;
    // About 0.4 s was recorded before the unplug, so more than a tenth of a second must remain,
    // for example more than 4800 frames at 48000 Hz.
    EXPECT_GT(rec.info.frames, rec.info.sampleRate / 10) << "what came before the unplug stays";
}

// The same two files as in the engine's test. The stop position, the video window, the video size
// and a second run after a rewind are checked through the graph interfaces.
TEST(Playback, OtherFilesPlayAndVideoHasAPicture) {
    Scratch scratch;
    std::string video = scratch.Path("clip with picture.avi"), tone = scratch.Path("tone.wav");
    std::string error;
    ASSERT_TRUE(media::testing::WriteTestVideo(video, 160, 120, 1.0, true, &error)) << error;
    ASSERT_TRUE(media::testing::WriteTestTone(tone, 0.5, &error)) << error;
    struct Case {
        std::string path;
        bool video;
        double seconds;
    };
    const Case cases[] = {{video, true, 1.0}, {tone, false, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Player player(c.path);
        ASSERT_EQ(player.rendered, S_OK);
        LONGLONG stop = 0;
        Query<IMediaSeeking>(player.graph.Get(), IID_IMediaSeeking)->GetStopPosition(&stop);
        EXPECT_NEAR(stop / 1e7, c.seconds, 0.1);
        ComPtr<IVideoWindow> window = Query<IVideoWindow>(player.graph.Get(), IID_IVideoWindow);
        long visible = 0, width = 0, height = 0;
        // The video window answers get_Visible only when the file has a picture. Otherwise it
        // returns E_NOINTERFACE.
        EXPECT_EQ(window->get_Visible(&visible), c.video ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(Query<IBasicVideo>(player.graph.Get(), IID_IBasicVideo)->GetVideoSize(&width, &height),
                  c.video ? S_OK : E_NOINTERFACE);
        if (c.video) {
            EXPECT_EQ(width, 160);
            EXPECT_EQ(height, 120);
            // The video window can be given the notify window as its owner.
            EXPECT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(NotifyWindow())), S_OK);
        }
        ASSERT_EQ(player.control->Run(), S_OK);
        EXPECT_TRUE(player.WaitForComplete(c.seconds + 10));
        // Stopped and rewound, it plays again from the start.
        player.control->Stop();
        LONGLONG zero = 0;
        // The start moves to zero and the stop position is left as it was.
        Query<IMediaSeeking>(player.graph.Get(), IID_IMediaSeeking)
            ->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        EXPECT_EQ(player.control->Pause(), S_OK);
        LONGLONG current = -1;
        Query<IMediaSeeking>(player.graph.Get(), IID_IMediaSeeking)->GetCurrentPosition(&current);
        // 1 000 000 units of 100 ns is 100 ms.
        EXPECT_LT(current, 1000000) << "cued at the start";
        ASSERT_EQ(player.control->Run(), S_OK);
        EXPECT_TRUE(player.WaitForComplete(c.seconds + 10)) << "a second run ends again";
    }
}

// A private server is started and then killed with SIGKILL. Rendering the tone must fail within 11
// s, while the MIDI file must render in under a second and report the missing server as an event
// when it runs.
TEST(Playback, OpeningAFileWithTheSoundServerGoneFailsInTime) {
    Scratch scratch;
    std::string tone = scratch.Path("tone.wav"), midi = scratch.Path("song.mid");
    std::string error;
    ASSERT_TRUE(media::testing::WriteTestTone(tone, 0.5, &error)) << error;
    ASSERT_TRUE(testsupport::MidiWriter::TestSong().Save(midi));
    PrivateSoundServer server(true);
    ASSERT_TRUE(server.Running());
    SoundServerScope scope(server);
    ASSERT_TRUE(server.Stop(SIGKILL));
    {
        // Another file is prerolled to learn what it holds: that fails in time.
        auto start = std::chrono::steady_clock::now();
        ComPtr<IGraphBuilder> graph = NewGraph();
        HRESULT hr = graph->RenderFile(Wide(tone).c_str(), nullptr);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        EXPECT_LT(seconds, 11.0) << "within the time-out of the preroll, never a hang";
    }
    // A MIDI file needs no sound server to be opened: it opens at once, and playing it
    // reports the failure as an event.
    auto start = std::chrono::steady_clock::now();
    ComPtr<IGraphBuilder> graph = NewGraph();
    ASSERT_EQ(graph->RenderFile(Wide(midi).c_str(), nullptr), S_OK);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    auto control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
    auto events = Query<IMediaEventEx>(graph.Get(), IID_IMediaEventEx);
    // Run's result is not checked, because the failure is expected as an event.
    control->Run();
    long code = 0;
    LONG_PTR p1, p2;
    // Each poll takes one event and succeeds only when it is EC_ERRORABORT, for up to 11 s.
    EXPECT_TRUE(WaitUntil([&]() { return events->GetEvent(&code, &p1, &p2, 0) == S_OK && code == EC_ERRORABORT; }, 11000));
}

// The engine as the program uses it: devices and their lines, MIDI and other files played,
// the sound card's output mix recorded into a WAV file, devices that go and come, bad
// input. Real GStreamer, the real private sound server of the test run, real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/engine/DeviceWatch.h"
#include "platform/testing/UiDriver.h"
#include "tests/media/MediaFixtures.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/EngineDriver.h"
#include "tests/support/MidiWriter.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/PulseServer.h"
#include "tests/support/RenderComparison.h"
#include "tests/support/WavFile.h"

using namespace testsupport;
using platform::testing::Pump;
using platform::testing::WaitUntil;

// Two null sinks are loaded so that the device list holds more than the one looked up. The test
// then checks that "Stereo Mix" lists exactly one line, the sink's monitor, and that each level
// set on that line reaches the sound server.
TEST(Devices, EachSoundCardOrSinkIsADeviceWithItsMonitorFirst) {
    ScopedNullSink a("sv_stereo_mix", "Stereo Mix");
    ScopedNullSink b("sv_other", "Other Card");
    // Both sinks must exist before the waits, since waiting for the devices of a sink that failed
    // to load could only time out.
    ASSERT_TRUE(a.Loaded() && b.Loaded());
    // The test waits for both names to be listed before looking one up, so FindDevice is not asked
    // before the sinks appear.
    EXPECT_TRUE(WaitForDevices("Stereo Mix"));
    EXPECT_TRUE(WaitForDevices("Other Card"));

    std::optional<media::CaptureDevice> device = FindDevice("Stereo Mix");
    ASSERT_TRUE(device);
    ASSERT_EQ(device->sources.size(), 1u) << "a null sink has one recording source";
    const media::CaptureSource& line = device->sources.front();
    EXPECT_EQ(line.description, "Monitor of Stereo Mix");
    EXPECT_TRUE(line.isMonitor);
    // The line's name is the server's name for the monitor source, the same name
    // SourceVolumeFromServer is asked about below.
    EXPECT_EQ(line.name, a.Monitor());

    // The levels cover both ends of the range and values in between. The allowed error is one part
    // in 65536 plus 1e-9 for float rounding. For example, 0.733 × 65536 = 48037.888, and 48038 /
    // 65536 ≈ 0.7330017, which is within 1/65536 ≈ 0.0000153 of 0.733.
    for (double level : {0.0, 0.25, 0.5, 0.733, 1.0}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(media::SetLineLevel(line, level));
        // The server's volume is polled for up to 3000 ms rather than read once, so a level the
        // server applies a little later still passes. The failure message reads the volume again.
        EXPECT_TRUE(WaitUntil([&]() { return std::fabs(SourceVolumeFromServer(a.Monitor()) - level) <= 1.0 / 65536 + 1e-9; }, 3000))
            << "the server's own volume: " << SourceVolumeFromServer(a.Monitor());
    }
    // SetLineLevel takes levels from 0 to 1 and returns false for 1.5.
    EXPECT_FALSE(media::SetLineLevel(line, 1.5)) << "a level past 100 % is refused";
}

// The two sinks have different server names but the same description, and both must be listed
// rather than merged into one entry.
TEST(Devices, TheSameNameTwiceGivesTwoDevices) {
    ScopedNullSink a("sv_twin_a", "Twin Card");
    ScopedNullSink b("sv_twin_b", "Twin Card");
    EXPECT_TRUE(WaitForDevices("Twin Card", 2)) << "two devices, each with its own key";
}

// Duration is in nanoseconds, so dividing by 1e9 gives seconds. It must match the length the
// writer computes from the song's tempo changes within 1 ms. For example, 12 345 000 000 ns gives
// 12.345 s.
TEST(Playback, MidiLengthComesFromTheTempoMap) {
    Scratch scratch;
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    std::string path = scratch.Path("tempo changes.mid");
    ASSERT_TRUE(song.Save(path));
    // TestPlayback opens the file when it is constructed. Its playback pointer is null when
    // opening failed, and opened.reason then says why.
    TestPlayback player(path);
    ASSERT_TRUE(player.playback) << player.opened.reason;
    EXPECT_NEAR(player.playback->Duration() / 1e9, song.LengthSeconds(), 0.001);
    EXPECT_EQ(player.playback->Position(), 0) << "cued at its start";
    EXPECT_FALSE(player.playback->HasVideo()) << "a MIDI file has no picture";
}

// Each file that cannot be played says why, in the cause the program tells apart and the
// system's own words.
TEST(Playback, BadFilesFailWithTheirCauseAndReason) {
    Scratch scratch;
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    std::vector<uint8_t> bytes = song.Bytes();
    // The temporary ofstream is flushed and closed at the end of the full expression, so the file
    // is complete before its path is returned.
    auto write = [&](const std::string& name, const std::string& data) {
        std::ofstream(scratch.Path(name), std::ios::binary) << data;
        return scratch.Path(name);
    };
    struct Case {
        std::string what;
        std::string path;
        media::Cause cause;
    };
    // A name with spaces, an apostrophe and non-ASCII characters must still open.
    std::string good = scratch.Path("Chansons d'été – ça va.mid");
    ASSERT_TRUE(song.Save(good));
    // The single byte "\xe9" is not a valid UTF-8 sequence on its own, so this name is not valid
    // UTF-8.
    std::string latin1 = scratch.Path("caf\xe9.mid");
    ASSERT_TRUE(song.Save(latin1));
    // The truncated file keeps the first half of the song's bytes: a 200-byte song leaves 100. A
    // missing file and a file in a missing folder must give different causes.
    const Case cases[] = {
        {"a path with spaces and accents", good, media::Cause::None},
        {"a name in Latin-1 bytes", latin1, media::Cause::None},
        {"truncated", write("cut.mid", std::string(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2))),
         media::Cause::NotPlayable},
        {"text renamed", write("notes.mid", "These are not notes.\n"), media::Cause::NotPlayable},
        {"empty", write("empty.mid", ""), media::Cause::NotPlayable},
        {"missing", scratch.Path("nowhere.mid"), media::Cause::FileNotFound},
        {"in a missing folder", scratch.Path("no/such/folder.mid"), media::Cause::FolderNotFound},
        {"a folder", scratch.dir, media::Cause::NotPlayable},
        {"text with another extension", write("readme.txt", "plain text, nothing to play\n"), media::Cause::NotPlayable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPlayback player(c.path);
        // A playback object exists exactly when the expected cause is None. Every other case must
        // leave it null.
        EXPECT_EQ(player.playback != nullptr, c.cause == media::Cause::None);
        EXPECT_EQ(player.opened.cause, c.cause) << player.opened.reason;
        if (c.cause != media::Cause::None) {
            EXPECT_FALSE(player.opened.reason.empty()) << "the reason is told";
        }
    }
}

// The loopback device records the sound card's mix while the test song plays. The WAV file is then
// compared with an offline render of the same MIDI file: its format, alignment, gaps, the first
// and last notes, and each onset.
TEST(Recording, CapturesThePlayedMidiFileWholeAndInTime) {
    Scratch scratch;
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    std::string midi = scratch.Path("song.mid");
    std::string wav = scratch.Path("song.wav");
    ASSERT_TRUE(song.Save(midi));

    TestRecording capture("Loopback_Test", wav);
    ASSERT_TRUE(capture.recording) << capture.created.reason;
    TestPlayback player(midi);
    ASSERT_TRUE(player.playback) << player.opened.reason;

    // Run returns at once while the recording starts; the music waits until it is live.
    media::Fault fault = capture.recording->Run();
    ASSERT_FALSE(fault) << fault.reason;
    EXPECT_TRUE(capture.recording->Running());
    // Right after Run, the recording is running but not yet live.
    EXPECT_FALSE(capture.recording->Live()) << "live only with its first captured sound";
    fault = player.playback->Run();
    ASSERT_FALSE(fault) << fault.reason;
    // The playback, once started, stays in its preparing state until the recording is live.
    EXPECT_TRUE(player.playback->Preparing()) << "the music waits for the recording";
    EXPECT_TRUE(WaitUntil([&]() { return capture.recording->Live(); }, 5000)) << "the recording goes live";
    // The wait allows the song's length plus 20 s of margin.
    ASSERT_TRUE(player.WaitForEnd(song.LengthSeconds() + 20)) << "the music's end is told";
    player.playback->Stop();
    // The playback is stopped first so that nothing more reaches the mix, and then the recording
    // is stopped and awaited.
    EXPECT_TRUE(capture.StopWhenReadyAndWait());
    EXPECT_TRUE(capture.faults.empty() && player.faults.empty());

    Take rec = ReadTake(wav);
    ASSERT_TRUE(rec.ok) << rec.problem;
    // The WAV's rate and channel count must equal what the server reports for this monitor source.
    auto format = SourceFormatFromServer("sonovert_test.monitor");
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(rec.info.sampleRate, format->rate) << "the file keeps the source's own format";
    EXPECT_EQ(rec.info.channels, format->channels);

    int rate = static_cast<int>(rec.info.sampleRate);
    // The reference is the MIDI file rendered offline at the recording's own rate, so the two can
    // be compared frame by frame.
    std::vector<float> reference = support::RenderedMono(midi, rate);
    support::Alignment at = support::Align(reference, rec.mono, rate, 5.0);
    EXPECT_GE(at.correlation, 0.999);
    // The file may start with the recording's lead-in; where the server resampled the music
    // (PipeWire), its first sample lands within a frame of the render's, which is within the
    // millisecond the recording's edges are held to.
    EXPECT_GE(at.offsetFrames, -rate / 1000) << "the music's start is in the file";
    // The copy starts at the found offset and has the reference's length, so the gap search and
    // onset detection see both signals on the same time axis.
    std::vector<float> aligned = support::AlignedCopy(rec.mono, at.offsetFrames, reference.size());
    EXPECT_TRUE(support::FindGaps(reference, aligned, rate).empty()) << "no dropouts";

    // The first note and the held last chord, with its ring-out, are whole.
    std::vector<testsupport::WrittenNote> notes = song.Notes();
    double first = notes.front().seconds;
    double lastStart = notes.back().seconds;
    // The render's end in seconds, for example 480000 frames / 48000 Hz = 10 s. The last segment
    // runs from the last note's start up to this end, which covers the ring-out.
    double end = static_cast<double>(reference.size()) / rate;
    EXPECT_GE(support::SegmentCorrelation(reference, rec.mono, at, rate, first, 0.25), 0.999);
    EXPECT_GE(support::SegmentCorrelation(reference, rec.mono, at, rate, lastStart, end - lastStart), 0.999);

    // Every note sounds at its time.
    std::vector<double> expected = support::Onsets(reference, rate, -40, 0.05);
    std::vector<double> recorded = support::Onsets(aligned, rate, -40, 0.05);
    ASSERT_EQ(recorded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(recorded[i], expected[i], 0.002) << "onset " << i;
}

// Stop is called on a live recording without waiting for it to be ready, and the file must still
// be a readable WAV with frames in it.
TEST(Recording, AHardStopStillLeavesACompleteFile) {
    Scratch scratch;
    std::string wav = scratch.Path("stopped.wav");
    TestRecording capture("Loopback_Test", wav);
    ASSERT_TRUE(capture.recording) << capture.created.reason;
    ASSERT_TRUE(capture.RunUntilLive());
    Pump(300);
    // The count is read before Stop so that the wait sees a new notice of the finished file, not
    // an earlier one.
    int before = capture.stopped;
    capture.recording->Stop();
    EXPECT_FALSE(capture.recording->Running()) << "it ends at once";
    EXPECT_TRUE(WaitUntil([&]() { return capture.stopped > before; }, 3000)) << "and tells when its file is finished";
    EXPECT_TRUE(capture.faults.empty());
    Take rec = ReadTake(wav);
    EXPECT_TRUE(rec.ok) << rec.problem;
    EXPECT_GT(rec.info.frames, 0u);
}

// The file is made on the writer's thread: one that cannot be made ends the start with
// the writer's words, before the recording is live.
TEST(Recording, OutputThatCannotBeMadeEndsTheStartWithTheSystemsReason) {
    // The file is only made on the writer's thread, so Run itself succeeds. The failure arrives
    // later through WaitForFault, with the FileNotCreated cause and the system's message in the
    // reason.
    Scratch scratch;
    struct Case {
        std::string what;
        std::string path;
        std::string said;  // in the reason
    };
    const Case cases[] = {
        {"a missing folder", scratch.Path("no such folder/out.wav"), g_strerror(ENOENT)},
        {"a folder in the file's place", scratch.dir, "is not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRecording capture("Loopback_Test", c.path);
        ASSERT_TRUE(capture.recording) << capture.created.reason;
        media::Fault started = capture.recording->Run();
        ASSERT_FALSE(started) << started.reason;
        std::optional<media::Fault> fault = capture.WaitForFault(5);
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->cause, media::Cause::FileNotCreated);
        EXPECT_NE(fault->reason.find(c.said), std::string::npos) << fault->reason;
        EXPECT_FALSE(capture.recording->Live());
        // Stop ends the failed recording before the next case makes its own.
        capture.recording->Stop();
    }
    // The writer does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("no such folder")));
}

// A DeviceWatch holds only the device key found before the unplug. Loading a sink again under the
// same name must count as the same device coming back.
TEST(DeviceRemoval, UnplugAndReturnAreTold) {
    auto sink = std::make_unique<ScopedNullSink>("sv_unplug", "Unplug Me");
    ASSERT_TRUE(sink->Loaded());
    std::optional<media::CaptureDevice> device = FindDevice("Unplug Me");
    ASSERT_TRUE(device);
    int gone = 0, back = 0;
    // The first callback counts the device going away and the second counts its return.
    media::DeviceWatch watch(device->key, {[&]() { ++gone; }, [&]() { ++back; }});
    ASSERT_TRUE(sink->Unload());
    EXPECT_TRUE(WaitUntil([&]() { return gone == 1; }, 3000)) << "the device went away";
    EXPECT_EQ(back, 0);
    sink = std::make_unique<ScopedNullSink>("sv_unplug", "Unplug Me");
    ASSERT_TRUE(sink->Loaded());
    EXPECT_TRUE(WaitUntil([&]() { return back == 1; }, 3000)) << "the device is back";
    // The return must not be counted as a second loss.
    EXPECT_EQ(gone, 1);
}

// The sink being recorded is unloaded mid-recording. The recording must report the loss and still
// finish a readable file.
TEST(DeviceRemoval, UnplugDuringARecordingKeepsWhatWasRecorded) {
    Scratch scratch;
    std::string wav = scratch.Path("unplugged.wav");
    auto sink = std::make_unique<ScopedNullSink>("sv_recording", "Recorded Card");
    ASSERT_TRUE(sink->Loaded());
    TestRecording capture("Recorded Card", wav);
    ASSERT_TRUE(capture.recording) << capture.created.reason;
    ASSERT_TRUE(capture.RunUntilLive());
    // About 0.4 s is recorded before the unplug, so the file must hold more than a tenth of a
    // second. At 48000 Hz that is more than 4800 frames.
    Pump(400);
    ASSERT_TRUE(sink->Unload());
    EXPECT_TRUE(WaitUntil([&]() { return capture.deviceLost; }, 3000)) << "the loss is told";
    EXPECT_TRUE(capture.StopWhenReadyAndWait());
    Take rec = ReadTake(wav);
    ASSERT_TRUE(rec.ok) << rec.problem;
    EXPECT_GT(rec.info.frames, rec.info.sampleRate / 10) << "what came before the unplug stays";
}

// The test writes a 160×120, one-second video and a half-second tone. Each must report its length,
// whether it has a picture and its size, then play to the end, rewind, and play to the end again.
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
        TestPlayback player(c.path);
        ASSERT_TRUE(player.playback) << player.opened.reason;
        media::Playback& playback = *player.playback;
        EXPECT_NEAR(playback.Duration() / 1e9, c.seconds, 0.1);
        EXPECT_EQ(playback.HasVideo(), c.video);
        int width = 0, height = 0;
        // VideoSize must leave both sizes at 0 for a file without a picture.
        playback.VideoSize(&width, &height);
        EXPECT_EQ(width, c.video ? 160 : 0);
        EXPECT_EQ(height, c.video ? 120 : 0);
        ASSERT_FALSE(playback.Run());
        EXPECT_TRUE(player.WaitForEnd(c.seconds + 10));
        // Stopped and rewound, it plays again from the start.
        playback.Stop();
        ASSERT_FALSE(playback.Seek(0));
        EXPECT_FALSE(playback.Pause());
        // Position is in nanoseconds, so 100 × 1000 × 1000 is 100 ms.
        EXPECT_LT(playback.Position(), 100 * 1000 * 1000) << "cued at the start";
        ASSERT_FALSE(playback.Run());
        EXPECT_TRUE(player.WaitForEnd(c.seconds + 10)) << "a second run ends again";
        EXPECT_TRUE(player.faults.empty());
    }
}

// A private server is started and then killed with SIGKILL, so it disappears without shutting
// down.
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
        TestPlayback player(tone);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(player.playback);
        EXPECT_NE(player.opened.cause, media::Cause::None);
        // Opening the tone must fail within 11 s instead of blocking.
        EXPECT_LT(seconds, 11.0) << "within the time-out of the preroll, never a hang";
    }
    // A MIDI file needs no sound server to be opened: it opens at once, and playing it
    // tells the failure later.
    auto start = std::chrono::steady_clock::now();
    TestPlayback player(midi);
    ASSERT_TRUE(player.playback) << player.opened.reason;
    // The MIDI file must open in under 1 s even though no server is running.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_FALSE(player.playback->Run());
    // Run itself reports no fault. The NoSoundServer fault must arrive within 11 s.
    std::optional<media::Fault> fault = player.WaitForFault(11);
    ASSERT_TRUE(fault) << "the failure is told";
    EXPECT_EQ(fault->cause, media::Cause::NoSoundServer) << fault->reason;
}

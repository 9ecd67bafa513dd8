// The sonovertmidisrc element in real GStreamer pipelines ending in an appsink: what it
// delivers, what it answers, how it seeks and how it fails. Every wait is bounded.
#include "media/midi/MidiSource.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AudioAnalysis.h"
#include "tests/support/OfflineRender.h"
#include "tests/support/SineSoundFont.h"
#include "tests/support/MidiWriter.h"

namespace {

using testsupport::MidiWriter;
using Samples = std::vector<int16_t>;

// The rate the reference render is made at and the caps must report; it also converts frames to
// time, so 44100 frames are exactly one second.
constexpr int kRate = 44100;
// Bounds each pull from the appsink; a pull that times out returns null, which ends Pull as EOS
// would, so a stalled source shortens the result instead of hanging the test.
constexpr GstClockTime kPullTimeout = 10 * GST_SECOND;
// Tolerance for the duration queries, which are compared with a length rounded to whole
// nanoseconds.
constexpr GstClockTime kOneMillisecond = GST_MSECOND;

// Sets the pipeline to NULL before dropping the reference, so its streaming threads stop before
// the bin and its elements are freed.
struct PipelineDeleter {
    void operator()(GstElement* pipeline) const {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};
// Takes a gpointer so one deleter serves both the bus and the element factory holders.
struct ObjectDeleter {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
struct SampleDeleter {
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
struct MessageDeleter {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct TextDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using PipelineHolder = std::unique_ptr<GstElement, PipelineDeleter>;
using BusHolder = std::unique_ptr<GstBus, ObjectDeleter>;
using FactoryHolder = std::unique_ptr<GstElementFactory, ObjectDeleter>;
using SampleHolder = std::unique_ptr<GstSample, SampleDeleter>;
using MessageHolder = std::unique_ptr<GstMessage, MessageDeleter>;
using ErrorHolder = std::unique_ptr<GError, ErrorDeleter>;
using TextHolder = std::unique_ptr<gchar, TextDeleter>;

// sonovertmidisrc ! appsink; the bin owns both elements.
struct Pipeline {
    // The only owning reference; source and sink below are borrowed from the bin and stay valid
    // only while this holder lives.
    PipelineHolder pipeline;
    GstElement* source = nullptr;
    // Stays null when either element could not be made, which each test checks before going on.
    GstAppSink* sink = nullptr;
};

// A maxBuffers of 0 leaves the appsink queue unbounded; the seek and position tests pass 4, so the
// source can run only a few buffers ahead of what has been pulled.
Pipeline MakePipeline(const std::string& location, guint maxBuffers = 0) {
    Pipeline made;
    // gst_pipeline_new returns a floating reference; sinking it gives the holder a full reference
    // to drop.
    made.pipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    made.source = gst_element_factory_make(media::kMidiSourceFactoryName, nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    // Returns early with sink still null, so callers' ASSERT_TRUE(p.sink) stops the test before
    // anything is linked.
    if (!made.source || !sink) return made;
    g_object_set(made.source, "location", location.c_str(), nullptr);
    // Without sync the pipeline runs as fast as it can; a bounded queue makes the pulls
    // pace it instead.
    g_object_set(sink, "sync", FALSE, "max-buffers", maxBuffers, nullptr);
    // Adding to the bin takes the elements' floating references, so the bin owns them from here
    // on.
    gst_bin_add_many(GST_BIN(made.pipeline.get()), made.source, sink, nullptr);
    // EXPECT rather than ASSERT because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_TRUE(gst_element_link(made.source, sink));
    made.sink = GST_APP_SINK(sink);
    return made;
}

// One buffer as the appsink received it.
struct Received {
    // pts and duration are in nanoseconds as the buffer carried them.
    GstClockTime pts;
    GstClockTime duration;
    // For this raw audio the offsets count frames, which the delivery test checks against a
    // running total.
    guint64 offset;
    guint64 offsetEnd;
    // Frames in the buffer: its byte size divided by 4.
    size_t frames;
};

// Pulls until EOS, or until `maxFrames` frames have come; appends the samples.
std::vector<Received> Pull(GstAppSink* sink, Samples* samples, size_t maxFrames = SIZE_MAX) {
    std::vector<Received> received;
    size_t frames = 0;
    // The limit is checked only between buffers, so the pull stops after the buffer that reaches
    // or passes maxFrames.
    while (frames < maxFrames) {
        // Null on timeout and on EOS alike; the holder unrefs the sample at the end of each pass.
        SampleHolder sample(gst_app_sink_try_pull_sample(sink, kPullTimeout));
        if (!sample) break;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) break;
        // Four bytes per frame: two interleaved channels of 16-bit samples, the format the caps
        // test asserts.
        size_t n = map.size / 4;
        const auto* data = reinterpret_cast<const int16_t*>(map.data);
        // Appends 2 * n values, left and right for each frame.
        samples->insert(samples->end(), data, data + 2 * n);
        gst_buffer_unmap(buffer, &map);
        received.push_back({GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer), GST_BUFFER_OFFSET(buffer),
                            GST_BUFFER_OFFSET_END(buffer), n});
        frames += n;
    }
    return received;
}

// gst_bus_timed_pop_filtered discards messages of other types while it waits and returns null when
// the timeout passes.
MessageHolder WaitFor(GstElement* pipeline, GstMessageType types, GstClockTime timeout = 10 * GST_SECOND) {
    BusHolder bus(gst_element_get_bus(pipeline));
    return MessageHolder(gst_bus_timed_pop_filtered(bus.get(), timeout, types));
}

class MidiSource : public testing::Test {
protected:
    // Runs once for the suite; the element must be registered before any factory_make uses its
    // name.
    static void SetUpTestSuite() {
        gst_init(nullptr, nullptr);
        ASSERT_TRUE(media::RegisterMidiSourceElement());
    }

    // Each test gets a fresh folder and song, and the reference render every delivery test
    // compares against sample by sample; the space in the file name makes the location carry a
    // space.
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the array holds the created folder's path
        // afterwards.
        char pattern[] = "/tmp/sonovert-midisrc-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        m_songPath = m_folder + "/test song.mid";
        ASSERT_TRUE(m_writer.Save(m_songPath));
        std::string error;
        ASSERT_TRUE(media::RenderMidiFile(m_songPath, kRate, &m_reference, &error)) << error;
    }

    // The error_code overload keeps a failed removal from throwing out of TearDown.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string m_folder;
    std::string m_songPath;
    // Built at construction, before SetUp saves it.
    MidiWriter m_writer = MidiWriter::TestSong();
    Samples m_reference;
};

TEST_F(MidiSource, DeliversTheOfflineRenderInTimedBuffersThenEos) {
    Pipeline p = MakePipeline(m_songPath);
    ASSERT_TRUE(p.sink);
    // From NULL the change may return ASYNC; only outright failure is rejected here.
    ASSERT_NE(gst_element_set_state(p.pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    // Pulling the preroll does not take the buffer out of the stream; Pull later receives it
    // again, which the exact comparison with the reference relies on.
    SampleHolder first(gst_app_sink_try_pull_preroll(p.sink, kPullTimeout));
    ASSERT_TRUE(first);
    GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(first.get()), 0);
    EXPECT_STREQ(gst_structure_get_name(caps), "audio/x-raw");
    EXPECT_STREQ(gst_structure_get_string(caps, "format"), "S16LE");
    EXPECT_STREQ(gst_structure_get_string(caps, "layout"), "interleaved");
    int rate = 0, channels = 0;
    EXPECT_TRUE(gst_structure_get_int(caps, "rate", &rate) && rate == kRate);
    EXPECT_TRUE(gst_structure_get_int(caps, "channels", &channels) && channels == 2);

    Samples samples;
    std::vector<Received> buffers = Pull(p.sink, &samples);
    EXPECT_TRUE(gst_app_sink_is_eos(p.sink));
    // Waits for EOS or ERROR, so an error shows up as the wrong message type instead of costing
    // the full timeout.
    MessageHolder end = WaitFor(p.pipeline.get(), GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_TRUE(end);
    EXPECT_EQ(GST_MESSAGE_TYPE(end.get()), GST_MESSAGE_EOS);

    // The size check comes first so a length mismatch is reported plainly before the whole-vector
    // equality.
    EXPECT_EQ(samples.size(), m_reference.size());
    EXPECT_TRUE(samples == m_reference);
    // Buffers of 10 to 20 ms follow each other without gaps, in time and in frames.
    ASSERT_FALSE(buffers.empty());
    // Running frame count; each buffer must start exactly where the previous one ended.
    guint64 frame = 0;
    for (size_t i = 0; i < buffers.size(); ++i) {
        const Received& b = buffers[i];
        EXPECT_EQ(b.offset, frame) << "buffer " << i;
        EXPECT_EQ(b.offsetEnd, frame + b.frames) << "buffer " << i;
        // PTS is derived from the frame count, not by summing durations, so rounding never drifts:
        // frame 1 maps to 22675 ns, since the scaling rounds down.
        EXPECT_EQ(b.pts, gst_util_uint64_scale_int(frame, GST_SECOND, kRate)) << "buffer " << i;
        // Each duration must end on the next frame's time, absorbing the rounding; a buffer from
        // frame 0 to 441 lasts exactly 10,000,000 ns.
        EXPECT_EQ(b.pts + b.duration, gst_util_uint64_scale_int(frame + b.frames, GST_SECOND, kRate));
        // The last buffer is exempt from the size bounds because the song may end mid-buffer.
        if (i + 1 < buffers.size()) {
            // kRate / 100 is 441 frames (10 ms) and kRate / 50 is 882 frames (20 ms).
            EXPECT_GE(b.frames, size_t(kRate / 100));
            EXPECT_LE(b.frames, size_t(kRate / 50));
        }
        frame += b.frames;
    }
}

// The window plays an RMID file with the instruments it carries, as --render does: here a
// sine in place of the SoundFont's piano.
TEST_F(MidiSource, PlaysTheBankAnRmidFileCarries) {
    MidiWriter song(0, 480);
    song.AddTrack();
    // Note 69 is A4 in MIDI, the 440 Hz at which the harmonics are measured below.
    song.Note(0, 0, 480, 0, 69, 100);
    const std::string plain = m_folder + "/a4.mid", carried = m_folder + "/a4.rmi", bank = m_folder + "/sine.dls";
    ASSERT_TRUE(song.Save(plain));
    ASSERT_TRUE(testsupport::WriteSineDls(bank));
    // The RMID file wraps the same song bytes together with the sine bank, so the two pipelines
    // differ only in the instruments.
    ASSERT_TRUE(testsupport::WriteRmid(carried, song.Bytes(), bank));
    // Each call builds its own pipeline with an unbounded queue and plays the file to EOS.
    auto harmonics = [&](const std::string& path) {
        Pipeline p = MakePipeline(path);
        EXPECT_NE(gst_element_set_state(p.pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        Samples samples;
        Pull(p.sink, &samples);
        std::vector<float> mono;
        // Left and right are summed and scaled by 65536, so two full-scale samples of 32767 give
        // about 1.0.
        for (size_t i = 0; i + 1 < samples.size(); i += 2) mono.push_back((samples[i] + samples[i + 1]) / 65536.0f);
        // A pure sine gives a ratio under 0.01; the piano's overtones push it above that.
        return support::HarmonicsRatio(mono, kRate, 440.0);
    };
    EXPECT_LT(harmonics(carried), 0.01) << "the sine the file carries";
    EXPECT_GT(harmonics(plain), 0.01) << "the SoundFont's piano";
}

TEST_F(MidiSource, AnswersTheDurationBeforePlayingAndThePositionWhilePlaying) {
    // Four queued buffers at most, which keeps the position close to what has been pulled.
    Pipeline p = MakePipeline(m_songPath, 4);
    ASSERT_TRUE(p.sink);
    ASSERT_NE(gst_element_set_state(p.pipeline.get(), GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    // The writer's length in seconds, rounded to nanoseconds; the source must answer it in PAUSED
    // before the test pulls any buffer.
    const gint64 expected = gint64(std::llround(m_writer.LengthSeconds() * GST_SECOND));
    gint64 fromSource = -1, fromPipeline = -1;
    EXPECT_TRUE(gst_element_query_duration(p.source, GST_FORMAT_TIME, &fromSource));
    EXPECT_TRUE(gst_element_query_duration(p.pipeline.get(), GST_FORMAT_TIME, &fromPipeline));
    EXPECT_NEAR(double(fromSource), double(expected), double(kOneMillisecond));
    EXPECT_NEAR(double(fromPipeline), double(expected), double(kOneMillisecond));

    ASSERT_NE(gst_element_set_state(p.pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    Samples samples;
    // One second of frames, 44100, so the position must be at least one second.
    Pull(p.sink, &samples, size_t(kRate));
    gint64 position = -1;
    EXPECT_TRUE(gst_element_query_position(p.source, GST_FORMAT_TIME, &position));
    // The source has handed out what was pulled, and at most the few buffers queued after.
    EXPECT_GE(position, gint64(GST_SECOND));
    // The 200 ms margin covers the buffers the bounded queue holds beyond what was pulled.
    EXPECT_LE(position, gint64(GST_SECOND + 200 * GST_MSECOND));
}

TEST_F(MidiSource, SeeksBackToTheStartAfterPlayingPartWayAndPlaysItAllAgain) {
    Pipeline p = MakePipeline(m_songPath, 4);
    ASSERT_TRUE(p.sink);
    ASSERT_NE(gst_element_set_state(p.pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    Samples before;
    // Three seconds of frames give at least 2 * 3 * 44100 samples, checked next.
    Pull(p.sink, &before, size_t(3 * kRate));
    ASSERT_GE(before.size(), size_t(2 * 3 * kRate));

    // FLUSH drops the queued buffers so the first one pulled afterwards comes from the new
    // position; ACCURATE asks for that exact time.
    ASSERT_TRUE(gst_element_seek_simple(p.pipeline.get(), GST_FORMAT_TIME,
                                        GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0));
    Samples after;
    std::vector<Received> buffers = Pull(p.sink, &after);
    ASSERT_FALSE(buffers.empty());
    // PTS and offset both restart at zero, so the timing and frame counting restart with the seek.
    EXPECT_EQ(buffers.front().pts, 0u);
    EXPECT_EQ(buffers.front().offset, 0u);
    EXPECT_TRUE(gst_app_sink_is_eos(p.sink));
    EXPECT_EQ(after.size(), m_reference.size());
    // After the seek the whole render must come out identical, so nothing of the earlier playing
    // may carry over.
    EXPECT_TRUE(after == m_reference);
}

TEST_F(MidiSource, SeeksIntoTheMiddle) {
    Pipeline p = MakePipeline(m_songPath, 4);
    ASSERT_TRUE(p.sink);
    ASSERT_NE(gst_element_set_state(p.pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    Samples before;
    Pull(p.sink, &before, size_t(kRate));

    const GstClockTime target = 5 * GST_SECOND;
    ASSERT_TRUE(gst_element_seek_simple(p.pipeline.get(), GST_FORMAT_TIME,
                                        GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), gint64(target)));
    Samples after;
    std::vector<Received> buffers = Pull(p.sink, &after);
    ASSERT_FALSE(buffers.empty());
    EXPECT_EQ(buffers.front().pts, target);
    // The 5 s target is 5 * 44100 = 220500 frames, so the offset must match the PTS exactly.
    EXPECT_EQ(buffers.front().offset, guint64(5 * kRate));
    EXPECT_TRUE(gst_app_sink_is_eos(p.sink));
    // The music goes on from there: loud within the next second, and it ends as the whole
    // song does, give or take the ring-out of notes that were not restarted.
    int loudest = 0;
    // The first 2 * kRate values are one second of stereo; 3000 of a possible 32767 counts as
    // loud.
    for (size_t i = 0; i < std::min(after.size(), size_t(2 * kRate)); ++i) loudest = std::max(loudest, std::abs(int(after[i])));
    EXPECT_GT(loudest, 3000);
    // Seek target plus the frames after it: 441000 values are 220500 frames, 5 s, giving an end at
    // 10.0 s.
    double end = 5.0 + double(after.size()) / 2 / kRate;
    EXPECT_NEAR(end, double(m_reference.size()) / 2 / kRate, 1.0);
}

// One bad input: name becomes the test name, and location is a function so files can be written
// into each test's own folder when it runs.
struct FailureCase {
    const char* name;
    std::string (*location)(const std::string& folder);
    const char* soundFont;
    // A function rather than a value, since GStreamer error domains are quarks obtained by calling
    // these functions at run time.
    GQuark (*domain)();
    gint code;
    const char* messagePart;
};

// Inherits the fixture, so each case has its folder and the valid test song written by SetUp.
class MidiSourceFails : public MidiSource, public testing::WithParamInterface<FailureCase> {};

TEST_P(MidiSourceFails, ToReachPausedAndSaysWhy) {
    const FailureCase& c = GetParam();
    Pipeline p = MakePipeline(c.location(m_folder));
    ASSERT_TRUE(p.sink);
    // Set before the state change so the source looks for this SoundFont when it starts.
    if (c.soundFont) g_object_set(p.source, "soundfont", c.soundFont, nullptr);
    // The failure must come back from the state change itself, not from a later message only.
    EXPECT_EQ(gst_element_set_state(p.pipeline.get(), GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    MessageHolder message = WaitFor(p.pipeline.get(), GST_MESSAGE_ERROR, 5 * GST_SECOND);
    ASSERT_TRUE(message);
    GError* raw = nullptr;
    gchar* rawDebug = nullptr;
    // Both outputs are newly allocated; the holders below free them on every path.
    gst_message_parse_error(message.get(), &raw, &rawDebug);
    ErrorHolder error(raw);
    TextHolder debug(rawDebug);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, c.domain());
    EXPECT_EQ(error->code, c.code);
    EXPECT_NE(std::strstr(error->message, c.messagePart), nullptr) << error->message;
    // The error must be posted by the source element, not by the sink or the bin.
    EXPECT_EQ(GST_MESSAGE_SRC(message.get()), GST_OBJECT(p.source));
}

std::string WriteFile(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = folder + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, MidiSourceFails,
    testing::Values(
        FailureCase{"MissingFile", [](const std::string& f) { return f + "/missing.mid"; }, nullptr,
                    gst_resource_error_quark, GST_RESOURCE_ERROR_NOT_FOUND, "not found"},
        FailureCase{"NoLocation", [](const std::string&) { return std::string(); }, nullptr,
                    gst_resource_error_quark, GST_RESOURCE_ERROR_NOT_FOUND, "No MIDI file"},
        FailureCase{"TextRenamed",
                    [](const std::string& f) {
                        // Plain text under a .mid name, so only the content can reveal it is not
                        // MIDI.
                        std::string text = "Dear diary, today I renamed a text file.\n";
                        return WriteFile(f, "diary.mid", std::vector<uint8_t>(text.begin(), text.end()));
                    },
                    nullptr, gst_stream_error_quark, GST_STREAM_ERROR_WRONG_TYPE, "not a MIDI file"},
        FailureCase{"Empty", [](const std::string& f) { return WriteFile(f, "empty.mid", {}); }, nullptr,
                    gst_stream_error_quark, GST_STREAM_ERROR_WRONG_TYPE, "empty"},
        FailureCase{"Truncated",
                    [](const std::string& f) {
                        std::vector<uint8_t> bytes = MidiWriter::TestSong().Bytes();
                        // Half of a valid song: the header reads, and the data stops part way
                        // through.
                        bytes.resize(bytes.size() / 2);
                        return WriteFile(f, "half.mid", bytes);
                    },
                    nullptr, gst_stream_error_quark, GST_STREAM_ERROR_DECODE, "truncated"},
        FailureCase{"MissingSoundFont", [](const std::string& f) { return f + "/test song.mid"; },
                    "/nonexistent/GM.sf2", gst_resource_error_quark, GST_RESOURCE_ERROR_NOT_FOUND,
                    "SoundFont /nonexistent/GM.sf2 not found"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(MidiSource, RegistersOnceFromAnyThreadWithItsProperties) {
    std::vector<std::thread> threads;
    bool results[4] = {};
    // Four threads register at once; every call must report success.
    for (bool& result : results) threads.emplace_back([&result] { result = media::RegisterMidiSourceElement(); });
    for (std::thread& thread : threads) thread.join();
    for (bool result : results) EXPECT_TRUE(result);

    FactoryHolder factory(gst_element_factory_find(media::kMidiSourceFactoryName));
    ASSERT_TRUE(factory);
    // The created element is floating; sinking it lets the holder drop a full reference after
    // setting it to NULL.
    PipelineHolder element(GST_ELEMENT(gst_object_ref_sink(gst_element_factory_create(factory.get(), nullptr))));
    ASSERT_TRUE(element);
    gchar* soundFont = nullptr;
    g_object_get(element.get(), "soundfont", &soundFont, nullptr);
    TextHolder soundFontHolder(soundFont);
    EXPECT_STREQ(soundFont, "");  // the program's own choice
    // A path with spaces and non-ASCII letters must come back byte for byte as set.
    g_object_set(element.get(), "location", "/music/Lied für Ålesund.mid", nullptr);
    gchar* location = nullptr;
    g_object_get(element.get(), "location", &location, nullptr);
    TextHolder locationHolder(location);
    EXPECT_STREQ(location, "/music/Lied für Ålesund.mid");
}

}  // namespace

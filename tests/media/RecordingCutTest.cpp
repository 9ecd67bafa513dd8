// Which captured frames a recording's file gets: from the music's time zero to the end of
// its sound. The captured sound here is made by the test (what a monitor would deliver:
// silence, then the song), since the edges must be checked to the frame.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <vector>

#include "media/Gst.h"
#include "media/graph/RecordingCut.h"

namespace {

constexpr int kRate = 44100;
constexpr int64_t kLead = 1000;    // the song's own silence before its first sound
constexpr int64_t kSong = 20000;   // the song's frames, ring-out included
constexpr int64_t kZero = 3000;    // the captured frame on which the song's time zero lies
constexpr int64_t kBlock = 441;    // frames the source hands over at once
constexpr int64_t kStartUs = 1000000;

// The song's sample at song frame `i`: silence, then a sound that never repeats.
int16_t Song(int64_t i) { return i < kLead || i >= kSong ? 0 : int16_t(100 + (i % 997)); }

// What the monitor delivered at captured frame `c`.
int16_t Captured(int64_t c) { return Song(c - kZero); }

struct Writer {
    media::ElementPtr pipeline{GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)))};
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    Writer() {
        g_object_set(source, "format", GST_FORMAT_TIME, "max-bytes", G_GUINT64_CONSTANT(0), nullptr);
        g_object_set(sink, "sync", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline.get()), source, sink, nullptr);
        gst_element_link(source, sink);
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    }
    ~Writer() { gst_element_set_state(pipeline.get(), GST_STATE_NULL); }
    // Every sample the file got, left channel, in order.
    std::vector<int16_t> Written() {
        gst_app_src_end_of_stream(GST_APP_SRC(source));
        std::vector<int16_t> out;
        while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND)) {
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            gst_buffer_map(buffer, &map, GST_MAP_READ);
            auto* samples = reinterpret_cast<const int16_t*>(map.data);
            for (size_t i = 0; i < map.size / 4; ++i) out.push_back(samples[2 * i]);
            gst_buffer_unmap(buffer, &map);
            gst_sample_unref(sample);
        }
        return out;
    }
};

// Hands the cut captured frames [from, until) in blocks, each arriving 2 ms after it was played.
void Capture(media::RecordingCut& cut, int64_t from, int64_t until) {
    media::CapsPtr caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, kRate, "channels",
                                            G_TYPE_INT, 2, "layout", G_TYPE_STRING, "interleaved", nullptr));
    for (int64_t at = from; at < until; at += kBlock) {
        int64_t n = std::min(kBlock, until - at);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(n * 4), nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        auto* samples = reinterpret_cast<int16_t*>(map.data);
        for (int64_t i = 0; i < n; ++i) samples[2 * i] = samples[2 * i + 1] = Captured(at + i);
        gst_buffer_unmap(buffer, &map);
        GstSample* sample = gst_sample_new(buffer, caps.get(), nullptr, nullptr);
        gst_buffer_unref(buffer);
        cut.Take(sample, kStartUs + (at + n) * 1000000 / kRate + 2000);
        gst_sample_unref(sample);
    }
}

media::gate::Music Music(int64_t clockErrorUs) {
    media::gate::Music music;
    music.rate = kRate;
    music.sink = "speakers";
    music.startedUs = kStartUs + 1;
    music.zeroUs = kStartUs + kZero * 1000000 / kRate + 2000 + clockErrorUs;
    music.soundFrame = kLead;
    return music;
}

}  // namespace

TEST(RecordingCut, TheFileIsTheSongFromItsTimeZeroToItsEnd) {
    ASSERT_TRUE(media::EnsureGstreamer());
    struct Case {
        const char* line;
        std::string monitorOf;     // the output whose monitor is recorded; "" for a microphone
        int64_t clockErrorUs;      // how far the clocks put time zero from where it is
        int64_t firstFrame;        // the captured frame the file should start on
        media::RecordingCut::Zero zero;
    };
    const Case cases[] = {
        // The first sound is found in what came back: exact, however wrong the clocks are.
        {"the monitor of the music's output", "speakers", 30000, kZero, media::RecordingCut::Zero::BySound},
        {"the monitor of the music's output", "speakers", -200000, kZero, media::RecordingCut::Zero::BySound},
        // Another output's monitor or a microphone: where the clocks put time zero.
        {"another output's monitor", "hdmi", 30000, kZero + 30000 * kRate / 1000000, media::RecordingCut::Zero::ByClock},
        {"a microphone", "", -20000, kZero - 20000 * kRate / 1000000, media::RecordingCut::Zero::ByClock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + ", clocks off by " + std::to_string(c.clockErrorUs) + " us");
        Writer writer;
        media::RecordingCut cut;
        cut.Begin(writer.source, c.monitorOf, kStartUs);
        media::gate::Music music = Music(c.clockErrorUs);
        cut.SetMusic(music);
        Capture(cut, 0, kZero + 8000);
        music.endFrame = kSong;  // the song's end is known before it has come back
        cut.SetMusic(music);
        Capture(cut, kZero + 8000, kZero + kSong + 5000);
        EXPECT_TRUE(cut.Reached());
        cut.Close();
        EXPECT_EQ(cut.Now().zero, c.zero);
        EXPECT_EQ(cut.Now().startFrame, c.firstFrame);
        std::vector<int16_t> written = writer.Written();
        ASSERT_EQ(written.size(), size_t(kSong)) << "as long as the song, whatever its start";
        int64_t differing = 0;
        for (int64_t i = 0; i < kSong; ++i) differing += written[size_t(i)] != Captured(c.firstFrame + i);
        EXPECT_EQ(differing, 0) << "every frame one the device delivered, in order";
    }
}

TEST(RecordingCut, AStopKeepsWhatCameBackUntilThenEvenWhenTheMusicSaysLess) {
    ASSERT_TRUE(media::EnsureGstreamer());
    struct Case {
        const char* what;
        int64_t heard;     // song frames the player says were heard at the stop
        int64_t captured;  // captured frames when it says so
        size_t kept;
    };
    const Case cases[] = {
        // The usual stop: the file ends where the music was heard, once that has come back.
        {"the heard end still on its way back", 8000, kZero + 6000, 8000},
        // The music's stream went with a fault and says less than came back: all of it stays.
        {"more came back than the music says", 2000, kZero + 9000, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer writer;
        media::RecordingCut cut;
        cut.Begin(writer.source, "speakers", kStartUs);
        media::gate::Music music = Music(0);
        cut.SetMusic(music);
        Capture(cut, 0, c.captured);
        music.endFrame = c.heard;
        music.stopped = true;
        cut.SetMusic(music);
        Capture(cut, c.captured, kZero + 12000);
        cut.Close();
        EXPECT_EQ(writer.Written().size(), c.kept);
    }
}

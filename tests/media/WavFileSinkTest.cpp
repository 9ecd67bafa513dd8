// The recording's WAV file element in real GStreamer pipelines: the files it writes read
// back in other programs' readers, and it replaces an older file only once sound arrives (or,
// named at its end, once it has ended).
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/Gst.h"
#include "media/graph/WavFileSink.h"
#include "tests/support/DeepPath.h"
#include "tests/support/WavFile.h"

namespace {

std::string ScratchFolder() {
    char pattern[] = "/tmp/sonovert-wav-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) + "/" : std::string();
}

// Runs `description` (a pipeline ending in the element named "out") to its end.
bool RunToEnd(const std::string& description, std::string* problem) {
    GError* error = nullptr;
    media::ElementPtr pipeline(gst_parse_launch(description.c_str(), &error));
    if (!pipeline) {
        *problem = error ? error->message : "cannot build the pipeline";
        g_clear_error(&error);
        return false;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    media::BusPtr bus(gst_element_get_bus(pipeline.get()));
    GstMessage* message = gst_bus_timed_pop_filtered(bus.get(), 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message && !ok) {
        gst_message_parse_error(message, &error, nullptr);
        *problem = error ? error->message : "error";
        g_clear_error(&error);
    } else if (!message) {
        *problem = "no end within 20 s";
    }
    if (message) gst_message_unref(message);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return ok;
}

// Runs a program and gives what it printed on both outputs.
std::string Output(const std::string& command, int* status) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    if (!pipe) return out;
    char line[512];
    while (fgets(line, sizeof(line), pipe)) out += line;
    *status = pclose(pipe);
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

class WavFileSink : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(media::EnsureGstreamer());
        m_folder = ScratchFolder();
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) names.push_back(entry.path().filename());
        return names;
    }
    // The size of the hidden file beside take.wav, 0 when there is none.
    uintmax_t HiddenBytes() const {
        for (const std::string& name : Names())
            if (name != "take.wav") return std::filesystem::file_size(m_folder + name);
        return 0;
    }
    std::string m_folder;
};

TEST_F(WavFileSink, EveryFormatReadsBackInOtherProgramsReaders) {
    struct Case {
        const char* format;
        int channels;
        int rate;
        uint16_t tag;
    };
    const Case cases[] = {
        {"S16LE", 2, 44100, support::kWavePcm},    // what PulseAudio's monitors give
        {"F32LE", 2, 48000, support::kWaveFloat},  // what PipeWire's monitors give
        {"S24LE", 1, 22050, support::kWavePcm},
        {"S32LE", 2, 96000, support::kWavePcm},
        {"U8", 1, 8000, support::kWavePcm},
        {"F64LE", 1, 44100, support::kWaveFloat},
        {"F32LE", 6, 48000, support::kWaveFloat},  // a 5.1 output's monitor on PipeWire
        {"S16LE", 6, 44100, support::kWavePcm},    // and on PulseAudio
    };
    const int kBuffers = 7;
    // An even number of frames: libsndfile warns about a data chunk of odd size, although
    // the format allows it.
    const int kFramesPerBuffer = 1000;
    for (const Case& c : cases) {
        std::string name = std::string(c.format) + "-" + std::to_string(c.channels) + ".wav";
        SCOPED_TRACE(name);
        std::string path = m_folder + name;
        std::string problem;
        char description[512];
        snprintf(description, sizeof(description),
                 "audiotestsrc num-buffers=%d samplesperbuffer=%d wave=sine ! audio/x-raw,format=%s,channels=%d,rate=%d,layout=interleaved ! "
                 "%s location=\"%s\"",
                 kBuffers, kFramesPerBuffer, c.format, c.channels, c.rate, media::kWavFileSinkFactoryName, path.c_str());
        ASSERT_TRUE(RunToEnd(description, &problem)) << problem;
        const uint64_t frames = uint64_t(kBuffers) * kFramesPerBuffer;

        support::WavInfo info;
        ASSERT_TRUE(support::ReadWav(path, &info, nullptr, &problem)) << problem;
        EXPECT_EQ(info.formatTag, c.tag);
        EXPECT_TRUE(info.extensible) << "the format chunk libsndfile writes for a file that may become RF64";
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.sampleRate, uint32_t(c.rate));
        EXPECT_EQ(info.frames, frames);

        int status = 0;
        std::string sox = Output("soxi -s '" + path + "'", &status);
        EXPECT_EQ(status, 0) << sox;
        // sox misses a part of the format chunk that float files from libsndfile do not have.
        const std::string soxWarns = c.tag == support::kWaveFloat ? "soxi WARN wav: wave header missing extended part of fmt chunk\n" : "";
        EXPECT_EQ(sox, soxWarns + std::to_string(frames) + "\n") << "sox reads every frame and warns of nothing else";
        std::string sndfile = Output("sndfile-info '" + path + "'", &status);
        EXPECT_EQ(status, 0) << sndfile;
        EXPECT_NE(sndfile.find("Frames      : " + std::to_string(frames)), std::string::npos) << sndfile;
        for (const char* complaint : {"Warning", "warning", "Error", "error", "should", "***"})
            EXPECT_EQ(sndfile.find(complaint), std::string::npos) << "libsndfile complains: " << sndfile;
    }
}

TEST_F(WavFileSink, AnOlderFileIsReplacedOnlyWhenSoundArrives) {
    const std::string path = m_folder + "take.wav";
    const std::string older = "the user's older recording";
    std::ofstream(path) << older;
    GError* error = nullptr;
    std::string description = "appsrc name=feed format=time caps=audio/x-raw,format=S16LE,channels=2,rate=44100,layout=interleaved ! " +
                              std::string(media::kWavFileSinkFactoryName) + " location=\"" + path + "\"";
    media::ElementPtr pipeline(gst_parse_launch(description.c_str(), &error));
    ASSERT_TRUE(pipeline) << (error ? error->message : "");
    media::ElementPtr feed(gst_bin_get_by_name(GST_BIN(pipeline.get()), "feed"));
    media::BusPtr bus(gst_element_get_bus(pipeline.get()));
    auto waitForEnd = [&]() {
        GstMessage* m = gst_bus_timed_pop_filtered(bus.get(), 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        bool eos = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
        if (m) gst_message_unref(m);
        return eos;
    };

    // Started, but no sound yet: the older file is still there, the recording waits beside it.
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    EXPECT_EQ(ReadAll(path), older);
    EXPECT_EQ(Names().size(), 2u) << "the older file and the hidden recording";
    // Ended without a sound: nothing replaced, nothing left behind.
    gst_app_src_end_of_stream(GST_APP_SRC(feed.get()));
    EXPECT_TRUE(waitForEnd());
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    EXPECT_EQ(ReadAll(path), older);
    EXPECT_EQ(Names(), std::vector<std::string>{"take.wav"});

    // Started again, and sound arrives: now the recording takes the older file's place.
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBuffer* sound = gst_buffer_new_allocate(nullptr, 4 * 441, nullptr);
    gst_buffer_memset(sound, 0, 0, 4 * 441);
    GST_BUFFER_PTS(sound) = 0;
    GST_BUFFER_DURATION(sound) = 10 * GST_MSECOND;
    ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(feed.get()), sound), GST_FLOW_OK);
    gst_app_src_end_of_stream(GST_APP_SRC(feed.get()));
    EXPECT_TRUE(waitForEnd());
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    EXPECT_EQ(Names(), std::vector<std::string>{"take.wav"});
    support::WavInfo info;
    std::string problem;
    ASSERT_TRUE(support::ReadWav(path, &info, nullptr, &problem)) << problem;
    EXPECT_EQ(info.frames, 441u);
}

// Named at its end (what a batch asks for), the recording keeps the older file's place
// free until it ends: finished with sound, it takes the name at the end of its stream; let
// go unfinished or ended without a sound, it leaves nothing and the older file stays; told
// never to replace, it does not start.
TEST_F(WavFileSink, ANameTakenAtTheEndIsTakenOnlyByAFinishedRecording) {
    struct Case {
        const char* what;
        bool overwrite;
        bool sound;
        bool abandon;
        bool recorded;  // the recording has the name afterwards, else the older file
    };
    const Case cases[] = {
        {"finished with sound", true, true, false, true},
        {"let go unfinished", true, true, true, false},
        {"finished without a sound", true, false, false, false},
        {"never replacing", false, true, false, false},
    };
    const std::string path = m_folder + "take.wav";
    const std::string older = "the user's older recording";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path) << older;
        GError* error = nullptr;
        std::string description = "appsrc name=feed format=time caps=audio/x-raw,format=S16LE,channels=2,rate=44100,layout=interleaved ! " +
                                  std::string(media::kWavFileSinkFactoryName) + " name=out named-at-end=true overwrite=" +
                                  (c.overwrite ? "true" : "false") + " location=\"" + path + "\"";
        media::ElementPtr pipeline(gst_parse_launch(description.c_str(), &error));
        ASSERT_TRUE(pipeline) << (error ? error->message : "");
        media::ElementPtr feed(gst_bin_get_by_name(GST_BIN(pipeline.get()), "feed"));
        media::ElementPtr out(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
        media::BusPtr bus(gst_element_get_bus(pipeline.get()));
        if (!c.overwrite) {
            EXPECT_EQ(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
            EXPECT_EQ(ReadAll(path), older);
            EXPECT_EQ(Names(), std::vector<std::string>{"take.wav"});
            continue;
        }
        ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        if (c.sound) {
            GstBuffer* sound = gst_buffer_new_allocate(nullptr, 4 * 441, nullptr);
            gst_buffer_memset(sound, 0, 0, 4 * 441);
            GST_BUFFER_PTS(sound) = 0;
            GST_BUFFER_DURATION(sound) = 10 * GST_MSECOND;
            ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(feed.get()), sound), GST_FLOW_OK);
        }
        if (c.abandon) {
            // Let go while it records: its sound is in the hidden file, the name still the older file's.
            // libsndfile's header: RIFF, JUNK (room for RF64's sizes), extensible fmt, fact, data.
            constexpr uintmax_t kHeaderBytes = 112;
            for (int i = 0; i < 500 && HiddenBytes() < kHeaderBytes + 4 * 441; ++i) g_usleep(10000);
            EXPECT_EQ(HiddenBytes(), kHeaderBytes + 4 * 441);
            g_object_set(out.get(), "abandon", TRUE, nullptr);
            EXPECT_EQ(ReadAll(path), older) << "the name is taken only as the recording ends";
            EXPECT_EQ(Names().size(), 2u) << "the older file and the hidden recording";
        } else {
            // The end of the stream finishes the file on the writer's thread: by the time the
            // end reaches the bus the file has its name, or is gone.
            gst_app_src_end_of_stream(GST_APP_SRC(feed.get()));
            GstMessage* m = gst_bus_timed_pop_filtered(bus.get(), 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
            EXPECT_TRUE(m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS);
            if (m) gst_message_unref(m);
            EXPECT_EQ(Names(), std::vector<std::string>{"take.wav"}) << "finished and in place, or gone, by the end of the stream";
            EXPECT_EQ(ReadAll(path) == older, !c.recorded);
        }
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        EXPECT_EQ(Names(), std::vector<std::string>{"take.wav"});
        if (!c.recorded) {
            EXPECT_EQ(ReadAll(path), older);
            continue;
        }
        support::WavInfo info;
        std::string problem;
        ASSERT_TRUE(support::ReadWav(path, &info, nullptr, &problem)) << problem;
        EXPECT_EQ(info.frames, 441u);
    }
}

TEST_F(WavFileSink, AFileThatCannotBeReplacedFailsTheStart) {
    struct Case {
        const char* name;
        std::string location;
    };
    std::filesystem::create_directories(m_folder + "a folder.wav");
    const Case cases[] = {
        {"a missing folder", m_folder + "missing/take.wav"},
        {"a folder in the file's place", m_folder + "a folder.wav"},
        {"no name", ""},
        // Its hidden file's name could be shortened to fit, the file's own never.
        {"a name longer than the file system takes", m_folder + std::string(252, 'n') + ".wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GstElement* sink = gst_element_factory_make(media::kWavFileSinkFactoryName, nullptr);
        ASSERT_NE(sink, nullptr);
        media::ElementPtr holder(GST_ELEMENT(gst_object_ref_sink(sink)));
        g_object_set(sink, "location", c.location.c_str(), nullptr);
        EXPECT_EQ(gst_element_set_state(sink, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
        gst_element_set_state(sink, GST_STATE_NULL);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"a folder.wav"}) << "nothing was created";
}

TEST_F(WavFileSink, EveryNameAndPathTheFileSystemTakesIsRecorded) {
    struct Case {
        const char* what;
        std::string location;
    };
    const Case cases[] = {
        {"a name of 255 bytes", m_folder + std::string(244, 'n') + "é_take.wav"},
        {"a path of PATH_MAX - 1 bytes", support::MakeDeepPath(m_folder, 4095, "take.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        ASSERT_TRUE(RunToEnd("audiotestsrc num-buffers=5 ! audio/x-raw,format=S16LE,channels=2,rate=44100 ! " +
                                 std::string(media::kWavFileSinkFactoryName) + " name=out location=\"" + c.location + "\"",
                             &problem))
            << problem;
        support::WavInfo info;
        ASSERT_TRUE(support::ReadWav(c.location, &info, nullptr, &problem)) << problem;
        EXPECT_GT(info.frames, 0u);
        std::string folder = c.location.substr(0, c.location.rfind('/'));
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 1u) << "no hidden file is left beside it";
    }
}

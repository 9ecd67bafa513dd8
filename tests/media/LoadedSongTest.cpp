// A file read once per Open: everyone who asks for an unchanged file played the same way
// gets the one song already read, with its loudness scan.
#include "media/midi/LoadedSong.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "media/midi/MidiPlayback.h"
#include "tests/support/MidiWriter.h"

namespace {

using media::LoadedSong;
using testsupport::MidiWriter;

struct Scratch {
    std::string folder;
    Scratch() {
        char pattern[] = "/tmp/sonovert-loaded-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() { std::filesystem::remove_all(folder); }
};

// Puts the playback options back as they were, however the test ends.
struct OptionsRestorer {
    const media::MidiPlaybackOptions saved = media::CurrentMidiPlaybackOptions();
    ~OptionsRestorer() { media::SetMidiPlaybackOptions(saved); }
};

TEST(LoadedSong, AnUnchangedFilePlayedTheSameWayIsReadOnce) {
    Scratch scratch;
    OptionsRestorer restorer;
    std::string path = scratch.folder + "/song.mid", other = scratch.folder + "/other.mid";
    ASSERT_TRUE(MidiWriter::TestSong().Save(path));
    ASSERT_TRUE(MidiWriter::DenseSong().Save(other));
    std::string error;
    std::shared_ptr<LoadedSong> first = LoadedSong::Open(path, &error);
    ASSERT_TRUE(first) << error;
    std::optional<double> gain;
    std::atomic<bool> never{false};
    ASSERT_TRUE(first->WaitForGain(never, &gain));
    EXPECT_TRUE(gain.has_value());

    // The length probe lets go before the player asks: the last song read is kept for it.
    const LoadedSong* address = first.get();
    first.reset();
    std::shared_ptr<LoadedSong> again = LoadedSong::Open(path, &error);
    EXPECT_EQ(again.get(), address) << "the same Open reads the file once";
    EXPECT_EQ(LoadedSong::Open(path, &error), again);

    struct Case {
        const char* what;
        std::string file;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"another file", other, [] {}},
        {"the file rewritten", path, [&] {
             ASSERT_TRUE(MidiWriter::DenseSong().Save(path));
             struct timespec times[2] = {{0, UTIME_NOW}, {1, 0}};  // a modification time of its own
             utimensat(AT_FDCWD, path.c_str(), times, 0);
         }},
        {"normalisation turned off", path, [] {
             media::MidiPlaybackOptions options = media::CurrentMidiPlaybackOptions();
             options.loudness.kind = media::Loudness::Kind::Off;
             media::SetMidiPlaybackOptions(options);
         }},
    };
    std::shared_ptr<LoadedSong> previous = again;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        std::shared_ptr<LoadedSong> now = LoadedSong::Open(c.file, &error);
        ASSERT_TRUE(now) << error;
        EXPECT_NE(now, previous) << "read anew";
        previous = now;
    }
    // Without normalisation there is no scan and no gain.
    ASSERT_TRUE(previous->WaitForGain(never, &gain));
    EXPECT_FALSE(gain.has_value());
}

// A wait for the scan ends at once when the waiter is told to stop (the MIDI source when
// it flushes or stops); it goes on waiting otherwise.
TEST(LoadedSong, AWaitForTheScanEndsWhenInterrupted) {
    Scratch scratch;
    std::string path = scratch.folder + "/long.mid";
    MidiWriter writer(0, 480);
    int track = writer.AddTrack();
    for (uint32_t beat = 0; beat < 400; ++beat) writer.Chord(track, beat * 240, 240, 0, {48, 52, 55, 60}, 90);
    ASSERT_TRUE(writer.Save(path));
    std::string error;
    std::shared_ptr<LoadedSong> song = LoadedSong::Open(path, &error);
    ASSERT_TRUE(song) << error;
    std::atomic<bool> interrupted{true};
    std::optional<double> gain;
    EXPECT_FALSE(song->WaitForGain(interrupted, &gain));
    interrupted = false;
    EXPECT_TRUE(song->WaitForGain(interrupted, &gain));
    EXPECT_TRUE(gain.has_value());
    EXPECT_GT(song->ScanTime().count(), 0.0);
}

}  // namespace

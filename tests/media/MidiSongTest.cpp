// Reading MIDI files: the tempo map against the writer's own arithmetic, SysEx messages,
// what broken files are refused with, which oddities of real files still load, and what
// damaged files play when the caller asks for them to be mended.
#include "media/midi/MidiSong.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/MidiDamage.h"
#include "tests/support/MidiWriter.h"

namespace {

using media::MidiSong;
using testsupport::MidiWriter;
using testsupport::WrapRmid;
using Bytes = std::vector<uint8_t>;
using Failure = MidiSong::Failure;

constexpr double kOneMillisecond = 0.001;

// A private folder for the files of one test, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/sonovert-midi-XXXXXX";
        m_path = mkdtemp(pattern) ? pattern : "";
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        std::string file = m_path + "/" + name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::unique_ptr<MidiSong> LoadBytes(const Bytes& bytes, std::string* error = nullptr,
                                    Failure* failure = nullptr) {
    return MidiSong::LoadFromMemory(bytes.data(), bytes.size(), error, failure);
}

// A file of one track whose body is given byte for byte.
Bytes OneTrack(const Bytes& body, uint16_t division = 96, uint16_t format = 0) {
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(format), 0, 1,
                 uint8_t(division >> 8), uint8_t(division)};
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    uint32_t n = uint32_t(body.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

MidiWriter Melody(int format, int ticksPerQuarter) {
    MidiWriter song(format, ticksPerQuarter);
    int track = song.AddTrack();
    for (int i = 0; i < 8; ++i)
        song.Note(track, uint32_t(i * ticksPerQuarter), uint32_t(ticksPerQuarter / 2), 0, 60 + i, 90);
    return song;
}

// Three patterns of different lengths (384, 200 and 120 ticks, each ending in a rest), the
// second with a tempo change of its own: as the three tracks of a format 2 file, or
// written out one after another in the one track of a format 0 file, as they are heard.
MidiWriter ThreePatterns(int format) {
    MidiWriter song(format, 96);
    const uint32_t lengths[] = {384, 200, 120};
    int track = song.AddTrack();
    uint32_t start = 0;  // where the pattern plays
    for (int p = 0; p < 3; ++p) {
        if (format == 2 && p > 0) track = song.AddTrack();
        const uint32_t at = format == 2 ? 0 : start;  // where its own tick 0 is written
        if (p == 1) song.Tempo(track, at + 100, 250000);
        for (uint32_t k = 0; k * 96 + 48 <= lengths[p]; ++k) song.Note(track, at + k * 96, 48, p, 60 + 5 * p + int(k), 90);
        song.EndOfTrack(track, at + lengths[p]);
        start += lengths[p];
    }
    return song;
}

struct TimingCase {
    const char* name;
    std::function<MidiWriter()> make;
};

class MidiSongTiming : public testing::TestWithParam<TimingCase> {};

// The reader's tempo map gives the song's length and every note's time as the writer's own
// arithmetic does.
TEST_P(MidiSongTiming, LengthAndNoteTimesFollowTheTempoMap) {
    MidiWriter writer = GetParam().make();
    std::string error;
    std::unique_ptr<MidiSong> song = LoadBytes(writer.Bytes(), &error);
    ASSERT_TRUE(song) << error;
    EXPECT_NEAR(song->LengthSeconds(), writer.LengthSeconds(), kOneMillisecond);

    std::vector<double> onsets;
    for (const media::MidiEvent& event : song->Events())
        if ((event.status & 0xF0) == 0x90 && event.data2 > 0) onsets.push_back(song->SecondsAt(event.tick));
    std::vector<testsupport::WrittenNote> notes = writer.Notes();
    ASSERT_EQ(onsets.size(), notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_NEAR(onsets[i], notes[i].seconds, kOneMillisecond) << "note " << i;
    for (size_t i = 1; i < song->Events().size(); ++i)
        ASSERT_LE(song->SecondsAt(song->Events()[i - 1].tick), song->SecondsAt(song->Events()[i].tick)) << "event " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MidiSongTiming,
    testing::Values(
        TimingCase{"NoTempoEvent", [] { return Melody(0, 96); }},
        TimingCase{"OneChange",
                   [] {
                       MidiWriter song = Melody(0, 480);
                       song.Tempo(0, 4 * 480, 1000000);
                       return song;
                   }},
        TimingCase{"ManyChangesFormat0",
                   [] {
                       MidiWriter song = Melody(0, 192);
                       for (uint32_t i = 0; i < 40; ++i)
                           song.Tempo(0, i * 37, 300000 + (i * 7919) % 700000);
                       return song;
                   }},
        TimingCase{"ManyChangesFormat1InTheirOwnTrack",
                   [] {
                       MidiWriter song = Melody(1, 120);
                       int conductor = song.AddTrack();
                       for (uint32_t i = 0; i < 25; ++i)
                           song.Tempo(conductor, i * 45 + 7, 250000 + (i * 104729) % 900000);
                       return song;
                   }},
        TimingCase{"RestAtTheStartAndTheEnd",
                   [] {
                       MidiWriter song(1, 480);
                       int track = song.AddTrack();
                       song.Tempo(track, 0, 400000);
                       song.Note(track, 3 * 480, 480, 0, 64, 100);
                       song.EndOfTrack(track, 9 * 480);
                       return song;
                   }},
        TimingCase{"RunningStatus",
                   [] {
                       MidiWriter song = MidiWriter::TestSong();
                       song.UseRunningStatus(true);
                       return song;
                   }},
        TimingCase{"TestSong", [] { return MidiWriter::TestSong(); }},
        TimingCase{"FormatTwoPatternsPlayOneAfterAnother", [] { return ThreePatterns(2); }}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST(MidiSong, SmpteDivisionCountsFramesNotBeats) {
    // 25 frames of 40 ticks: a thousand ticks a second, whatever the tempo events say.
    Bytes bytes = OneTrack({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 1 s a beat: ignored
                            0x00, 0x90, 0x3C, 0x64, 0x87, 0x68, 0x80, 0x3C, 0x00,  // 1000 ticks
                            0x8F, 0x50, 0xFF, 0x2F, 0x00},                          // 2000 ticks
                           uint16_t(0xE728));
    std::string error;
    std::unique_ptr<MidiSong> song = LoadBytes(bytes, &error);
    ASSERT_TRUE(song) << error;
    EXPECT_NEAR(song->LengthSeconds(), 3.0, kOneMillisecond);
    ASSERT_EQ(song->Events().size(), 2u);
    EXPECT_NEAR(song->SecondsAt(song->Events()[1].tick), 1.0, kOneMillisecond);
}

// What a damaged file becomes when the caller asks for it to be mended.
enum class Mended {
    Refused,  // the same way, with the same kind of reason
    Plays,    // with warnings (what plays is checked by MidiSongMends)
};

struct BadCase {
    const char* name;
    std::function<Bytes()> bytes;
    Failure failure;
    const char* reasonPart;
    Mended mended;
};

class MidiSongRefuses : public testing::TestWithParam<BadCase> {};

TEST_P(MidiSongRefuses, BrokenBytesWithAReason) {
    const Bytes bytes = GetParam().bytes();
    std::string error;
    Failure failure = Failure::None;
    EXPECT_FALSE(LoadBytes(bytes, &error, &failure));
    EXPECT_EQ(failure, GetParam().failure);
    EXPECT_NE(error.find(GetParam().reasonPart), std::string::npos) << error;

    std::vector<std::string> repairs;
    error.clear();
    failure = Failure::None;
    std::unique_ptr<MidiSong> mended = MidiSong::LoadFromMemory(bytes.data(), bytes.size(), &error, &failure, &repairs);
    if (GetParam().mended == Mended::Refused) {
        EXPECT_FALSE(mended);
        EXPECT_EQ(failure, GetParam().failure);
        EXPECT_NE(error.find(GetParam().reasonPart), std::string::npos) << error;
        EXPECT_TRUE(repairs.empty()) << testing::PrintToString(repairs);
    } else {
        EXPECT_TRUE(mended) << error;
        EXPECT_EQ(failure, Failure::None);
        EXPECT_FALSE(repairs.empty()) << "a mended file is told";
    }
}

Bytes TestSongBytes() { return MidiWriter::TestSong().Bytes(); }

Bytes Cut(size_t keep) {
    Bytes bytes = TestSongBytes();
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

Bytes Patched(size_t at, Bytes replacement) {
    Bytes bytes = TestSongBytes();
    std::copy(replacement.begin(), replacement.end(), bytes.begin() + long(at));
    return bytes;
}

// Where the test song's first track ends: a cut there leaves whole chunks only.
size_t FirstTrackEnd() { return testsupport::CutAfterTrack(TestSongBytes(), 0).size(); }

INSTANTIATE_TEST_SUITE_P(
    Files, MidiSongRefuses,
    testing::Values(
        BadCase{"Empty", [] { return Bytes(); }, Failure::NotMidi, "empty", Mended::Refused},
        BadCase{"TextRenamed",
                [] {
                    std::string text = "This is not music, only a text file named song.mid\n";
                    return Bytes(text.begin(), text.end());
                },
                Failure::NotMidi, "not a MIDI file", Mended::Refused},
        BadCase{"SignatureOnly", [] { return Cut(4); }, Failure::Corrupt, "truncated", Mended::Refused},
        BadCase{"CutInsideTheHeader", [] { return Cut(11); }, Failure::Corrupt, "truncated", Mended::Refused},
        BadCase{"HeaderOnly", [] { return Cut(14); }, Failure::Corrupt, "truncated", Mended::Refused},
        BadCase{"CutInsideATrackHeader", [] { return Cut(19); }, Failure::Corrupt, "truncated", Mended::Refused},
        BadCase{"CutRightAfterATrackHeader", [] { return Cut(22); }, Failure::Corrupt, "truncated", Mended::Refused},
        BadCase{"OnlyAChunkOfAnotherKind",
                [] {
                    Bytes bytes = OneTrack({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00});
                    std::copy_n("XTrk", 4, bytes.begin() + 14);
                    return bytes;
                },
                Failure::Corrupt, "truncated", Mended::Refused},
        BadCase{"CutAtAChunkBoundary", [] { return Cut(FirstTrackEnd()); }, Failure::Corrupt, "truncated", Mended::Plays},
        BadCase{"CutInTheMiddle", [] { return Cut(TestSongBytes().size() / 2); }, Failure::Corrupt, "truncated", Mended::Plays},
        BadCase{"LastByteMissing", [] { return Cut(TestSongBytes().size() - 1); }, Failure::Corrupt, "truncated", Mended::Plays},
        BadCase{"HugeTrackLength", [] { return Patched(18, {0xFF, 0xFF, 0xFF, 0xF0}); }, Failure::Corrupt, "truncated", Mended::Plays},
        BadCase{"HugeHeaderLength", [] { return Patched(4, {0x7F, 0xFF, 0xFF, 0xFF}); }, Failure::Corrupt, "truncated", Mended::Refused},
        BadCase{"ShortHeaderLength", [] { return Patched(4, {0, 0, 0, 5}); }, Failure::Corrupt, "header", Mended::Refused},
        BadCase{"UnknownFormat", [] { return Patched(8, {0x12, 0x34}); }, Failure::Corrupt, "header", Mended::Refused},
        BadCase{"NoTracks", [] { return Patched(10, {0, 0}); }, Failure::Corrupt, "no tracks", Mended::Refused},
        BadCase{"ZeroDivision", [] { return Patched(12, {0, 0}); }, Failure::Corrupt, "header", Mended::Refused},
        BadCase{"RunningStatusWithoutAStatus",
                [] { return OneTrack({0x00, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}); }, Failure::Corrupt, "damaged", Mended::Refused},
        BadCase{"RunningStatusAfterOnlyMetaEvents",
                [] { return OneTrack({0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}); },
                Failure::Corrupt, "damaged", Mended::Refused},
        BadCase{"StatusByteWhereDataBelongs",
                [] { return OneTrack({0x00, 0x90, 0x3C, 0x90, 0x00, 0xFF, 0x2F, 0x00}); }, Failure::Corrupt, "damaged", Mended::Refused},
        BadCase{"FiveByteDeltaTime",
                [] { return OneTrack({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}); },
                Failure::Corrupt, "damaged", Mended::Refused},
        BadCase{"UndefinedSystemStatus",
                [] { return OneTrack({0x00, 0xF4, 0x00, 0xFF, 0x2F, 0x00}); }, Failure::Corrupt, "damaged", Mended::Plays},
        BadCase{"MetaLongerThanItsTrack",
                [] { return OneTrack({0x00, 0xFF, 0x03, 0x7F, 'a', 'b'}); }, Failure::Corrupt, "truncated", Mended::Plays},
        BadCase{"SysExLongerThanItsTrack",
                [] { return OneTrack({0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x7E, 0x7F}); }, Failure::Corrupt, "truncated", Mended::Plays},
        BadCase{"TimesOutOfRange",
                [] {
                    Bytes body;
                    for (int i = 0; i < 8; ++i) body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
                    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
                    return OneTrack(body);
                },
                Failure::Corrupt, "out of range", Mended::Refused},
        BadCase{"LongerThanSixHours",
                [] {
                    // The slowest tempo and one tick a beat: 2^28 beats of 16.7 s each.
                    return OneTrack({0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 0x3C, 0x64,
                                     0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00},
                                    1);
                },
                Failure::Unsupported, "six hours", Mended::Refused},
        BadCase{"RiffWave",
                [] {
                    Bytes bytes = WrapRmid(TestSongBytes(), uint32_t(TestSongBytes().size()));
                    std::copy_n("WAVE", 4, bytes.begin() + 8);
                    return bytes;
                },
                Failure::NotMidi, "not a MIDI file", Mended::Refused},
        BadCase{"RmidWithoutData",
                [] {
                    Bytes bytes = WrapRmid(TestSongBytes(), uint32_t(TestSongBytes().size()));
                    std::copy_n("junk", 4, bytes.begin() + 24);
                    return bytes;
                },
                Failure::NotMidi, "no MIDI data", Mended::Refused},
        BadCase{"RmidDataLongerThanTheFile",
                [] { return WrapRmid(TestSongBytes(), uint32_t(TestSongBytes().size() + 100)); },
                Failure::Corrupt, "truncated", Mended::Plays},
        BadCase{"RmidAroundText",
                [] {
                    std::string text = "plain words";
                    return WrapRmid(Bytes(text.begin(), text.end()), uint32_t(text.size()));
                },
                Failure::NotMidi, "not a MIDI file", Mended::Refused},
        BadCase{"RmidCutBeforeItsDataChunk",
                [] {
                    Bytes bytes = WrapRmid(TestSongBytes(), uint32_t(TestSongBytes().size()));
                    bytes.resize(22);  // inside the chunk before the data
                    return bytes;
                },
                Failure::Corrupt, "truncated", Mended::Refused},
        BadCase{"RmidAroundATruncatedSong",
                [] {
                    Bytes half = Cut(TestSongBytes().size() / 2);
                    return WrapRmid(half, uint32_t(half.size()));
                },
                Failure::Corrupt, "truncated", Mended::Plays}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(MidiSong, FilesThatCannotBeOpenedHaveTheirOwnReasons) {
    ScratchFolder folder;
    struct Case {
        std::string path;
        Failure failure;
        const char* reasonPart;
    };
    const Case cases[] = {
        {folder.path() + "/missing.mid", Failure::NotFound, "not found"},
        {folder.path() + "/no-such-folder/song.mid", Failure::NotFound, "not found"},
        {folder.path(), Failure::Unreadable, "not a regular file"},
        {folder.Write("empty.mid", {}), Failure::NotMidi, "empty"},
    };
    for (const Case& c : cases) {
        std::string error;
        Failure failure = Failure::None;
        EXPECT_FALSE(MidiSong::Load(c.path, &error, &failure)) << c.path;
        EXPECT_EQ(failure, c.failure) << c.path;
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.path << ": " << error;
    }
}

struct OddCase {
    const char* name;
    std::function<Bytes()> bytes;
    double lengthSeconds;
};

class MidiSongAccepts : public testing::TestWithParam<OddCase> {};

// Oddities that players accept and real files have; they are no damage to mend either.
TEST_P(MidiSongAccepts, OddButPlayableFiles) {
    const Bytes bytes = GetParam().bytes();
    std::string error;
    std::unique_ptr<MidiSong> song = LoadBytes(bytes, &error);
    ASSERT_TRUE(song) << error;
    EXPECT_NEAR(song->LengthSeconds(), GetParam().lengthSeconds, kOneMillisecond);
    EXPECT_FALSE(song->Events().empty());

    std::vector<std::string> repairs;
    std::unique_ptr<MidiSong> mended = MidiSong::LoadFromMemory(bytes.data(), bytes.size(), &error, nullptr, &repairs);
    ASSERT_TRUE(mended) << error;
    EXPECT_TRUE(repairs.empty()) << testing::PrintToString(repairs);
    EXPECT_EQ(mended->Events().size(), song->Events().size());
    EXPECT_EQ(mended->LengthSeconds(), song->LengthSeconds());
}

INSTANTIATE_TEST_SUITE_P(
    Files, MidiSongAccepts,
    testing::Values(
        // 96 ticks a beat at 120 bpm: 192 ticks a second.
        OddCase{"RunningStatusAcrossAMetaEvent",
                [] {
                    return OneTrack({0x00, 0x90, 0x3C, 0x64, 0x60, 0xFF, 0x01, 0x01, 'x', 0x00, 0x3C, 0x00,
                                     0x00, 0xFF, 0x2F, 0x00});
                },
                0.5},
        OddCase{"NoEndOfTrack", [] { return OneTrack({0x00, 0x90, 0x3C, 0x64, 0x83, 0x00, 0x80, 0x3C, 0x00}); },
                2.0},
        OddCase{"BytesAfterTheEndOfTrack",
                [] { return OneTrack({0x00, 0x90, 0x3C, 0x64, 0x60, 0xFF, 0x2F, 0x00, 0xDE, 0xAD}); }, 0.5},
        OddCase{"SysExTextAndTimeSignature",
                [] {
                    return OneTrack({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,  // GM on
                                     0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g',
                                     0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
                                     0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
                },
                0.5},
        OddCase{"RealTimeAndSongPositionBytes",
                [] {
                    return OneTrack({0x00, 0xF8, 0x00, 0xF2, 0x00, 0x00, 0x00, 0x90, 0x3C, 0x64,
                                     0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
                },
                0.5},
        OddCase{"LongerHeader",
                [] {
                    Bytes bytes = Melody(0, 96).Bytes();
                    bytes[7] = 8;
                    bytes.insert(bytes.begin() + 14, {0xAB, 0xCD});
                    return bytes;
                },
                Melody(0, 96).LengthSeconds()},
        OddCase{"UnknownChunkBetweenTracks",
                [] { return testsupport::WithChunk(TestSongBytes(), 1, "XYZW", {1, 2}); },
                MidiWriter::TestSong().LengthSeconds()},
        OddCase{"Format0WithSeveralTracks",
                [] {
                    Bytes bytes = TestSongBytes();
                    bytes[9] = 0;
                    return bytes;
                },
                MidiWriter::TestSong().LengthSeconds()},
        OddCase{"RmidWrapper",
                [] { return WrapRmid(TestSongBytes(), uint32_t(TestSongBytes().size())); },
                MidiWriter::TestSong().LengthSeconds()}),
    [](const testing::TestParamInfo<OddCase>& info) { return std::string(info.param.name); });

// Three tracks to damage: a conductor with a tempo change at beat 4 (tick 384), a bass on
// channel 2 and, last, a longer melody on channel 1, as many of their notes as asked, one
// after another. 96 ticks a beat: 192 ticks a second, 384 after the change.
constexpr int kConductor = 0, kBass = 1, kMelody = 2;

MidiWriter Trio(int bassNotes = 3, int melodyNotes = 8) {
    MidiWriter song(1, 96);
    song.AddTrack();
    song.AddTrack();
    song.AddTrack();
    song.Tempo(kConductor, 0, 500000);
    song.Tempo(kConductor, 384, 250000);
    for (int i = 0; i < bassNotes; ++i) song.Note(kBass, uint32_t(i) * 192, 96, 1, 36 + i, 100);  // the last ends at 480
    for (int i = 0; i < melodyNotes; ++i) song.Note(kMelody, uint32_t(i) * 96, 48, 0, 60 + i, 90);  // at 720
    return song;
}

Bytes TrioBytes() { return Trio().Bytes(); }

// The trio with status bytes that have no meaning in a MIDI file among its events, some at
// the ticks of notes.
MidiWriter TrioWithUndefinedStatusBytes() {
    MidiWriter song = Trio();
    song.Raw(kConductor, 200, {0xF9});
    song.Raw(kBass, 192, {0xF5});
    song.Raw(kMelody, 0, {0xF5});
    song.Raw(kMelody, 250, {0xF4});
    song.Raw(kMelody, 500, {0xF5});
    song.Raw(kMelody, 720, {0xFD});
    return song;
}

struct MendCase {
    const char* name;
    std::function<Bytes()> damaged;
    std::function<MidiWriter()> plays;  // the song that is heard, written whole
    std::vector<std::string> warnings;
    bool strictLoadsToo;  // nothing to mend: the file loads without being asked to
};

class MidiSongMends : public testing::TestWithParam<MendCase> {};

std::vector<std::array<uint32_t, 4>> Flat(const std::vector<media::MidiEvent>& events) {
    std::vector<std::array<uint32_t, 4>> flat;
    for (const media::MidiEvent& e : events) flat.push_back({e.tick, e.status, e.data1, e.data2});
    return flat;
}

// Asked to, the reader plays what a damaged file holds, as players do, and tells what it
// mended: every event the song has as the song written whole has it, at the same time.
TEST_P(MidiSongMends, DamagedFilesPlayWhatTheyHold) {
    const MendCase& c = GetParam();
    const Bytes damaged = c.damaged();
    std::vector<std::string> repairs = {"from before"};
    std::string error;
    Failure failure = Failure::Unsupported;
    std::unique_ptr<MidiSong> song = MidiSong::LoadFromMemory(damaged.data(), damaged.size(), &error, &failure, &repairs);
    ASSERT_TRUE(song) << error;
    EXPECT_EQ(failure, Failure::None);
    EXPECT_EQ(error, "");
    std::vector<std::string> expected = {"from before"};  // appended to, never replaced
    expected.insert(expected.end(), c.warnings.begin(), c.warnings.end());
    EXPECT_EQ(repairs, expected);

    const MidiWriter writer = c.plays();
    std::unique_ptr<MidiSong> whole = LoadBytes(writer.Bytes(), &error);
    ASSERT_TRUE(whole) << error;
    ASSERT_EQ(Flat(song->Events()), Flat(whole->Events()));
    for (const media::MidiEvent& event : song->Events())
        ASSERT_EQ(song->SecondsAt(event.tick), whole->SecondsAt(event.tick)) << "tick " << event.tick;
    // And by the writer's own arithmetic: each note's start and the song's length.
    std::vector<double> onsets;
    for (const media::MidiEvent& event : song->Events())
        if ((event.status & 0xF0) == 0x90 && event.data2 > 0) onsets.push_back(song->SecondsAt(event.tick));
    std::vector<testsupport::WrittenNote> notes = writer.Notes();
    ASSERT_EQ(onsets.size(), notes.size());
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_NEAR(onsets[i], notes[i].seconds, kOneMillisecond) << "note " << i;
    EXPECT_NEAR(song->LengthSeconds(), writer.LengthSeconds(), kOneMillisecond);

    // Not asked to, the reader refuses what needed mending.
    std::unique_ptr<MidiSong> strict = LoadBytes(damaged, &error);
    EXPECT_EQ(bool(strict), c.strictLoadsToo) << error;
}

// The trio's lengths: 720 ticks whole (2 s, then 336 ticks at 384 a second); the melody's last
// notes missing, the longer of its end and the bass's (480); with neither bass nor melody,
// the conductor's 384.
INSTANTIATE_TEST_SUITE_P(
    Files, MidiSongMends,
    testing::Values(
        MendCase{"UndefinedStatusBytesAreSkipped", [] { return TrioWithUndefinedStatusBytes().Bytes(); }, [] { return Trio(); },
                 {"undefined status byte 0xF4 skipped (track 3)", "undefined status byte 0xF5 skipped (tracks 2 and 3, 3 times)",
                  "undefined status byte 0xF9 skipped (track 1)", "undefined status byte 0xFD skipped (track 3)"},
                 false},
        MendCase{"UndefinedStatusBytesInRunningStatus",
                 [] {
                     MidiWriter song = TrioWithUndefinedStatusBytes();
                     song.UseRunningStatus(true);
                     return song.Bytes();
                 },
                 [] { return Trio(); },
                 {"undefined status byte 0xF4 skipped (track 3)", "undefined status byte 0xF5 skipped (tracks 2 and 3, 3 times)",
                  "undefined status byte 0xF9 skipped (track 1)", "undefined status byte 0xFD skipped (track 3)"},
                 false},
        // The melody is the last track: a cut file loses its end.
        MendCase{"CutAfterADeltaTime", [] { return testsupport::CutInsideEvent(TrioBytes(), kMelody, 12, 1); }, [] { return Trio(3, 6); },
                 {"the MIDI file is truncated (track 3): it plays up to its last whole event"}, false},
        MendCase{"CutInsideANote", [] { return testsupport::CutInsideEvent(TrioBytes(), kMelody, 8, 3); }, [] { return Trio(3, 4); },
                 {"the MIDI file is truncated (track 3): it plays up to its last whole event"}, false},
        MendCase{"CutBetweenTwoEvents", [] { return testsupport::CutInsideEvent(TrioBytes(), kMelody, 10, 0); },
                 [] { return Trio(3, 5); }, {"the MIDI file is truncated (track 3): it plays up to its last whole event"}, false},
        MendCase{"CutBeforeItsEndOfTrack", [] { return testsupport::CutInsideEvent(TrioBytes(), kMelody, 16, 2); },
                 [] { return Trio(); }, {"the MIDI file is truncated (track 3): it plays up to its last whole event"}, false},
        MendCase{"CutInAnEarlierTrack", [] { return testsupport::CutInsideEvent(TrioBytes(), kBass, 4, 2); }, [] { return Trio(2, 0); },
                 {"the MIDI file is truncated (track 2): it plays up to its last whole event",
                  "the MIDI file is truncated: it holds 2 of the 3 tracks its header announces"},
                 false},
        MendCase{"CutInsideATempoChange", [] { return testsupport::CutInsideEvent(TrioBytes(), kConductor, 1, 4); },
                 [] {
                     MidiWriter song(1, 96);
                     song.Tempo(song.AddTrack(), 0, 500000);
                     return song;
                 },
                 {"the MIDI file is truncated (track 1): it plays up to its last whole event",
                  "the MIDI file is truncated: it holds 1 of the 3 tracks its header announces"},
                 false},
        MendCase{"CutAtAChunkBoundary", [] { return testsupport::CutAfterTrack(TrioBytes(), kBass); }, [] { return Trio(3, 0); },
                 {"the MIDI file is truncated: it holds 2 of the 3 tracks its header announces"}, false},
        MendCase{"CutInsideTheLastChunkHeader",
                 [] {
                     Bytes bytes = TrioBytes();
                     bytes.resize(testsupport::CutAfterTrack(bytes, kBass).size() + 5);
                     return bytes;
                 },
                 [] { return Trio(3, 0); }, {"the MIDI file is truncated: it holds 2 of the 3 tracks its header announces"}, false},
        MendCase{"CutRightAfterTheLastChunkHeader",
                 [] {
                     Bytes bytes = TrioBytes();
                     bytes.resize(testsupport::CutAfterTrack(bytes, kBass).size() + 8);
                     return bytes;
                 },
                 [] { return Trio(3, 0); }, {"the MIDI file is truncated: it holds 2 of the 3 tracks its header announces"}, false},
        MendCase{"CutInsideAChunkOfAnotherKind",
                 [] {
                     Bytes bytes = testsupport::WithChunk(TrioBytes(), kMelody, "XFIH", Bytes(100, 0x55));
                     bytes.resize(testsupport::CutAfterTrack(bytes, kBass).size() + 50);
                     return bytes;
                 },
                 [] { return Trio(3, 0); }, {"the MIDI file is truncated: it holds 2 of the 3 tracks its header announces"}, false},
        MendCase{"LastTrackLongerThanTheFile", [] { return testsupport::WithTrackLength(TrioBytes(), kMelody, 100000); },
                 [] { return Trio(); }, {"the length of track 3 runs past the end of the file: it is read up to there"}, false},
        // The other tracks are then bytes after the first one's end.
        MendCase{"FirstTrackLongerThanTheFile", [] { return testsupport::WithTrackLength(TrioBytes(), kConductor, 0xFFFFFFF0); },
                 [] { return Trio(0, 0); },
                 {"the length of track 1 runs past the end of the file: it is read up to there",
                  "the MIDI file is truncated: it holds 1 of the 3 tracks its header announces"},
                 false},
        MendCase{"RmidDataChunkCut",
                 [] {
                     return testsupport::WrapRmid(testsupport::CutInsideEvent(TrioBytes(), kMelody, 6, 2), uint32_t(TrioBytes().size()));
                 },
                 [] { return Trio(3, 3); },
                 {"the RMID data chunk is truncated: it is read up to the end of the file",
                  "the MIDI file is truncated (track 3): it plays up to its last whole event"},
                 false},
        MendCase{"RmidDataChunkLongerThanTheFile", [] { return testsupport::WrapRmid(TrioBytes(), uint32_t(TrioBytes().size() + 100)); },
                 [] { return Trio(); }, {"the RMID data chunk is truncated: it is read up to the end of the file"}, false},
        MendCase{"ChunksOfOtherKindsAmongTheTracks",
                 [] {
                     Bytes bytes = testsupport::WithChunk(TrioBytes(), kBass, "XFIH", {1, 2, 3});
                     bytes = testsupport::WithChunk(bytes, kMelody, "MThd", Bytes(6, 0));
                     return testsupport::WithChunk(bytes, 3, "LIST", Bytes(9, 0x7F));
                 },
                 [] { return Trio(); }, {}, true},
        MendCase{"RmidWithChunksOfOtherKinds",
                 [] { return testsupport::WrapRmid(testsupport::WithChunk(TrioBytes(), kMelody, "XFIH", {1, 2, 3}), uint32_t(TrioBytes().size() + 11)); },
                 [] { return Trio(); }, {}, true},
        // Each pattern from where the one before ends, the second one's tempo change from
        // where it is placed on.
        MendCase{"FormatTwoPlaysItsPatternsOneAfterAnother", [] { return ThreePatterns(2).Bytes(); }, [] { return ThreePatterns(0); },
                 {}, true}),
    [](const testing::TestParamInfo<MendCase>& info) { return std::string(info.param.name); });

struct SysExCase {
    const char* name;
    Bytes body;                  // the track's events before its end
    std::vector<Bytes> played;   // the SysEx messages that reach the synth, in order
};

// SysEx messages are kept in order with the notes at their ticks, whole (from F0 to F7,
// both left out as the synth takes them), also when they come in packets; what no synth
// could read is left out and the rest of the file still plays.
TEST(MidiSong, KeepsSysExMessagesWholeAndInOrder) {
    const Bytes gmOn = {0x7E, 0x7F, 0x09, 0x01};
    const SysExCase cases[] = {
        {"one message before a note", {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x40}, {gmOn}},
        {"in two packets",
         {0x00, 0xF0, 0x02, 0x7E, 0x7F, 0x00, 0xF7, 0x03, 0x09, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x40},
         {gmOn}},
        {"never completed", {0x00, 0xF0, 0x02, 0x7E, 0x7F, 0x00, 0x90, 0x3C, 0x40}, {}},
        {"a status byte inside", {0x00, 0xF0, 0x04, 0x7E, 0x90, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x40}, {}},
        {"an escape packet is no message", {0x00, 0xF7, 0x01, 0xF8, 0x00, 0x90, 0x3C, 0x40}, {}},
        {"empty", {0x00, 0xF0, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x40}, {}},
    };
    for (const SysExCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = c.body;
        body.insert(body.end(), {0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
        std::string error;
        std::unique_ptr<MidiSong> song = LoadBytes(OneTrack(body), &error);
        ASSERT_TRUE(song) << error;
        std::vector<Bytes> played;
        bool noteSeen = false;
        for (MidiSong::Cursor at(*song); !at.AtEnd(); at.Next()) {
            if (at.Event().status == media::MidiEvent::kSysEx) {
                EXPECT_EQ(at.Seconds(), 0.0);
                EXPECT_FALSE(noteSeen) << "a SysEx message came after the note it precedes";
                played.emplace_back(at.SysEx().begin(), at.SysEx().end());
            }
            noteSeen = noteSeen || at.Event().status == 0x90;
        }
        EXPECT_EQ(played, c.played);
        EXPECT_EQ(song->SysExCount(), c.played.size());
        EXPECT_NEAR(song->LengthSeconds(), 0.5, kOneMillisecond);
    }
}

struct LargeCase {
    const char* name;
    std::function<Bytes()> bytes;
    size_t events;
    double lengthSeconds;
};

class MidiSongLarge : public testing::TestWithParam<LargeCase> {};

// Files far beyond real songs load in about a second: a reader that spends time per event
// beyond a constant (a search through the track for each) shows here as a timeout.
TEST_P(MidiSongLarge, LoadsInOnePass) {
    std::string error;
    std::unique_ptr<MidiSong> song = LoadBytes(GetParam().bytes(), &error);
    ASSERT_TRUE(song) << error;
    EXPECT_EQ(song->Events().size(), GetParam().events);
    EXPECT_NEAR(song->LengthSeconds(), GetParam().lengthSeconds, kOneMillisecond);
}

// 96 ticks a beat at 120 bpm: 192 ticks a second.
constexpr size_t kManyEvents = 2000000;
constexpr size_t kManyTempoChanges = 1000000;
constexpr size_t kManyTracks = 65535;

INSTANTIATE_TEST_SUITE_P(
    Files, MidiSongLarge,
    testing::Values(
        LargeCase{"TwoMillionNotesInRunningStatus",
                  [] {
                      Bytes body = {0x00, 0x90, 0x3C, 0x40};
                      for (size_t i = 1; i < kManyEvents; ++i) body.insert(body.end(), {0x01, 0x3C, uint8_t(i % 2 ? 0 : 0x40)});
                      body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
                      return OneTrack(body);
                  },
                  kManyEvents, (kManyEvents - 1) / 192.0},
        LargeCase{"AMillionTempoChanges",
                  [] {
                      Bytes body = {0x00, 0x90, 0x3C, 0x40};
                      for (size_t i = 0; i < kManyTempoChanges; ++i)
                          body.insert(body.end(), {0x01, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 120 bpm
                      body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
                      return OneTrack(body);
                  },
                  1, kManyTempoChanges / 192.0},
        LargeCase{"AllTheTracksAFileCanHave",
                  [] {
                      Bytes track = {'M', 'T', 'r', 'k', 0, 0, 0, 12, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
                      Bytes bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0xFF, 0xFF, 0, 96};
                      for (size_t i = 0; i < kManyTracks; ++i) bytes.insert(bytes.end(), track.begin(), track.end());
                      return bytes;
                  },
                  2 * kManyTracks, 0.5}),
    [](const testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

// The times songs played at while each event was stored with its time in seconds: seconds
// a tick worked out once for each tempo change, and each change's start from the one
// before; a change at the tick of the one before replaces it. `changes` in playing order.
class ReferenceTempoMap {
public:
    ReferenceTempoMap(int ticksPerQuarter, const std::vector<testsupport::TempoChange>& changes) : m_ticksPerQuarter(ticksPerQuarter) {
        m_segments.push_back({0, 0.0, 500000 / 1e6 / m_ticksPerQuarter});
        for (const testsupport::TempoChange& change : changes) {
            double secondsPerTick = change.microsecondsPerQuarter / 1e6 / m_ticksPerQuarter;
            Segment& last = m_segments.back();
            if (change.tick == last.tick) {
                last.secondsPerTick = secondsPerTick;
                continue;
            }
            m_segments.push_back({change.tick, last.seconds + double(change.tick - last.tick) * last.secondsPerTick, secondsPerTick});
        }
    }
    double SecondsAt(uint32_t tick) const {
        size_t at = 0;
        while (at + 1 < m_segments.size() && m_segments[at + 1].tick <= tick) ++at;
        const Segment& s = m_segments[at];
        return s.seconds + double(tick - s.tick) * s.secondsPerTick;
    }

private:
    struct Segment {
        uint32_t tick;
        double seconds;
        double secondsPerTick;
    };
    int m_ticksPerQuarter;
    std::vector<Segment> m_segments;
};

// Events are stored by tick and their times worked out as they are played: to the last bit
// the times they had when each was stored in seconds, so that every event still lands on
// the same frame. Random tempo maps in two tracks, with changes and notes at shared ticks.
TEST(MidiSong, EventTimesAreExactlyThoseOfTheTempoMapArithmetic) {
    uint64_t x = 0x2545F4914F6CDD1Dull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Up to 110,000 ticks of up to 0.17 s: within the six hours a song may last.
        const int ticksPerQuarter = 96 + int(next() % 2000);
        MidiWriter writer(1, ticksPerQuarter);
        const int tracks[] = {writer.AddTrack(), writer.AddTrack(), writer.AddTrack()};
        std::vector<testsupport::TempoChange> changes[2];  // in the first two tracks
        uint32_t tick = 0;
        for (int i = 0; i < 500; ++i) {
            tick += next() % 4 == 0 ? 0 : uint32_t(next() % 200);
            // Now and then a run of changes between two notes, a tick apart.
            for (uint32_t k = next() % 8 == 0 ? next() % 30 : 0; k > 0; --k) {
                uint32_t tempo = 1 + uint32_t(next() % 0xFFFFFF);
                writer.Tempo(tracks[0], ++tick, tempo);
                changes[0].push_back({tick, tempo});
            }
            size_t which = next() % 2;
            if (next() % 2 == 0) {
                uint32_t tempo = 1 + uint32_t(next() % 0xFFFFFF);
                writer.Tempo(tracks[which], tick, tempo);
                changes[which].push_back({tick, tempo});
            }
            writer.Note(tracks[next() % 3], tick, uint32_t(next() % 200), 0, 60, 90);
        }
        // Playing order: by tick, and at one tick the first track's before the second's.
        std::vector<testsupport::TempoChange> played = changes[0];
        played.insert(played.end(), changes[1].begin(), changes[1].end());
        std::stable_sort(played.begin(), played.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
        ReferenceTempoMap reference(ticksPerQuarter, played);

        std::string error;
        std::unique_ptr<MidiSong> song = LoadBytes(writer.Bytes(), &error);
        ASSERT_TRUE(song) << error;
        ASSERT_EQ(song->Events().size(), 1000u);
        size_t index = 0;
        for (MidiSong::Cursor at(*song); !at.AtEnd(); at.Next(), ++index) {
            uint32_t eventTick = at.Event().tick;
            ASSERT_EQ(at.Seconds(), reference.SecondsAt(eventTick)) << "event " << index << " at tick " << eventTick;
            ASSERT_EQ(song->SecondsAt(eventTick), at.Seconds()) << "event " << index;
        }
        EXPECT_EQ(index, song->Events().size());
        uint32_t end = 0;
        for (const testsupport::WrittenNote& note : writer.Notes()) end = std::max(end, note.tick + note.durationTicks);
        EXPECT_EQ(song->LengthSeconds(), reference.SecondsAt(end));
    }
}

struct LoadCase {
    const char* name;
    std::function<bool(const std::string& path)> write;  // writes the file
    Failure failure;                                     // None: it loads
    const char* reasonPart;                              // when refused
    size_t events;                                       // when it loads
    double lengthSeconds;
};

class MidiSongLoads : public testing::TestWithParam<LoadCase> {};

// No count of events is too many while memory lasts; files that could never be played are
// refused with their reason before any of them is stored (a file of a terabyte before it is
// read, which would otherwise take hours).
TEST_P(MidiSongLoads, AsManyEventsAsMemoryHoldsAndNoHopelessFile) {
    ScratchFolder folder;
    std::string path = folder.path() + "/song.mid";
    ASSERT_TRUE(GetParam().write(path));
    std::string error;
    Failure failure = Failure::None;
    std::unique_ptr<MidiSong> song = MidiSong::Load(path, &error, &failure);
    EXPECT_EQ(failure, GetParam().failure) << error;
    if (GetParam().failure != Failure::None) {
        EXPECT_FALSE(song);
        EXPECT_NE(error.find(GetParam().reasonPart), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(song) << error;
    EXPECT_EQ(song->Events().size(), GetParam().events);
    EXPECT_NEAR(song->LengthSeconds(), GetParam().lengthSeconds, kOneMillisecond);
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

// The old limit of the reader, two million events.
constexpr uint64_t kOldEventCap = 2000000;

INSTANTIATE_TEST_SUITE_P(
    Files, MidiSongLoads,
    testing::Values(
        LoadCase{"JustPastTwoMillionEvents",
                 [](const std::string& path) { return MidiWriter::WriteManyNotes(path, 20.0, kOldEventCap / 2 + 1); }, Failure::None, "",
                 size_t(kOldEventCap + 2 + MidiWriter::kManyNotesTracks), 20.0},
        LoadCase{"ATerabyteThatStartsLikeASong",
                 [](const std::string& path) {
                     if (!WriteBytes(path, TestSongBytes())) return false;
                     return truncate(path.c_str(), off_t(1) << 40) == 0;  // sparse: nothing is written
                 },
                 Failure::Unsupported, "too large for the memory available", 0, 0},
        LoadCase{"AHeaderClaimingTracksTheFileLacks",
                 [](const std::string& path) {
                     Bytes bytes = TestSongBytes();
                     bytes[10] = bytes[11] = 0xFF;
                     return WriteBytes(path, bytes);
                 },
                 Failure::Corrupt, "truncated", 0, 0},
        LoadCase{"SixHoursAndAMinute",
                 [](const std::string& path) {
                     MidiWriter song(0, 480);  // 960 ticks a second
                     int track = song.AddTrack();
                     song.Note(track, 0, 480, 0, 60, 100);
                     song.EndOfTrack(track, (6 * 3600 + 60) * 960);
                     return song.Save(path);
                 },
                 Failure::Unsupported, "longer than six hours", 0, 0},
        LoadCase{"SixHoursLessAMinute",
                 [](const std::string& path) {
                     MidiWriter song(0, 480);
                     int track = song.AddTrack();
                     song.Note(track, 0, 480, 0, 60, 100);
                     song.EndOfTrack(track, (6 * 3600 - 60) * 960);
                     return song.Save(path);
                 },
                 Failure::None, "", 2, 6 * 3600 - 60}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// KiB of the process's data segment (VmData), what RLIMIT_DATA limits.
uint64_t DataKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmData:", 0) == 0) return std::stoull(line.substr(7));
    return 0;
}

// A song bigger than the memory the process may still take is refused by its figures, before
// its events are stored (running out of memory midway would give another reason), while a
// small song loads under the same limit. The limit is a real one (RLIMIT_DATA) in a child
// process of this test, which reports what it found through a pipe.
TEST(MidiSong, ASongBeyondTheMemoryLeftIsRefusedWithItsFiguresBeforeItIsStored) {
    ScratchFolder folder;
    std::string path = folder.path() + "/big.mid";
    // Ten million events: 80 MB once stored, from a 33 MB file.
    ASSERT_TRUE(MidiWriter::WriteManyNotes(path, 60.0, 5000000));
    const Bytes small = TestSongBytes();
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        // Room for the file's bytes and a little more, not for its events as well.
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t((DataKib() << 10) + (60u << 20));
        std::string text;
        if (setrlimit(RLIMIT_DATA, &limit) != 0) {
            text = "setrlimit failed";
        } else {
            std::string error;
            bool big = bool(MidiSong::Load(path, &error));
            std::string smallError;
            bool smallLoaded = bool(LoadBytes(small, &smallError));
            text = std::string(big ? "loaded" : "refused") + "|" + error + "|" +
                   (smallLoaded ? "small loaded" : "small refused: " + smallError);
        }
        ssize_t ignored = write(report[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
    }
    close(report[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(report[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(text.rfind("refused|the MIDI file has too many events for the memory available (10.0 million events need 80 MB, ", 0), 0u)
        << text;
    EXPECT_NE(text.find("MB to spare)|small loaded"), std::string::npos) << text;
}

TEST(MidiSong, LoadsByAUtf8PathAndSniffsFiles) {
    ScratchFolder folder;
    Bytes song = TestSongBytes();
    std::string text = "MThe quick brown fox";
    struct Case {
        std::string path;
        bool looksLikeMidi;
        bool loads;
    };
    const Case cases[] = {
        {folder.Write("Lied für Ålesund ♪.mid", song), true, true},
        {folder.Write("wrapped.rmi", WrapRmid(song, uint32_t(song.size()))), true, true},
        {folder.Write("no-extension", song), true, true},
        {folder.Write("text.mid", Bytes(text.begin(), text.end())), false, false},
        {folder.Write("empty.mid", {}), false, false},
        {folder.Write("wave.rmi", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), false, false},
        {folder.path() + "/missing.mid", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MidiSong::LooksLikeMidi(c.path), c.looksLikeMidi) << c.path;
        std::string error;
        std::unique_ptr<MidiSong> loaded = MidiSong::Load(c.path, &error);
        EXPECT_EQ(bool(loaded), c.loads) << c.path << ": " << error;
        if (loaded) {
            EXPECT_NEAR(loaded->LengthSeconds(), MidiWriter::TestSong().LengthSeconds(), kOneMillisecond);
        }
    }
}

// Warnings about broken files must not reach the program's stderr: the reason or the
// repairs say it.
TEST(MidiSong, LoadingWritesNothingToStderr) {
    ScratchFolder folder;
    std::string capturePath = folder.path() + "/stderr.txt";
    std::fflush(stderr);
    int saved = dup(2);
    ASSERT_GE(saved, 0);
    std::FILE* capture = std::fopen(capturePath.c_str(), "w");
    ASSERT_TRUE(capture);
    dup2(fileno(capture), 2);
    std::vector<Bytes> inputs = {TestSongBytes(), Cut(30), Cut(TestSongBytes().size() - 1),
                                 OneTrack({0x00, 0xF4, 0x00}), WrapRmid(TestSongBytes(), 7),
                                 Patched(8, {0, 2}), OneTrack({0x00, 0xF8, 0x00, 0xFF, 0x2F, 0x00})};
    int loaded = 0, mended = 0;
    for (const Bytes& input : inputs) {
        loaded += LoadBytes(input) ? 1 : 0;
        std::vector<std::string> repairs;
        mended += MidiSong::LoadFromMemory(input.data(), input.size(), nullptr, nullptr, &repairs) ? 1 : 0;
    }
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(capture);
    EXPECT_EQ(loaded, 3);
    EXPECT_EQ(mended, 6);
    std::ifstream written(capturePath);
    std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "");
}

}  // namespace

// The measures the tests of the window use to tell whether a recording is the music: the
// recordings here are made from the render itself, changed the way a server can change
// them (a few samples shifted) or replaced by what the wrong line would give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/MidiWriter.h"
#include "tests/support/RenderComparison.h"
#include "tests/support/WavFile.h"

namespace {

constexpr int kRate = 44100;

// The render with `drop` samples left out at 3 s and `repeat` samples played twice at 5.5 s,
// as PipeWire's server did on a busy machine.
std::vector<float> Shifted(const std::vector<float>& music, size_t drop, size_t repeat) {
    std::vector<float> out(music.begin(), music.begin() + 3 * kRate);
    out.insert(out.end(), music.begin() + 3 * kRate + static_cast<long>(drop), music.begin() + 11 * kRate / 2);
    out.insert(out.end(), music.begin() + 11 * kRate / 2 - static_cast<long>(repeat), music.end());
    return out;
}

TEST(RenderComparison, TheMusicShiftedByAFewSamplesIsTheMusicAndTheWrongLineIsNot) {
    std::string dir = std::filesystem::temp_directory_path() / ("sonovert-comparison-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string midi = dir + "/song.mid", other = dir + "/other.mid";
    testsupport::MidiWriter song = testsupport::MidiWriter::TestSong();
    ASSERT_TRUE(song.Save(midi));
    ASSERT_TRUE(testsupport::MidiWriter::DenseSong().Save(other));
    std::string problem;
    std::vector<float> music = support::RenderedMono(midi, kRate, &problem);
    std::vector<float> otherMusic = support::RenderedMono(other, kRate, &problem);
    ASSERT_GT(music.size(), static_cast<size_t>(7 * kRate)) << problem;
    ASSERT_FALSE(otherMusic.empty()) << problem;

    std::vector<float> lead(kRate / 3, 0.0f);
    auto withLead = [&](std::vector<float> sound) {
        sound.insert(sound.begin(), lead.begin(), lead.end());
        return sound;
    };
    struct Case {
        const char* what;
        std::vector<float> mono;
        bool isTheMusic;
    };
    const Case cases[] = {
        {"the music as rendered", withLead(music), true},
        {"nine samples lost, then 35 played twice", withLead(Shifted(music, 9, 35)), true},
        {"silence", std::vector<float>(music.size(), 0.0f), false},
        {"another song", withLead(otherMusic), false},
    };
    for (const Case& c : cases) {
        std::vector<float> stereo;
        for (float v : c.mono) stereo.insert(stereo.end(), {v, v});
        support::WavInfo info;
        info.formatTag = support::kWaveFloat;
        info.bitsPerSample = 32;
        info.channels = 2;
        info.sampleRate = kRate;
        std::string wav = dir + "/recording.wav";
        ASSERT_TRUE(support::WriteWav(wav, info, stereo)) << c.what;
        double piecewise = support::PiecewiseCorrelationWithRender(midi, wav, &problem);
        if (c.isTheMusic) {
            EXPECT_GE(piecewise, 0.999) << c.what;
        } else {
            EXPECT_LT(piecewise, 0.5) << c.what;
        }
        if (std::string(c.what).find("lost") != std::string::npos) {
            EXPECT_LT(support::CorrelationWithRender(midi, wav, &problem), 0.999)
                << "the whole-file measure takes the shift for a fault";
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

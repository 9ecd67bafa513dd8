// The other synthesiser the tests play through: its MIDI input is listed while it runs, and
// goes with it, whether it crashes or is ended by the test.
#include "tests/support/ExternalSynth.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <string>

using support::ExternalSynth;

namespace {

bool Listed(const std::string& port) {
    std::vector<std::string> ports = support::ListedInputPorts();
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

}  // namespace

TEST(ExternalSynth, ItsMidiInputIsListedWhileItRunsAndGoesWithIt) {
    std::string why;
    if (!ExternalSynth::Available(&why)) GTEST_SKIP() << why;
    struct Case {
        const char* client;
        bool crash;  // killed (SIGKILL), else ended by the test
    };
    const Case cases[] = {{"sv_synth_crash", true}, {"sv_synth_quit", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        pid_t pid = -1;
        {
            ExternalSynth synth(c.client, "/usr/share/sounds/sf2/default-GM.sf2", 0.5);
            ASSERT_TRUE(synth.Ready()) << synth.Problem();
            EXPECT_EQ(synth.Port(), std::string(c.client) + ":midi_00");
            EXPECT_TRUE(Listed(synth.Port()));
            pid = synth.Pid();
            ASSERT_GT(pid, 0);
            if (c.crash) {
                EXPECT_TRUE(synth.Kill());
                EXPECT_FALSE(synth.Running());
                EXPECT_FALSE(Listed(synth.Port())) << "the input goes with the program that owned it";
            }
        }
        EXPECT_FALSE(Listed(std::string(c.client) + ":midi_00"));
        EXPECT_EQ(kill(pid, 0), -1) << "no synth left running";
        EXPECT_EQ(errno, ESRCH);
    }
}

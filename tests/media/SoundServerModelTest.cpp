// The sound server model against real servers: the test run's (PULSE_SERVER), or a
// private one where the server is frozen (SIGSTOP), killed or started again. What the model
// says is checked against pactl and against the blocking client's own listing.

#include "media/pulse/SoundServerModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/media/PulseClient.h"
#include "tests/media/DeviceReports.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/PulseServer.h"

using namespace media;

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// One step of the server's volume scale, where 65536 is full level; every level comparison allows
// this much, so 0.4 sent as lround(0.4 * 65536) = 26214 reads back as about 0.39999 and still
// matches.
constexpr double kVolumeStep = 1.0 / 65536;
// A change made with pactl reaches the snapshot a moment later.
constexpr auto kFollowLimit = std::chrono::milliseconds(2000);
// A call that takes this long waited for the server: a hang detector, not a speed check.
constexpr auto kHang = std::chrono::milliseconds(1000);
// A server that answers again is found within this of its return.
constexpr auto kFoundAgain = std::chrono::milliseconds(2000);
// The model's own deadline for a level change plus 2 s, so a report that only comes at that
// deadline (a false one) still lands inside Next's wait.
constexpr auto kLevelReport = std::chrono::milliseconds(SoundServerModel::kLevelDeadlineMs + 2000);
constexpr int kFirstSnapshotMs = 5000;

// Polls every 10 ms; the condition is tested before the deadline, so it gets at least one try even
// with a zero limit, and it returns true without sleeping if it already holds.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = kFollowLimit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Keeps the listing's order, so comparing two key lists also compares the order of the devices.
std::vector<std::string> Keys(const std::vector<CaptureDevice>& devices) {
    std::vector<std::string> keys;
    for (const CaptureDevice& device : devices) keys.push_back(device.key);
    return keys;
}

// Gives -1 when the model has no such source; that is outside 0..1, so a missing source fails
// every level comparison.
double Level(const SoundServerModel& model, const std::string& source) {
    double level = -1;
    return model.SourceLevel(source, &level) ? level : -1;
}

// The outcomes of level changes, as the model reports them.
class LevelReports {
public:
    // A report may come from another thread than the test's, so each one is appended under the
    // lock, and the notify wakes a waiting Next.
    SoundServerModel::LevelCallback Callback() {
        return [this](bool applied) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_results.push_back(applied);
            m_changed.notify_all();
        };
    }
    // The next report not yet taken, waiting up to `limit`.
    std::optional<bool> Next(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> guard(m_mutex);
        // The predicate keeps spurious wakeups from counting; m_taken moves past each report it
        // returns, so every report is handed out once, in the order it came.
        if (!m_changed.wait_for(guard, limit, [this] { return m_results.size() > m_taken; })) return std::nullopt;
        return m_results[m_taken++];
    }
    // Counts every report that came, whether or not Next has taken it.
    size_t Count() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_results.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_results;
    size_t m_taken = 0;
};

// Runs `call` and says how long it took.
template <class Call>
Millis Timed(Call call) {
    // A steady clock, so a change of the wall clock cannot lengthen or shorten a measured call.
    const auto start = Clock::now();
    call();
    return Clock::now() - start;
}

class SoundServerModelTest : public testing::Test {
protected:
    // Each test here needs the run's server to answer pactl; without it the test stops at once
    // with this hint.
    void SetUp() override {
        ASSERT_TRUE(Pactl({"info"})) << "no sound server answers: run through scripts/test.sh, or "
                                        "eval \"$(scripts/sound-server.sh start)\" first";
    }
};

TEST_F(SoundServerModelTest, TheSnapshotFollowsTheServerAndItsDevicesComeAndGo) {
    ScopedNullSink sink("sv_model", "Model Line");
    ASSERT_TRUE(sink.Loaded());
    SoundServerModel model;
    model.Connect("");
    ASSERT_TRUE(model.WaitForFirstSnapshot(kFirstSnapshotMs));
    EXPECT_TRUE(model.Connected());
    EXPECT_EQ(Keys(model.Devices()), Keys(PulseClient().ListCaptureDevices())) << "the same devices the server lists";
    CaptureDevice device;
    ASSERT_TRUE(model.FindDevice("sink:sv_model", &device));
    ASSERT_EQ(device.sources.size(), 1u);
    EXPECT_EQ(device.sources[0].description, "Monitor of Model Line");
    // The model's level for the monitor must match what the blocking client reads from the server.
    EXPECT_NEAR(Level(model, sink.Monitor()), SourceVolumeFromServer(sink.Monitor()), kVolumeStep);

    // Each report comes once the snapshot shows it.
    DeviceReports reports;
    std::mutex shownMutex;
    std::vector<bool> shown;
    auto record = reports.Callback();
    // Records, at the moment of each report, whether FindDevice already agrees with it, so the
    // report is shown not to come before the snapshot.
    SoundServerModel::WatchId watch = model.Watch([&](const std::string& key, bool present) {
        std::lock_guard<std::mutex> guard(shownMutex);
        shown.push_back(model.FindDevice(key, nullptr) == present);
        record(key, present);
    });

    ASSERT_TRUE(Pactl({"set-source-volume", sink.Monitor(), std::to_string(std::lround(0.4 * 65536))}));
    EXPECT_TRUE(Eventually([&] { return std::fabs(Level(model, sink.Monitor()) - 0.4) < kVolumeStep; })) << "a level set elsewhere";

    // The time is taken before the sink is loaded and handed to WaitFor together with the key and
    // whether it should be there.
    auto start = Clock::now();
    auto added = std::make_unique<ScopedNullSink>("sv_model_new", "New Line");
    ASSERT_TRUE(added->Loaded());
    EXPECT_TRUE(reports.WaitFor("sink:sv_model_new", true, start, kFollowLimit));
    start = Clock::now();
    ASSERT_TRUE(added->Unload());
    EXPECT_TRUE(reports.WaitFor("sink:sv_model_new", false, start, kFollowLimit));
    {
        std::lock_guard<std::mutex> guard(shownMutex);
        // One entry for the sink's arrival and one for its removal, and both found the snapshot
        // already showing the change.
        EXPECT_EQ(shown, (std::vector<bool>{true, true}));
    }
    EXPECT_EQ(reports.All().size(), 2u) << "nothing else came or went, and a level is no device";

    // Unwatching before the first sink is unloaded means its removal must reach the snapshot but
    // not the reports.
    model.Unwatch(watch);
    ASSERT_TRUE(sink.Unload());
    EXPECT_TRUE(Eventually([&] { return !model.FindDevice("sink:sv_model", nullptr); }));
    EXPECT_EQ(reports.All().size(), 2u) << "no report after Unwatch";
}

struct LevelCase {
    double asked;
    double expected;
};

TEST_F(SoundServerModelTest, ALevelIsShownAtOnceAndReportedOnceTheServerAppliedIt) {
    // Six channels, so the check on the server covers a level set on every channel, not just a
    // stereo pair.
    ScopedNullSink sink("sv_model_level", "Level Line", {"channels=6"});
    ASSERT_TRUE(sink.Loaded());
    SoundServerModel model;
    model.Connect("");
    ASSERT_TRUE(model.WaitForFirstSnapshot(kFirstSnapshotMs));
    ASSERT_TRUE(Eventually([&] { return model.FindDevice("sink:sv_model_level", nullptr); }));
    LevelReports results;
    // 1.5 is expected back as 1.0 and -0.2 as 0.0: the shown level is clamped to 0..1.
    const LevelCase cases[] = {{0.1, 0.1}, {0.0, 0.0}, {0.25, 0.25}, {0.733, 0.733}, {1.0, 1.0}, {1.5, 1.0}, {-0.2, 0.0}};
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.asked);
        ASSERT_TRUE(model.SetSourceLevel(sink.Monitor(), c.asked, results.Callback()));
        // Read right after SetSourceLevel returns, before the callback has reported anything.
        EXPECT_NEAR(Level(model, sink.Monitor()), c.expected, kVolumeStep) << "shown before the server answered";
        EXPECT_EQ(results.Next(kLevelReport), std::optional<bool>(true));
        EXPECT_NEAR(SourceVolumeFromServer(sink.Monitor()), c.expected, kVolumeStep) << "every channel, on the server";
        EXPECT_NEAR(Level(model, sink.Monitor()), c.expected, kVolumeStep) << "and it stays";
    }
    // Nothing is sent for a source the server does not have, or for a level that is no number.
    EXPECT_FALSE(model.SetSourceLevel("sv_no_such_sink.monitor", 0.5, results.Callback()));
    EXPECT_FALSE(model.SetSourceLevel(sink.Monitor(), std::nan(""), results.Callback()));
    // 200 ms gives a wrongly sent change time to report; the count must still equal the cases
    // sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(results.Count(), std::size(cases)) << "no report for a change never sent";
    // The last case left the server at 0.0, and the rejected calls did not change it.
    EXPECT_NEAR(SourceVolumeFromServer(sink.Monitor()), 0.0, kVolumeStep);
}

TEST_F(SoundServerModelTest, AFrozenServerHoldsNoCallAndALevelItDoesNotApplyIsReportedAtTheDeadline) {
    PrivateSoundServer server;
    ASSERT_TRUE(server.Running());
    SoundServerScope scope(server);
    const std::string monitor = "sv_private.monitor";
    SoundServerModel model;
    model.Connect(server.ServerString());
    ASSERT_TRUE(model.WaitForFirstSnapshot(kFirstSnapshotMs));
    auto other = std::make_unique<SoundServerModel>();
    other->Connect(server.ServerString());
    ASSERT_TRUE(other->WaitForFirstSnapshot(kFirstSnapshotMs));
    LevelReports results;

    // The server is stopped but its socket stays, so each call below would hang if it waited for
    // an answer.
    ASSERT_TRUE(server.Freeze());
    CaptureDevice device;
    bool sent = false;
    DeviceReports reports;
    // Every public call, including tearing down the second model, is timed against kHang while the
    // server is frozen.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"Devices", [&] { model.Devices(); }},
        {"FindDevice", [&] { model.FindDevice("sink:sv_private", &device); }},
        {"SourceLevel", [&] { Level(model, monitor); }},
        {"SetSourceLevel", [&] { sent = model.SetSourceLevel(monitor, 0.3, results.Callback()); }},
        {"Watch and Unwatch", [&] { model.Unwatch(model.Watch(reports.Callback())); }},
        {"Connect to the same server", [&] { model.Connect(server.ServerString()); }},
        {"WaitForFirstSnapshot", [&] { model.WaitForFirstSnapshot(kFirstSnapshotMs); }},
        {"destroying a model", [&] { other.reset(); }},
    };
    for (const auto& [what, call] : calls) EXPECT_LT(Timed(call), kHang) << what;
    EXPECT_TRUE(sent) << "the connection is up as far as anyone can tell";
    EXPECT_EQ(device.key, "sink:sv_private") << "the snapshot stays";
    // The level shown is the one asked for, even though the frozen server never applied it.
    EXPECT_NEAR(Level(model, monitor), 0.3, kVolumeStep);
    EXPECT_EQ(results.Next(kLevelReport), std::optional<bool>(false)) << "no answer by the deadline";

    // After the thaw a fresh change must go through and be reported applied; the model never saw a
    // dropped connection.
    ASSERT_TRUE(server.Thaw());
    ASSERT_TRUE(model.SetSourceLevel(monitor, 0.6, results.Callback()));
    EXPECT_EQ(results.Next(kLevelReport), std::optional<bool>(true));
    EXPECT_NEAR(SourceVolumeFromServer(monitor), 0.6, kVolumeStep);
    EXPECT_TRUE(Eventually([&] { return std::fabs(Level(model, monitor) - 0.6) < kVolumeStep; }));
    EXPECT_TRUE(model.FindDevice("sink:sv_private", nullptr));
    EXPECT_TRUE(model.Connected());
}

// The parameter is the signal that ends the private server.
class SoundServerModelRestartTest : public SoundServerModelTest, public testing::WithParamInterface<int> {};

TEST_P(SoundServerModelRestartTest, EveryDeviceGoesWithTheServerAndComesBackWithIt) {
    PrivateSoundServer server;
    ASSERT_TRUE(server.Running());
    SoundServerScope scope(server);
    SoundServerModel model;
    model.Connect(server.ServerString());
    ASSERT_TRUE(model.WaitForFirstSnapshot(kFirstSnapshotMs));
    DeviceReports reports;
    model.Watch(reports.Callback());
    LevelReports results;

    // Two rounds, so the model reconnects after a second loss, not only the first.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto start = Clock::now();
        ASSERT_TRUE(server.Stop(GetParam()));
        EXPECT_TRUE(reports.WaitFor("sink:sv_private", false, start, kFollowLimit));
        EXPECT_FALSE(model.Connected());
        EXPECT_TRUE(model.Devices().empty());
        EXPECT_FALSE(model.SetSourceLevel("sv_private.monitor", 0.5, results.Callback())) << "no server to send it to";
        // Waiting three retry periods lets several reconnection attempts fail before the server
        // returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * SoundServerModel::kRetryMs));  // a few attempts fail meanwhile

        ASSERT_TRUE(server.Restart());
        // Timed from the restart, so kFoundAgain measures how soon the returning server is found.
        start = Clock::now();  // it answers, with its output
        EXPECT_TRUE(reports.WaitFor("sink:sv_private", true, start, kFoundAgain)) << "found again";
        EXPECT_TRUE(model.Connected());
        EXPECT_TRUE(model.FindDevice("sink:sv_private", nullptr));
        ASSERT_TRUE(model.SetSourceLevel("sv_private.monitor", 0.5, results.Callback()));
        EXPECT_EQ(results.Next(kLevelReport), std::optional<bool>(true));
        EXPECT_NEAR(SourceVolumeFromServer("sv_private.monitor"), 0.5, kVolumeStep);
    }
    // The two changes sent while the server was down were refused and made no report.
    EXPECT_EQ(results.Count(), 2u) << "only the changes sent were reported";
}

// SIGTERM can be handled by the server as it exits; SIGKILL ends it at once.
INSTANTIATE_TEST_SUITE_P(Signals, SoundServerModelRestartTest, testing::Values(SIGTERM, SIGKILL));

TEST_F(SoundServerModelTest, NoServerSettlesAtOnceAndAnotherServerNamedLaterIsTakenUp) {
    SoundServerModel model;
    DeviceReports reports;
    model.Watch(reports.Callback());
    bool connected = true;
    EXPECT_LT(Timed([&] {
                  // A path where no server can be; the model must give up within kHang instead of
                  // using the full 5 s wait.
                  model.Connect("unix:/nonexistent/sonovert/native");
                  connected = model.WaitForFirstSnapshot(kFirstSnapshotMs);
              }),
              kHang);
    EXPECT_FALSE(connected);
    EXPECT_TRUE(model.Devices().empty());
    LevelReports results;
    EXPECT_FALSE(model.SetSourceLevel("anything.monitor", 0.5, results.Callback()));

    // The run's server: its devices are what is there, not devices that came.
    model.Connect("");
    ASSERT_TRUE(model.WaitForFirstSnapshot(kFirstSnapshotMs));
    EXPECT_EQ(Keys(model.Devices()), Keys(PulseClient().ListCaptureDevices()));
    EXPECT_FALSE(model.Devices().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Devices present at the first snapshot are taken as already there, so none is reported as
    // arriving.
    EXPECT_TRUE(reports.All().empty());
    EXPECT_EQ(results.Count(), 0u);
}

}  // namespace

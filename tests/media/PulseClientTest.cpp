// PulseClient against a real, private sound server (PULSE_SERVER, started by scripts/test.sh).
// Null sinks are loaded and unloaded through pactl, and what the client says is checked
// against what pactl says.

#include "tests/media/PulseClient.h"
#include "tests/media/DeviceReports.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

using namespace media;

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// One step of the server's volume scale, on which 65536 is full level (the scale
// VolumeOfEveryChannelIsSet reads back); levels read back may differ from the asked one by this
// much.
constexpr double kVolumeStep = 1.0 / 65536;
// How long a watch report may take to arrive after the pactl run that caused it starts.
constexpr auto kWatchLimit = std::chrono::seconds(1);
// Upper bound for calls that must fail without waiting, well below the client's 3 s connect and
// request deadlines.
constexpr auto kQuickFailure = std::chrono::milliseconds(500);

// Elapsed time in milliseconds as a double, so figures print with fractions.
Millis Since(Clock::time_point start)
{
    return Clock::now() - start;
}

const CaptureDevice* FindDevice(const std::vector<CaptureDevice>& devices, const std::string& key)
{
    auto found = std::find_if(devices.begin(), devices.end(), [&](const CaptureDevice& d) { return d.key == key; });
    return found == devices.end() ? nullptr : &*found;
}

// Index of the device with `key`, or devices.size() when absent; callers check presence first so
// the comparison is meaningful.
size_t PositionOf(const std::vector<CaptureDevice>& devices, const std::string& key)
{
    return static_cast<size_t>(std::find_if(devices.begin(), devices.end(),
                                            [&](const CaptureDevice& d) { return d.key == key; }) -
                               devices.begin());
}

// Counts this process's open descriptors by listing /proc/self/fd, skipping "." and "..". Returns
// -1 when the directory cannot be opened.
int OpenFileCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    // The DIR stream holds a descriptor of its own while listing: with 0, 1 and 2 open the listing
    // shows four entries and this returns 3.
    return count - 1; // the directory stream itself
}

// Reads the kernel's thread count for this process; -1 if the line is not found.
int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

class PulseClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every test needs a running server, so each stops here with the hint on how to start one.
        ASSERT_TRUE(Pactl({"info"})) << "no sound server answers: run through scripts/test.sh, or "
                                        "eval \"$(scripts/sound-server.sh start)\" first";
    }
};

TEST_F(PulseClientTest, ConnectsToTheDefaultServer)
{
    // The constructor only returns once the context is ready or failed, so this times the whole
    // connection.
    const auto start = Clock::now();
    PulseClient client;
    const Millis took = Since(start);
    EXPECT_TRUE(client.Connected());
    std::printf("[ figures  ] connect: %.2f ms\n", took.count());
}

TEST_F(PulseClientTest, ListsANullSinkAsADeviceOfItsOwnWithItsMonitor)
{
    ScopedNullSink sink("sv_list_one", "Stereo Mix");
    ASSERT_TRUE(sink.Loaded());
    PulseClient client;
    ASSERT_TRUE(client.Connected());

    const auto devices = client.ListCaptureDevices();
    const CaptureDevice* device = FindDevice(devices, "sink:sv_list_one");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->friendlyName, "Stereo Mix");
    // A null sink has no capture source of its own, only its monitor, so the device carries
    // exactly one source.
    ASSERT_EQ(device->sources.size(), 1u);
    const CaptureSource& pin = device->sources[0];
    EXPECT_EQ(pin.name, "sv_list_one.monitor");
    EXPECT_TRUE(pin.isMonitor);
    EXPECT_EQ(pin.description, "Monitor of Stereo Mix");
    EXPECT_EQ(SourceDescriptionFromServer(pin.name), pin.description);

    // Repeated listings on one connection give an average cost per listing; each call lists the
    // server anew.
    constexpr int kRounds = 20;
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i)
        EXPECT_FALSE(client.ListCaptureDevices().empty());
    std::printf("[ figures  ] ListCaptureDevices: %.3f ms average over %d (%zu devices)\n",
                Since(start).count() / kRounds, kRounds, devices.size());
}

TEST_F(PulseClientTest, ListsTwoNullSinksInSinkOrderBesideTheDefaultSink)
{
    ScopedNullSink first("sv_list_a", "First Line");
    ScopedNullSink second("sv_list_b", "Second Line");
    ASSERT_TRUE(first.Loaded() && second.Loaded());
    const auto defaultSink = Pactl({"get-default-sink"});
    ASSERT_TRUE(defaultSink);
    // pactl prints the sink name followed by a newline, which is cut off to build the key.
    const std::string defaultKey = "sink:" + defaultSink->substr(0, defaultSink->find('\n'));

    PulseClient client;
    const auto devices = client.ListCaptureDevices();
    ASSERT_NE(FindDevice(devices, defaultKey), nullptr) << defaultKey;
    const CaptureDevice* a = FindDevice(devices, "sink:sv_list_a");
    const CaptureDevice* b = FindDevice(devices, "sink:sv_list_b");
    ASSERT_TRUE(a && b);
    // sv_list_a was loaded first, so the list is expected to keep the server's order of sinks.
    EXPECT_LT(PositionOf(devices, "sink:sv_list_a"), PositionOf(devices, "sink:sv_list_b"));
    EXPECT_EQ(a->friendlyName, "First Line");
    EXPECT_EQ(b->friendlyName, "Second Line");
    ASSERT_FALSE(b->sources.empty());
    EXPECT_EQ(b->sources[0].name, "sv_list_b.monitor");
    EXPECT_EQ(b->sources[0].description, "Monitor of Second Line");
}

TEST_F(PulseClientTest, SameDescriptionTwiceGivesTwoDevicesWithTheirOwnKeys)
{
    ScopedNullSink first("sv_twin_a", "Twin Line");
    ScopedNullSink second("sv_twin_b", "Twin Line");
    ASSERT_TRUE(first.Loaded() && second.Loaded());
    PulseClient client;
    std::vector<std::string> keys;
    for (const CaptureDevice& device : client.ListCaptureDevices())
        if (device.friendlyName == "Twin Line")
            keys.push_back(device.key);
    // Keys come from sink names, not descriptions, so two sinks sharing a description stay two
    // devices.
    EXPECT_EQ(keys, (std::vector<std::string>{"sink:sv_twin_a", "sink:sv_twin_b"}));
}

TEST_F(PulseClientTest, ADeviceGoneFromTheServerIsGoneFromTheList)
{
    ScopedNullSink sink("sv_list_gone", "Going");
    ASSERT_TRUE(sink.Loaded());
    PulseClient client;
    ASSERT_NE(FindDevice(client.ListCaptureDevices(), "sink:sv_list_gone"), nullptr);
    ASSERT_TRUE(sink.Unload());
    // Each listing asks the server again, so an unloaded sink must be gone without reconnecting.
    EXPECT_EQ(FindDevice(client.ListCaptureDevices(), "sink:sv_list_gone"), nullptr);
}

class DescriptionTest : public PulseClientTest, public testing::WithParamInterface<const char*> {};

TEST_P(DescriptionTest, ReachesTheServerAndTheListUnchanged)
{
    const std::string description = GetParam();
    ScopedNullSink sink("sv_described", description);
    ASSERT_TRUE(sink.Loaded()) << description;
    // Checked against the server first, so a mismatch here points at loading the sink, not at the
    // client.
    EXPECT_EQ(SinkDescriptionFromServer("sv_described"), description);

    PulseClient client;
    const auto devices = client.ListCaptureDevices();
    const CaptureDevice* device = FindDevice(devices, "sink:sv_described");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->friendlyName, description);
    ASSERT_EQ(device->sources.size(), 1u);
    EXPECT_EQ(device->sources[0].description, "Monitor of " + description);
}

INSTANTIATE_TEST_SUITE_P(Texts, DescriptionTest,
                         testing::Values("Loopback", "Stereo Mix", "Müsik Ünïcode ♪ 録音",
                                         "It's \"quoted\" and back\\slashed", "  spaced  out  "));

struct FormatCase {
    // The format string the client is expected to report for this case.
    const char* serverFormat; // module-null-sink's and pactl's word
    uint32_t rate;
    uint32_t channels;
    const char* gstFormat;
};

// Lets gtest name each case readably in its output.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.serverFormat << ' ' << c.channels << "ch " << c.rate << "Hz";
}

class SampleFormatTest : public PulseClientTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(SampleFormatTest, MatchesTheServer)
{
    const FormatCase& wanted = GetParam();
    ScopedNullSink sink("sv_format", "Format Line",
                        {std::string("format=") + wanted.serverFormat, "rate=" + std::to_string(wanted.rate),
                         "channels=" + std::to_string(wanted.channels)});
    ASSERT_TRUE(sink.Loaded());
    // The server must have taken the asked format, rate and channels before the client's view of
    // them is compared.
    const auto server = SourceFormatFromServer(sink.Monitor());
    ASSERT_TRUE(server);
    EXPECT_EQ(server->format, wanted.serverFormat);
    EXPECT_EQ(server->rate, wanted.rate);
    EXPECT_EQ(server->channels, wanted.channels);

    PulseClient client;
    const auto devices = client.ListCaptureDevices();
    const CaptureDevice* device = FindDevice(devices, "sink:sv_format");
    ASSERT_TRUE(device && device->sources.size() == 1u);
    const CaptureSource& pin = device->sources[0];
    EXPECT_EQ(pin.format, wanted.gstFormat);
    EXPECT_EQ(pin.rate, server->rate);
    EXPECT_EQ(pin.channels, server->channels);
}

INSTANTIATE_TEST_SUITE_P(Formats, SampleFormatTest,
                         testing::Values(FormatCase{"s16le", 44100, 2, "S16LE"}, FormatCase{"s32le", 48000, 1, "S32LE"},
                                         FormatCase{"float32le", 96000, 6, "F32LE"},
                                         FormatCase{"s24le", 22050, 2, "S24LE"},
                                         FormatCase{"s24-32le", 32000, 4, "S24_32LE"}, FormatCase{"u8", 8000, 1, "U8"},
                                         FormatCase{"s16be", 16000, 2, "S16BE"}));

struct LevelCase {
    double asked;
    double expected;
};

void PrintTo(const LevelCase& c, std::ostream* out)
{
    *out << c.asked << " gives " << c.expected;
}

class VolumeTest : public PulseClientTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(VolumeTest, SetLevelReadsBackHereAndOnTheServer)
{
    ScopedNullSink sink("sv_volume", "Volume Line");
    ASSERT_TRUE(sink.Loaded());
    PulseClient client;
    // Start from a level that differs from every expected one.
    ASSERT_TRUE(client.SetSourceVolume(sink.Monitor(), 0.1));

    const auto setStart = Clock::now();
    ASSERT_TRUE(client.SetSourceVolume(sink.Monitor(), GetParam().asked));
    const Millis setTook = Since(setStart);
    double level = -1;
    const auto getStart = Clock::now();
    ASSERT_TRUE(client.GetSourceVolume(sink.Monitor(), &level));
    const Millis getTook = Since(getStart);

    // Both the client and pactl must agree, within one volume step, on the level set.
    EXPECT_NEAR(level, GetParam().expected, kVolumeStep);
    EXPECT_NEAR(SourceVolumeFromServer(sink.Monitor()), GetParam().expected, kVolumeStep);
    std::printf("[ figures  ] level %.3f: set %.3f ms, get %.3f ms\n", GetParam().asked, setTook.count(),
                getTook.count());
}

INSTANTIATE_TEST_SUITE_P(Levels, VolumeTest,
                         testing::Values(LevelCase{0.0, 0.0}, LevelCase{0.25, 0.25}, LevelCase{0.5, 0.5},
                                         LevelCase{0.733, 0.733}, LevelCase{1.0, 1.0}, LevelCase{1.5, 1.0},
                                         LevelCase{7.0, 1.0}, LevelCase{-0.2, 0.0}));

TEST_F(PulseClientTest, VolumeOfEveryChannelIsSet)
{
    ScopedNullSink sink("sv_volume_six", "Six Channels", {"channels=6"});
    ASSERT_TRUE(sink.Loaded());
    PulseClient client;
    ASSERT_TRUE(client.SetSourceVolume(sink.Monitor(), 0.4));
    const auto output = Pactl({"get-source-volume", sink.Monitor()});
    ASSERT_TRUE(output);
    const std::string firstLine = output->substr(0, output->find('\n'));
    // 0.4 × 65536 = 26214.4, rounded to 26214; pactl writes each channel's raw value followed by "
    // /", so six channels give six matches on the first line.
    const std::string expected = std::to_string(std::lround(0.4 * 65536)) + " /";
    size_t seen = 0;
    // Each search starts one past the last match, so every channel's value is counted once.
    for (size_t at = firstLine.find(expected); at != std::string::npos; at = firstLine.find(expected, at + 1))
        ++seen;
    EXPECT_EQ(seen, 6u) << firstLine;
}

TEST_F(PulseClientTest, NotANumberIsRefusedAndLeavesTheLevel)
{
    ScopedNullSink sink("sv_volume_nan", "NaN Line");
    ASSERT_TRUE(sink.Loaded());
    PulseClient client;
    ASSERT_TRUE(client.SetSourceVolume(sink.Monitor(), 0.5));
    // SetSourceVolume refuses NaN before sending anything, so the level set above must stay.
    EXPECT_FALSE(client.SetSourceVolume(sink.Monitor(), std::nan("")));
    EXPECT_NEAR(SourceVolumeFromServer(sink.Monitor()), 0.5, kVolumeStep);
}

TEST_F(PulseClientTest, MissingSourceFailsEveryLevelCall)
{
    ScopedNullSink sink("sv_exists", "Exists");
    ASSERT_TRUE(sink.Loaded());
    PulseClient client;
    EXPECT_TRUE(client.SourceExists(sink.Monitor()));
    double level = -1;
    // A missing source fails at the server's query; the empty name is refused before any request
    // is made.
    for (const std::string& name : std::vector<std::string>{"sv_no_such_sink.monitor", ""}) {
        EXPECT_FALSE(client.SourceExists(name)) << name;
        EXPECT_FALSE(client.GetSourceVolume(name, &level)) << name;
        EXPECT_FALSE(client.SetSourceVolume(name, 0.5)) << name;
    }
    // GetSourceVolume writes the level only on success, so the -1 set above survives every failed
    // call.
    EXPECT_EQ(level, -1);
    EXPECT_FALSE(client.GetSourceVolume(sink.Monitor(), nullptr));
    EXPECT_TRUE(client.Connected()); // a failed request leaves the connection up
}

TEST_F(PulseClientTest, WatchReportsADeviceGoingAndComingBack)
{
    constexpr int kRounds = 5;
    // Held by pointer so the sink can be loaded again under the same name each round by replacing
    // the object.
    auto sink = std::make_unique<ScopedNullSink>("sv_watch", "Watched");
    ASSERT_TRUE(sink->Loaded());
    DeviceReports reports;
    PulseClient client;
    ASSERT_TRUE(client.StartWatch(reports.Callback()));

    // Times from the start of pactl (which itself takes a few ms) to the report; the
    // report may come before pactl has even exited.
    Millis gone{0}, back{0}, worst{0}, pactl{0};
    for (int round = 0; round < kRounds; ++round) {
        const auto unloading = Clock::now();
        ASSERT_TRUE(sink->Unload());
        pactl += Since(unloading);
        // Times are measured from before pactl starts, so the report is accepted even if it
        // arrives while pactl is still running.
        const auto goneAt = reports.WaitFor("sink:sv_watch", false, unloading, kWatchLimit);
        ASSERT_TRUE(goneAt) << "round " << round;

        const auto loading = Clock::now();
        // The previous object's sink was already unloaded above, so only the new one is on the
        // server.
        sink = std::make_unique<ScopedNullSink>("sv_watch", "Watched");
        ASSERT_TRUE(sink->Loaded());
        pactl += Since(loading);
        const auto backAt = reports.WaitFor("sink:sv_watch", true, loading, kWatchLimit);
        ASSERT_TRUE(backAt) << "round " << round;

        gone += *goneAt - unloading;
        back += *backAt - loading;
        worst = std::max({worst, Millis(*goneAt - unloading), Millis(*backAt - loading)});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // nothing else may follow
    const auto all = reports.All();
    // Each round yields one report going and one coming back, so 5 rounds give 10 reports; even
    // indices are removals, odd ones returns.
    ASSERT_EQ(all.size(), 2u * kRounds);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].key, "sink:sv_watch");
        EXPECT_EQ(all[i].present, i % 2 == 1) << i;
    }
    std::printf("[ figures  ] watch, from pactl start to report: gone avg %.2f ms, back avg %.2f ms, worst %.2f "
                "ms (one pactl run: avg %.2f ms)\n",
                gone.count() / kRounds, back.count() / kRounds, worst.count(), pactl.count() / (2 * kRounds));
}

TEST_F(PulseClientTest, WatchReportsANewDeviceButNotLevelChanges)
{
    ScopedNullSink existing("sv_watch_level", "Level Line");
    ASSERT_TRUE(existing.Loaded());
    DeviceReports reports;
    PulseClient client;
    ASSERT_TRUE(client.StartWatch(reports.Callback()));
    // Level changes from the client and from pactl only produce change events, which the watch
    // ignores; the sink present at the start is never reported.
    ASSERT_TRUE(client.SetSourceVolume(existing.Monitor(), 0.3));
    ASSERT_TRUE(client.SetSourceVolume(existing.Monitor(), 0.6));
    Pactl({"set-sink-volume", existing.Name(), "50%"});

    const auto start = Clock::now();
    ScopedNullSink added("sv_watch_new", "New Line");
    ASSERT_TRUE(added.Loaded());
    ASSERT_TRUE(reports.WaitFor("sink:sv_watch_new", true, start, kWatchLimit));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto all = reports.All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].key, "sink:sv_watch_new");
}

TEST_F(PulseClientTest, StoppedWatchReportsNothing)
{
    ScopedNullSink sink("sv_watch_stop", "Stopped");
    ASSERT_TRUE(sink.Loaded());
    DeviceReports reports;
    PulseClient client;
    ASSERT_TRUE(client.StartWatch(reports.Callback()));
    // A second watch on the same client is refused while the first one holds a callback.
    EXPECT_FALSE(client.StartWatch(reports.Callback())); // one watch per client
    client.StopWatch();
    ASSERT_TRUE(sink.Unload());
    // Long enough for a report to arrive had the watch still been running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(reports.All().empty());

    // The client goes on working, and can watch again.
    EXPECT_FALSE(client.ListCaptureDevices().empty());
    // StartWatch joins any notifier thread left by the earlier watch before starting a new one.
    ASSERT_TRUE(client.StartWatch(reports.Callback()));
    const auto start = Clock::now();
    ScopedNullSink again("sv_watch_stop", "Stopped");
    EXPECT_TRUE(reports.WaitFor("sink:sv_watch_stop", true, start, kWatchLimit));
}

TEST_F(PulseClientTest, TwoClientsWatchSideBySide)
{
    ScopedNullSink sink("sv_watch_two", "Two Watchers");
    ASSERT_TRUE(sink.Loaded());
    DeviceReports firstReports, secondReports;
    PulseClient first, second;
    ASSERT_TRUE(first.StartWatch(firstReports.Callback()));
    ASSERT_TRUE(second.StartWatch(secondReports.Callback()));
    ASSERT_TRUE(sink.Unload());
    // Taken after the unload, so it is set back 50 ms to admit a report that came while pactl was
    // still running.
    const auto start = Clock::now() - std::chrono::milliseconds(50);
    EXPECT_TRUE(firstReports.WaitFor("sink:sv_watch_two", false, start, kWatchLimit));
    EXPECT_TRUE(secondReports.WaitFor("sink:sv_watch_two", false, start, kWatchLimit));
    EXPECT_FALSE(first.ListCaptureDevices().empty());
    EXPECT_FALSE(second.ListCaptureDevices().empty());
}

TEST_F(PulseClientTest, CallbackMayUseTheClientAndStopTheWatch)
{
    ScopedNullSink sink("sv_watch_inside", "Inside");
    ScopedNullSink other("sv_watch_other", "Other");
    ASSERT_TRUE(sink.Loaded() && other.Loaded());
    PulseClient client;
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
    // goneExists and restarted start true so that false results can only come from the callback
    // having run.
    bool listed = false, goneExists = true, otherExists = false, restarted = true;
    // The callback runs on the watch's notifier thread, not the libpulse thread, so blocking calls
    // are allowed there; StartWatch is refused on that thread.
    ASSERT_TRUE(client.StartWatch([&](const std::string&, bool) {
        const bool list = client.ListCaptureDevices().size() > 0;
        const bool gone = client.SourceExists("sv_watch_inside.monitor");
        const bool stays = client.SourceExists("sv_watch_other.monitor");
        const bool again = client.StartWatch([](const std::string&, bool) {});
        // From inside the callback StopWatch only ends the watch; the notifier thread ends after
        // this call returns instead of being joined here.
        client.StopWatch(); // must not wait for itself
        std::lock_guard<std::mutex> guard(mutex);
        ++calls;
        listed = list;
        goneExists = gone;
        otherExists = stays;
        restarted = again;
        done.notify_all();
    }));
    ASSERT_TRUE(sink.Unload());
    {
        std::unique_lock<std::mutex> guard(mutex);
        ASSERT_TRUE(done.wait_for(guard, kWatchLimit, [&] { return calls > 0; }));
        EXPECT_TRUE(listed);
        EXPECT_FALSE(goneExists);
        EXPECT_TRUE(otherExists);
        EXPECT_FALSE(restarted);
    }
    // A second removal after the watch stopped must not reach the callback.
    ASSERT_TRUE(other.Unload()); // the watch is stopped: no second call
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(calls, 1);
}

class ServerGoneTest : public PulseClientTest, public testing::WithParamInterface<int> {};

// The parameter is the signal that ends the server: SIGTERM lets it shut down, SIGKILL drops the
// connection abruptly.
TEST_P(ServerGoneTest, ReportsEveryDeviceGoneAndEveryCallFails)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.Running());
    DeviceReports reports;
    PulseClient client(server.ServerString());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.StartWatch(reports.Callback()));
    const auto devices = client.ListCaptureDevices();
    ASSERT_NE(FindDevice(devices, "sink:sv_private"), nullptr);

    const auto start = Clock::now();
    ASSERT_TRUE(server.Stop(GetParam()));
    const auto goneAt = reports.WaitFor("sink:sv_private", false, start, kWatchLimit);
    ASSERT_TRUE(goneAt);
    // The loss reports every device still present as gone, one after another; the pause lets the
    // last of them arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto all = reports.All();
    // Each device listed before the loss must be reported gone exactly once.
    EXPECT_EQ(all.size(), devices.size());
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](const DeviceReports::Report& r) { return !r.present; }));

    EXPECT_FALSE(client.Connected());
    const auto callsStart = Clock::now();
    double level = 0;
    EXPECT_TRUE(client.ListCaptureDevices().empty());
    EXPECT_FALSE(client.SourceExists("sv_private.monitor"));
    EXPECT_FALSE(client.GetSourceVolume("sv_private.monitor", &level));
    EXPECT_FALSE(client.SetSourceVolume("sv_private.monitor", 0.5));
    EXPECT_FALSE(client.StartWatch(reports.Callback()));
    // With the context failed, every call sees it is not ready and returns at once instead of
    // waiting for a deadline.
    EXPECT_LT(Since(callsStart), kQuickFailure);
    std::printf("[ figures  ] server ended by signal %d: reported gone after %.2f ms\n", GetParam(),
                Millis(*goneAt - start).count());
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerGoneTest, testing::Values(SIGTERM, SIGKILL));

// Every call of a client that never connected fails, quickly.
void ExpectEveryCallFails(PulseClient& client)
{
    const auto start = Clock::now();
    double level = 0;
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(client.ListCaptureDevices().empty());
    EXPECT_FALSE(client.SourceExists("sv_anything.monitor"));
    EXPECT_FALSE(client.GetSourceVolume("sv_anything.monitor", &level));
    EXPECT_FALSE(client.SetSourceVolume("sv_anything.monitor", 0.5));
    EXPECT_FALSE(client.StartWatch([](const std::string&, bool) {}));
    // StopWatch without a watch must return without blocking.
    client.StopWatch();
    EXPECT_LT(Since(start), kQuickFailure);
}

TEST_F(PulseClientTest, UnreachableServerFailsQuicklyAndCleanly)
{
    const auto start = Clock::now();
    {
        // The socket path does not exist, so the connection fails at once rather than running into
        // the 3 s deadline.
        PulseClient client("unix:/nonexistent/sonovert/native");
        EXPECT_LT(Since(start), kQuickFailure);
        ExpectEveryCallFails(client);
    }
    std::printf("[ figures  ] unreachable server: constructed, tried and destroyed in %.2f ms\n",
                Since(start).count());
}

TEST_F(PulseClientTest, DefaultServerComesFromPulseServer)
{
    const char* saved = std::getenv("PULSE_SERVER");
    ASSERT_NE(saved, nullptr);
    const std::string server = saved;
    // An empty server string leaves the choice to libpulse, which reads PULSE_SERVER; pointing it
    // nowhere must make the default client fail.
    setenv("PULSE_SERVER", "unix:/nonexistent/sonovert/native", 1);
    {
        PulseClient client;
        ExpectEveryCallFails(client);
    }
    // Restored before the next client, so later tests still reach the real server.
    setenv("PULSE_SERVER", server.c_str(), 1);
    PulseClient client;
    EXPECT_TRUE(client.Connected());
}

// A socket that takes connections and never answers: the connection wait must end.
class SilentServer {
public:
    SilentServer()
    {
        // mkdtemp replaces the X's in place, giving a directory no other run uses.
        char dir[] = "/tmp/sonovert-silent.XXXXXX";
        if (!mkdtemp(dir))
            return;
        m_dir = dir;
        m_path = m_dir + "/native";
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than sun_path holds; the zeroed address keeps the path
        // terminated.
        m_path.copy(address.sun_path, sizeof address.sun_path - 1);
        // Any failure leaves Path() empty, which the test asserts on. Listening without accepting
        // lets the client's connect complete in the backlog while no reply ever comes.
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, 8) != 0)
            m_path.clear();
    }
    ~SilentServer()
    {
        if (m_fd >= 0)
            close(m_fd);
        if (!m_dir.empty()) {
            // Removes the socket file bound above, then its directory.
            unlink((m_dir + "/native").c_str());
            rmdir(m_dir.c_str());
        }
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_dir;
    std::string m_path;
};

TEST_F(PulseClientTest, ServerThatNeverAnswersTimesOut)
{
    SilentServer server;
    ASSERT_FALSE(server.Path().empty());
    const auto start = Clock::now();
    PulseClient client("unix:" + server.Path());
    const Millis took = Since(start);
    EXPECT_FALSE(client.Connected());
    // The client gives up at its 3 s connect deadline, so the wait must lie between 2.5 and 5 s.
    EXPECT_GE(took, std::chrono::milliseconds(2500));
    EXPECT_LT(took, std::chrono::milliseconds(5000));
    ExpectEveryCallFails(client);
    std::printf("[ figures  ] silent server: gave up after %.0f ms\n", took.count());
}

TEST_F(PulseClientTest, ManyClientsLeaveNoFilesOrThreadsBehind)
{
    constexpr int kCycles = 200;
    auto cycle = [] {
        PulseClient client;
        return client.Connected() && !client.ListCaptureDevices().empty();
    };
    // The first cycle runs before counting, so files or threads libpulse keeps for the whole
    // process are not taken for leaks.
    ASSERT_TRUE(cycle()); // libpulse's one-time set-up happens here
    const int filesBefore = OpenFileCount();
    const int threadsBefore = ThreadCount();
    int failed = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kCycles; ++i)
        failed += cycle() ? 0 : 1;
    const Millis took = Since(start);
    const int filesAfter = OpenFileCount();
    // A joined thread can still show in /proc for a moment after the join returned; one
    // that stays behind shows for good.
    int threadsAfter = ThreadCount();
    // Waits up to 100 × 10 ms, one second, for the count to settle; a thread that truly stays
    // keeps it off for good.
    for (int i = 0; i < 100 && threadsAfter != threadsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        threadsAfter = ThreadCount();
    }
    std::printf("[ figures  ] %d create/list/destroy cycles in %.0f ms (%.2f ms each): open files %d -> %d, "
                "threads %d -> %d\n",
                kCycles, took.count(), took.count() / kCycles, filesBefore, filesAfter, threadsBefore, threadsAfter);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(filesAfter, filesBefore);
    EXPECT_EQ(threadsAfter, threadsBefore);
}

} // namespace

/*
 * Keeps process-wide, unlocked state keyed by object addresses, shared between capture and
 * playback graphs. The set of starting captures holds waiting players back until it empties.
 * Recorded outputs follow a latest-wins list, and the current music is broadcast to each watcher.
 * All callers must be on one thread.
 */
#include "media/graph/CaptureGate.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace media::gate {
namespace {

std::set<const void*> g_starting;
std::vector<std::pair<const void*, std::function<void()>>> g_waiting;
std::vector<std::pair<const void*, RecordedOutputInfo>> g_recorded;  // oldest first
Music g_music;
std::map<const void*, std::function<void(const Music&)>> g_musicWatchers;
int64_t g_heardOut = 0;

// Each waiting go runs exactly once, and only once no capture is starting.
void ReleaseWaiting() {
    if (!g_starting.empty()) return;
    // A player started here may stop another one: work on a copy.
    auto waiting = std::move(g_waiting);
    g_waiting.clear();
    for (auto& [player, go] : waiting) go();
}

}  // namespace

void CaptureStarting(const void* capture) { g_starting.insert(capture); }

void CaptureSettled(const void* capture) {
    // erase returns 0 for a capture that is unknown or already settled, so settling twice releases
    // nothing.
    if (g_starting.erase(capture)) ReleaseWaiting();
}

bool AnyCaptureStarting() { return !g_starting.empty(); }

void WhenCapturesLive(const void* player, std::function<void()> go) {
    // Each player holds at most one wait; a new call replaces the old one.
    CancelWait(player);
    if (g_starting.empty()) {
        go();
        return;
    }
    g_waiting.emplace_back(player, std::move(go));
}

void CancelWait(const void* player) {
    g_waiting.erase(std::remove_if(g_waiting.begin(), g_waiting.end(), [&](const auto& w) { return w.first == player; }), g_waiting.end());
}

void SetRecordedOutput(const void* capture, const RecordedOutputInfo& output) {
    // Removing before appending moves a capture that sets again to the end. For example, A sets x,
    // B sets y, then A sets z: the list becomes B:y, A:z and z counts.
    g_recorded.erase(std::remove_if(g_recorded.begin(), g_recorded.end(), [&](const auto& r) { return r.first == capture; }),
                     g_recorded.end());
    if (!output.sink.empty()) g_recorded.emplace_back(capture, output);
}

void MusicChanged(const void*, const Music& music) {
    g_music = music;
    // The loop runs on a copy so callbacks may watch or unwatch; the count check skips any watcher
    // removed during the loop.
    auto watchers = g_musicWatchers;
    for (auto& [capture, changed] : watchers)
        if (g_musicWatchers.count(capture)) changed(music);
}

void WatchMusic(const void* capture, std::function<void(const Music&)> changed) {
    // Replaces any earlier callback for this capture and calls it at once with the current music.
    g_musicWatchers[capture] = changed;
    changed(g_music);
}

void UnwatchMusic(const void* capture) { g_musicWatchers.erase(capture); }

bool AnyMusicWatched() { return !g_musicWatchers.empty(); }

void MusicHeardOut(int64_t startedUs) { g_heardOut = startedUs; }

// A start time of 0 never counts as heard out, even though g_heardOut also starts at 0.
bool HeardOut(int64_t startedUs) { return startedUs != 0 && g_heardOut == startedUs; }

RecordedOutputInfo RecordedOutput() { return g_recorded.empty() ? RecordedOutputInfo{} : g_recorded.back().second; }

}  // namespace media::gate

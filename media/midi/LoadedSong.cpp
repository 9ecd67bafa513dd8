/*
 * Loads MIDI songs for playback and shares them between users. Open builds a key from the file's
 * path, device, inode, size and modification time, plus the chosen SoundFont and loudness setting.
 * When a still-living song has an equal key, Open returns it instead of reading the file again.
 * Each new song may start a background scan that renders it to measure its peak or levels and
 * derives a gain. The Scan object, shared by the song and the scan's thread, holds that result
 * under its mutex and wakes waiters through a condition variable. Destroying the song raises the
 * scan's cancel flag.
 */
#include "media/midi/LoadedSong.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "media/Background.h"
#include "media/midi/CarriedBank.h"
#include "media/midi/MidiPlayback.h"
#include "media/midi/MidiRenderer.h"

namespace media {
namespace {

constexpr int kScanNiceness = 10;

// What makes a file's song reusable: the same file, unchanged, played the same way.
struct SongKey {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    std::string soundFont;
    Loudness loudness;

    // Inode and modification time are compared, so a file edited or replaced at the same path is
    // loaded anew.
    bool operator==(const SongKey& o) const {
        return path == o.path && device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs &&
               soundFont == o.soundFont && loudness == o.loudness;
    }
};

// The songs read so far that someone still plays, and the last one read, kept for the
// next user of the same Open (the length probe lets go of it before the player loads).
struct SongShelf {
    std::mutex lock;
    // Weak references do not keep songs alive; expired entries are pruned only when a new song is
    // shelved.
    std::vector<std::pair<SongKey, std::weak_ptr<LoadedSong>>> songs;
    std::shared_ptr<LoadedSong> last;
};

SongShelf& Shelf() {
    static SongShelf shelf;
    return shelf;
}

}  // namespace

// What the scan's thread and the loaded song share; `lock` guards the result.
struct LoadedSong::Scan {
    std::mutex lock;
    std::condition_variable scanned;
    bool done = false;
    std::optional<double> gain;
    std::chrono::duration<double> time{0};
    std::atomic<bool> cancel{false};

    void Run(const MidiSong& song, const SoundFontStack& soundFonts, const Loudness& loudness) {
        // The scan yields to the window and to playing sound: a niceness of its own thread.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kScanNiceness);
        auto started = std::chrono::steady_clock::now();
        std::optional<double> found;
        std::string ignored;
        if (std::unique_ptr<MidiRenderer> renderer = MidiRenderer::Create(song, MidiRenderer::kDefaultSampleRate, soundFonts, &ignored)) {
            SongLevels levels;
            if (loudness.kind == Loudness::Kind::Target) {
                levels = MeasureLevels(*renderer, cancel);
            } else {
                levels.peak = renderer->MeasurePeak(cancel);
            }
            // A cancelled scan leaves the gain empty but still reports done, so waiters are
            // released.
            if (!cancel) found = GainFor(loudness, levels);
        }
        // The result is published under the lock before notifying, so WaitForGain cannot miss it.
        std::lock_guard<std::mutex> hold(lock);
        gain = found;
        time = std::chrono::steady_clock::now() - started;
        done = true;
        scanned.notify_all();
    }
};

LoadedSong::LoadedSong(std::unique_ptr<MidiSong> song, std::string soundFont, std::shared_ptr<const CarriedBank> carried,
                       std::optional<Loudness> measure)
    : m_song(std::move(song)), m_soundFont(std::move(soundFont)), m_carried(std::move(carried)), m_scan(std::make_shared<Scan>()) {
    // No scan is needed without a measure, with loudness Off, or without a SoundFont; done is set
    // at once, so WaitForGain returns an empty gain immediately.
    if (!measure || measure->kind == Loudness::Kind::Off || m_soundFont.empty()) {
        m_scan->done = true;
        return;
    }
    // The thread holds what it uses, so that it may outlive this object.
    RunInBackground([scan = m_scan, song = m_song, soundFonts = SoundFonts(), loudness = *measure] { scan->Run(*song, soundFonts, loudness); });
}

SoundFontStack LoadedSong::SoundFonts(const std::string& instead) const {
    SoundFontStack stack;
    // `instead` replaces the chosen SoundFont for this stack; the carried bank is added either
    // way.
    const std::string& font = instead.empty() ? m_soundFont : instead;
    if (!font.empty()) stack.files.push_back(font);
    stack.carried = m_carried;
    return stack;
}

// Does not wait for the scan; its thread keeps the scan and the song alive until it ends.
LoadedSong::~LoadedSong() { m_scan->cancel = true; }

// Adopted songs are not shelved and carry no bank.
std::shared_ptr<LoadedSong> LoadedSong::Adopt(std::unique_ptr<MidiSong> song, bool measure) {
    if (!song) return nullptr;
    MidiPlaybackOptions options = CurrentMidiPlaybackOptions();
    std::optional<Loudness> scan;
    if (measure) scan = options.loudness;
    return std::shared_ptr<LoadedSong>(new LoadedSong(std::move(song), ChooseSoundFont(options.soundFont).path, nullptr, scan));
}

std::shared_ptr<LoadedSong> LoadedSong::Open(const std::string& path, std::string* error, MidiSong::Failure* failure) {
    MidiPlaybackOptions options = CurrentMidiPlaybackOptions();
    SongKey key;
    key.path = path;
    key.soundFont = ChooseSoundFont(options.soundFont).path;
    key.loudness = options.loudness;
    struct stat info {};
    // A path that cannot be stat'ed, or is not a regular file, bypasses the shelf: each Open loads
    // it again.
    bool known = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (known) {
        key.device = info.st_dev;
        key.inode = info.st_ino;
        key.size = info.st_size;
        // Nanoseconds since the epoch: tv_sec 2 and tv_nsec 5 give 2000000005.
        key.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        SongShelf& shelf = Shelf();
        std::lock_guard<std::mutex> lock(shelf.lock);
        for (auto& [k, weak] : shelf.songs) {
            if (!(k == key)) continue;
            // An equal key whose song has expired is passed over, and the file is loaded afresh.
            if (std::shared_ptr<LoadedSong> song = weak.lock()) {
                shelf.last = song;
                if (error) error->clear();
                if (failure) *failure = MidiSong::Failure::None;
                return song;
            }
        }
    }
    std::unique_ptr<MidiSong> song = MidiSong::Load(path, error, failure);
    if (!song) return nullptr;
    std::string problem;
    std::shared_ptr<const CarriedBank> carried = CarriedBank::Read(path, &problem);
    // Null with an empty problem means the file carries no bank, and the song plays without one; a
    // bank that could not be kept fails Open as Unreadable.
    if (!carried && !problem.empty()) {
        if (error) *error = problem;
        if (failure) *failure = MidiSong::Failure::Unreadable;
        return nullptr;
    }
    // Open always asks for a scan with the current loudness; the constructor skips it when
    // loudness is Off or there is no SoundFont.
    std::shared_ptr<LoadedSong> loaded(new LoadedSong(std::move(song), key.soundFont, std::move(carried), key.loudness));
    if (known) {
        SongShelf& shelf = Shelf();
        std::lock_guard<std::mutex> lock(shelf.lock);
        shelf.songs.erase(std::remove_if(shelf.songs.begin(), shelf.songs.end(), [](const auto& entry) { return entry.second.expired(); }),
                          shelf.songs.end());
        shelf.songs.emplace_back(key, loaded);
        shelf.last = loaded;
    }
    return loaded;
}

bool LoadedSong::WaitForGain(const std::atomic<bool>& interrupted, std::optional<double>* gain) {
    std::unique_lock<std::mutex> lock(m_scan->lock);
    // `interrupted` is read without the scan's lock, so whoever raises it must call WakeWaiters
    // for the waiter to notice.
    m_scan->scanned.wait(lock, [&] { return m_scan->done || interrupted.load(); });
    // False means interrupted before the scan finished; `*gain` is left untouched.
    if (!m_scan->done) return false;
    *gain = m_scan->gain;
    return true;
}

void LoadedSong::WakeWaiters() {
    // Taking the lock first makes sure a waiter between its check and its sleep hears it.
    std::lock_guard<std::mutex> lock(m_scan->lock);
    m_scan->scanned.notify_all();
}

bool LoadedSong::Measured() const {
    std::lock_guard<std::mutex> lock(m_scan->lock);
    // True also for songs that never needed a scan.
    return m_scan->done;
}

std::chrono::duration<double> LoadedSong::ScanTime() const {
    std::lock_guard<std::mutex> lock(m_scan->lock);
    return m_scan->time;
}

}  // namespace media

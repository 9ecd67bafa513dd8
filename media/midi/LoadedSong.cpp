#include "media/midi/LoadedSong.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/midi/MidiPlayback.h"
#include "media/midi/MidiRenderer.h"

namespace media {
namespace {

// A song nearly silent throughout is not raised past this (+60 dB): what little it holds
// is then most likely noise.
constexpr double kMaxGain = 1000.0;

// What makes a file's song reusable: the same file, unchanged, played the same way.
struct SongKey {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    std::string soundFont;
    bool normalize = false;

    bool operator==(const SongKey& o) const {
        return path == o.path && device == o.device && inode == o.inode && size == o.size &&
               modifiedNs == o.modifiedNs && soundFont == o.soundFont && normalize == o.normalize;
    }
};

// The songs read so far that someone still plays, and the last one read, kept for the
// next user of the same Open (the length probe lets go of it before the player loads).
struct SongShelf {
    std::mutex lock;
    std::vector<std::pair<SongKey, std::weak_ptr<LoadedSong>>> songs;
    std::shared_ptr<LoadedSong> last;
};

SongShelf& Shelf() {
    static SongShelf* shelf = new SongShelf;  // never destroyed: scans may outlive main
    return *shelf;
}

}  // namespace

LoadedSong::LoadedSong(std::unique_ptr<MidiSong> song, std::string soundFont, bool normalize)
    : song_(std::move(song)), soundFont_(std::move(soundFont)) {
    if (normalize && !soundFont_.empty()) scan_ = std::thread([this] { Scan(); });
    else done_ = true;
}

LoadedSong::~LoadedSong() {
    cancel_ = true;
    if (scan_.joinable()) scan_.join();
}

std::shared_ptr<LoadedSong> LoadedSong::Adopt(std::unique_ptr<MidiSong> song) {
    if (!song) return nullptr;
    MidiPlaybackOptions options = CurrentMidiPlaybackOptions();
    return std::shared_ptr<LoadedSong>(
        new LoadedSong(std::move(song), ChooseSoundFont(options.soundFont).path, options.normalize));
}

std::shared_ptr<LoadedSong> LoadedSong::Open(const std::string& path, std::string* error,
                                             MidiSong::Failure* failure) {
    MidiPlaybackOptions options = CurrentMidiPlaybackOptions();
    SongKey key;
    key.path = path;
    key.soundFont = ChooseSoundFont(options.soundFont).path;
    key.normalize = options.normalize;
    struct stat info {};
    bool known = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (known) {
        key.device = info.st_dev;
        key.inode = info.st_ino;
        key.size = info.st_size;
        key.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        SongShelf& shelf = Shelf();
        std::lock_guard<std::mutex> lock(shelf.lock);
        for (auto& [k, weak] : shelf.songs) {
            if (!(k == key)) continue;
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
    std::shared_ptr<LoadedSong> loaded(new LoadedSong(std::move(song), key.soundFont, key.normalize));
    if (known) {
        SongShelf& shelf = Shelf();
        std::lock_guard<std::mutex> lock(shelf.lock);
        shelf.songs.erase(std::remove_if(shelf.songs.begin(), shelf.songs.end(),
                                         [](const auto& entry) { return entry.second.expired(); }),
                          shelf.songs.end());
        shelf.songs.emplace_back(key, loaded);
        shelf.last = loaded;
    }
    return loaded;
}

void LoadedSong::Scan() {
    auto started = std::chrono::steady_clock::now();
    std::optional<double> gain;
    std::string ignored;
    if (std::unique_ptr<MidiRenderer> renderer =
            MidiRenderer::Create(*song_, MidiRenderer::kDefaultSampleRate, soundFont_, &ignored)) {
        double peak = renderer->MeasurePeak(cancel_);
        if (peak > 0) gain = std::min(kMaxGain, MidiRenderer::kNormalPeak / peak);
    }
    std::lock_guard<std::mutex> lock(lock_);
    gain_ = gain;
    scanTime_ = std::chrono::steady_clock::now() - started;
    done_ = true;
    scanned_.notify_all();
}

bool LoadedSong::WaitForGain(const std::atomic<bool>& interrupted, std::optional<double>* gain) {
    std::unique_lock<std::mutex> lock(lock_);
    scanned_.wait(lock, [&] { return done_ || interrupted.load(); });
    if (!done_) return false;
    *gain = gain_;
    return true;
}

void LoadedSong::WakeWaiters() {
    // Taking the lock first makes sure a waiter between its check and its sleep hears it.
    std::lock_guard<std::mutex> lock(lock_);
    scanned_.notify_all();
}

std::chrono::duration<double> LoadedSong::ScanTime() const {
    std::lock_guard<std::mutex> lock(lock_);
    return scanTime_;
}

}  // namespace media

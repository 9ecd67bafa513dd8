#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "media/midi/Loudness.h"
#include "media/midi/MidiRenderer.h"
#include "media/midi/MidiSong.h"

namespace media {

// A MIDI file read once for everyone who plays it: the length probe, the player and the
// MIDI source of one Open share one parsed song. Unless the loudness is off, reading it
// starts its loudness scan in the background: the whole song rendered once offline to
// find the gain that brings its loudest sample to -1 dBFS, or it to its loudness target.
//
// Any thread may use a loaded song. The song and the SoundFont never change. The scan
// shares the song with its own thread, which ends soon after the last holder of the loaded
// song lets go: letting go never waits for it.
class LoadedSong {
public:
    // The song of the file at `path` as the file is now: the one already read when neither
    // the file nor the playback options changed since, else read anew. Null with a short
    // English reason (and its kind) when the file cannot be used.
    static std::shared_ptr<LoadedSong> Open(const std::string& path, std::string* error, MidiSong::Failure* failure = nullptr);
    // A song already read, with the playback options in force; not shared with others.
    // Without `measure` its loudness is not scanned (the caller measures it its own way).
    static std::shared_ptr<LoadedSong> Adopt(std::unique_ptr<MidiSong> song, bool measure = true);

    // Tells the scan to stop.
    ~LoadedSong();
    LoadedSong(const LoadedSong&) = delete;
    LoadedSong& operator=(const LoadedSong&) = delete;

    const MidiSong& Song() const { return *m_song; }
    // The SoundFont chosen when the song was read; empty when none could be used.
    const std::string& SoundFont() const { return m_soundFont; }
    // That SoundFont, or `instead` when given, with the instruments the file carries on top.
    SoundFontStack SoundFonts(const std::string& instead = std::string()) const;

    // Waits until the scan is done and gives the gain to play the song at: none when
    // normalisation is off or the scan could not measure the song. Returns false, at
    // once, when `interrupted` is set (WakeWaiters makes a waiter look again).
    bool WaitForGain(const std::atomic<bool>& interrupted, std::optional<double>* gain);
    void WakeWaiters();
    // True once the scan has ended (or there was none): a wait for the gain returns at once.
    bool Measured() const;
    // How long the scan took; zero while it runs or when there was none.
    std::chrono::duration<double> ScanTime() const;

private:
    struct Scan;
    // `measure`: the loudness the scan finds the gain for; none, or off, for no scan.
    LoadedSong(std::unique_ptr<MidiSong> song, std::string soundFont, std::shared_ptr<const CarriedBank> carried,
               std::optional<Loudness> measure);

    std::shared_ptr<const MidiSong> m_song;
    std::string m_soundFont;
    std::shared_ptr<const CarriedBank> m_carried;
    std::shared_ptr<Scan> m_scan;
};

}  // namespace media

/*
 * Keeps the process-wide playback options and picks the SoundFont to play with. ChooseSoundFont
 * checks the preferred path, then each usual place in order, with SoundFontProblem, and builds a
 * sentence telling the user what failed and what is used instead.
 */
#include "media/midi/MidiPlayback.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Scoped.h"

namespace media {
namespace {

// Where distributions put a General MIDI SoundFont: Debian and Ubuntu (the alternatives
// link, then the packages' own names), Fedora and Arch, then SoundFont 3 files.
const char* const kUsualPlaces[] = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",        "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/soundfonts/default.sf2",    "/usr/share/soundfonts/FluidR3_GM.sf2",        "/usr/share/soundfonts/FluidR3_GM2-2.sf2",
    "/usr/share/sounds/sf3/default-GM.sf3", "/usr/share/sounds/sf3/MuseScore_General.sf3", "/usr/share/soundfonts/default.sf3",
};

// Guards `g_options`; each setter and reader copies the whole struct under it, so no reader sees
// options half written.
std::mutex g_lock;
MidiPlaybackOptions g_options;

using FileHolder = Scoped<std::FILE, fclose>;

}  // namespace

void SetMidiPlaybackOptions(const MidiPlaybackOptions& options) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_options = options;
}

MidiPlaybackOptions CurrentMidiPlaybackOptions() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_options;
}

std::string SoundFontProblem(const std::string& path) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) return "not found";
    if (!S_ISREG(info.st_mode)) return "is not a file";
    // The "e" in the mode opens the file close-on-exec under glibc.
    FileHolder file(std::fopen(path.c_str(), "rbe"));
    if (!file) return std::string("cannot be read (") + std::strerror(errno) + ")";
    // SoundFont 2 and 3 files are RIFF files of the form "sfbk", DLS files of the form "DLS ".
    char head[12] = {};
    // A file shorter than twelve bytes cannot hold the RIFF header and counts as not a SoundFont.
    size_t got = std::fread(head, 1, sizeof head, file.get());
    if (got != sizeof head || std::memcmp(head, "RIFF", 4) != 0 || (std::memcmp(head + 8, "sfbk", 4) != 0 && std::memcmp(head + 8, "DLS ", 4) != 0))
        return "is not a SoundFont";
    return "";
}

SoundFontChoice ChooseSoundFont(const std::string& preferred) {
    SoundFontChoice choice;
    std::string failed;
    if (!preferred.empty()) {
        std::string problem = SoundFontProblem(preferred);
        // A usable preferred SoundFont is taken at once with an empty problem; the usual places
        // are not looked at.
        if (problem.empty()) {
            choice.path = preferred;
            return choice;
        }
        failed = "The SoundFont " + preferred + " " + problem + ".";
    }
    // The first usable entry wins, so the array's order is the order of preference.
    for (const char* place : kUsualPlaces) {
        if (SoundFontProblem(place).empty()) {
            choice.path = place;
            break;
        }
    }
    // Preferred failed: the sentence adds the fallback, or that none exists. No preferred and
    // nothing found: it names the first usual place. No preferred and a place found: the problem
    // stays empty.
    if (!failed.empty()) {
        choice.problem =
            failed + (choice.path.empty() ? " No other SoundFont was found either." : " Playing with " + choice.path + " instead.");
    } else if (choice.path.empty()) {
        choice.problem = std::string("No SoundFont was found (looked for ") + kUsualPlaces[0] +
                         " and the other usual places). Choose one with \"SoundFont...\" in the "
                         "window's menu.";
    }
    return choice;
}

// Reads the options afresh on each call, so a SoundFont set just before is honoured.
SoundFontChoice ChooseSoundFont() { return ChooseSoundFont(CurrentMidiPlaybackOptions().soundFont); }

}  // namespace media

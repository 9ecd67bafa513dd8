// What opening a MIDI file costs: the loudness scan of a 10-minute song in the background,
// the media work of an Open of a 100 KB file (the length probe and the player cued, the
// song read once for both), and Return in the real file dialog (a path typed into the
// toolkit's location entry) until the window's caption shows the file.
//
//   build/bench/open_bench [repeats]     (needs an X display and a PulseAudio server)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/ConverterApp.h"
#include "media/engine/Playback.h"
#include "media/midi/LoadedSong.h"
#include "media/midi/MidiSong.h"
#include "media/pulse/SoundServerModel.h"
#include "platform/MessageLoop.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "res/ProgramResources.h"
#include "res/ResourceIds.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/MidiWriter.h"

using Clock = std::chrono::steady_clock;
using namespace platform::testing;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Eight parts with drums through tempo changes, `seconds` long; about 60 bytes a second.
testsupport::MidiWriter Song(double seconds) {
    testsupport::MidiWriter song(1, 480);
    int tempo = song.AddTrack();
    song.Tempo(tempo, 0, 500000);
    int tracks[8];
    for (int i = 0; i < 8; ++i) {
        tracks[i] = song.AddTrack();
        if (i != 7) song.ProgramChange(tracks[i], 0, i, i * 11);
    }
    uint32_t tick = 240;
    int change = 0;
    while (song.SecondsAt(tick) < seconds - 2) {
        if (song.SecondsAt(tick) > 10.0 * (change + 1)) song.Tempo(tempo, tick, 400000 + 50000 * (++change % 4));
        for (int i = 0; i < 8; ++i) {
            int channel = i == 7 ? 9 : i;
            int key = i == 7 ? 36 + int(tick / 240) % 3 : 40 + i * 5 + int(tick / 240) % 12;
            song.Note(tracks[i], tick + uint32_t(i) * 10, 200, channel, key, 70 + i * 4);
        }
        tick += 240;
    }
    return song;
}

// What happens in the file dialog, driven from a timer inside its own loop.
struct DialogScript {
    std::string path;
    Clock::time_point returnPressed;
    bool typed = false;
};
DialogScript* g_script = nullptr;

const char* KeysymOf(char c) {
    static char letter[2];
    switch (c) {
    case '/': return "slash";
    case '.': return "period";
    case '-': return "minus";
    default:
        letter[0] = c;
        letter[1] = 0;
        return letter;
    }
}

void TypeWhenTheDialogIsUp(HWND, UINT, UINT_PTR id, DWORD) {
    if (!g_script || g_script->typed || ActiveWindowTitle() != "Select an MIDI file") return;
    KillTimer(nullptr, id);
    g_script->typed = true;
    Pump(300);  // the chooser has shown its folder
    for (char c : g_script->path) PressKey(KeysymOf(c));
    Pump(300);  // the location entry has settled (completion included)
    g_script->returnPressed = Clock::now();
    SendKeyNow("Return");
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    InitToolkitForTests(&argc, &argv);
    if (AfxGetApp() != &theApp) return 1;
    RegisterProgramResources();
    media::ConnectSharedSoundServer();

    // Plain folder names: the path is typed key by key.
    std::string folder = "/tmp/sonovertbench" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::string longSong = folder + "/ten.mid", smallSong = folder + "/small.mid";
    Song(600).Save(longSong);
    testsupport::MidiWriter small = Song(60);
    for (double seconds = 60; small.Save(smallSong) && std::filesystem::file_size(smallSong) < 100 * 1024; seconds += 30)
        small = Song(seconds);

    // The loudness scan of a 10-minute song, as an Open starts it.
    {
        Clock::time_point start = Clock::now();
        std::string error;
        std::shared_ptr<media::LoadedSong> song = media::LoadedSong::Open(longSong, &error);
        if (!song) {
            fprintf(stderr, "cannot read %s: %s\n", longSong.c_str(), error.c_str());
            return 1;
        }
        double readMs = Ms(Clock::now() - start);
        std::atomic<bool> never{false};
        std::optional<double> gain;
        song->WaitForGain(never, &gain);
        double scan = song->ScanTime().count();
        printf("10-minute song (%.0f s, %ju bytes): read %.1f ms, loudness scan %.2f s (%.0f x real time), gain %.2f dB\n",
               song->Song().LengthSeconds(), uintmax_t(std::filesystem::file_size(longSong)), readMs, scan,
               song->Song().LengthSeconds() / std::max(scan, 1e-9), gain ? 20 * std::log10(*gain) : 0.0);
    }

    // The media side of an Open of a 100 KB file: reading it alone, then the length probe
    // and the player cued.
    std::vector<double> parse, probe, cue;
    for (int i = 0; i < repeats; ++i) {
        std::string error;
        Clock::time_point start = Clock::now();
        std::unique_ptr<media::MidiSong> parsed = media::MidiSong::Load(smallSong, &error);
        parse.push_back(Ms(Clock::now() - start));
        // A fresh file each time, so that nothing read before is reused.
        std::string copy = folder + "/small" + std::to_string(i) + ".mid";
        std::filesystem::copy_file(smallSong, copy);
        start = Clock::now();
        media::Fault fault;
        std::unique_ptr<media::Playback> probing = media::Playback::Open(copy, &fault);
        if (!probing || probing->Duration() <= 0) {
            fprintf(stderr, "the length probe failed: %s\n", fault.reason.c_str());
            return 1;
        }
        probing.reset();
        Clock::time_point probed = Clock::now();
        std::unique_ptr<media::Playback> player = media::Playback::Open(copy, &fault);
        cue.push_back(Ms(Clock::now() - probed));
        probe.push_back(Ms(probed - start));
        player.reset();
    }
    printf(
        "100 KB file (%ju bytes, %.0f s): read once %.2f ms; length probe %.2f ms + player cued %.2f ms = Open %.2f ms (medians of %d)\n",
        uintmax_t(std::filesystem::file_size(smallSong)), small.LengthSeconds(), Median(parse), Median(probe), Median(cue),
        Median(probe) + Median(cue), repeats);

    // Return in the real file dialog until the caption shows the file.
    std::vector<double> returnToCaption;
    harness::ScratchHome home;
    harness::RunProgram(
        [&](HWND window) {
            for (int i = 0; i < repeats; ++i) {
                DialogScript script;
                script.path = i % 2 ? smallSong : longSong;
                g_script = &script;
                std::string name = script.path.substr(script.path.rfind('/') + 1);
                SetTimer(nullptr, 0, 20, TypeWhenTheDialogIsUp);
                Click(GetDlgItem(window, IDC_OPEN));
                WaitUntil([&]() { return script.typed && harness::TextOf(window).find(name) != std::string::npos; }, 10000);
                if (script.typed) returnToCaption.push_back(Ms(Clock::now() - script.returnPressed));
                g_script = nullptr;
                Pump(200);
            }
            harness::CloseProgram(window);
        },
        120000);
    printf("Return in the file dialog to caption: median %.1f ms, worst %.1f ms over %zu Opens\n", Median(returnToCaption),
           returnToCaption.empty() ? 0.0 : *std::max_element(returnToCaption.begin(), returnToCaption.end()), returnToCaption.size());
    std::filesystem::remove_all(folder);
    return 0;
}

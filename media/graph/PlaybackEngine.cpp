#include "media/graph/PlaybackEngine.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>

#include "media/graph/PlaybackPipeline.h"
#include "media/graph/PortPlayback.h"
#include "media/midi/MidiPlayback.h"
#include "media/midi/MidiPort.h"
#include "media/midi/MidiSong.h"

namespace media {
namespace {

Fault FileProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? Fault{Cause::NotPlayable, "it is a folder"} : Fault{};
    Fault missing{Cause::FileNotFound, g_strerror(errno)};
    std::string folder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    if (!folder.empty() && stat(folder.c_str(), &st) != 0) missing.cause = Cause::FolderNotFound;
    return missing;
}

}  // namespace

Fault OpenPlaybackEngine(EngineHost& host, const std::string& path, std::unique_ptr<PlaybackEngine>* slot) {
    slot->reset();
    if (path.empty()) return Fault{Cause::FileNotFound, "no file was named"};
    if (Fault problem = FileProblem(path)) return problem;
    // A MIDI song plays through the synthesiser the user chose. Nothing here waits for its
    // server: the port is reached when the song is played, and one that cannot be stops
    // the playback with the cause.
    if (std::string port = CurrentMidiPlaybackOptions().midiOutput; !port.empty() && MidiSong::LooksLikeMidi(path)) {
        auto playback = std::make_unique<PortPlayback>(host, MidiPortOutput::Connect(port));
        Fault fault = playback->Load(path);
        if (!fault) *slot = std::move(playback);
        return fault;
    }
    auto playback = std::make_unique<PlaybackPipeline>(host);
    PlaybackPipeline* loading = playback.get();
    *slot = std::move(playback);
    Fault fault = loading->Load(path);
    if (fault) slot->reset();
    return fault;
}

}  // namespace media

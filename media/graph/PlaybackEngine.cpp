#include "media/graph/PlaybackEngine.h"

#include <sys/stat.h>

#include "media/graph/PlaybackPipeline.h"
#include "media/graph/PortPlayback.h"
#include "media/midi/MidiPlayback.h"
#include "media/midi/MidiPort.h"
#include "media/midi/MidiSong.h"

namespace media {
namespace {

HRESULT FileProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? VFW_E_UNKNOWN_FILE_TYPE : S_OK;
    std::string folder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    if (!folder.empty() && stat(folder.c_str(), &st) != 0) return E_PATH_NOT_FOUND;
    return E_FILE_NOT_FOUND;
}

}  // namespace

HRESULT OpenPlaybackEngine(EngineHost& host, const std::string& path, std::unique_ptr<Engine>* slot) {
    slot->reset();
    if (path.empty()) return E_INVALIDARG;
    if (HRESULT problem = FileProblem(path); FAILED(problem)) return problem;
    // A MIDI song plays through the synthesiser the user chose. Nothing here waits for its
    // server: the port is reached when the song is played, and one that cannot be stops
    // the playback with the cause.
    if (std::string port = CurrentMidiPlaybackOptions().midiOutput; !port.empty() && MidiSong::LooksLikeMidi(path)) {
        auto playback = std::make_unique<PortPlayback>(host, MidiPortOutput::Connect(port));
        HRESULT hr = playback->Load(path);
        if (SUCCEEDED(hr)) *slot = std::move(playback);
        return hr;
    }
    auto playback = std::make_unique<PlaybackPipeline>(host);
    PlaybackPipeline* loading = playback.get();
    *slot = std::move(playback);
    HRESULT hr = loading->Load(path);
    if (FAILED(hr)) slot->reset();
    return hr;
}

}  // namespace media

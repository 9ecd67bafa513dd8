#include "media/engine/Playback.h"

#include "media/graph/PlaybackEngine.h"

namespace media {

Playback::Playback() : EngineFront([this](GstMessage* message) { OnMessage(message); }) {}

Playback::~Playback() {
    m_engine.reset();
}

std::unique_ptr<Playback> Playback::Open(const std::string& path, Fault* problem) {
    *problem = {};
    std::string error;
    if (!EnsureGstreamer(&error)) {
        *problem = Fault{Cause::NotPlayable, error};
        return nullptr;
    }
    std::unique_ptr<Playback> playback(new Playback);
    HRESULT hr = OpenPlaybackEngine(*playback, path, &playback->m_engine);
    if (!playback->m_engine) {
        *problem = Fault{CauseOf(hr) == Cause::Other ? Cause::NotPlayable : CauseOf(hr), {}, static_cast<long>(hr)};
        return nullptr;
    }
    return playback;
}

PlaybackEngine* Playback::Engine() const { return static_cast<PlaybackEngine*>(m_engine.get()); }

void Playback::OnMessage(GstMessage* message) { m_engine->OnMessage(message); }

Fault Playback::Run() {
    return FaultOf(m_engine->Run());
}

Fault Playback::Pause() {
    return FaultOf(m_engine->Pause());
}

void Playback::Stop() { m_engine->Stop(); }

bool Playback::Running() const { return m_engine->State() == State_Running; }

bool Playback::Preparing() const { return m_engine->Changing(); }

int64_t Playback::Duration() const { return Engine()->StopPosition() * 100; }

int64_t Playback::Position() { return Engine()->CurrentPosition() * 100; }

Fault Playback::Seek(int64_t position) {
    return FaultOf(Engine()->Seek(position / 100));
}

bool Playback::HasVideo() const { return Engine()->HasVideo(); }

void Playback::VideoSize(int* width, int* height) const {
    long w = 0, h = 0;
    Engine()->VideoSize(&w, &h);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
}

void Playback::SetVideoWindow(guintptr window) {
    m_bus.SetVideoWindow(window);
    Engine()->SetVideoWindow(window);
}

void Playback::SetVideoRectangle(int left, int top, int width, int height) {
    if (width > 0 && height > 0) Engine()->SetVideoRectangle(left, top, width, height);
}

void Playback::SetGain(double gain) { Engine()->SetGain(gain); }

void Playback::Notify(long code, LONG_PTR param1, LONG_PTR) {
    if (code == EC_COMPLETE) {
        Queue([this]() {
            if (m_listener.ended) m_listener.ended();
        });
    } else if (code == EC_ERRORABORT) {
        NotifyFault(static_cast<HRESULT>(param1), {});
    }
}

void Playback::Failed(const Fault& fault) {
    if (m_listener.failed) m_listener.failed(fault);
}

}  // namespace media

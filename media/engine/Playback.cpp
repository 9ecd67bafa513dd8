/*
 * Playback passes its calls to a PlaybackEngine, which Open creates with the Playback as its host.
 * Messages on the bus go to the engine. Finished and Failed pass the engine's news on to the
 * listener.
 */
#include "media/engine/Playback.h"

#include "media/graph/PlaybackEngine.h"

namespace media {

Playback::Playback() : EngineFront([this](GstMessage* message) { OnMessage(message); }) {}

Playback::~Playback() {
    // Resetting here destroys the engine while m_listener, declared after it, still exists.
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
    Fault fault = OpenPlaybackEngine(*playback, path, &playback->m_engine);
    // Success depends on the engine being set, not on the returned fault.
    if (!playback->m_engine) {
        *problem = fault ? fault : Fault{Cause::NotPlayable, {}};
        if (problem->cause == Cause::Other) problem->cause = Cause::NotPlayable;
        return nullptr;
    }
    return playback;
}

void Playback::OnMessage(GstMessage* message) { m_engine->OnMessage(message); }

Fault Playback::Run() { return m_engine->Run(); }

Fault Playback::Pause() { return m_engine->Pause(); }

void Playback::Stop() { m_engine->Stop(); }

bool Playback::Running() const { return m_engine->State() == EngineState::Running; }

bool Playback::Preparing() const { return m_engine->Changing(); }

int64_t Playback::Duration() const { return m_engine->Duration(); }

int64_t Playback::Position() { return m_engine->CurrentPosition(); }

Fault Playback::Seek(int64_t position) { return m_engine->Seek(position); }

bool Playback::HasVideo() const { return m_engine->HasVideo(); }

void Playback::VideoSize(int* width, int* height) const { m_engine->VideoSize(width, height); }

void Playback::SetVideoWindow(guintptr window) {
    // Both the bus and the engine are given the window.
    m_bus.SetVideoWindow(window);
    m_engine->SetVideoWindow(window);
}

void Playback::SetVideoRectangle(int left, int top, int width, int height) {
    // A rectangle with zero or negative width or height is ignored.
    if (width > 0 && height > 0) m_engine->SetVideoRectangle(left, top, width, height);
}

void Playback::SetGain(double gain) { m_engine->SetGain(gain); }

void Playback::Finished() {
    // Queued so that `ended` runs from the main loop; Failed already arrives through NotifyFault's
    // queue, so it calls the listener directly.
    Queue([this]() {
        if (m_listener.ended) m_listener.ended();
    });
}

void Playback::Failed(const Fault& fault) {
    if (m_listener.failed) m_listener.failed(fault);
}

}  // namespace media

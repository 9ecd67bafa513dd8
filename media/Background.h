#pragma once
// Work that must outlive the object that started it (letting go of a pipeline whose state
// change waits for the sound server, closing a client of a MIDI server, a loudness scan the
// window no longer needs), on threads this registry owns. A thread that has finished is
// joined at the next start; the program's end joins the rest (JoinBackgroundWork), so no
// thread of ours runs while the process winds down.

#include <functional>

namespace media {

// Any thread. Runs `work` on a thread of its own; `work` must not throw.
void RunInBackground(std::function<void()> work);

// Main thread, as the program ends (after its main loop and its windows are gone): waits
// at most `timeoutMs` for every background thread to finish and joins them. False when
// some did not finish in time (a sound server stopped by a signal holds its callers for
// ever): those are let go, the log says how many, and the caller ends the process without
// running its static destructors under their feet.
bool JoinBackgroundWork(int timeoutMs);

// How long the program's end waits for that work: a sound server that does not answer
// holds such work for as long as it is stopped.
constexpr int kBackgroundWorkMs = 5000;

}  // namespace media

#pragma once
// One window per desktop session: a later launch hands its file to the running program
// and ends, so two windows never record the same output monitor at once.
// Works without a session bus: the running program listens on a socket in
// $XDG_RUNTIME_DIR (one per display), guarded by a lock file while a launch decides.
// Leaves out: D-Bus activation (GApplication's way); the socket serves both with and
// without a bus.

#include <functional>
#include <string>

namespace platform {

enum class LaunchRole {
    First,       // no program was running: this one listens for later launches
    HandedOver,  // a running program took the file; this launch should end
    Alone,       // a program runs but did not answer in time, or the runtime folder is too deep
                 // for a socket: run without listening
};

// Decides this launch's role for `program` ("sonovert"). `file` (an absolute path, or ""
// for none) goes to the running program when there is one. In the first launch, `receive`
// runs on the GUI thread's loop for each later launch, with its file ("" for none).
LaunchRole ClaimSingleInstance(const std::string& program, const std::string& file, std::function<void(const std::string& file)> receive);

}  // namespace platform

#pragma once
// The program as a desktop application: one window per session. The first launch takes
// the application's name on the session bus and runs the window; a later launch hands its
// file ("Open With", a shell) to that window over the bus and ends. Without a session bus
// every launch runs a window of its own.

#include <functional>
#include <string>

namespace platform {

// The application's name on the session bus.
constexpr const char* kApplicationId = "org.varnolt.Sonovert";

// In the first launch, runs `run` (the whole window, from its start to its end) and returns
// its status; `receive` runs on the GUI thread's loop meanwhile for each later launch, with
// its file ("" for none). In a later launch, hands `file` (an absolute path, "" for none) to
// the first and returns 0 without calling `run`. GUI thread only.
int RunAsApplication(const std::string& file, const std::function<int()>& run, const std::function<void(const std::string& file)>& receive);

}  // namespace platform

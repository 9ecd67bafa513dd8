#pragma once
// Watches the X server, from outside a program, for that program's window to be mapped: the
// start-up benchmark's clock stops there. Xlib only; the watching process runs no toolkit.

#include <memory>

namespace platform::testing {

class MapWatch {
public:
    MapWatch();  // on $DISPLAY
    ~MapWatch();
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    bool Connected() const;
    // Starts hearing what happens to the screen's windows; call it before the program starts.
    void Listen();
    // Waits until a window of class `name` (its WM_CLASS name) is mapped, inside a window
    // manager's frame or not. False at the time limit.
    bool WaitUntilMapped(const char* name, int timeoutMs);
    void StopListening();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace platform::testing

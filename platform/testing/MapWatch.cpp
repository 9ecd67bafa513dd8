/*
 * Opens its own Xlib connection and watches the root window's substructure and property events to
 * tell when a window with a given WM_CLASS name becomes viewable. Listen must be called before the
 * watched program starts and discards events already queued; WaitUntilMapped then reads events
 * until the deadline, rescanning the window tree after each map, reparent, property or configure
 * event. The tree search goes a few levels deep so a window inside a window manager's frame is
 * still found.
 */
#include "platform/testing/MapWatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstring>

namespace platform::testing {

// Holds the Xlib connection so the header needs no X11 types.
struct MapWatch::State {
    Display* display = nullptr;
};

namespace {

bool IsMappedWindowOf(Display* display, Window window, const char* name) {
    XClassHint hint{};
    // A window without a class hint is never a match.
    if (!XGetClassHint(display, window, &hint)) return false;
    bool ours = hint.res_name && strcmp(hint.res_name, name) == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    XWindowAttributes attributes;
    // GTK's 10x10 group leader never maps; the window does.
    return ours && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable && attributes.width > 10;
}

// A window manager puts the window inside its frame: a few levels below the root.
bool MappedBelow(Display* display, Window window, const char* name, int depth = 0) {
    if (IsMappedWindowOf(display, window, name)) return true;
    // The root is depth 0, so windows down to depth 4 are checked before the search stops.
    if (depth > 3) return false;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) found = MappedBelow(display, children[i], name, depth + 1);
    if (children) XFree(children);
    return found;
}

}  // namespace

MapWatch::MapWatch() : m_state(std::make_unique<State>()) { m_state->display = XOpenDisplay(nullptr); }

MapWatch::~MapWatch() {
    if (m_state->display) XCloseDisplay(m_state->display);
}

bool MapWatch::Connected() const { return m_state->display != nullptr; }

void MapWatch::Listen() {
    XSelectInput(m_state->display, DefaultRootWindow(m_state->display), SubstructureNotifyMask | PropertyChangeMask);
    // Discarding the queue means only events after this call can end a wait.
    XSync(m_state->display, True);
}

void MapWatch::StopListening() {
    XSelectInput(m_state->display, DefaultRootWindow(m_state->display), NoEventMask);
    XSync(m_state->display, True);
}

bool MapWatch::WaitUntilMapped(const char* name, int timeoutMs) {
    Display* display = m_state->display;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Everything the X server does to the screen's windows wakes the watch up.
        if (!XPending(display)) {
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            // Waits at most 50 ms, so the deadline is rechecked even when the server is quiet.
            poll(&p, 1, 50);
            if (!XPending(display)) continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        // Other event types are read and dropped without a tree scan.
        if ((event.type == MapNotify || event.type == ReparentNotify || event.type == PropertyNotify || event.type == ConfigureNotify) &&
            MappedBelow(display, DefaultRootWindow(display), name))
            return true;
    }
    return false;
}

}  // namespace platform::testing

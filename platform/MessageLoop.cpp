/*
 * Keeps a mutex-guarded queue of posted messages and drains it through a custom source on the
 * default GLib context. Each dispatch takes one message and handles it with SendMessage. Timers
 * are GLib timeouts keyed by window and id, and each timer queues at most one WM_TIMER at a time.
 * PostQuitMessage sets a flag that ends every running modal loop; ResetQuit clears it. The timer
 * map is touched on the GUI thread only; posting may come from any thread.
 */
#include "platform/MessageLoop.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/User.h"
#include "platform/WindowObject.h"

namespace platform {
namespace {

// timerTick marks entries made by OnTimerElapsed, so dispatch can check the timer still exists and
// call its proc.
struct QueuedMessage {
    MSG msg;
    bool timerTick = false;
    UINT_PTR timerId = 0;
};

struct TimerEntry {
    guint source = 0;
    // Stays set from queuing a tick until it is dispatched, so a slow handler never builds a
    // backlog of ticks.
    bool tickQueued = false;
    TIMERPROC proc = nullptr;
};

std::mutex g_queueMutex;  // guards g_queue only; posting may come from any thread
std::deque<QueuedMessage> g_queue;
GSource* g_source = nullptr;
std::thread::id g_guiThread;
bool g_quit = false;
int g_quitCode = 0;
int g_modalDepth = 0;                                      // RunModalLoop calls running now, one inside the other
std::map<std::pair<HWND, UINT_PTR>, TimerEntry> g_timers;  // GUI thread only
bool (*g_inputFilter)(MSG*) = nullptr;

bool QueueEmpty() {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    return g_queue.empty();
}

// The entry is copied and popped under the lock, which is released before dispatch, so a handler
// may post without deadlock. A timer with a proc gets a call with the time in milliseconds; one
// without falls through to WM_TIMER sent to its window. Messages for destroyed windows are
// dropped.
void DispatchOne() {
    QueuedMessage item;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        if (g_queue.empty()) return;
        item = g_queue.front();
        g_queue.pop_front();
    }
    if (item.timerTick) {
        auto it = g_timers.find({item.msg.hwnd, item.timerId});
        if (it == g_timers.end()) return;  // killed while the tick waited
        it->second.tickQueued = false;
        if (it->second.proc) {
            it->second.proc(item.msg.hwnd, WM_TIMER, item.timerId, static_cast<DWORD>(g_get_monotonic_time() / 1000));
            return;
        }
    }
    if (!IsWindow(item.msg.hwnd)) return;
    SendMessage(item.msg.hwnd, item.msg.message, item.msg.wParam, item.msg.lParam);
}

// A timeout of -1 sets no wake time of its own; Enqueue's wakeup and the queue check make the
// source ready.
gboolean SourcePrepare(GSource*, gint* timeout) {
    *timeout = -1;
    return !QueueEmpty();
}
gboolean SourceCheck(GSource*) { return !QueueEmpty(); }
// Handles one message per dispatch, so other sources such as drawing and input run between
// messages.
gboolean SourceDispatch(GSource*, GSourceFunc, gpointer) {
    DispatchOne();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_sourceFuncs = {SourcePrepare, SourceCheck, SourceDispatch, nullptr, nullptr, nullptr};

void EnsureSource() {
    if (g_source) return;
    g_source = g_source_new(&g_sourceFuncs, sizeof(GSource));
    g_source_set_priority(g_source, G_PRIORITY_DEFAULT);
    g_source_attach(g_source, g_main_context_default());
}

void Enqueue(const QueuedMessage& item) {
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        g_queue.push_back(item);
    }
    // Wakes a loop blocked in poll on another thread, since prepare set no timeout that would end
    // the wait.
    g_main_context_wakeup(g_main_context_default());
}

// data is the heap key passed in SetTimer, freed by its destroy notify; when the timer is gone,
// returning REMOVE ends the source.
gboolean OnTimerElapsed(gpointer data) {
    auto* key = static_cast<std::pair<HWND, UINT_PTR>*>(data);
    auto it = g_timers.find(*key);
    if (it == g_timers.end()) return G_SOURCE_REMOVE;
    if (!it->second.tickQueued) {
        it->second.tickQueued = true;
        QueuedMessage item;
        item.msg = {key->first, WM_TIMER, key->second, 0};
        item.timerTick = true;
        item.timerId = key->second;
        Enqueue(item);
    }
    return G_SOURCE_CONTINUE;
}

void RemoveTimerSource(TimerEntry& entry) {
    if (entry.source) g_source_remove(entry.source);
    entry.source = 0;
}

}  // namespace

void SetInputFilter(bool (*filter)(MSG*)) { g_inputFilter = filter; }

// Handled at once rather than queued. A filter returning true consumes the message, and it may
// change the message first.
void DeliverInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    if (g_inputFilter && g_inputFilter(&m)) return;
    if (IsWindow(m.hwnd)) SendMessage(m.hwnd, m.message, m.wParam, m.lParam);
}

bool OnGuiThread() { return std::this_thread::get_id() == g_guiThread; }
void MarkGuiThread() {
    g_guiThread = std::this_thread::get_id();
    EnsureSource();
}

// Each nested call checks its own done; the quit flag ends every level. Returns false when a quit
// ended the loop.
bool RunModalLoop(const std::function<bool()>& done) {
    EnsureSource();
    ++g_modalDepth;
    while (!g_quit && !done()) g_main_context_iteration(nullptr, TRUE);
    --g_modalDepth;
    return !g_quit;
}

int ModalLoopDepth() { return g_modalDepth; }

// The 5 ms timeout wakes the blocking iteration often enough to check the deadline when nothing
// else happens. Returns done(), not the quit state.
bool WaitOnLoop(const std::function<bool()>& done, int timeoutMs, bool holdInput) {
    EnsureSource();
    // Input goes to a grab holder that is never shown; drawing is not input and goes on.
    GtkWidget* holder = nullptr;
    if (holdInput && gdk_display_get_default()) {
        holder = gtk_invisible_new();
        // Holds its own reference, so destroy followed by unref frees it.
        g_object_ref_sink(holder);
        gtk_widget_show(holder);
        gtk_grab_add(holder);
    }
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(std::max(timeoutMs, 0)) * 1000;
    guint tick = g_timeout_add(
        5, [](gpointer) { return G_SOURCE_CONTINUE; }, nullptr);
    while (!g_quit && !done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    if (holder) {
        gtk_grab_remove(holder);
        gtk_widget_destroy(holder);
        g_object_unref(holder);
    }
    return done();
}

bool QuitRequested() { return g_quit; }
int QuitCode() { return g_quitCode; }
void ResetQuit() {
    g_quit = false;
    g_quitCode = 0;
}

// Drops the window's timers, then, under the lock, its queued messages.
void ForgetWindowMessages(HWND hwnd) {
    for (auto it = g_timers.begin(); it != g_timers.end();) {
        if (it->first.first == hwnd) {
            RemoveTimerSource(it->second);
            it = g_timers.erase(it);
        } else {
            ++it;
        }
    }
    std::lock_guard<std::mutex> lock(g_queueMutex);
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        if (it->msg.hwnd == hwnd)
            it = g_queue.erase(it);
        else
            ++it;
    }
}

// Non-blocking iterations that stop early once nothing was dispatched.
void PumpPending(int maxIterations) {
    for (int i = 0; i < maxIterations && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

}  // namespace platform

using namespace platform;

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Any thread may post; validity of the window is checked when the message is handled.
    if (!hwnd) return FALSE;
    QueuedMessage item;
    item.msg = {hwnd, msg, wParam, lParam};
    Enqueue(item);
    return TRUE;
}

// Sets a flag rather than queuing; the wakeup makes a blocked iteration return so the loops check
// it.
void PostQuitMessage(int exitCode) {
    g_quit = true;
    g_quitCode = exitCode;
    g_main_context_wakeup(g_main_context_default());
}

// A null hwnd is accepted. An elapse of 0 becomes 1 ms. GLib frees the copied key when the source
// is removed.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    if (hwnd && !IsWindow(hwnd)) return 0;
    auto key = std::make_pair(hwnd, id);
    TimerEntry& entry = g_timers[key];
    RemoveTimerSource(entry);  // setting an existing timer again restarts it
    entry.proc = proc;
    entry.source = g_timeout_add_full(G_PRIORITY_DEFAULT, elapseMs == 0 ? 1 : elapseMs, OnTimerElapsed, new std::pair<HWND, UINT_PTR>(key),
                                      [](gpointer p) { delete static_cast<std::pair<HWND, UINT_PTR>*>(p); });
    return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto it = g_timers.find({hwnd, id});
    if (it == g_timers.end()) return FALSE;
    RemoveTimerSource(it->second);
    g_timers.erase(it);  // a tick still queued is dropped when it comes up
    return TRUE;
}

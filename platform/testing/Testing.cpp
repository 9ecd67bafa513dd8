/*
 * Records every message box, file dialog and popup menu the program reports, and answers each from
 * a queue of canned replies filled by the test. A single Recorder, built on the first call to
 * Hooks(), points the global g_testHooks at itself and clears it again when destroyed at program
 * exit. Each hook callback first appends what was shown, then pops the oldest queued answer of its
 * kind; with none queued it returns false. All the free functions go through Hooks(), so whichever
 * a test calls first installs the recorder.
 */
#include "platform/testing/Testing.h"

#include <deque>
#include <utility>

namespace platform::testing {
namespace {

// Moves the oldest element into *out and pops it; on an empty queue it returns false and leaves
// *out untouched.
template <typename T>
bool TakeFirst(std::deque<T>& queue, T* out) {
    if (queue.empty()) return false;
    *out = std::move(queue.front());
    queue.pop_front();
    return true;
}

// Keeps every question the program showed and answers them from the queues, in order.
class Recorder : public TestHooks {
public:
    struct BoxAnswer {
        int answer = 0;
        int delayMs = 0;
    };

    // Clearing the global pointer in the destructor keeps it from pointing at a destroyed recorder
    // during static teardown.
    Recorder() { g_testHooks = this; }
    ~Recorder() override { g_testHooks = nullptr; }

    // The box is recorded before the queue is checked, so ShownBoxes lists it even when no answer
    // was queued.
    bool MessageBoxShown(const ShownBox& box, int* answer, int* delayMs) override {
        m_boxes.push_back(box);
        BoxAnswer queued;
        if (!TakeFirst(m_boxAnswers, &queued)) return false;
        *answer = queued.answer;
        *delayMs = queued.delayMs;
        return true;
    }
    bool FileDialogShown(const ShownFileDialog& dialog, std::string* path) override {
        m_fileDialogs.push_back(dialog);
        return TakeFirst(m_fileAnswers, path);
    }
    bool MenuShown(const std::vector<ShownMenuItem>& items, UINT* command) override {
        m_menus.push_back(items);
        return TakeFirst(m_menuAnswers, command);
    }

    std::deque<BoxAnswer> m_boxAnswers;
    std::vector<ShownBox> m_boxes;
    std::deque<std::string> m_fileAnswers;
    std::vector<ShownFileDialog> m_fileDialogs;
    std::deque<UINT> m_menuAnswers;
    std::vector<std::vector<ShownMenuItem>> m_menus;
};

Recorder& Hooks() {
    // Function-local static: constructed once, on the first call, which is what registers the
    // hooks.
    static Recorder recorder;
    return recorder;
}

}  // namespace

void InstallTestHooks() { Hooks(); }

void QueueMessageBoxAnswer(int answer, int delayMs) { Hooks().m_boxAnswers.push_back(Recorder::BoxAnswer{answer, delayMs}); }
const std::vector<ShownBox>& ShownBoxes() { return Hooks().m_boxes; }
void ClearShownBoxes() { Hooks().m_boxes.clear(); }

void QueueFileDialogAnswer(const std::string& path) { Hooks().m_fileAnswers.push_back(path); }
const std::vector<ShownFileDialog>& ShownFileDialogs() { return Hooks().m_fileDialogs; }
void ClearShownFileDialogs() { Hooks().m_fileDialogs.clear(); }

void QueueMenuAnswer(UINT command) { Hooks().m_menuAnswers.push_back(command); }
const std::vector<std::vector<ShownMenuItem>>& ShownMenus() { return Hooks().m_menus; }
void ClearShownMenus() { Hooks().m_menus.clear(); }

// Only the answer queues are emptied; the recorded boxes, dialogs and menus stay until their own
// Clear calls.
void ClearQueuedAnswers() {
    Hooks().m_boxAnswers.clear();
    Hooks().m_fileAnswers.clear();
    Hooks().m_menuAnswers.clear();
}

}  // namespace platform::testing

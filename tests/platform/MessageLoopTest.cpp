// Posted messages, timers, quitting and message boxes on the program's one loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Dialog.h"
#include "platform/DialogManager.h"
#include "platform/MessageBox.h"
#include "platform/MessageLoop.h"
#include "platform/Resources.h"
#include "platform/TestHooks.h"
#include "platform/User.h"
#include "platform/testing/TestDialog.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"

using namespace platform::testing;

namespace {

constexpr int kTemplate = 9002;
constexpr UINT kPosted = WM_APP + 7;

// A small dialog that records what reaches it.
class ListeningDialog : public CDialog {
public:
    ListeningDialog() : CDialog(kTemplate) {}
    // Holds the wParam of each kPosted message in arrival order; threads holds, at the same index,
    // the thread that handled it.
    std::vector<WPARAM> posted;
    std::vector<std::thread::id> threads;
    // Counts WM_TIMER only for timer id 5; every id still goes on to CDialog.
    int ticks = 0;
    int boxAnswer = 0;
    bool quitOnInit = false;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Posts the quit during set-up, before the dialog is shown.
        if (quitOnInit) PostQuitMessage(0);
        return TRUE;
    }
    LRESULT OnPosted(WPARAM wParam, LPARAM) {
        posted.push_back(wParam);
        threads.push_back(std::this_thread::get_id());
        return 0;
    }
    void OnTimer(UINT_PTR id) {
        if (id == 5) ++ticks;
        CDialog::OnTimer(id);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ListeningDialog, CDialog)
ON_MESSAGE(kPosted, OnPosted)
ON_WM_TIMER()
END_MESSAGE_MAP()

INT_PTR RunListening(ListeningDialog& dialog, const std::function<void(HWND)>& script) {
    // Registers the template again for each run, 120 by 40 with a caption and no controls. It also
    // clears any quit left by an earlier test so DoModal starts clean.
    platform::testing::RegisterTestDialog(kTemplate, 120, 40, "Loop", {}, WS_POPUP | WS_CAPTION | WS_SYSMENU);
    platform::ResetQuit();
    ArmWatchdog(20000, "the loop test dialog");
    bool ran = false;
    // The script runs from inside DoModal's loop once that loop is idle, so it runs on the GUI
    // thread. It runs only if the dialog has a window that shows within 2000 ms; otherwise ran
    // stays false and the check below fails.
    RunWhenIdle([&]() {
        if (!WaitUntil([&]() { return dialog.m_hWnd && WaitUntilShown(dialog.m_hWnd, 0); }, 2000)) return;
        ran = true;
        script(dialog.m_hWnd);
        // Ends the dialog with IDOK unless the script already ended it, so DoModal returns and the
        // test goes on.
        if (!platform::DialogEnded(dialog.m_hWnd)) dialog.EndDialog(IDOK);
    });
    INT_PTR result = dialog.DoModal();
    DisarmWatchdog();
    // Drops queued box answers and recorded boxes so none of them carries into the next test.
    ClearQueuedAnswers();
    ClearShownBoxes();
    if (!dialog.quitOnInit) {
        EXPECT_TRUE(ran);
    }
    return result;
}

}  // namespace

TEST(MessageLoop, PostedMessagesArriveInOrderOnTheGuiThreadFromAnyThread) {
    ListeningDialog dialog;
    RunListening(dialog, [&](HWND d) {
        // The script is blocked in join, so all 100 messages are queued before the GUI thread
        // handles any of them.
        std::thread worker([d]() {
            for (WPARAM i = 0; i < 100; ++i) PostMessage(d, kPosted, i, 0);
        });
        worker.join();
        WaitUntil([&]() { return dialog.posted.size() == 100; });
        ASSERT_EQ(dialog.posted.size(), 100u);
        for (WPARAM i = 0; i < 100; ++i) EXPECT_EQ(dialog.posted[i], i);
        // The script runs on the GUI thread, so every handler call must show the script's own
        // thread id.
        for (std::thread::id id : dialog.threads) EXPECT_EQ(id, std::this_thread::get_id());
    });
}

TEST(MessageLoop, TimerTicksCountAsHandledNotAsDue) {
    ListeningDialog dialog;
    RunListening(dialog, [&](HWND d) {
        SetTimer(d, 5, 10, nullptr);
        // A handler that keeps the loop busy for 200 ms misses many due ticks: they queue once.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Some 20 periods of 10 ms passed with nothing handled, yet one short pump gives exactly
        // one tick.
        Pump(5);
        EXPECT_EQ(dialog.ticks, 1);
        Pump(100);
        // This is only a lower bound, because how many 10 ms ticks a 100 ms pump gets depends on
        // load.
        EXPECT_GE(dialog.ticks, 3);
        KillTimer(d, 5);
        int stopped = dialog.ticks;
        Pump(100);
        EXPECT_EQ(dialog.ticks, stopped) << "no tick after KillTimer";
    });
}

TEST(MessageLoop, KillTimerDropsATickAlreadyQueued) {
    ListeningDialog dialog;
    RunListening(dialog, [&](HWND d) {
        SetTimer(d, 5, 5, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        platform::PumpPending(1);  // one pass: the due timer queues its tick, nobody handled it yet
        EXPECT_EQ(dialog.ticks, 0);
        KillTimer(d, 5);
        Pump(50);
        EXPECT_EQ(dialog.ticks, 0);
    });
}

TEST(MessageLoop, MessagesAndTimersKeepFlowingWhileAMessageBoxIsOpen) {
    ListeningDialog dialog;
    RunListening(dialog, [&](HWND d) {
        SetTimer(d, 5, 20, nullptr);
        PostMessage(d, kPosted, 42, 0);
        // The timing argument given with the answer must keep the box open long enough for at
        // least 5 ticks of 20 ms. The box's own loop must also handle the posted 42.
        QueueMessageBoxAnswer(IDNO, 300);
        int answer = MessageBox(d, "Line one\r\nLine two", "Question", MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(answer, IDNO);
        ASSERT_EQ(dialog.posted.size(), 1u) << "the posted message was handled while the box was open";
        EXPECT_GE(dialog.ticks, 5);
        ASSERT_EQ(ShownBoxes().size(), 1u);
        EXPECT_EQ(ShownBoxes()[0].caption, "Question");
        EXPECT_EQ(ShownBoxes()[0].text, "Line one\r\nLine two");
        EXPECT_EQ(ShownBoxes()[0].owner, d);
        KillTimer(d, 5);
    });
}

TEST(MessageLoop, MessageBoxWithoutCaptionSaysError) {
    ListeningDialog dialog;
    RunListening(dialog, [&](HWND) {
        QueueMessageBoxAnswer(IDOK);
        EXPECT_EQ(MessageBox(nullptr, "Something failed", nullptr, MB_OK), IDOK);
        ASSERT_EQ(ShownBoxes().size(), 1u);
        EXPECT_EQ(ShownBoxes()[0].caption, "Error");
        EXPECT_EQ(ShownBoxes()[0].owner, nullptr);
    });
}

TEST(MessageLoop, WithoutTestHooksABoxWaitsForTheUser) {
    ListeningDialog dialog;
    RunListening(dialog, [&](HWND d) {
        ClearShownBoxes();
        QueueMessageBoxAnswer(IDYES);
        // As in the program: nothing reports the box or answers it but the user.
        platform::TestHooks* hooks = platform::g_testHooks;
        // With the hooks pointer cleared, the box is neither recorded nor answered from the queue.
        // The pointer is restored before any assertion, so later code has its hooks back.
        platform::g_testHooks = nullptr;
        // Presses Escape once a window titled Unhooked is active; for a Yes/No box that answers
        // IDNO.
        RunWhen([]() { return ActiveWindowTitle() == "Unhooked"; }, []() { PressKey("Escape"); });
        int answer = MessageBox(d, "Nobody answers this but the user", "Unhooked", MB_YESNO);
        platform::g_testHooks = hooks;
        EXPECT_EQ(answer, IDNO) << "Esc closed the box; the queued Yes was not used";
        EXPECT_TRUE(ShownBoxes().empty());
    });
}

TEST(MessageLoop, QuitPostedDuringStartUpEndsTheDialogBeforeItShows) {
    ListeningDialog dialog;
    dialog.quitOnInit = true;
    // RunListening skips its ran check when quitOnInit is set, so only this ADD_FAILURE catches a
    // shown dialog.
    INT_PTR result = RunListening(dialog, [](HWND) { ADD_FAILURE() << "the dialog was shown"; });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(platform::QuitRequested());
    // The quit flag stays set after DoModal returns, so it is cleared here for later tests.
    platform::ResetQuit();
}

TEST(MessageLoop, SendMessageToAGoneWindowDoesNothing) {
    ListeningDialog dialog;
    HWND gone = nullptr;
    RunListening(dialog, [&](HWND d) { gone = d; });
    // RunListening ended and destroyed the dialog, so the saved handle no longer names a window.
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(SendMessage(gone, kPosted, 1, 0), 0);
    EXPECT_TRUE(PostMessage(gone, kPosted, 1, 0));  // posting is allowed; the message is dropped
    Pump(20);
    EXPECT_TRUE(dialog.posted.empty());
}

// Window handles: a handle kept after its window is gone never names another window.
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/User.h"
#include "platform/WindowRegistry.h"
#include "platform/testing/UiDriver.h"

using namespace platform::testing;

namespace {

constexpr UINT kLate = WM_APP + 21;

// What each window heard of kLate, by window.
std::map<HWND, std::vector<WPARAM>> g_heard;

LRESULT ListeningProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kLate) g_heard[hwnd].push_back(wParam);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND NewListeningWindow() {
    return CreatePlainWindow("WindowRegistryTest", ListeningProc, "listening", WS_CAPTION, 0, 0, 60, 40);
}

// Destroys a window, then creates windows until one takes the destroyed one's slot.
struct ReusedSlot {
    HWND gone = nullptr;
    HWND successor = nullptr;
    std::vector<HWND> created;

    ReusedSlot() {
        gone = NewListeningWindow();
        DestroyWindow(gone);
        for (int i = 0; i < 64 && !successor; ++i) {
            HWND w = NewListeningWindow();
            created.push_back(w);
            if (platform::WindowSlot(w) == platform::WindowSlot(gone)) successor = w;
        }
    }
    ~ReusedSlot() {
        for (HWND w : created) DestroyWindow(w);
        g_heard.clear();
    }
};

}  // namespace

TEST(WindowHandles, AWindowThatTakesADestroyedWindowsSlotGetsAHandleOfItsOwn) {
    ReusedSlot reuse;
    ASSERT_NE(reuse.successor, nullptr) << "no new window took the destroyed window's slot";
    EXPECT_NE(reuse.successor, reuse.gone);
    EXPECT_FALSE(IsWindow(reuse.gone));
    EXPECT_TRUE(IsWindow(reuse.successor));
}

TEST(WindowHandles, ALatePostToADestroyedWindowIsDroppedThoughItsSlotWasReused) {
    ReusedSlot reuse;
    ASSERT_NE(reuse.successor, nullptr);
    // As a streaming thread does: it still holds the old handle and posts to it.
    std::thread late([&]() {
        PostMessage(reuse.gone, kLate, 1, 0);
        PostMessage(reuse.successor, kLate, 2, 0);
    });
    late.join();
    ASSERT_TRUE(WaitUntil([&]() { return !g_heard[reuse.successor].empty(); }, 2000));
    Pump(20);
    EXPECT_EQ(g_heard[reuse.successor], std::vector<WPARAM>{2});
    EXPECT_TRUE(g_heard[reuse.gone].empty());
}

TEST(WindowHandles, TheOldHandleReachesNothingByAnyRoad) {
    ReusedSlot reuse;
    ASSERT_NE(reuse.successor, nullptr);
    EXPECT_EQ(SendMessage(reuse.gone, kLate, 3, 0), 0);
    EXPECT_EQ(SetTimer(reuse.gone, 1, 10, nullptr), 0u);
    EXPECT_FALSE(SetWindowText(reuse.gone, "taken over"));
    char text[32] = "";
    GetWindowText(reuse.successor, text, sizeof text);
    EXPECT_STREQ(text, "listening");
    EXPECT_TRUE(g_heard[reuse.successor].empty());
}

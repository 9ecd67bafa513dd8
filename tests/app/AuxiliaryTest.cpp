// About, the input-device hint, Homepage and Help, through the real window.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ProfileStore.h"
#include "platform/Shell.h"
#include "platform/User.h"
#include "platform/WinApp.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiDriver.h"
#include "res/ResourceIds.h"
#include "settings/Settings.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/PulseServer.h"

using namespace platform::testing;
using harness::CloseProgram;
using harness::FindWindowTitled;
using harness::RunProgram;
using harness::ScratchHome;
using harness::TextOf;
using harness::WithDialog;

namespace {

// The program's own settings store is read under its app name. A default of -1 marks a key that
// was never written, so the result is "absent" rather than a number. That lets the Esc case tell
// "nothing saved" apart from "saved as 0".
std::string OnlyOnceSetting() {
    ProfileStore store("VarnoltStudio", AfxGetApp()->m_pszAppName.str());
    int value = store.GetInt(kSettingsSection, kKeyHintOnlyOnce, -1);
    return value == -1 ? "absent" : std::to_string(value);
}

// The user picks the other of the two capture devices (a choice that changes something).
void ChooseDevice(HWND window) {
    HWND devices = GetDlgItem(window, IDC_DEVICE_LIST);
    // CB_GETCURSEL gives -1 when nothing is selected.
    int current = static_cast<int>(SendMessage(devices, CB_GETCURSEL, 0, 0));
    // Entry 1 is taken unless it is already current, then entry 0. With no selection (-1) it takes
    // 1, so with two entries the choice always changes.
    ChooseListEntry(devices, current == 1 ? 0 : 1);
}

// The hint dialog's title, which WithDialog looks for.
constexpr const char* kHint = "How to select an input device";

}  // namespace

TEST(Auxiliary, AboutFromTheButtonAndTheMenuIsTheSameBox) {
    ScratchHome home;
    RunProgram([&](HWND window) {
        std::vector<std::string> seen;
        // Each call records both link texts as one string, saves a screenshot and closes the box
        // with Escape. So `seen` reaches two entries only if both ways opened the box.
        auto look = [&](HWND about) {
            HWND home = GetDlgItem(about, IDC_LINK_HOME), support = GetDlgItem(about, IDC_LINK_SUPPORT);
            seen.push_back(TextOf(home) + " | " + TextOf(support));
            CaptureScreen(about).SavePng("about-box.png");
            PressKey("Escape");
        };
        // The first lambda opens the box, and `look` inspects and closes it.
        EXPECT_TRUE(WithDialog("About SONOVERT", [&]() { Click(GetDlgItem(window, IDC_ABOUT)); }, look));
        EXPECT_TRUE(WithDialog("About SONOVERT", [&]() { EXPECT_TRUE(harness::ChooseFromMenu(window, "About SONOVERT")); }, look));
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], std::string(kMakerSite) + " | Support Email: Click here");
        EXPECT_EQ(seen[1], seen[0]);
        // Checked after both openings: Escape really closed each box.
        EXPECT_EQ(FindWindowTitled("About SONOVERT"), nullptr) << "closed again";
        CloseProgram(window);
    });
}

TEST(Auxiliary, TheHintComesUntilItIsLeftTickedOnOk) {
    struct Case {
        const char* what;
        std::function<void(HWND)> answer;
        const char* written;  // b_only_once afterwards
        bool again;           // shown at the next choice
    };
    // The columns are what the user does to the hint, what b_only_once reads afterwards, and
    // whether the hint returns. For example, OK while ticked writes "1" and the hint never
    // returns; Esc writes nothing ("absent") and it returns.
    const Case cases[] = {
        {"OK with the box ticked", [](HWND hint) { Click(GetDlgItem(hint, IDOK)); }, "1", false},
        {"OK after unticking", [](HWND hint) {
             Click(GetDlgItem(hint, IDC_ONLY_ONCE));
             Click(GetDlgItem(hint, IDOK));
         }, "0", true},
        {"Esc", [](HWND) { PressKey("Escape"); }, "absent", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh home for each case, so one case's saved setting cannot decide the next.
        ScratchHome home;
        // Two devices, so that the device list is there to choose from.
        PrivateSoundServer server(false);
        // The server and its scope outlive both runs below, so the restart sees the same two
        // sinks.
        SoundServerScope scope(server);
        ScopedNullSink a("card_a", "Card A"), b("card_b", "Card B");
        RunProgram([&](HWND window) {
            bool ticked = false;
            EXPECT_TRUE(WithDialog(kHint, [&]() { ChooseDevice(window); }, [&](HWND hint) {
                // Read before `c.answer` can untick it, so it tells the starting state.
                ticked = SendMessage(GetDlgItem(hint, IDC_ONLY_ONCE), BM_GETCHECK, 0, 0) == BST_CHECKED;
                CaptureScreen(hint).SavePng("input-hint.png");
                c.answer(hint);
            })) << "the first choice after start-up shows the hint";
            EXPECT_TRUE(ticked) << "its box starts ticked";
            // Read while the program still runs, right after the answer: the value is written at
            // once, not on close.
            EXPECT_EQ(OnlyOnceSetting(), c.written);
            // A second choice in the same run shows the hint exactly when `c.again`. Escaping it
            // here leaves the setting as the Esc case shows.
            EXPECT_EQ(WithDialog(kHint, [&]() { ChooseDevice(window); }, [](HWND) { PressKey("Escape"); }), c.again);
            CloseProgram(window);
        });
        // And after a restart.
        RunProgram([&](HWND window) {
            // The same outcome after a restart, so the answer lives in the stored setting and not
            // only in memory.
            EXPECT_EQ(WithDialog(kHint, [&]() { ChooseDevice(window); }, [](HWND) { PressKey("Escape"); }), c.again);
            CloseProgram(window);
        });
    }
}

namespace {

// The program's help page beside it (the build copies it beside the test program too),
// after checking that it is the real page.
std::string HelpPage() {
    std::string self = AfxGetModulePath().str();
    // The module's folder up to and including its last '/', plus the page. For example,
    // "/opt/s/tests" gives "/opt/s/help/Introduction.htm".
    std::string page = self.substr(0, self.rfind('/') + 1) + "help/Introduction.htm";
    // The title check makes sure a stray or empty file at that path fails the test; the path is
    // printed on failure.
    EXPECT_NE(harness::FileText(page).find("<title>SONOVERT help</title>"), std::string::npos) << page;
    return page;
}

}  // namespace

TEST(Auxiliary, HomepageAndHelpStartTheRightThing) {
    ScratchHome home;
    CaptureLaunches(true);
    // Emptied first, so launches from earlier tests are not counted.
    ClearLaunches();
    RunProgram([&](HWND window) {
        Click(GetDlgItem(window, IDC_HOMEPAGE));
        Click(GetDlgItem(window, IDC_HELP_BUTTON));
        CloseProgram(window);
    });
    CaptureLaunches(false);
    // Launches are recorded in click order: the homepage first, then the help page.
    ASSERT_EQ(Launches().size(), 2u);
    EXPECT_TRUE(Launches()[0].shell);
    EXPECT_EQ(Launches()[0].argv, std::vector<std::string>{kMakerIndexPage});
    EXPECT_TRUE(Launches()[1].shell) << "the page opens in the desktop's browser";
    EXPECT_EQ(Launches()[1].argv, std::vector<std::string>{HelpPage()});
    ClearLaunches();
}

TEST(Auxiliary, F1OpensTheHelpPageAsTheHelpButtonDoes) {
    ScratchHome home;
    CaptureLaunches(true);
    ClearLaunches();
    RunProgram([&](HWND window) {
        // With the focus on a control, as the user leaves it: F1 is the window's, not the control's.
        SetFocus(GetDlgItem(window, IDC_OUTPUT));
        PressKey("F1");
        // The test waits for the launch before closing, so a launch that comes after the key press
        // is still seen.
        EXPECT_TRUE(WaitUntil([]() { return !Launches().empty(); }, 3000)) << "F1 started nothing";
        CloseProgram(window);
    });
    CaptureLaunches(false);
    // Exactly one launch: F1 opened the page once although a control had the focus.
    ASSERT_EQ(Launches().size(), 1u);
    EXPECT_TRUE(Launches()[0].shell);
    EXPECT_EQ(Launches()[0].argv, std::vector<std::string>{HelpPage()});
    ClearLaunches();
}

// The main window as the user first sees it: layout, looks, start-up state, accessibility.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Resources.h"
#include "platform/User.h"
#include "platform/testing/UiDriver.h"
#include "res/ResourceIds.h"
#include "tests/harness/ProgramRun.h"

using namespace platform::testing;
using harness::RunProgram;
using harness::ScratchHome;
using harness::CloseProgram;
using harness::TextOf;

// The window's own menu opens every way a desktop user reaches for one, under a window
// manager that keeps Alt+Space and the title bar's icon for its own menu.
TEST(MainWindow, ItsMenuOpensFromItsButtonF10ARightClickShiftF10AndTheMenuKey) {
    ScratchHome home;
    RunProgram([](HWND window) {
        EXPECT_EQ(WindowTitle(window), "SONOVERT");
        EXPECT_TRUE(HasWindowIcon(window));
        // NamedWidgetRect gives coordinates relative to the client area, so a bottom of 0 or less
        // puts the whole button above the client area, in the title bar.
        RECT button = NamedWidgetRect(window, "window-menu");
        ASSERT_GT(button.right, button.left) << "the menu's button is on screen";
        EXPECT_LE(button.bottom, 0) << "in the title bar, above the window's controls";
        // Each way pairs a label, used both for the trace and to pick the pass that saves a
        // screenshot, with an action that opens the menu.
        struct Way {
            const char* what;
            std::function<void()> open;
        };
        // The button is clicked at its centre, the right click lands 6 pixels in from the client
        // area's corner, and Shift+F10 is F10 with PressKey's third flag set.
        const Way ways[] = {
            {"its button", [&]() { ClickAt(window, (button.left + button.right) / 2, (button.top + button.bottom) / 2); }},
            {"F10", []() { PressKey("F10"); }},
            {"a right click on the window", [&]() { RightClickAt(window, 6, 6); }},
            {"Shift+F10", []() { PressKey("F10", false, true); }},
            {"the Menu key", []() { PressKey("Menu"); }},
        };
        // The playback items, then About in a group of its own.
        const std::vector<std::string> items{"SoundFont...", "MIDI Output...", "", "About SONOVERT"};
        // Every way must bring up the same list, with the empty string standing for the separator;
        // each pass closes the menu again, so the next way starts with no menu open.
        for (const Way& way : ways) {
            SCOPED_TRACE(way.what);
            way.open();
            // The wait allows up to 3000 ms for the menu to appear; the exact comparison below
            // still runs if the wait timed out, and then reports the empty list.
            EXPECT_TRUE(WaitUntil([]() { return !OpenMenuItems().empty(); }, 3000));
            EXPECT_EQ(OpenMenuItems(), items);
            // Only the button's pass saves a screenshot, and only after 300 ms, so that the
            // picture shows the menu fully faded in.
            if (std::string(way.what) == "its button") {
                Pump(300);  // faded in
                CaptureWholeWindow(window).SavePng("main-window-menu-open.png");
            }
            PressKey("Escape");
            EXPECT_TRUE(WaitUntil([]() { return OpenMenuItems().empty(); }, 3000)) << "Esc closes the menu";
            // ProgramEnded checks that Escape closed the menu without also closing the window.
            EXPECT_FALSE(harness::ProgramEnded(window)) << "and only the menu";
        }
        // Taken after the loop, so the picture shows the client area with every menu closed.
        RenderClient(window).SavePng("main-window-at-start.png");
        CloseProgram(window);
    });
}

TEST(MainWindow, ClientAreaAndControlsFollowTheTemplate) {
    ScratchHome home;
    RunProgram([](HWND window) {
        // The main dialog template, in dialog units, is the reference; MapDialogRect turns its
        // units into pixels with the window's own font.
        const platform::DialogTemplate* t = platform::FindDialogTemplate(IDD_MAIN);
        ASSERT_NE(t, nullptr);
        // Width and height are held in right and bottom, so after mapping they are the client
        // area's expected size in pixels.
        RECT size{0, 0, t->cx, t->cy};
        MapDialogRect(window, &size);
        RECT client;
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, size.right);
        EXPECT_EQ(client.bottom, size.bottom);
        // CaptureScreen checks the window as shown on the display, not only the size the toolkit
        // reports.
        EXPECT_EQ(CaptureScreen(window).width, size.right) << "the window on screen has the template's size";
        for (const platform::DialogControl& c : t->controls) {
            SCOPED_TRACE("control " + std::to_string(c.id));
            HWND control = GetDlgItem(window, c.id);
            ASSERT_NE(control, nullptr);
            // Because width and height sit in right and bottom, the actual width, right minus
            // left, is compared with expected.right, not with a mapped right edge.
            RECT expected{c.x, c.y, c.cx, c.cy};  // each value converted on its own
            MapDialogRect(window, &expected);
            RECT actual = ControlRect(control);
            EXPECT_EQ(actual.left, expected.left);
            EXPECT_EQ(actual.top, expected.top);
            EXPECT_EQ(actual.right - actual.left, expected.right);
            // A drop-down list's template height includes its open list.
            bool comboBox = std::string(c.className) == "ComboBox";
            // Combo boxes skip both the height check and the text check; any other control whose
            // template text is non-empty must show exactly that text.
            if (!comboBox) {
                EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
                if (c.text && *c.text) {
                    EXPECT_EQ(TextOf(control), c.text);
                }
            }
        }
        // Tab order is template order over what can take the focus: after Open come the
        // disabled Stop and Play and both lists, hidden with the test run's one device and
        // its loopback line found at the first start.
        HWND open = GetDlgItem(window, IDC_OPEN);
        // With Stop and Play disabled and both lists hidden, the next tab stop after Open is the
        // level slider.
        EXPECT_EQ(GetNextDlgTabItem(window, open, FALSE), GetDlgItem(window, IDC_LEVEL));
        CloseProgram(window);
    });
}

TEST(MainWindow, StartsWithOnlyWhatWorksWithoutAMidiFile) {
    struct Case {
        int id;
        bool enabled;
        bool visible;
    };
    // Each case gives a control's expected enabled and visible state right after start, with no
    // MIDI file open.
    const Case cases[] = {
        {IDC_CONVERT, false, true}, {IDC_STOP, false, true},        {IDC_PLAY, false, true},
        {IDC_OUTPUT, false, true},  {IDC_BROWSE, false, true},      {IDC_OPEN, true, true},
        {IDC_HOMEPAGE, true, true}, {IDC_ABOUT, true, true},        {IDC_HELP_BUTTON, true, true},
        // The test run's one line is the default output's monitor: found, so its list hides.
        {IDC_LEVEL, true, true},    {IDC_INPUT_LIST, true, false},  {IDC_INPUT_LABEL, true, false},
        {IDC_CLOSE_MIDI, true, false}, {IDC_DEVICE_LABEL, true, false},
    };
    ScratchHome home;
    RunProgram([&](HWND window) {
        for (const Case& c : cases) {
            SCOPED_TRACE("control " + std::to_string(c.id));
            HWND control = GetDlgItem(window, c.id);
            EXPECT_EQ(IsWindowEnabled(control) != FALSE, c.enabled);
            EXPECT_EQ(IsWindowVisible(control) != FALSE, c.visible);
        }
        EXPECT_EQ(TextOf(GetDlgItem(window, IDC_STATUS)), "Status : Ready");
        // The level slider starts at its top: position 200 within a range whose maximum is 200.
        EXPECT_EQ(SendMessage(GetDlgItem(window, IDC_LEVEL), TBM_GETPOS, 0, 0), 200);
        EXPECT_EQ(SendMessage(GetDlgItem(window, IDC_LEVEL), TBM_GETRANGEMAX, 0, 0), 200);
        EXPECT_TRUE(HasFocus(GetDlgItem(window, IDC_OPEN))) << "the first enabled tab stop has the focus";
        CloseProgram(window);
    });
}

TEST(MainWindow, BackgroundTileCoversTheWholeClientArea) {
    ScratchHome home;
    RunProgram([](HWND window) {
        // The tile's size is pinned to 14 by 58 because the checks below depend on it.
        Image tile = ResourceImage("bitmap", IDB_BACKGROUND);
        ASSERT_EQ(tile.width, 14);
        ASSERT_EQ(tile.height, 58);
        // The window's own painting must be the tile repeated from the origin: pixel (x, y) equals
        // tile pixel (x mod 14, y mod 58), so for example (30, 60) maps to (2, 2).
        Image painted = CaptureOwnPainting(window);
        RECT client;
        GetClientRect(window, &client);
        ASSERT_EQ(painted.width, client.right);
        ASSERT_EQ(painted.height, client.bottom);
        // Neither size is a multiple of the tile, so the last row and column are cut tiles.
        EXPECT_NE(client.right % tile.width, 0);
        EXPECT_NE(client.bottom % tile.height, 0);
        int wrong = 0;
        for (int y = 0; y < painted.height; ++y)
            for (int x = 0; x < painted.width; ++x)
                if (painted.At(x, y) != tile.At(x % tile.width, y % tile.height)) ++wrong;
        EXPECT_EQ(wrong, 0) << "pixels that are not the tile's";
        // On screen, a spot no control covers shows the tile too.
        Image screen = CaptureScreen(window);
        // The sample is 3 pixels in from the right edge on row 2; the 14 is the tile width pinned
        // above.
        EXPECT_EQ(screen.At(client.right - 3, 2), tile.At((client.right - 3) % 14, 2));
        CloseProgram(window);
    });
}

TEST(MainWindow, ControlsTellAssistiveTechnologyWhatTheyAre) {
    struct Case {
        int id;
        const char* role;
        const char* name;
    };
    const Case cases[] = {
        {IDC_OPEN, "push button", "Open"},
        {IDC_CONVERT, "push button", "Convert"},
        {IDC_HELP_BUTTON, "push button", "Help"},
        {IDC_STATUS, "statusbar", "Status : Ready"},
        {IDC_VOLUME_LABEL, "label", "Volume:"},
        {IDC_OUTPUT, "text", "Output file"},
        {IDC_DEVICE_LIST, "combo box", "Capture device"},
        {IDC_INPUT_LIST, "combo box", "Input line"},
        {IDC_LEVEL, "slider", "Recording level"},
    };
    ScratchHome home;
    RunProgram([&](HWND window) {
        for (const Case& c : cases) {
            SCOPED_TRACE("control " + std::to_string(c.id));
            HWND control = GetDlgItem(window, c.id);
            // Role and name are compared as plain strings, exactly as the accessibility layer
            // reports them for each control.
            EXPECT_EQ(AccessibleRole(control), c.role);
            EXPECT_EQ(AccessibleName(control), c.name);
        }
        // A status change is what a screen reader reads next.
        SetWindowText(GetDlgItem(window, IDC_STATUS), "Status : Converting - Used Time: 00:00:01");
        EXPECT_EQ(AccessibleName(GetDlgItem(window, IDC_STATUS)), "Status : Converting - Used Time: 00:00:01");
        CloseProgram(window);
    });
}

TEST(MainWindow, ButtonsAndCaptionsTakeTheirLookOverTheTiles) {
    struct Case {
        int id;
        bool threeD;
        const char* tip;
    };
    const Case buttons[] = {
        {IDC_OPEN, true, "Open an MIDI file"}, {IDC_CONVERT, true, "Start converting"}, {IDC_STOP, true, "Stop converting"},
        {IDC_BROWSE, false, "Browse"},         {IDC_PLAY, false, "Play the wave file"}, {IDC_HOMEPAGE, false, "Homepage"},
        {IDC_ABOUT, false, "About"},           {IDC_HELP_BUTTON, false, "Help"},
    };
    ScratchHome home;
    RunProgram([&](HWND window) {
        // The previous test shows that the window's own painting is all tile, so it serves as the
        // reference for what lies under each control.
        Image tiles = CaptureOwnPainting(window);
        // The pointer is parked 2 pixels into the window, clear of every button, so the screenshot
        // shows no hover frame or tooltip.
        MovePointer(window, 2, 2);
        Image screen = CaptureScreen(window);
        screen.SavePng("main-window-ready.png");
        // tileUnder maps a point inside a control to the same spot in the window's painting.
        auto tileUnder = [&](HWND control, int x, int y) {
            RECT r = ControlRect(control);
            return tiles.At(r.left + x, r.top + y);
        };
        for (const Case& c : buttons) {
            SCOPED_TRACE(c.tip);
            HWND button = GetDlgItem(window, c.id);
            Image shown = CaptureControlOnScreen(button);
            int w = shown.width, h = shown.height;
            // Three-dimensional buttons need a system highlight on their top edge and a dark
            // shadow on their bottom edge; flat buttons must show the tile on both edges.
            if (c.threeD) {
                EXPECT_EQ(shown.At(w / 2, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
                EXPECT_EQ(shown.At(w / 2, h - 1), GetSysColor(COLOR_3DDKSHADOW));
            } else {
                EXPECT_EQ(shown.At(w / 2, 0), tileUnder(button, w / 2, 0)) << "flat: no frame at rest";
                EXPECT_EQ(shown.At(w / 2, h - 1), tileUnder(button, w / 2, h - 1));
            }
            // For every button, the point 3 pixels in from the right edge on row 2 must show the
            // background.
            EXPECT_EQ(shown.At(w - 3, 2), tileUnder(button, w - 3, 2)) << "the tiles show through";

            // Under the mouse: the pointing hand (a disabled button takes no mouse, as the
            // window beneath it does) and the button's tooltip.
            MovePointer(button, w / 2, h / 2);
            PointerShape pointer = CurrentCursor();
            bool hand = pointer == ThemeCursorShape("pointer");
            // The hand is expected exactly when the button is enabled; over a disabled button the
            // pointer is the window's own.
            EXPECT_EQ(hand, IsWindowEnabled(button) != FALSE);
            EXPECT_TRUE(WaitUntil([&]() { return ShownTooltip() == c.tip; }, 3000)) << "shown: '" << ShownTooltip() << "'";
            MovePointer(window, 2, 2);
            // The result of this wait is not checked; it only gives the tooltip time to go before
            // the next button is hovered.
            WaitUntil([&]() { return ShownTooltip().empty(); }, 3000);
        }
        // Captions: black text straight on the tiles.
        for (int id : {IDC_OUTPUT_LABEL, IDC_VOLUME_LABEL, IDC_MAX_LABEL}) {
            SCOPED_TRACE("caption " + std::to_string(id));
            HWND label = GetDlgItem(window, id);
            Image shown = CaptureControlOnScreen(label);
            // A pixel counts as dark when all three channels are below 100, and as lighter when
            // any channel is brighter than the tile beneath it.
            int dark = 0, lighter = 0;
            for (int y = 0; y < shown.height; ++y)
                for (int x = 0; x < shown.width; ++x) {
                    COLORREF c = shown.At(x, y), tile = tileUnder(label, x, y);
                    if (GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100) ++dark;
                    // Black text only ever darkens the tiles it stands on.
                    if (GetRValue(c) > GetRValue(tile) || GetGValue(c) > GetGValue(tile) || GetBValue(c) > GetBValue(tile))
                        ++lighter;
                }
            // More than 10 dark pixels show that text was drawn, and no lighter pixel shows that
            // nothing opaque was painted behind it.
            EXPECT_GT(dark, 10) << "black text";
            EXPECT_EQ(lighter, 0) << "nothing but text on the tiles";
        }
        CloseProgram(window);
    });
}

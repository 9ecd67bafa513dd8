// The texts the main window paints over its own light tile stay readable whatever theme
// the desktop uses, measured from the pixels on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "mainwindow/ConverterDialog.h"
#include "platform/testing/UiDriver.h"
#include "res/ResourceIds.h"
#include "tests/harness/ProgramRun.h"
#include "tests/support/ChildProcess.h"

using namespace platform::testing;

namespace {

// WCAG 2 relative luminance of a 0x00RRGGBB pixel.
double Luminance(uint32_t pixel) {
    auto channel = [](uint32_t value) {
        double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((pixel >> 16) & 0xFF) + 0.7152 * channel((pixel >> 8) & 0xFF) + 0.0722 * channel(pixel & 0xFF);
}

double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The contrast of a control's text with what lies under it: the control is captured with
// and without its text; the pixels that differ are the text. The text's colour is the
// glyph pixel that stands out most; it is measured against the background pixel under the
// text that comes closest to it (the worst place on the tile), so the figure holds for
// every letter.
double TextContrast(HWND control) {
    std::string text = harness::TextOf(control);
    HWND window = GetParent(control);
    RECT place = ControlRect(control);
    // The whole window is painted again after each change, so that every caption is on
    // screen as a fresh window shows it.
    auto capture = [&](const char* shown) {
        SetWindowText(control, shown);
        InvalidateRect(window, nullptr, TRUE);
        Pump(150);
        return CaptureScreen(window).Crop(place);
    };
    Image with = capture(text.c_str());
    Image without = capture("");
    capture(text.c_str());
    if (with.pixels.size() != without.pixels.size()) return 0;
    double best = 1, textLuminance = -1;
    std::vector<double> under;
    for (size_t i = 0; i < with.pixels.size(); ++i) {
        if (with.pixels[i] == without.pixels[i]) continue;
        double lt = Luminance(with.pixels[i]), lb = Luminance(without.pixels[i]);
        under.push_back(lb);
        if (Contrast(lt, lb) > best) {
            best = Contrast(lt, lb);
            textLuminance = lt;
        }
    }
    if (textLuminance < 0) return 0;
    double worst = best;
    for (double lb : under) worst = std::min(worst, Contrast(textLuminance, lb));
    return worst;
}

}  // namespace

// Run by the test below in a process of its own, started under the theme being measured:
// the theme a user picks applies from the start (GTK_THEME), as the toolkit reads it once.
TEST(Themes, DISABLED_ContrastUnderTheStartingTheme) {
    harness::ScratchHome home;
    harness::RunProgram([&](HWND window) {
        const std::pair<int, const char*> texts[] = {
            {IDC_MAX_LABEL, "level's maximum"}, {IDC_STATUS, "status line"}, {IDC_OUTPUT_LABEL, "output caption"},
            {IDC_VOLUME_LABEL, "level caption"},
        };
        for (const auto& [id, what] : texts) {
            double contrast = TextContrast(GetDlgItem(window, id));
            printf("contrast of the %s: %.2f:1\n", what, contrast);
            EXPECT_GE(contrast, 4.5) << what;
        }
        // What a person sees under this theme, the window's menu open, kept for looking at.
        std::string theme = getenv("GTK_THEME") ? getenv("GTK_THEME") : "default";
        std::replace(theme.begin(), theme.end(), ':', '-');
        RECT menu = NamedWidgetRect(window, "window-menu");
        ClickAt(window, (menu.left + menu.right) / 2, (menu.top + menu.bottom) / 2);
        EXPECT_TRUE(WaitUntil([]() { return !OpenMenuItems().empty(); }, 3000));
        Pump(300);  // faded in
        CaptureWholeWindow(window).SavePng("window-" + theme + ".png");
        PressKey("Escape");
        EXPECT_TRUE(WaitUntil([]() { return OpenMenuItems().empty(); }, 3000));
        harness::CloseProgram(window);
    });
}

TEST(Themes, TextsOverTheTileKeepAContrastOfAtLeast4_5) {
    const char* themes[] = {"", "Adwaita:dark", "HighContrast"};
    for (const char* theme : themes) {
        SCOPED_TRACE(*theme ? theme : "default theme");
        support::ChildOptions options;
        if (*theme) {
            options.setEnv = {{"GTK_THEME", theme}};
        } else {
            options.unsetEnv = {"GTK_THEME"};
        }
        support::ChildResult r = support::RunChild(
            {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=Themes.DISABLED_ContrastUnderTheStartingTheme"},
            options);
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("contrast of", 0) == 0) printf("%s: %s\n", *theme ? theme : "default", line.c_str());
        EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    }
}

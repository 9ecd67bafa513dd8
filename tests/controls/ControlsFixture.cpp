/*
 * Sets up the dialog that the control tests drive. It registers an in-memory template whose items
 * bind to ImageButton and ColorLabel members, and paints the client area from a memory bitmap of
 * coloured 4-pixel blocks. It also styles the buttons once the dialog starts and records each
 * button click in `clicks`. RunTestDialog runs any dialog modally and hands the script the live
 * window once it is shown. OnScreen and Beneath return a control's visible pixels and the parent's
 * own painting under the same rectangle, which is what the tests compare. The template has to be
 * registered before DoModal, because the dialog is created from its id.
 */
#include "tests/controls/ControlsFixture.h"

#include <gtest/gtest.h>

#include "platform/DataExchange.h"
#include "platform/DialogManager.h"
#include "platform/MessageLoop.h"
#include "platform/Resources.h"
#include "platform/WindowDc.h"
#include "platform/testing/TestDialog.h"
#include "platform/testing/Testing.h"

using namespace platform::testing;

namespace controls_test {

namespace {

// Differs from the links dialog's template id, since both files register a template for their own
// dialog.
constexpr int kTemplate = 9101;
constexpr int kPatternWidth = 600, kPatternHeight = 400;

// Item rectangles are x, y, width, height in dialog units. Every run registers the template again,
// once per RunControlsDialog call.
void RegisterTemplate() {
    platform::testing::RegisterTestDialog(kTemplate, 220, 110, "Controls", {
        {kEdit, "Edit", "", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 7, 80, 80, 14, "Text"},
        {kIcon, "Button", "Convert", WS_TABSTOP | BS_PUSHBUTTON, 7, 7, 68, 26, nullptr},
        {kFlat, "Button", "Browse", WS_TABSTOP | BS_PUSHBUTTON, 90, 7, 48, 14, nullptr},
        {kDefault, "Button", "Default", WS_TABSTOP | BS_DEFPUSHBUTTON, 90, 25, 48, 14, nullptr},
        {kNext, "Button", "Next", WS_TABSTOP | BS_PUSHBUTTON, 150, 25, 40, 14, nullptr},
        {kLabel, "Static", "Output:", SS_LEFT, 7, 45, 40, 8, nullptr},
        {kMulti, "Static", "first\nsecond", SS_LEFT, 7, 56, 60, 20, nullptr},
        {kWide, "Static", "WWWWWWWWWW", SS_CENTER, 60, 45, 16, 8, nullptr},
        {kRight, "Static", "Max", SS_RIGHT, 100, 45, 40, 8, nullptr},
    });
}

}  // namespace

// Constant over each 4x4 block, matching Repattern's fill step. For example, x=10, y=6, shift=0
// gives bx=2, by=1 and the colour RGB(86, 77, 130). Red and green stay within 40..189 and blue is
// 100 or 130. `shift` moves only the column index, so the colours slide sideways.
COLORREF PatternAt(int x, int y, int shift) {
    int bx = x / 4 + shift, by = y / 4;
    return RGB(static_cast<BYTE>(40 + (bx * 23) % 150), static_cast<BYTE>(40 + (by * 37) % 150),
               static_cast<BYTE>(100 + ((bx + by) % 2) * 30));
}

// Each clicked button's handler appends that button's id to `clicks`, so tests can check which
// notifications reached the parent and in what order.
BEGIN_MESSAGE_MAP(ControlsDialog, CDialog)
    ON_WM_PAINT()
    ON_BN_CLICKED(kIcon, OnIcon)
    ON_BN_CLICKED(kFlat, OnFlat)
    ON_BN_CLICKED(kDefault, OnDefault)
    ON_BN_CLICKED(kNext, OnNext)
END_MESSAGE_MAP()

ControlsDialog::ControlsDialog() : CDialog(kTemplate) {}

// kEdit and kNext are not bound here, so they stay plain controls.
void ControlsDialog::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, kIcon, m_icon);
    DDX_Control(dx, kFlat, m_flat);
    DDX_Control(dx, kDefault, m_default);
    DDX_Control(dx, kLabel, m_label);
    DDX_Control(dx, kMulti, m_multi);
    DDX_Control(dx, kWide, m_wide);
    DDX_Control(dx, kRight, m_right);
}

BOOL ControlsDialog::OnInitDialog() {
    // The base call comes first so that the bound members exist before they are styled below.
    CDialog::OnInitDialog();
    CClientDC screen(this);
    m_patternDc.CreateCompatibleDC(&screen);
    m_pattern.CreateCompatibleBitmap(&m_patternDc, kPatternWidth, kPatternHeight);
    // The memory DC's original bitmap is kept in m_previous.
    m_previous = m_patternDc.SelectObject(&m_pattern);
    // m_hWnd already exists here, so Repattern also invalidates the window.
    Repattern(0);

    // As the main window styles its buttons.
    m_icon.LoadIcons(141, 0);
    m_icon.UseParentBackground(FALSE);
    m_icon.SetHoverCursor(140, TRUE);
    m_icon.SetTip("Start converting", TRUE);
    m_icon.SetImagePlacement(ImageButton::ImageLeft, TRUE);
    m_icon.SetFlatStyle(FALSE, TRUE);
    m_flat.UseParentBackground(FALSE);
    m_flat.SetHoverCursor(140, TRUE);
    m_flat.SetTip("Browse", TRUE);
    m_flat.SetImagePlacement(ImageButton::ImageAbove, TRUE);
    // m_default gets no hover cursor or tip, which the cursor test relies on. m_flat gets no
    // SetFlatStyle call.
    m_default.SetFlatStyle(FALSE, TRUE);
    return TRUE;
}

// Refills the whole bitmap as 150 by 100 blocks. The m_hWnd check lets it run before the window
// exists without invalidating anything.
void ControlsDialog::Repattern(int shift) {
    for (int y = 0; y < kPatternHeight; y += 4)
        for (int x = 0; x < kPatternWidth; x += 4) m_patternDc.FillSolidRect(x, y, 4, 4, PatternAt(x, y, shift));
    if (m_hWnd) Invalidate();
}

void ControlsDialog::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // Copies the client-sized area straight from the pattern, so the parent's own painting is
    // exactly PatternAt at each pixel.
    dc.BitBlt(0, 0, client.Width(), client.Height(), &m_patternDc, 0, 0, SRCCOPY);
}

void RunTestDialog(CDialog& dialog, const std::function<void(HWND)>& script) {
    platform::ResetQuit();
    // Given 30000 ms, the watchdog covers a script that hangs inside the modal loop.
    ArmWatchdog(30000, "the test dialog");
    // The lambda captures by reference. That holds because DoModal below blocks until the dialog
    // ends, and the script runs from inside that loop.
    RunWhenIdle([&]() {
        ASSERT_TRUE(WaitUntil([&]() { return dialog.m_hWnd && WaitUntilShown(dialog.m_hWnd, 0); }));
        Pump(100);
        script(dialog.m_hWnd);
        // Ends the dialog if the script did not, so DoModal returns.
        if (!platform::DialogEnded(dialog.m_hWnd)) dialog.EndDialog(IDABORT);
    });
    dialog.DoModal();
    DisarmWatchdog();
    // Drops message box answers this test queued but did not use, so they cannot answer a later
    // test's box.
    ClearQueuedAnswers();
    // The pointer goes back to a neutral place for the next test.
    MovePointerToScreen(1200, 1000);
}

void RunControlsDialog(ControlsDialog& dialog, const std::function<void(HWND)>& script) {
    RegisterTemplate();
    RunTestDialog(dialog, script);
}

Image OnScreen(HWND control) { return CaptureControlOnScreen(control); }

// The parent's painting is captured whole and then cropped to the control's rectangle as
// ControlRect gives it.
Image Beneath(HWND control) {
    RECT r = ControlRect(control);
    return CaptureOwnPainting(GetParent(control)).Crop(r);
}

}  // namespace controls_test

/*
 * Draws an owner-drawn push button with an optional icon and a caption, over a solid face or over
 * a snapshot of its parent. PreSubclassWindow makes the button owner-drawn while remembering
 * whether it was the default, and OnSetStyle keeps it owner-drawn when that changes. DrawItem
 * reads pressed, focus and disabled from the draw item and paints the background, border, icon and
 * caption in that order. Only flat buttons hover: mouse moves start the hover, and a tracked mouse
 * leave, focus loss, deactivation, disabling or cancel mode ends it. The icons, the hover cursor
 * and the snapshot's DC and bitmap are owned and freed here.
 */
#include "controls/ImageButton.h"

#include "platform/WinApp.h"
#include "platform/WindowDc.h"

BEGIN_MESSAGE_MAP(ImageButton, CButton)
ON_WM_SETCURSOR()
ON_WM_KILLFOCUS()
ON_WM_MOUSEMOVE()
ON_WM_SYSCOLORCHANGE()
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
ON_WM_ACTIVATE()
ON_WM_ENABLE()
ON_WM_CANCELMODE()
ON_WM_GETDLGCODE()
ON_WM_CTLCOLOR_REFLECT()
ON_MESSAGE(BM_SETSTYLE, OnSetStyle)
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
END_MESSAGE_MAP()

ImageButton::ImageButton() { ReadColours(); }

ImageButton::~ImageButton() {
    // The snapshot DC gets its original bitmap back before the members are destroyed, so the
    // snapshot bitmap is no longer selected when it is deleted.
    if (m_snapshotDc.GetSafeHdc() && m_snapshotBitmap.GetSafeHandle()) m_snapshotDc.SelectObject(m_previousBitmap);
    FreeIcons();
    if (m_hCursor) ::DestroyCursor(m_hCursor);
}

// All three state slots, indexed by StateIndex, get the current button face and text colours;
// OnSysColorChange reads them again.
void ImageButton::ReadColours() {
    for (int i = 0; i < 3; ++i) {
        m_background[i] = ::GetSysColor(COLOR_BTNFACE);
        m_text[i] = ::GetSysColor(COLOR_BTNTEXT);
    }
}

// Slot 0 is for a hovered or pressed button, slot 1 for a focused one, and slot 2 for any other.
int ImageButton::StateIndex() const {
    if (m_bHover || m_bPressed) return 0;
    return m_bFocused ? 1 : 2;
}

void ImageButton::FreeIcons() {
    // Each slot is reset after its icon is destroyed, so a slot with a null icon counts as empty.
    for (IconEntry& e : m_icons) {
        if (e.icon) ::DestroyIcon(e.icon);
        e = IconEntry{};
    }
}

ImageButton::IconLoad ImageButton::LoadIconEntry(int id, IconEntry* entry) {
    // With a size of 0,0 and no LR_DEFAULTSIZE, LoadImage uses the size stored in the resource.
    auto* icon = static_cast<HICON>(::LoadImage(AfxGetInstanceHandle(), MAKEINTRESOURCE(id), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    if (!icon) return IconLoad::Missing;
    ICONINFO info;
    if (!::GetIconInfo(icon, &info)) {
        ::DestroyIcon(icon);
        return IconLoad::Unreadable;
    }
    // An icon's hot spot is its centre, so twice it is the icon's size.
    entry->icon = icon;
    // For example, a 32×32 icon has its hot spot at 16,16, which gives a width and height of 32.
    entry->width = static_cast<int>(info.xHotspot * 2);
    entry->height = static_cast<int>(info.yHotspot * 2);
    ::DeleteObject(reinterpret_cast<HGDIOBJ>(info.hbmMask));
    ::DeleteObject(reinterpret_cast<HGDIOBJ>(info.hbmColor));
    return IconLoad::Loaded;
}

DWORD ImageButton::LoadIcons(int iconId, int secondIconId) {
    FreeIcons();
    IconLoad first = LoadIconEntry(iconId, &m_icons[0]);
    // The second icon is tried only when the first one loaded and its id is non-zero. A missing
    // icon is not a failure: with the first icon missing, the button has no icons and the call
    // returns kDone.
    IconLoad second = first == IconLoad::Loaded && secondIconId != 0 ? LoadIconEntry(secondIconId, &m_icons[1]) : IconLoad::Missing;
    if (first == IconLoad::Unreadable || second == IconLoad::Unreadable) {
        // An icon whose information cannot be read leaves the button without icons.
        FreeIcons();
        return kLoadFailed;
    }
    Invalidate();
    return kDone;
}

void ImageButton::DiscardSnapshot() {
    // The original bitmap goes back into the DC before the bitmap is deleted. The next paint with
    // the parent background then takes a new snapshot.
    if (m_snapshotDc.GetSafeHdc() && m_snapshotBitmap.GetSafeHandle() && m_previousBitmap) m_snapshotDc.SelectObject(m_previousBitmap);
    m_previousBitmap = nullptr;
    m_snapshotBitmap.DeleteObject();
    m_snapshotDc.DeleteDC();
}

DWORD ImageButton::UseParentBackground(BOOL repaint) {
    m_bParentBackground = TRUE;
    // Dropping the old snapshot makes the next DrawItem copy the parent afresh.
    DiscardSnapshot();
    if (repaint) Invalidate();
    return kDone;
}

DWORD ImageButton::SetHoverCursor(int cursorId, BOOL repaint) {
    // The old cursor is destroyed first. An id of 0 leaves no cursor, and a failed load also
    // leaves none and returns kLoadFailed without a repaint.
    if (m_hCursor) ::DestroyCursor(m_hCursor);
    m_hCursor = nullptr;
    if (cursorId != 0) {
        m_hCursor =
            static_cast<HCURSOR>(::LoadImage(AfxGetInstanceHandle(), MAKEINTRESOURCE(cursorId), IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR));
        if (!m_hCursor) return kLoadFailed;
    }
    if (repaint) Invalidate();
    return kDone;
}

void ImageButton::EnsureTip() {
    // The tooltip is created on first need and stays inactive until SetTip activates it; the 400
    // px limit makes long texts wrap.
    if (m_tip.GetSafeHwnd()) return;
    m_tip.Create(this, 0);
    m_tip.Activate(FALSE);
    m_tip.SetMaxTipWidth(400);  // long texts wrap
}

DWORD ImageButton::SetTip(LPCSTR text, BOOL activate) {
    // A null text changes nothing. Tool 1 is added once, over the client rect of that moment;
    // later calls change only its text and whether it is active.
    if (!text) return kDone;
    EnsureTip();
    if (m_tip.GetToolCount() == 0) {
        CRect client;
        GetClientRect(&client);
        m_tip.AddTool(this, text, &client, 1);
    }
    m_tip.UpdateTipText(text, this, 1);
    m_tip.Activate(activate);
    return kDone;
}

DWORD ImageButton::SetImagePlacement(int placement, BOOL repaint) {
    // Any placement other than ImageLeft or ImageAbove leaves the old one in place.
    if (placement != ImageLeft && placement != ImageAbove) return kBadPlacement;
    m_placement = static_cast<uint8_t>(placement);
    if (repaint) Invalidate();
    return kDone;
}

DWORD ImageButton::SetFlatStyle(BOOL flat, BOOL repaint) {
    m_bFlat = flat;
    if (repaint) Invalidate();
    return kDone;
}

void ImageButton::PreSubclassWindow() {
    DWORD style = GetStyle();
    // The default type is read before ModifyStyle removes the low five style bits and puts
    // BS_OWNERDRAW in their place.
    if ((style & 0x0F) == BS_DEFPUSHBUTTON) m_bDefault = TRUE;
    ModifyStyle(0x1F, BS_OWNERDRAW, SWP_FRAMECHANGED);
    CButton::PreSubclassWindow();
}

BOOL ImageButton::PreTranslateMessage(MSG* msg) {
    EnsureTip();
    m_tip.RelayEvent(msg);
    // A quick second click is a second press, and so a second click for the parent.
    if (msg->message == WM_LBUTTONDBLCLK) msg->message = WM_LBUTTONDOWN;
    return CButton::PreTranslateMessage(msg);
}

void ImageButton::DrawItem(DRAWITEMSTRUCT* item) {
    CDC* dc = CDC::FromHandle(item->hDC);
    // The states are taken fresh from itemState on every paint; StateIndex, PaintBackground and
    // PaintBorder all read them.
    m_bPressed = (item->itemState & ODS_SELECTED) != 0;
    m_bFocused = (item->itemState & ODS_FOCUS) != 0;
    m_bDisabled = (item->itemState & ODS_DISABLED) != 0;

    CRect rect(item->rcItem);
    dc->SetBkMode(TRANSPARENT);
    // On the parent background no frame is drawn, so rect keeps its full size for the border.
    if (m_bParentBackground)
        PaintParentSnapshot(dc);
    else
        PaintBackground(dc, &rect);
    PaintBorder(dc, &rect);

    CString caption;
    GetWindowText(caption);
    CRect captionRect(item->rcItem);
    // The icon is placed before the caption because PlaceImage moves captionRect's left or top
    // edge past the icon.
    if (m_icons[0].icon) PaintIcon(dc, !caption.IsEmpty(), &item->rcItem, &captionRect, m_bPressed, m_bDisabled);
    if (!caption.IsEmpty()) PaintCaption(dc, caption, &item->rcItem, &captionRect, m_bPressed, m_bDisabled);

    // Flat buttons never show a focus rectangle.
    if (!m_bFlat && m_bFocused) {
        CRect focus = rect;
        focus.DeflateRect(3, 3);
        dc->DrawFocusRect(&focus);
    }
}

void ImageButton::PaintParentSnapshot(CDC* dc) {
    CWnd* parent = GetParent();
    CClientDC parentDc(parent);
    CRect client;
    GetClientRect(&client);
    CRect position;
    GetWindowRect(&position);
    parent->ScreenToClient(&position);
    // The snapshot is taken only on the first paint after it was discarded, copied from the
    // parent's client area at the button's position. Later changes in the parent do not show until
    // DiscardSnapshot runs.
    if (!m_snapshotDc.GetSafeHdc()) {
        m_snapshotDc.CreateCompatibleDC(&parentDc);
        m_snapshotBitmap.CreateCompatibleBitmap(&m_snapshotDc, client.Width(), client.Height());
        m_previousBitmap = m_snapshotDc.SelectObject(&m_snapshotBitmap);
        m_snapshotDc.BitBlt(0, 0, client.Width(), client.Height(), &parentDc, position.left, position.top, SRCCOPY);
    }
    dc->BitBlt(0, 0, client.Width(), client.Height(), &m_snapshotDc, 0, 0, SRCCOPY);
}

DWORD ImageButton::PaintBackground(CDC* dc, CRect* rect) {
    // A non-flat button that is focused or default gets a black frame. The rect then shrinks by 1,
    // so the fill, the border and the focus rectangle lie inside the frame.
    if (!m_bFlat && (m_bFocused || m_bDefault)) {
        CBrush black(RGB(0, 0, 0));
        dc->FrameRect(rect, &black);
        rect->DeflateRect(1, 1);
    }
    dc->FillSolidRect(rect, m_background[StateIndex()]);
    return 0;
}

DWORD ImageButton::PaintBorder(CDC* dc, CRect* rect) {
    // A pressed flat button shows a sunken 3D edge; a pressed non-flat button shows a single
    // shadow-coloured frame.
    if (m_bPressed) {
        if (m_bFlat) {
            dc->Draw3dRect(rect, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
        } else {
            CBrush shadow(::GetSysColor(COLOR_BTNSHADOW));
            dc->FrameRect(rect, &shadow);
        }
        return 0;
    }
    // A flat button that is not pressed shows a raised edge only while hovered, and nothing
    // otherwise.
    if (m_bFlat) {
        if (m_bHover) dc->Draw3dRect(rect, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
        return 0;
    }
    int l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    struct Line {
        int colour;
        int x0, y0, x1, y1, x2, y2;
    };
    // Each row draws two segments, from (x0,y0) through (x1,y1) to (x2,y2): light colours go up
    // the left and along the top, dark ones along the bottom and up the right, with the inner pair
    // one pixel in. For a rect of 0,0–80,24 the highlight runs from (0,23) to (0,0) to (80,0).
    const Line lines[] = {
        {COLOR_BTNHIGHLIGHT, l, b - 1, l, t, r, t},
        {COLOR_3DLIGHT, l + 1, b - 1, l + 1, t + 1, r, t + 1},
        {COLOR_3DDKSHADOW, l, b - 1, r - 1, b - 1, r - 1, t - 1},
        {COLOR_BTNSHADOW, l + 1, b - 2, r - 2, b - 2, r - 2, t},
    };
    for (const Line& line : lines) {
        CPen pen(PS_SOLID, 0, ::GetSysColor(line.colour));
        // Each pen is selected and the previous object restored within its own row, so no
        // temporary CPen is still selected when it goes out of scope.
        HGDIOBJ previous = dc->SelectObject(&pen);
        dc->MoveTo(line.x0, line.y0);
        dc->LineTo(line.x1, line.y1);
        dc->LineTo(line.x2, line.y2);
        dc->SelectObject(previous);
    }
    return 0;
}

CRect ImageButton::PlaceImage(BOOL hasCaption, const RECT* item, CRect* caption, BOOL pressed, int width, int height) const {
    CRect image(*item);
    // Without a caption the image is centred both ways. For example, a 100×40 item with a 32×32
    // icon places it at offset 34,4.
    if (!hasCaption) {
        image.left += (image.Width() - width) / 2;
        image.top += (image.Height() - height) / 2;
    } else if (m_placement == ImageLeft) {
        image.left += m_marginX;
        caption->left += width + m_marginX;
        image.top += (image.Height() - height) / 2;
    } else {
        image.left += (image.Width() - width) / 2;
        image.top = m_marginY;
        caption->top += height;
    }
    if (pressed) image.OffsetRect(m_pushShiftX, m_pushShiftY);
    return image;
}

void ImageButton::PaintIcon(CDC* dc, BOOL hasCaption, const RECT* item, CRect* caption, BOOL pressed, BOOL disabled) {
    // Slot 0 is shown while the button is pressed or hovered. Otherwise slot 1 is shown if a
    // second icon loaded, else slot 0.
    int index = (pressed || m_bHover) ? 0 : (m_icons[1].icon ? 1 : 0);
    const IconEntry& entry = m_icons[index];
    CRect image = PlaceImage(hasCaption, item, caption, pressed, entry.width, entry.height);
    dc->DrawState(image.TopLeft(), image.Size(), entry.icon, disabled ? DSS_DISABLED : DSS_NORMAL, nullptr);
}

void ImageButton::PaintCaption(CDC* dc, const CString& text, const RECT*, CRect* caption, BOOL pressed, BOOL disabled) {
    // The caption shifts with the image while pressed, so both look pushed in.
    if (pressed) caption->OffsetRect(m_pushShiftX, m_pushShiftY);
    CRect centre = *caption;
    // DT_CALCRECT shrinks the caption to the text's size, keeping its left and top, and the offset
    // then centres it in the original area. For example, a 100×40 area with 60×16 of text moves it
    // by 20,12.
    dc->DrawText(text, caption, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
    caption->OffsetRect((centre.Width() - caption->Width()) / 2, (centre.Height() - caption->Height()) / 2);
    dc->SetBkMode(TRANSPARENT);
    // A disabled caption is drawn in highlight one pixel down-right, then in shadow at its place,
    // which gives the etched look.
    if (disabled) {
        caption->OffsetRect(1, 1);
        dc->SetTextColor(::GetSysColor(COLOR_BTNHIGHLIGHT));
        dc->DrawText(text, caption, DT_WORDBREAK | DT_CENTER);
        caption->OffsetRect(-1, -1);
        dc->SetTextColor(::GetSysColor(COLOR_BTNSHADOW));
        dc->DrawText(text, caption, DT_WORDBREAK | DT_CENTER);
    } else {
        // Enabled text takes the text and background colours of the current state slot.
        int state = StateIndex();
        dc->SetTextColor(m_text[state]);
        dc->SetBkColor(m_background[state]);
        dc->DrawText(text, caption, DT_WORDBREAK | DT_CENTER);
    }
}

BOOL ImageButton::OnSetCursor(HWND wnd, UINT hitTest, UINT message) {
    // A set hover cursor replaces the button's usual cursor anywhere over it.
    if (m_hCursor) {
        ::SetCursor(m_hCursor);
        return TRUE;
    }
    return CButton::OnSetCursor(wnd, hitTest, message);
}

void ImageButton::OnKillFocus(HWND newFocus) {
    CButton::OnKillFocus(newFocus);
    EndHover();
}

void ImageButton::OnMouseMove(UINT flags, CPoint point) {
    CButton::OnMouseMove(flags, point);
    ClientToScreen(&point);
    HWND under = ::WindowFromPoint(point);
    // With the left button held down, no new hover starts, though a hover already running stays.
    // Non-flat buttons stop here.
    if ((flags & MK_LBUTTON) && !m_bHover) return;
    if (!m_bFlat) return;  // 3D buttons never hover
    // On first entry the button marks itself hovered, repaints, and asks for WM_MOUSELEAVE, which
    // OnMouseLeave turns into EndHover. A move reported while the pointer is over another window
    // ends the hover directly.
    if (under == m_hWnd) {
        if (!m_bHover) {
            m_bHover = TRUE;
            Invalidate();
            TRACKMOUSEEVENT track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = m_hWnd;
            ::TrackMouseEvent(&track);
        }
    } else {
        EndHover();
    }
}

void ImageButton::EndHover() {
    // Only a flat button that is hovering changes state and repaints.
    if (m_bFlat && m_bHover) {
        m_bHover = FALSE;
        Invalidate();
    }
}

void ImageButton::OnSysColorChange() {
    CButton::OnSysColorChange();
    // The system colours may have changed, so both the snapshot and the slot colours are taken
    // again.
    DiscardSnapshot();
    ReadColours();
    Invalidate();
}

BOOL ImageButton::OnClicked() {
    SetFocus();
    return FALSE;  // the parent's own handler runs too
}

void ImageButton::OnActivate(UINT state, HWND other, BOOL minimized) {
    CButton::OnActivate(state, other, minimized);
    // The hover ends when the button's window is deactivated.
    if (state == WA_INACTIVE) EndHover();
}

void ImageButton::OnEnable(BOOL enable) {
    CButton::OnEnable(enable);
    if (!enable) {
        // The focus moves on whether or not this button had it.
        CWnd* parent = GetParent();
        if (parent) {
            // When GetNextDlgTabItem returns nothing or the button itself, the parent takes the
            // focus instead.
            CWnd* next = parent->GetNextDlgTabItem(this, FALSE);
            if (next && next->m_hWnd != m_hWnd)
                next->SetFocus();
            else
                parent->SetFocus();
        }
        EndHover();
    }
}

void ImageButton::OnCancelMode() {
    CButton::OnCancelMode();
    EndHover();
}

UINT ImageButton::OnGetDlgCode() {
    UINT code = CButton::OnGetDlgCode();
    // The dialog manager reads these codes to treat the owner-drawn button as a default or an
    // ordinary push button.
    return code | (m_bDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

// The null brush leaves all painting to DrawItem.
HBRUSH ImageButton::CtlColor(HDC, UINT) { return reinterpret_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)); }

LRESULT ImageButton::OnSetStyle(WPARAM wParam, LPARAM lParam) {
    // The push-button type in BM_SETSTYLE updates m_bDefault, and is then swapped for
    // BS_OWNERDRAW, so the button stays owner-drawn whichever way the default moves.
    DWORD kind = static_cast<DWORD>(wParam) & 0x1F;
    if (kind == BS_DEFPUSHBUTTON)
        m_bDefault = TRUE;
    else if (kind == BS_PUSHBUTTON)
        m_bDefault = FALSE;
    return DefWindowProc(BM_SETSTYLE, (wParam & ~static_cast<WPARAM>(0x1F)) | BS_OWNERDRAW, lParam);
}

LRESULT ImageButton::OnMouseLeave(WPARAM, LPARAM) {
    // Arrives once after the TrackMouseEvent call in OnMouseMove.
    EndHover();
    return 0;
}

/*
 * Makes a static control act as a link. PreSubclassWindow fills the address and the text from each
 * other, builds a plain and an underlined copy of the control's font, fits the window to its text,
 * and sets up the hand cursor and a tooltip. The first mouse move starts a 100 ms timer that polls
 * the pointer and ends the hover state once the pointer leaves; CtlColor picks the colour from the
 * hover and visited flags. A click goes through OpenLink, which tries the shell first and then the
 * .htm browser command from the registry, and ShowLinkError reports any failure.
 */
#include "controls/HyperLink.h"

#include <cstdio>
#include <cstring>

#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/WindowDc.h"

BEGIN_MESSAGE_MAP(HyperLink, CStatic)
ON_WM_CTLCOLOR_REFLECT()
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_CONTROL_REFLECT(STN_CLICKED, OnClicked)
ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
END_MESSAGE_MAP()

HyperLink::~HyperLink() {
    // The copied cursor goes with the link.
    if (m_hLinkCursor) ::DestroyCursor(m_hLinkCursor);
}

// Before the window exists the address is only stored, and PreSubclassWindow hands it to the
// tooltip later. After that, the window is refitted to its current text and tool 1 of the tooltip
// shows the new address.
void HyperLink::SetLink(LPCSTR address) {
    m_strAddress = address;
    if (m_hWnd) {
        FitToText();
        m_tip.UpdateTipText(m_strAddress, this, 1);
    }
}

void HyperLink::SetUnderlineMode(int mode) {
    // An unchanged mode returns at once. Only UnderlineAlways switches to the underlined font
    // here; the other modes keep the plain font until a hover underlines it.
    if (mode == m_nUnderline) return;
    if (m_hWnd) {
        SetFont(mode == UnderlineAlways ? m_underlineFont : m_plainFont, TRUE);
        Invalidate();
    }
    m_nUnderline = mode;
}

// Only repaints; CtlColor reads the flag on the next paint.
void HyperLink::MarkVisited(BOOL visited) {
    m_bVisited = visited;
    if (m_hWnd) Invalidate();
}

void HyperLink::PreSubclassWindow() {
    // SS_NOTIFY makes the static send STN_CLICKED, which the message map reflects to OnClicked.
    ModifyStyle(0, SS_NOTIFY);
    // The address and the text fill each other: an empty address takes the control's text, and an
    // empty text then shows the address.
    if (m_strAddress.IsEmpty()) GetWindowText(m_strAddress);
    CString text;
    GetWindowText(text);
    if (text.IsEmpty()) SetWindowText(m_strAddress);

    // Falls back from the control's font to the default GUI font, then to the ANSI variable font,
    // so that GetObject has a font to describe.
    HFONT font = GetFontHandle();
    if (!font) font = reinterpret_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    if (!font) font = reinterpret_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT));
    LOGFONT logFont;
    ::GetObject(reinterpret_cast<HGDIOBJ>(font), sizeof(logFont), &logFont);
    // Both fonts come from the same LOGFONT and differ only in the underline flag.
    m_plainFont.CreateFontIndirect(&logFont);
    logFont.lfUnderline = TRUE;
    m_underlineFont.CreateFontIndirect(&logFont);

    FitToText();
    LoadHandCursor();
    SetUnderlineMode(UnderlineOnHover);

    // The tooltip's single tool, id 1, covers the client rect measured after FitToText, so it
    // matches the fitted link.
    m_tip.Create(this, 0);
    CRect client;
    GetClientRect(&client);
    m_tip.AddTool(this, m_strAddress, &client, 1);
    CStatic::PreSubclassWindow();
}

// Resizes the window so its client area just holds the text. The border, taken as window size
// minus client size, is added back to the text extent; for example, a 1 px border on each side
// adds 2 to both width and height.
void HyperLink::FitToText() {
    if (!m_hWnd) return;
    CWnd* parent = GetParent();
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    if (parent) parent->ScreenToClient(&window);

    // Always measured with the underlined font, whatever the mode.
    CString text;
    GetWindowText(text);
    CClientDC dc(this);
    HGDIOBJ previous = dc.SelectObject(&m_underlineFont);
    SIZE extent = dc.GetTextExtent(text, text.GetLength());
    dc.SelectObject(previous);
    extent.cx += window.Width() - client.Width();
    extent.cy += window.Height() - client.Height();

    DWORD style = GetStyle();
    // With SS_CENTERIMAGE the height shrinks around the middle; otherwise the top stays and the
    // bottom moves up or down to fit.
    if (style & SS_CENTERIMAGE) {
        int d = (window.Height() - extent.cy) / 2;
        window.top += d;
        window.bottom -= d;
    } else {
        window.bottom = window.top + extent.cy;
    }
    // For example, a 200 px window with a 120 px extent under SS_CENTER gives d = 40, so left
    // moves in by 40 and right by 40, leaving 120.
    if (style & SS_CENTER) {
        int d = (window.Width() - extent.cx) / 2;
        window.left += d;
        window.right -= d;
    } else if (style & SS_RIGHT) {
        window.left = window.right - extent.cx;
    } else {
        window.right = window.left + extent.cx;
    }
    SetWindowPos(nullptr, window.left, window.top, window.Width(), window.Height(), SWP_NOZORDER);
}

// Loads the cursor only once. The handle kept is the copy made by CopyIcon, and that copy is the
// one the destructor destroys.
void HyperLink::LoadHandCursor() {
    if (m_hLinkCursor) return;
    // The pointing hand the buttons show under the mouse: the cursor theme's.
    if (HCURSOR hand = ::LoadCursor(nullptr, MAKEINTRESOURCE(kHandCursor))) {
        m_hLinkCursor = reinterpret_cast<HCURSOR>(::CopyIcon(reinterpret_cast<HICON>(hand)));
        ::DestroyCursor(hand);
    }
}

BOOL HyperLink::DestroyWindow() {
    // The hover timer is stopped before the window itself is destroyed.
    KillTimer(m_nTimerId);
    return CStatic::DestroyWindow();
}

BOOL HyperLink::PreTranslateMessage(MSG* msg) {
    // The tooltip shows only if mouse messages reach it through RelayEvent. Until
    // PreSubclassWindow creates it there is nothing to relay to.
    if (m_tip.GetSafeHwnd()) m_tip.RelayEvent(msg);
    return CStatic::PreTranslateMessage(msg);
}

// The hover colour beats the visited colour, which beats the plain link colour. The transparent
// mode and the null brush leave the background from OnEraseBackground visible under the text.
HBRUSH HyperLink::CtlColor(HDC dc, UINT) {
    ::SetTextColor(dc, m_bOver ? m_crHover : m_bVisited ? m_crVisited : m_crLink);
    ::SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

BOOL HyperLink::OnSetCursor(HWND, UINT, UINT) {
    // Without a loaded hand cursor, returning FALSE lets the default cursor handling run.
    if (!m_hLinkCursor) return FALSE;
    ::SetCursor(m_hLinkCursor);
    return TRUE;
}

void HyperLink::OnMouseMove(UINT flags, CPoint point) {
    // Only the first move after the pointer enters starts the hover. The timer then polls the
    // pointer's position, because nothing here asks for a leave message.
    if (!m_bOver) {
        m_bOver = TRUE;
        if (m_nUnderline == UnderlineOnHover) SetFont(m_underlineFont, TRUE);
        Invalidate();
        SetTimer(m_nTimerId, 100, nullptr);
    }
    CStatic::OnMouseMove(flags, point);
}

void HyperLink::OnTimer(UINT_PTR id) {
    // GetMessagePos packs screen x and y into the low and high words. The int16_t casts keep
    // negative coordinates, as on monitors left of or above the primary one.
    DWORD pos = ::GetMessagePos();
    CPoint point(static_cast<int16_t>(LOWORD(pos)), static_cast<int16_t>(HIWORD(pos)));
    ScreenToClient(&point);
    CRect client;
    GetClientRect(&client);
    // The right and bottom edges count as outside, as they do for a RECT.
    if (point.x < client.left || point.y < client.top || point.x >= client.right || point.y >= client.bottom) {
        m_bOver = FALSE;
        KillTimer(m_nTimerId);
        // UnderlineNever and UnderlineOnHover both go back to the plain font.
        if (m_nUnderline != UnderlineAlways) SetFont(m_plainFont, TRUE);
        // Repaint a little below the link too, where an underline may have reached.
        client.bottom += 10;
        InvalidateRect(&client);
    }
    CStatic::OnTimer(id);
}

void HyperLink::OnClicked() {
    // Clearing the flag lets the next mouse move enter the hover state afresh.
    m_bOver = FALSE;
    auto result = reinterpret_cast<intptr_t>(OpenLink(m_strAddress, SW_SHOW));
    // A launcher result above HINSTANCE_ERROR (32) means success; any other value is shown by
    // ShowLinkError, for example SE_ERR_NOASSOC.
    m_bVisited = result > static_cast<intptr_t>(HINSTANCE_ERROR);
    if (!m_bVisited) {
        ::MessageBeep(MB_ICONEXCLAMATION);
        ShowLinkError(static_cast<int>(result));
    } else {
        MarkVisited(TRUE);
    }
}

// Fills the client area with the 3D face colour and returns TRUE, so the background counts as
// erased; CtlColor's null brush then paints nothing over it.
LRESULT HyperLink::OnEraseBackground(WPARAM wParam, LPARAM) {
    CRect client;
    GetClientRect(&client);
    ::FillRect(reinterpret_cast<HDC>(wParam), &client, ::GetSysColorBrush(COLOR_3DFACE));
    return TRUE;
}

// Reads the default value of root\subKey into value, which must hold MAX_PATH bytes. The return
// code is that of opening the key, and if the open fails, value is left as it was.
LONG HyperLink::ReadClassKey(HKEY root, LPCSTR subKey, LPSTR value) {
    HKEY key = nullptr;
    LONG result = ::RegOpenKeyEx(root, subKey, 0, KEY_QUERY_VALUE, &key);
    if (result == ERROR_SUCCESS) {
        char data[MAX_PATH] = {};
        LONG size = MAX_PATH;
        // A value that cannot be read or does not fit reads as empty.
        if (::RegQueryValue(key, nullptr, data, &size) != ERROR_SUCCESS) data[0] = '\0';
        strcpy(value, data);
        ::RegCloseKey(key);
    }
    return result;
}

HINSTANCE HyperLink::OpenLink(LPCSTR address, int show) {
    HINSTANCE result = ::ShellExecute(nullptr, "open", address, nullptr, nullptr, show);
    if (reinterpret_cast<uintptr_t>(result) > HINSTANCE_ERROR) return result;

    // The desktop could not open it: ask the browser registered for web pages directly.
    char command[2 * MAX_PATH] = {};
    // Fallback: the default value of .htm names a class. "\shell\open\command" is appended to it,
    // and that key's default value is read into the same buffer, which then holds the browser's
    // command line. If either read fails, the shell's own failure code is returned.
    if (ReadClassKey(HKEY_CLASSES_ROOT, ".htm", command) != ERROR_SUCCESS) return result;
    strncat(command, "\\shell\\open\\command", sizeof(command) - strlen(command) - 1);
    if (ReadClassKey(HKEY_CLASSES_ROOT, command, command) != ERROR_SUCCESS) return result;
    // The command is cut at its placeholder, with the quoted form searched first. A command such
    // as prog.exe "%1" thus keeps its program part, and the address is appended after a space.
    char* placeholder = strstr(command, "\"%1\"");
    if (!placeholder) placeholder = strstr(command, "%1");
    if (placeholder) *placeholder = '\0';
    std::string line = std::string(command) + " " + (address ? address : "");
    // WinExec's number is returned cast to an HINSTANCE, so callers compare it against the same
    // threshold as the shell's result.
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(::WinExec(line.c_str(), static_cast<UINT>(show))));
}

// Codes 0, SE_ERR_FNF and SE_ERR_NOASSOC each get a sentence; any other code is shown by its
// number, as in "Unknown Error (5) occurred."
void HyperLink::ShowLinkError(int code) {
    CString reason;
    switch (code) {
    case 0: reason = "The operating system is out\nof memory or resources."; break;
    case SE_ERR_FNF: reason = "The specified file was not found."; break;
    case SE_ERR_NOASSOC: reason = "There is no application associated\nwith the given filename extension."; break;
    default: reason.Format("Unknown Error (%d) occurred.", code); break;
    }
    AfxMessageBox(CString("Unable to open hyperlink:\n\n") + reason, MB_ICONEXCLAMATION);
}

// The player window of a clip with a picture: the video inside it, sized to the video, the
// topmost toggle on a left click and the context menu on a right click.
#include "platform/Menu.h"
#include "platform/MessageBox.h"
#include "platform/User.h"
#include "player/PreviewPlayer.h"

namespace {

// Shared by every player of the process and kept when one is discarded.
BOOL g_bTopmostNext = TRUE;

}  // namespace

bool PreviewPlayer::AttachVideoWindow() {
    m_playback->SetVideoWindow(GetNativeWindowId(m_hWnd));
    bool sized = InitVideoWindow(1, 1);
    // E_FAIL: the picture has no size to be shown at.
    if (!sized) ShowPlayerMessage("FAILED(hr=0x%x) in InitVideoWindow(1, 1)\n", 0x80004005u);
    return sized;
}

bool PreviewPlayer::InitVideoWindow(int multiplier, int divider) {
    if (!m_playback || !m_playback->HasVideo()) return true;
    int width = 0, height = 0;
    m_playback->VideoSize(&width, &height);
    if (width <= 0 || height <= 0) return false;  // no size to show the picture at
    width = width * multiplier / divider;
    height = height * multiplier / divider;
    SetWindowPos(m_hWnd, HWND_TOP, 0, 0, width + 2 * GetSystemMetrics(SM_CXFRAME),
                 height + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME), SWP_NOMOVE | SWP_NOOWNERZORDER);
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    m_playback->SetVideoRectangle(rect.left, rect.top, rect.right, rect.bottom);
    return true;
}

void PreviewPlayer::FitVideoToClient() {
    RECT client;
    GetClientRect(m_hWnd, &client);
    if (m_playback) m_playback->SetVideoRectangle(0, 0, client.right - client.left, client.bottom - client.top);
}

void PreviewPlayer::ToggleTopmost() {
    if (!m_playback) return;
    const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW;
    if (g_bTopmostNext) {
        SetWindowPos(m_hMainWnd, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
        SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, flags);
    } else {
        SetWindowPos(m_hMainWnd, HWND_TOPMOST, 0, 0, 0, 0, flags);
    }
    g_bTopmostNext = !g_bTopmostNext;
}

void PreviewPlayer::ShowPlayerMenu(int x, int y) {
    HMENU menu = LoadMenu(m_hInstance, MAKEINTRESOURCE(kPlayerMenu));
    if (!menu) {
        MessageBox(nullptr, "error", "error", MB_OK);
        return;
    }
    HMENU popup = GetSubMenu(menu, 0);
    switch (m_eState) {
    case Stopped:
        EnableMenuItem(popup, kPlayerPause, MF_BYCOMMAND | MF_GRAYED);
        EnableMenuItem(popup, kPlayerStop, MF_BYCOMMAND | MF_GRAYED);
        break;
    case Paused: EnableMenuItem(popup, kPlayerPause, MF_BYCOMMAND | MF_GRAYED); break;
    case Running: EnableMenuItem(popup, kPlayerPlay, MF_BYCOMMAND | MF_GRAYED); break;
    case NoMedia: break;
    }
    POINT at{x, y};
    ClientToScreen(m_hWnd, &at);
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
    DestroyMenu(menu);
}

/*
 * Drives one media file from choice to close. OpenMedia asks for a path when none is set, builds
 * the player window, then opens a media::Playback and, for a clip with a picture, fits its video
 * to that window. Play, Pause and Stop move m_eState between Stopped, Paused and Running, changing
 * it only when the playback call succeeds. CloseMedia takes everything back down to NoMedia with
 * an empty path. PlayerWindowProc finds its player through the window's user data and routes the
 * one-second timer, menu commands, resizes and mouse clicks to it, while results reach the main
 * window only by posted messages.
 */
#include "player/PreviewPlayer.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/CommonDialogs.h"
#include "platform/Gdi.h"
#include "platform/MessageBox.h"
#include "platform/MessageLoop.h"
#include "platform/User.h"
#include "platform/WindowClass.h"
#include "res/ResourceIds.h"

namespace {

// Shared by every player's own open dialog.
OPENFILENAME g_clipDialog;
// Tells GetClipFileName whether a dialog was already shown in this process; nothing here resets
// it.
bool g_clipDialogUsed = false;

// Shown by OpenPlayback when media::Playback::Open returns no playback for the chosen file.
const char kRenderFailure[] =
    "Cannot play the file.  The file is either corrupt or\nthe player does not support the format you are trying to play.\n"
    "If you want more decoders, please visit our website.";

}  // namespace

// Only the two handles are taken here; every other member starts from its default in the header,
// so the state is NoMedia and no file is chosen.
PreviewPlayer::PreviewPlayer(HINSTANCE instance, HWND mainWindow) : m_hMainWnd(mainWindow), m_hInstance(instance) {}

PreviewPlayer::~PreviewPlayer() = default;

void PreviewPlayer::ShowPlayerMessage(const char* format, ...) {
    // vsnprintf cuts longer messages at 511 characters and still ends the buffer with a
    // terminating zero.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    MessageBox(nullptr, text, "Message", MB_OK);
}

bool PreviewPlayer::GetClipFileName(CString& file) {
    // The shared dialog structure is cleared on every call, so nothing from an earlier dialog
    // carries over except the used flag.
    g_clipDialog = OPENFILENAME();
    g_clipDialog.hwndOwner = m_hMainWnd;
    g_clipDialog.lpstrFilter = "Any Files (*.*)\0*.*;\0";
    g_clipDialog.nFilterIndex = 1;
    g_clipDialog.lpstrTitle = "Open Media File...";
    g_clipDialog.lpstrDefExt = "*";
    g_clipDialog.Flags = OFN_READONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    // The first dialog of the process starts at the top of the file system.
    g_clipDialog.lpstrInitialDir = g_clipDialogUsed ? nullptr : "/";
    g_clipDialogUsed = true;
    file = ChooseFileToOpen(g_clipDialog);
    // An empty result covers both a cancelled dialog and a failed one; OpenMedia tells them apart
    // with CommDlgExtendedError.
    return !file.IsEmpty();
}

bool PreviewPlayer::OpenMedia() {
    if (m_strFile.IsEmpty()) {
        // The main window is raised first because it owns the open dialog, so the dialog comes up
        // in front.
        ShowWindow(m_hMainWnd, SW_SHOWNORMAL);
        SetForegroundWindow(m_hMainWnd);
        CString chosen;
        if (!GetClipFileName(chosen)) {
            // A zero extended error means the dialog was cancelled, which returns false with no
            // message.
            if (CommDlgExtendedError()) ShowPlayerMessage("GetClipFileName Failed! Error=0x%x", static_cast<unsigned>(GetLastError()));
            return false;
        }
        // Playlists are refused whatever the letter case; file names on this system are
        // case-sensitive, so the path itself keeps its letters.
        std::string lower = chosen.str();
        // ASCII-only folding: "Song.ASX" becomes "song.asx" and is refused; the text is searched
        // for anywhere in the path, not only at its end.
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lower.find(".asx") != std::string::npos) {
            ShowPlayerMessage("ASX Playlists are not supported by this application.\n\nPlease select a valid media file.");
            return false;
        }
        // Set only after the playlist check, so a refused choice leaves the path empty and the
        // next open asks again.
        m_strFile = chosen;
    }
    m_eState = Stopped;
    // The window exists before the playback opens because AttachVideoWindow hands its id to the
    // playback; when OpenPlayback fails, CloseMedia destroys the window again and empties the
    // path.
    CreatePlayerWindow();
    if (!OpenPlayback()) {
        CloseMedia();
        return false;
    }
    return true;
}

void PreviewPlayer::CreatePlayerWindow() {
    WNDCLASS cls;
    cls.style = CS_HREDRAW | CS_VREDRAW;
    cls.lpfnWndProc = PlayerWindowProc;
    cls.hInstance = m_hInstance;
    cls.hIcon = LoadIcon(m_hInstance, MAKEINTRESOURCE(IDR_MAINFRAME));
    cls.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    cls.lpszClassName = "PreviewWindow";
    if (!RegisterClass(&cls) && cls.hIcon) DestroyIcon(cls.hIcon);  // already known: its icon stays with the class

    RECT work{0, 0, 800, 600};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    RECT main{0, 0, 0, 0};
    GetWindowRect(m_hMainWnd, &main);
    RECT r;
    r.left = work.left + 100;
    r.top = work.top + 5;
    r.bottom = main.top;
    // With a work area starting at (0,0) and the main window's top at 700: left 100, top 5, bottom
    // 700 and right 4*695/3 = 926, so the window is 826 by 695; right counts from the work area's
    // left edge, not from left.
    r.right = work.left + (4 * (r.bottom - r.top)) / 3;
    // A main window at the very top leaves no room above it: the window still gets a size.
    int width = r.right - r.left > 0 ? r.right - r.left : 160;
    // Main window top at 0: bottom - top = -5 and right = 4*(-5)/3 = -6, giving a width of -106,
    // so 160 by 120 are used.
    int height = r.bottom - r.top > 0 ? r.bottom - r.top : 120;
    m_hWnd = CreateWindowEx(0, "PreviewWindow", "Video Window", WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, r.left, r.top,
                            width, height, nullptr, nullptr, m_hInstance, this);
    // Stores the same pointer that WM_CREATE takes from lpCreateParams, so the lookup in
    // PlayerWindowProc holds once CreateWindowEx returns.
    SetWindowLongPtr(m_hWnd, GWL_USERDATA, reinterpret_cast<intptr_t>(this));
    // CloseMedia reads this to decide whether there is a window to destroy.
    m_bWindowCreated = true;
}

bool PreviewPlayer::OpenPlayback() {
    media::Fault fault;
    m_playback = media::Playback::Open(m_strFile.str(), &fault);
    if (!m_playback) {
        MessageBox(nullptr, kRenderFailure, "Error", MB_OK);
        return false;
    }
    // Its news come from the main loop.
    m_playback->Listen({[this]() { OnPlaybackEnded(); }, [this](const media::Fault& f) { OnPlaybackFailed(f); }});
    // m_bAudioOnly picks the branch. A clip with a picture must size its window first, and an
    // AttachVideoWindow failure returns false before the window is shown or the timer is set.
    m_bAudioOnly = !m_playback->HasVideo();
    if (!m_bAudioOnly) {
        if (!AttachVideoWindow()) return false;
        m_bVideoShown = TRUE;
        ShowWindow(m_hWnd, SW_SHOWNORMAL);
    } else {
        // A sound-only file keeps its window hidden, but the window still exists and owns the
        // one-second timer.
        ShowWindow(m_hWnd, SW_HIDE);
    }
    UpdateWindow(m_hWnd);
    SetForegroundWindow(m_hWnd);
    SetFocus(m_hWnd);
    RefreshCaption();
    // PlayerWindowProc checks for the id kPlayerTimer before calling PollPosition, which it does
    // every 1000 ms.
    SetTimer(m_hWnd, kPlayerTimer, 1000, nullptr);
    return true;
}

void PreviewPlayer::OnPlaybackEnded() {
    StopMedia();
    // The end reaches the main window as a command carrying the Stop button's id, IDC_STOP.
    PostMessage(m_hMainWnd, WM_COMMAND, IDC_STOP, 0);
}

void PreviewPlayer::OnPlaybackFailed(const media::Fault& fault) {
    // The music failed (its stream was ended by the sound server, the synthesiser or the
    // sink erred): a recording of it must not go on recording silence.
    StopMedia();
    // Stored before the post so the fault is already in place when the main window handles
    // WM_MUSIC_FAILED.
    m_musicFault = fault;
    PostMessage(m_hMainWnd, WM_MUSIC_FAILED, 0, 0);
}

void PreviewPlayer::PlayMedia() {
    if (!m_playback) return;
    if (m_eState == Stopped || m_eState == Paused) {
        // The state changes only when Run returns false; any other result leaves it as it was and
        // only the caption is redrawn.
        if (!m_playback->Run()) m_eState = Running;
    }
    RefreshCaption();
}

bool PreviewPlayer::IsPreparing() { return m_playback && m_eState == Stopped && m_playback->Preparing(); }

void PreviewPlayer::PauseMedia() {
    if (!m_playback) return;
    if (m_eState != Paused && m_eState != Stopped) {
        // Only a player that is neither Paused nor Stopped pauses, and only when Pause returns
        // false; otherwise just the caption is refreshed.
        if (!m_playback->Pause()) m_eState = Paused;
    }
    RefreshCaption();
}

void PreviewPlayer::StopMedia() {
    if (!m_playback) return;
    if (m_eState == Paused || m_eState == Running) {
        m_playback->Stop();
        m_eState = Stopped;
        m_playback->Seek(0);
        // Cued at the start; the state stays Stopped. A song still being measured is not
        // cued: that would hold Stop until the measuring ends, and Play cues it anyway.
        if (!IsPreparing()) m_playback->Pause();
    }
    RefreshCaption();
}

void PreviewPlayer::CloseMedia() {
    // Stopped before anything is torn down, whatever m_eState says.
    if (m_playback) m_playback->Stop();
    m_bAudioOnly = TRUE;
    // The window goes before the playback is released, because DestroyPlayerWindow detaches the
    // video window only while m_playback still exists.
    if (m_bWindowCreated) DestroyPlayerWindow();
    ReleasePlayback();
    // An empty path makes the next OpenMedia ask for a file again.
    m_strFile.Empty();
    m_eState = NoMedia;
    InvalidateRect(m_hMainWnd, nullptr, TRUE);
}

void PreviewPlayer::DestroyPlayerWindow() {
    if (m_playback) {
        ShowWindow(m_hWnd, SW_HIDE);
        m_playback->SetVideoWindow(0);
    }
    UpdateWindow(m_hMainWnd);
    if (m_hWnd) DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}

void PreviewPlayer::ReleasePlayback() {
    if (m_playback) m_playback->SetVideoWindow(0);
    m_playback.reset();
}

void PreviewPlayer::PollPosition() {
    if (!m_playback) return;
    // 100-ns units, as the main window's time fields count.
    m_llStop = m_playback->Duration() / 100;
    // For example, a Position of 5,000,000,000 is stored as 50,000,000.
    m_llCurrent = m_playback->Position() / 100;
    RECT client;
    // The tick is posted only while the main window still answers GetClientRect.
    if (m_hMainWnd && GetClientRect(m_hMainWnd, &client)) PostMessage(m_hMainWnd, WM_PLAYER_TICK, 0, 0);
}

void PreviewPlayer::RefreshCaption() {
    std::string caption = "PREVIEW";
    if (!m_strFile.IsEmpty()) {
        const std::string& path = m_strFile.str();
        size_t slash = path.find_last_of("/\\");
        std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        // For "music/song.mid" this gives "song.mid  (Paused)" when paused and "song.mid  "
        // otherwise; with no path the caption stays "PREVIEW".
        caption = base + "  " + (m_eState == Paused ? "(Paused)" : "");
    }
    SetWindowText(m_hWnd, caption.c_str());
}

LRESULT PlayerWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Until WM_CREATE the user data is empty, so the creation messages before it go straight to
    // DefWindowProc.
    auto* player = reinterpret_cast<PreviewPlayer*>(GetWindowLongPtr(hwnd, GWL_USERDATA));
    if (!player) {
        if (msg == WM_CREATE) {
            auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
            SetWindowLongPtr(hwnd, GWL_USERDATA, reinterpret_cast<intptr_t>(create->lpCreateParams));
        }
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    auto forward = [&]() { return DefWindowProc(hwnd, msg, wParam, lParam); };
    switch (msg) {
    case WM_TIMER:
        if (wParam == kPlayerTimer) {
            player->PollPosition();
            return 0;
        }
        return DefWindowProc(hwnd, msg, wParam, lParam);
    // Closing the window becomes the main window's IDC_CLOSE_MIDI command, and the menu's Close
    // item ends here too, through the WM_CLOSE it sends.
    case WM_CLOSE: return PostMessage(player->m_hMainWnd, WM_COMMAND, IDC_CLOSE_MIDI, 0);
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kPlayerPlay: player->PlayMedia(); break;
        case kPlayerPause: player->PauseMedia(); break;
        case kPlayerStop: player->StopMedia(); break;
        case kPlayerClose: SendMessage(hwnd, WM_CLOSE, 0, 0); break;
        default: break;
        }
        // Menu commands are still passed on to DefWindowProc after the player acts on them.
        return forward();
    case WM_MOVE:
    case WM_SIZE:
        // Moves and resizes refit the video only once a picture was attached; sound-only windows
        // get the default handling.
        if (player->m_bVideoShown) {
            player->FitVideoToClient();
            return 0;
        }
        return forward();
    case WM_LBUTTONUP: player->ToggleTopmost(); return 0;
    case WM_RBUTTONUP:
        // The int16_t casts keep coordinates left of or above the client origin negative.
        player->ShowPlayerMenu(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                               static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
        return 0;
    case WM_MOUSEMOVE:
    case WM_MBUTTONUP:
    case WM_KEYUP: return DefWindowProc(hwnd, msg, wParam, lParam);
    default: return forward();
    }
}

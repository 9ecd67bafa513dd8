#pragma once
// The media player: plays one file through a playback of its own, behind its own
// window ("PreviewWindow"), hidden for sound and shown for a clip with a picture. It
// tells the main window each second that it is alive, and when the file has played to
// its end.

#include <memory>

#include "media/engine/Playback.h"
#include "platform/CString.h"
#include "platform/Messages.h"

enum PlayerState : int32_t { Stopped = 0, Paused = 1, Running = 2, NoMedia = 3 };

constexpr UINT_PTR kPlayerTimer = 2;
constexpr UINT kPlayerMenu = 145;
constexpr UINT kPlayerPlay = 32771;
constexpr UINT kPlayerPause = 32772;
constexpr UINT kPlayerStop = 32773;
constexpr UINT kPlayerClose = 32774;

class PreviewPlayer {
public:
    PreviewPlayer(HINSTANCE instance, HWND mainWindow);
    virtual ~PreviewPlayer();
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    bool OpenMedia();
    void PlayMedia();
    void PauseMedia();
    void StopMedia();
    void CloseMedia();
    // True while the loaded file is not ready to sound at once (a MIDI song whose loudness
    // is still being measured): a Play now would start late.
    bool IsPreparing();

    void PollPosition();
    void RefreshCaption();

    // The player window.
    bool AttachVideoWindow();
    bool InitVideoWindow(int multiplier, int divider);
    void FitVideoToClient();
    void ToggleTopmost();
    void ShowPlayerMenu(int x, int y);

    HWND m_hMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CString m_strFile;  // the file played, "" before one is chosen
    BOOL m_bAudioOnly = FALSE;
    PlayerState m_eState = NoMedia;
    BOOL m_bVideoShown = FALSE;
    std::unique_ptr<media::Playback> m_playback;
    media::Fault m_musicFault;  // why the music last stopped by itself
    HWND m_hWnd = nullptr;
    bool m_bWindowCreated = false;
    int64_t m_llCurrent = 0;
    int64_t m_llStop = 0;

private:
    bool GetClipFileName(CString& file);
    void CreatePlayerWindow();
    bool OpenPlayback();
    void OnPlaybackEnded();
    void OnPlaybackFailed(const media::Fault& fault);
    void DestroyPlayerWindow();
    void ReleasePlayback();
    void ShowPlayerMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    friend LRESULT PlayerWindowProc(HWND, UINT, WPARAM, LPARAM);
};

LRESULT PlayerWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

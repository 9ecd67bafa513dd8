/*
 * Runs the main window's life: building it, painting it, routing its messages and closing it.
 * OnInitDialog loads the shared background tile, builds the window menu and reads the saved
 * settings. It then sets up the capture engine, styles the buttons and posts the deferred start-up
 * work. WindowProc acts on the program's own messages before normal dispatch, and DefWindowProc
 * paints the tiled background on each erase. OnClose stops any conversion and saves the settings.
 * OnDestroy frees the tile that OnInitDialog created.
 */
#include "mainwindow/ConverterDialog.h"

#include <cstring>

#include "media/midi/MidiPlayback.h"
#include "player/PreviewPlayer.h"
#include "platform/Accelerators.h"
#include "platform/Accessibility.h"
#include "platform/DataExchange.h"
#include "platform/DropFiles.h"
#include "platform/Files.h"
#include "platform/Resources.h"
#include "platform/WinApp.h"
#include "platform/WindowMenu.h"
#include "platform/WindowDc.h"
#include "res/ResourceIds.h"
#include "settings/Settings.h"

// Created in OnInitDialog and deleted in OnDestroy. DefWindowProc checks it for null and for an
// empty handle, so an erase outside that span falls back to the default erase.
CBitmap* g_pBackground = nullptr;
int g_nDeviceCount = 0;

BEGIN_MESSAGE_MAP(ConverterDialog, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_CBN_SELCHANGE(IDC_DEVICE_LIST, SelectCaptureDevice)
ON_CBN_SELCHANGE(IDC_INPUT_LIST, SelectInputLine)
ON_BN_CLICKED(IDC_PLAY, OnPlay)
ON_BN_CLICKED(IDC_STOP, OnStop)
ON_BN_CLICKED(IDC_CONVERT, OnConvert)
ON_NOTIFY(NM_RELEASEDCAPTURE, IDC_LEVEL, OnLevelReleased)
ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_HOMEPAGE, OnHomepage)
ON_BN_CLICKED(IDC_ABOUT, OnAbout)
ON_WM_TIMER()
ON_BN_CLICKED(IDC_HELP_BUTTON, OnHelpButton)
ON_BN_CLICKED(IDC_OPEN, OnOpen)
ON_BN_CLICKED(IDC_CLOSE_MIDI, OnCloseMidi)
ON_WM_DROPFILES()
ON_MESSAGE(WM_CTLCOLORSTATIC, OnCtlColorStatic)
END_MESSAGE_MAP()

ConverterDialog::ConverterDialog() : CDialog(IDD_MAIN) {
    // Used for the minimised painting and the drag icon, and destroyed in the destructor.
    m_hIcon = LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    m_hInstance = AfxGetInstanceHandle();
}

ConverterDialog::~ConverterDialog() {
    if (m_hIcon) DestroyIcon(m_hIcon);
}

// DDX_Text copies the output box's text into m_strOutput on UpdateData(TRUE), and the other way on
// UpdateData(FALSE).
void ConverterDialog::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_OUTPUT, m_editOutput);
    DDX_Control(dx, IDC_CONVERT, m_btnConvert);
    DDX_Control(dx, IDC_OPEN, m_btnOpen);
    DDX_Control(dx, IDC_STOP, m_btnStop);
    DDX_Control(dx, IDC_PLAY, m_btnPlay);
    DDX_Control(dx, IDC_INPUT_LABEL, m_lblInputLine);
    DDX_Control(dx, IDC_STATUS, m_status);
    DDX_Control(dx, IDC_OUTPUT_LABEL, m_lblOutput);
    DDX_Control(dx, IDC_DEVICE_LIST, m_comboDevices);
    DDX_Control(dx, IDC_INPUT_LIST, m_comboInputLines);
    DDX_Control(dx, IDC_LEVEL, m_sliderLevel);
    DDX_Control(dx, IDC_BROWSE, m_btnBrowse);
    DDX_Control(dx, IDC_DEVICE_LABEL, m_lblDevice);
    DDX_Control(dx, IDC_HOMEPAGE, m_btnHomepage);
    DDX_Control(dx, IDC_ABOUT, m_btnAbout);
    DDX_Control(dx, IDC_HELP_BUTTON, m_btnHelp);
    DDX_Control(dx, IDC_VOLUME_LABEL, m_lblVolume);
    DDX_Control(dx, IDC_MAX_LABEL, m_lblMax);
    DDX_Text(dx, IDC_OUTPUT, m_strOutput);
}

void ConverterDialog::SetStatus(LPCSTR text) { m_status.SetWindowText(text); }

void ConverterDialog::EnableControls(BOOL enable) {
    m_btnConvert.EnableWindow(enable);
    m_btnStop.EnableWindow(enable);
    m_btnPlay.EnableWindow(enable);
    m_btnOpen.EnableWindow(enable);
    m_editOutput.EnableWindow(enable);
    m_btnBrowse.EnableWindow(enable);
}

// Unlike EnableControls(FALSE), this leaves Open enabled, so a file can still be loaded.
void ConverterDialog::DisableFileControls() {
    m_btnConvert.EnableWindow(FALSE);
    m_btnStop.EnableWindow(FALSE);
    m_editOutput.EnableWindow(FALSE);
    m_btnBrowse.EnableWindow(FALSE);
    m_btnPlay.EnableWindow(FALSE);
}

BOOL ConverterDialog::OnInitDialog() {
    // If LoadBitmap fails, the CBitmap has no handle, and DefWindowProc then skips the tiling.
    g_pBackground = new CBitmap;
    g_pBackground->LoadBitmap(IDB_BACKGROUND);

    CDialog::OnInitDialog();

    // The window's menu: how MIDI files are played (the SoundFont, another synthesiser),
    // then About in a group of its own.
    platform::SetWindowMenu(m_hWnd, {{{"SoundFont...", "soundfont", [this]() { OnChooseSoundFont(); }},
                                      {"MIDI Output...", "midi-output", [this]() { OnChooseMidiOutput(); }}},
                                     {{platform::LoadResourceString(IDS_ABOUTBOX), "about", [this]() { OnAbout(); }}}});
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Reset before SetUpCaptureEngine lists the devices. The check below reads the count that
    // listing leaves.
    g_nDeviceCount = 0;

    CWinApp* app = AfxGetApp();
    // Each setting reads as 0 when it was never saved.
    nSoundCaptureIndex = static_cast<int>(app->GetProfileInt(kSettingsSection, kKeySoundCaptureIndex, 0));
    nCapturePinIndex = static_cast<int>(app->GetProfileInt(kSettingsSection, kKeyCapturePinIndex, 0));
    nSearchFlag = static_cast<int>(app->GetProfileInt(kSettingsSection, kKeySearchFlag, 0));
    LoadMidiPlaybackSettings();

    // ActivateInputLine later puts the chosen line's level on this slider.
    m_sliderLevel.SetRange(0, 200, FALSE);
    m_sliderLevel.SetPos(200);

    m_strLastFolder = FolderFromSettings(app->GetProfileString(kSettingsSection, kKeyLastOutputFolder, GetHomeFolder()).str()).c_str();
    m_editOutput.SetWindowText(m_strLastFolder);
    m_strOutput = m_strLastFolder;

    m_bNoHint = TRUE;  // the capture start-up never shows the input-device hint
    // On failure the rest of the set-up still runs. The posted quit only takes effect once the
    // message loop reads it.
    if (!SetUpCaptureEngine()) {
        TearDownCaptureEngine();
        PostQuitMessage(0);
    }
    // A missing setting reads as 0, which lets the hint show.
    m_bNoHint = static_cast<BOOL>(app->GetProfileInt(kSettingsSection, kKeyHintOnlyOnce, 0));

    // With one device or none there is no choice to label.
    if (g_nDeviceCount <= 1) m_lblDevice.ShowWindow(SW_HIDE);
    StyleButtons();
    m_lblInputLine.ShowWindow(SW_HIDE);
    if (CWnd* closeButton = GetDlgItem(IDC_CLOSE_MIDI)) closeButton->ShowWindow(SW_HIDE);
    DisableFileControls();
    // When nSearchFlag is 1, the input-line list is hidden as well as its label.
    if (nSearchFlag == 1) m_comboInputLines.ShowWindow(SW_HIDE);
    DragAcceptFiles(m_hWnd, TRUE);
    // Ctrl+O sends the same command id as the Open button.
    const ACCEL shortcuts[] = {{FVIRTKEY | FCONTROL, 'O', IDC_OPEN}};
    SetWindowAccelerators(m_hWnd, shortcuts, 1);
    MarkAsStatusLine(m_status.GetSafeHwnd());
    // Before the start file is opened, so that its Open finds the question settled.
    if (!media::CurrentMidiPlaybackOptions().midiOutput.empty()) PostMessage(WM_CHECK_MIDI_OUTPUT);
    // Both posted messages are handled in WindowProc after OnInitDialog returns. Posting them in
    // this order queues the MIDI-output check ahead of the file opening.
    if (!m_strStartFile.IsEmpty()) PostMessage(WM_OPEN_START_FILE);
    return TRUE;
}

void ConverterDialog::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        int iconWidth = GetSystemMetrics(SM_CXICON);
        int iconHeight = GetSystemMetrics(SM_CYICON);
        CRect client;
        GetClientRect(&client);
        // Centres the icon, rounding up. For example, a 37-pixel-wide client and a 32-pixel icon
        // give x = (37 - 32 + 1) / 2 = 3.
        int x = (client.Width() - iconWidth + 1) / 2;
        int y = (client.Height() - iconHeight + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR ConverterDialog::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

void ConverterDialog::PaintTiledBackground(HDC hdc) {
    CDC* dc = CDC::FromHandle(hdc);
    CDC memory;
    memory.CreateCompatibleDC(dc);
    // The previous bitmap is selected back before the memory DC is destroyed.
    HGDIOBJ previous = memory.SelectObject(g_pBackground);
    BITMAP bm;
    g_pBackground->GetBitmap(&bm);
    CRect client;
    GetClientRect(&client);
    // A zero-sized tile would never advance the loops. Tiles start at the origin, so a 100-wide
    // tile on a 250-wide client is drawn at x = 0, 100 and 200, and the last one is cut off at the
    // client's edge.
    if (bm.bmWidth > 0 && bm.bmHeight > 0) {
        for (int y = 0; y < client.Height(); y += bm.bmHeight)
            for (int x = 0; x < client.Width(); x += bm.bmWidth) dc->BitBlt(x, y, bm.bmWidth, bm.bmHeight, &memory, 0, 0, SRCCOPY);
    }
    memory.SelectObject(previous);
    // Clipping out the whole client area keeps the default erase that follows from painting over
    // the tiles.
    dc->ExcludeClipRect(&client);
}

LRESULT ConverterDialog::OnCtlColorStatic(WPARAM hdc, LPARAM control) {
    // Only the status line is handled here. Any other static control gets 0.
    if (reinterpret_cast<HWND>(control) != m_status.GetSafeHwnd()) return 0;
    ::SetTextColor(reinterpret_cast<HDC>(hdc), RGB(0, 0, 0));
    // The stock null brush paints nothing, so the tiles stay behind the text.
    return reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
}

LRESULT ConverterDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Each message of the program's own is checked on its own and then still goes on to
    // CDialog::WindowProc. A music fault with no player is ignored.
    if (msg == WM_PLAYER_TICK) OnPlayerTick();
    if (msg == WM_OPEN_START_FILE) OpenMidiFile(m_strStartFile);
    if (msg == WM_CHECK_MIDI_OUTPUT) CheckMidiOutput();
    if (msg == WM_MIDI_OUTPUTS_LISTED) OnMidiOutputsListed();
    if (msg == WM_MUSIC_FAILED && m_conversion.Player()) OnMusicFailed(m_conversion.Player()->m_musicFault);
    return CDialog::WindowProc(msg, wParam, lParam);
}

LRESULT ConverterDialog::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ERASEBKGND && g_pBackground && g_pBackground->GetSafeHandle()) PaintTiledBackground(reinterpret_cast<HDC>(wParam));
    return CDialog::DefWindowProc(msg, wParam, lParam);
}

void ConverterDialog::OnPlayerTick() {
    if (!m_conversion.Player()) SetWindowText("");
}

void ConverterDialog::OnClose() {
    // The conversion stops first, which detaches the recording, and only then are the engine and
    // the player torn down. UpdateData(TRUE) reads the output box into m_strOutput before the
    // settings are written.
    m_conversion.StopNow();
    TearDownCaptureEngine();
    ReleasePlayer();
    CWinApp* app = AfxGetApp();
    app->WriteProfileInt(kSettingsSection, kKeySoundCaptureIndex, nSoundCaptureIndex);
    app->WriteProfileInt(kSettingsSection, kKeyCapturePinIndex, nCapturePinIndex);
    app->WriteProfileInt(kSettingsSection, kKeySearchFlag, nSearchFlag);
    UpdateData(TRUE);
    app->WriteProfileString(kSettingsSection, kKeyLastOutputFolder, FolderForSettings(m_strLastFolder.str()).c_str());
    CDialog::OnClose();
}

void ConverterDialog::OnDestroy() {
    // Called here too, so the engine is torn down even when the window is destroyed without
    // WM_CLOSE.
    TearDownCaptureEngine();
    CDialog::OnDestroy();
    // Freed only after the base OnDestroy. The null assignment makes any later erase skip the
    // tiling.
    delete g_pBackground;
    g_pBackground = nullptr;
}

#pragma once
// The main window: the controls the user works with, the conversion state, the capture
// engine's state and the loaded MIDI file.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/AfxControls.h"
#include "platform/DeviceContext.h"

#include "controls/ColorLabel.h"
#include "controls/ImageButton.h"
#include "mainwindow/ConversionMachine.h"
#include "media/engine/DeviceWatch.h"
#include "media/engine/Recording.h"
#include "platform/Dialog.h"
#include "res/ResourceIds.h"

class PreviewPlayer;
struct MidiOutputsAnswer;

// The conversion's used-time counter.
constexpr UINT_PTR kConversionTimer = 1113;
// Looks whether the music is ready to sound, while a Convert waits for it.
constexpr UINT_PTR kPreparingTimer = 1114;
// Shows why the music failed, unless the device's going away told it already.
constexpr UINT_PTR kMusicFaultTimer = 1115;
constexpr UINT kDeviceNewsMs = 500;

class ConverterDialog : public CDialog {
public:
    ConverterDialog();
    ~ConverterDialog() override;

    // Operations other parts of the window use.
    void SetStatus(LPCSTR text);
    void EnableControls(BOOL enable);
    void DisableFileControls();

    // Start-up and shutdown.
    BOOL OnInitDialog() override;
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnClose();
    void OnDestroy();
    void OnPlayerTick();
    void PaintTiledBackground(HDC hdc);
    // The status line is text on the window's own light tiles: black whatever the theme's
    // text colour (a dark theme's light grey is unreadable there).
    LRESULT OnCtlColorStatic(WPARAM hdc, LPARAM control);

    // Conversion control.
    void OnConvert();
    void OnStop();
    void OnTimer(UINT_PTR id);
    // The start error box, for a recording that cannot start.
    void ShowStartError(const std::string& reason = {});
    // The loaded file's music failed (its stream ended by the sound server, the synth or
    // the sink erroring): a conversion ends with a box.
    void OnMusicFailed(const media::Fault& fault);
    void ShowMusicFault();
    BOOL FileExists(LPCSTR path);

    // Source and output files.
    void OnOpen();
    // Opens `path` as Open does once a file is chosen: from the command line, a drop or
    // a later launch of the program. Ignored (with a beep) while a conversion runs.
    void OpenMidiFile(LPCSTR path);
    void LoadMidiFile();
    // A file dropped on the window opens as Open would open it (the first of several).
    void OnDropFiles(HDROP drop);
    void OnBrowse();
    void OnPlay();
    void OnCloseMidi();
    BOOL ProbeMidiLength(LPCSTR path, int64_t* length);
    BOOL MakeDisplayName(LPCSTR path, CString& name);
    // On failure `path` is emptied: no file is loaded.
    BOOL CreatePlayer(CString& path);
    void ReleasePlayer();

    // MIDI playback settings.
    void LoadMidiPlaybackSettings();
    void OnChooseSoundFont();
    BOOL SoundFontUsable();
    void OnChooseMidiOutput();
    // A remembered MIDI output that is no longer listed is named in a box, and the
    // built-in synthesiser plays for the rest of the session. The server is asked on a
    // thread of its own; OnMidiOutputsListed takes its answer.
    void CheckMidiOutput();
    void OnMidiOutputsListed();

    void OnLevelReleased(NMHDR* header, LRESULT* result);

    // Auxiliary commands.
    void OnAbout();
    void OnHomepage();
    void OnHelpButton();
    void ShowInputHint();

    // Control look.
    void StyleButtons();

    // Recording level.
    // False when no line is chosen or the server cannot be asked.
    bool ApplyRecordingLevel(double level);

    // Capture devices and input lines.
    bool SetUpCaptureEngine();
    void ClearCaptureState();
    void OpenCaptureGraph();
    void CloseCaptureGraph();
    void ReopenCaptureGraph();
    bool ListCaptureDevices();
    void SelectCaptureDevice();
    // Lists the device's lines; the first search (nSearchFlag 0) picks the loopback line.
    void ListInputLines(const media::CaptureDevice& device, CComboBox& list);
    void SelectInputLine();
    // The selected line records, its level on the slider, the music played to its output.
    bool ActivateInputLine();
    // The line selected in the list; null for none.
    const media::CaptureSource* ChosenLine();
    // Hears the chosen device go and come back, or with none, a device's return.
    void WatchCaptureDevice();
    void OnCaptureDeviceGone();
    void OnCaptureDeviceBack();
    void EmptyDeviceList();
    void EmptyInputLineList();

    // The recording of a conversion.
    // Makes the recording of the chosen line into the output box's file.
    enum class Attach { Ready, NoLine, NoWriter };
    Attach AttachWavWriter();
    // The file a recording goes to: the output box's text, or ~/sonovert.wav when it is empty.
    CString OutputFilePath();
    void DetachWavWriter();
    void TearDownCaptureEngine();
    void DebugTrace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The recording ended by itself.
    void OnRecordingFailed(const media::Fault& fault);

    // The capture engine.
    std::vector<media::CaptureDevice> m_devices;     // the device list's entries, in its order
    std::optional<media::CaptureDevice> m_device;    // the chosen device, as it was listed
    std::unique_ptr<media::DeviceWatch> m_deviceWatch;
    std::unique_ptr<media::Recording> m_recording;   // the conversion's, while it lasts

    CString m_strStartFile;   // the file the program was started with, opened once the window is up
    CString m_strOutput;      // output WAV path, the text of the output box
    CString m_strLastFolder;  // folder of the last chosen output file, with its trailing '/'
    CString m_strMidiFile;    // the loaded MIDI file
    int64_t m_llMidiLength = 0;
    int m_nMidiSeconds = 0;
    int m_nElapsed = 0;
    BOOL m_bConverting = FALSE;
    ConversionMachine m_conversion{*this};                   // the conversion, and the loaded file's player
    media::Fault m_musicFault;                               // why the music failed, until it is told
    std::shared_ptr<MidiOutputsAnswer> m_midiOutputsAnswer;  // the check under way, if any
    BOOL m_bNoHint = TRUE;
    HINSTANCE m_hInstance = nullptr;
    HICON m_hIcon = nullptr;

    CEdit m_editOutput;
    ImageButton m_btnConvert, m_btnOpen, m_btnStop, m_btnPlay, m_btnBrowse, m_btnHomepage, m_btnAbout, m_btnHelp;
    ColorLabel m_lblInputLine, m_lblDevice, m_lblOutput, m_lblVolume, m_lblMax;
    CStatic m_status;
    CComboBox m_comboDevices, m_comboInputLines;
    CSliderCtrl m_sliderLevel;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()
};

// The part of a path up to and including its last '/', or "" when it has none.
CString FolderOf(const CString& path);

extern CBitmap* g_pBackground;  // the window's background tile
extern int g_nDeviceCount;      // capture devices the last listing added

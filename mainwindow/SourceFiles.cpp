// The MIDI file to convert and the WAV file to write: Open, Browse, Play, and unloading.
#include <cctype>
#include <cstring>

#include "mainwindow/ConverterDialog.h"

#include "media/engine/Playback.h"
#include "platform/CommonDialogs.h"
#include "platform/DropFiles.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/WinApp.h"
#include "player/PreviewPlayer.h"
#include "settings/Settings.h"

CString FolderOf(const CString& path) {
    int slash = path.ReverseFind('/');
    return slash < 0 ? CString() : path.Left(slash + 1);
}

void ConverterDialog::OnOpen() {
    CWinApp* app = AfxGetApp();
    CString initialFolder = FolderFromSettings(app->GetProfileString(kSettingsSection, kKeyLastMidiFolder, "").str()).c_str();
    OPENFILENAME ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = "MIDI files (*.midi;*.mid;*.rmi)\0*.midi;*.mid;*.rmi\0Any Files (*.*)\0*.*;\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrInitialDir = initialFolder;
    ofn.lpstrTitle = "Select an MIDI file";
    ofn.Flags = OFN_HIDEREADONLY;
    m_strMidiFile = ChooseFileToOpen(ofn);
    if (m_strMidiFile.IsEmpty()) return;
    LoadMidiFile();
}

void ConverterDialog::OpenMidiFile(LPCSTR path) {
    // A file handed over while the window is busy converting would change what it records.
    if (!m_btnOpen.IsWindowEnabled()) {
        MessageBeep(MB_OK);
        return;
    }
    m_strMidiFile = path;
    LoadMidiFile();
}

void ConverterDialog::OnDropFiles(HDROP drop) {
    UINT length = DragQueryFile(drop, 0, nullptr, 0);
    if (length > 0) {
        CString path;
        DragQueryFile(drop, 0, path.GetBuffer(static_cast<int>(length)), length + 1);
        path.ReleaseBuffer();
        OpenMidiFile(path);
    }
    DragFinish(drop);
}

void ConverterDialog::LoadMidiFile() {
    // First the synthesiser, since the built-in one may have to stand in.
    CheckMidiOutput();
    if (!SoundFontUsable()) return;
    CWinApp* app = AfxGetApp();
    int64_t length = 0;
    if (!ProbeMidiLength(m_strMidiFile, &length)) {
        // Named, since the file the box is about may not be the one the title shows.
        MessageBox("Cannot open the file and get the total time. \nOr the file May be corrupt.\n\n" + m_strMidiFile, "Error", MB_OK);
        return;
    }
    m_llMidiLength = length;
    m_nMidiSeconds = static_cast<int>(m_llMidiLength / 10000000);

    CString name;
    MakeDisplayName(m_strMidiFile, name);
    int hours = m_nMidiSeconds / 3600;
    int minutes = (m_nMidiSeconds - 3600 * hours) / 60;
    int seconds = m_nMidiSeconds - 3600 * hours - 60 * minutes;
    CString caption;
    caption.Format("%s   %02d:%02d:%02d", static_cast<LPCSTR>(name), hours, minutes, seconds);
    SetWindowText(caption);

    CString stem = name;
    int dot = stem.ReverseFind('.');
    if (dot >= 0) stem = stem.Left(dot);
    CString outputName;
    outputName.Format("%s.wav", static_cast<LPCSTR>(stem));
    m_strOutput = m_strLastFolder + outputName;
    m_editOutput.SetWindowText(m_strOutput);

    ReleasePlayer();
    CreatePlayer(m_strMidiFile);
    EnableControls(TRUE);
    app->WriteProfileString(kSettingsSection, kKeyLastMidiFolder, FolderForSettings(FolderOf(m_strMidiFile).str()).c_str());
}

BOOL ConverterDialog::ProbeMidiLength(LPCSTR path, int64_t* length) {
    // The length in 100-ns units, as the window's time fields count it.
    media::Fault fault;
    std::unique_ptr<media::Playback> playback = media::Playback::Open(path, &fault);
    if (!playback) return FALSE;
    *length = playback->Duration() / 100;
    return TRUE;
}

BOOL ConverterDialog::MakeDisplayName(LPCSTR path, CString& name) {
    if (!path || !*path) return FALSE;
    // An address ("scheme://...") is shown whole; a file by its name after the last slash.
    // Backslashes and colons are ordinary characters of a file name here.
    const char* p = path;
    if (isalpha(static_cast<unsigned char>(*p))) {
        while (isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.') ++p;
        if (strncmp(p, "://", 3) == 0) {
            name = path;
            return TRUE;
        }
    }
    const char* slash = strrchr(path, '/');
    name = slash ? slash + 1 : path;
    return TRUE;
}

BOOL ConverterDialog::CreatePlayer(CString& path) {
    PreviewPlayer* player = new PreviewPlayer(m_hInstance, m_hWnd);
    m_conversion.SetPlayer(player);
    player->m_strFile = path;
    if (player->OpenMedia()) return TRUE;
    path.Empty();
    ReleasePlayer();
    return FALSE;
}

void ConverterDialog::ReleasePlayer() {
    if (PreviewPlayer* player = m_conversion.Player()) {
        if (player->m_eState != NoMedia) player->CloseMedia();
        m_conversion.SetPlayer(nullptr);
        delete player;
    }
    InvalidateRect(nullptr, FALSE);
}

void ConverterDialog::OnCloseMidi() {
    ReleasePlayer();
    m_llMidiLength = 0;
    m_strMidiFile.Empty();
    SetWindowText("SONOVERT");
    DisableFileControls();
    m_strOutput = m_strLastFolder;
    UpdateData(FALSE);
}

void ConverterDialog::OnBrowse() {
    CString folder = m_strOutput;
    int slash = folder.ReverseFind('/');
    folder = slash < 0 ? CString(".") : folder.Left(slash);
    OPENFILENAME ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = "Wav file\0*.wav\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrInitialDir = folder;
    ofn.lpstrTitle = "Select Output";
    // The toolkit asks before a chosen file is replaced; a name that becomes another one
    // below (its extension replaced by .wav) is asked about here.
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    CString file = ChooseFileToSave(ofn);
    if (file.IsEmpty()) return;
    CString chosen = file;
    int lastSlash = chosen.ReverseFind('/');
    int dot = chosen.ReverseFind('.');
    if (dot > lastSlash) chosen = chosen.Left(dot);
    CString output;
    output.Format("%s.wav", static_cast<LPCSTR>(chosen));
    if (output != file && FileExists(output)) {
        CString question;
        question.Format("A file named \"%s\" already exists. Do you want to replace it?", static_cast<LPCSTR>(output.Mid(lastSlash + 1)));
        if (MessageBox(question, "Select Output", MB_YESNO | MB_ICONWARNING) != IDYES) return;
    }
    m_strOutput = output;
    m_strLastFolder = FolderOf(m_strOutput);
    AfxGetApp()->WriteProfileString(kSettingsSection, kKeyLastOutputFolder, FolderForSettings(m_strLastFolder.str()).c_str());
    m_editOutput.SetWindowText(m_strOutput);
}

void ConverterDialog::OnPlay() {
    CString path;
    m_editOutput.GetWindowText(path);
    if (!FileExists(path)) {
        CString text;
        text.Format("%s does not exist!", static_cast<LPCSTR>(path));
        ::MessageBox(nullptr, text, "Error", MB_OK);
        return;
    }
    // The desktop's own player for WAV files takes it.
    ShellExecute(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
}

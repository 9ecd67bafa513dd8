// How MIDI files are played: the SoundFont the user chose from the window's menu and
// how loud songs play, kept in the settings and handed to the media layer.
#include <string>

#include "mainwindow/MidiPlaybackSettings.h"

#include "mainwindow/ConverterDialog.h"
#include "media/midi/MidiPlayback.h"
#include "platform/CommonDialogs.h"
#include "platform/MessageBox.h"
#include "platform/WinApp.h"
#include "settings/Settings.h"

media::MidiPlaybackOptions ReadMidiPlaybackSettings(CWinApp& app) {
    media::MidiPlaybackOptions options;
    options.soundFont = static_cast<LPCSTR>(app.GetProfileString(kSettingsSection, kKeySoundFont, ""));
    // "loudness=" says how loud songs play; without it (or with a value it does not
    // take) the older "normalize=" still decides between the loudest sample at -1 dBFS
    // and the synthesiser's own level.
    std::string loudness = static_cast<LPCSTR>(app.GetProfileString(kSettingsSection, kKeyLoudness, ""));
    if (!media::Loudness::Parse(loudness, &options.loudness))
        options.loudness.kind =
            app.GetProfileInt(kSettingsSection, kKeyNormalize, 1) != 0 ? media::Loudness::Kind::Peak : media::Loudness::Kind::Off;
    return options;
}

void ConverterDialog::LoadMidiPlaybackSettings() { media::SetMidiPlaybackOptions(ReadMidiPlaybackSettings(*AfxGetApp())); }

// A SoundFont that cannot be used is named in a box: a MIDI file played without one would
// give a silent WAV. False when nothing can be played at all.
BOOL ConverterDialog::SoundFontUsable() {
    media::SoundFontChoice choice = media::ChooseSoundFont();
    if (!choice.problem.empty())
        MessageBox(choice.problem.c_str(), "SoundFont", MB_OK | (choice.path.empty() ? MB_ICONERROR : MB_ICONWARNING));
    return choice.path.empty() ? FALSE : TRUE;
}

void ConverterDialog::OnChooseSoundFont() {
    CWinApp* app = AfxGetApp();
    media::MidiPlaybackOptions options = media::CurrentMidiPlaybackOptions();
    std::string current = options.soundFont.empty() ? media::ChooseSoundFont().path : options.soundFont;
    std::string folder;
    if (size_t slash = current.rfind('/'); slash != std::string::npos) folder = current.substr(0, slash + 1);
    OPENFILENAME ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = "SoundFonts (*.sf2;*.sf3)\0*.sf2;*.sf3\0Any Files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrInitialDir = folder.c_str();
    ofn.lpstrTitle = "Select a SoundFont";
    ofn.Flags = OFN_HIDEREADONLY;
    CString file = ChooseFileToOpen(ofn);
    if (file.IsEmpty()) return;

    // The choice is kept only when it can be played with; the previous one stays otherwise.
    std::string problem = media::SoundFontProblem(file.str());
    if (!problem.empty()) {
        std::string text = "The SoundFont " + file.str() + " " + problem + ".";
        MessageBox(text.c_str(), "SoundFont", MB_OK | MB_ICONERROR);
        return;
    }
    options.soundFont = file.str();
    media::SetMidiPlaybackOptions(options);
    app->WriteProfileString(kSettingsSection, kKeySoundFont, file);
}

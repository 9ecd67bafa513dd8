// How MIDI files are played: the SoundFont the user chose from the window's menu, the
// synthesiser that plays them and how loud songs play, kept in the settings and handed to
// the media layer.
#include <algorithm>
#include <string>
#include <vector>

#include "mainwindow/MidiPlaybackSettings.h"

#include "mainwindow/ConverterDialog.h"
#include "mainwindow/MidiOutputDialog.h"
#include "media/midi/MidiPlayback.h"
#include "media/midi/MidiPort.h"
#include "platform/CommonDialogs.h"
#include "platform/MessageBox.h"
#include "platform/WinApp.h"
#include "player/PreviewPlayer.h"
#include "settings/Settings.h"

media::MidiPlaybackOptions ReadMidiPlaybackSettings(CWinApp& app) {
    media::MidiPlaybackOptions options;
    options.soundFont = static_cast<LPCSTR>(app.GetProfileString(kSettingsSection, kKeySoundFont, ""));
    options.midiOutput = static_cast<LPCSTR>(app.GetProfileString(kSettingsSection, kKeyMidiOutput, ""));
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

void ConverterDialog::OnChooseMidiOutput() {
    CWinApp* app = AfxGetApp();
    // The choice as the user left it, also when this session plays with the built-in
    // synthesiser because that input had gone.
    MidiOutputDialog dialog(static_cast<LPCSTR>(app->GetProfileString(kSettingsSection, kKeyMidiOutput, "")));
    if (dialog.DoModal() != IDOK) return;
    media::MidiPlaybackOptions options = media::CurrentMidiPlaybackOptions();
    options.midiOutput = dialog.Chosen();
    media::SetMidiPlaybackOptions(options);
    app->WriteProfileString(kSettingsSection, kKeyMidiOutput, dialog.Chosen().c_str());
}

void ConverterDialog::CheckMidiOutput() {
    if (media::CurrentMidiPlaybackOptions().midiOutput.empty()) return;
    m_midiOutputsAnswer = AskForMidiOutputs(m_hWnd);
}

void ConverterDialog::OnMidiOutputsListed() {
    std::vector<std::string> ports;
    std::string problem;
    if (!m_midiOutputsAnswer || !m_midiOutputsAnswer->Take(&ports, &problem)) return;
    m_midiOutputsAnswer.reset();
    media::MidiPlaybackOptions options = media::CurrentMidiPlaybackOptions();
    if (options.midiOutput.empty() || std::find(ports.begin(), ports.end(), options.midiOutput) != ports.end()) return;
    // Only for this session: the setting stays, so that the input is played through again
    // at the next start, or once it is chosen again.
    std::string gone = options.midiOutput;
    options.midiOutput.clear();
    media::SetMidiPlaybackOptions(options);
    // A file opened meanwhile was made ready to play through that input: it is made ready
    // again for the built-in synthesiser. A conversion already under way is told by its own
    // music when the input cannot be reached.
    PreviewPlayer* player = m_conversion.Player();
    if (player && !m_conversion.Busy() && player->m_eState == Stopped) {
        ReleasePlayer();
        CreatePlayer(m_strMidiFile);
    }
    std::string text = "The MIDI output \"" + gone + "\" is not there any more: the built-in synthesiser plays instead.";
    if (!problem.empty()) text += "\n\n" + problem;
    MessageBox(text.c_str(), "MIDI Output", MB_OK | MB_ICONWARNING);
}

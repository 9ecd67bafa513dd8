/*
 * Builds in memory the templates for the main window and three modal dialogs, then hands them to
 * the platform resource layer along with the player menu, one string, an image bundle and a
 * cursor. Each dialog other than the main window goes through ModalDialog, which fixes the frame
 * style, 8-point text and no extended style, so the dialogs differ only in size, caption, font
 * face and controls. RegisterProgramResources is the only function outside the anonymous namespace
 * and does all the registering in one pass.
 */
#include "res/ProgramResources.h"

#include <utility>
#include <vector>

#include "platform/Messages.h"
#include "platform/Resources.h"
#include "res/ResourceIds.h"

namespace {

using platform::DialogControl;
using platform::DialogTemplate;

// Shared styles: every push button is a tab stop, and every combo box is a scrolling drop-down
// list with no editable text.
constexpr DWORD kPush = WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDropList = WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

// A dialog the main window opens modally: a caption with a close box, 8-point text.
DialogTemplate ModalDialog(int id, int cx, int cy, const char* caption, const char* fontFace, std::vector<DialogControl> controls) {
    // Positional order follows DialogTemplate's fields: id, width, height, caption, font face,
    // points, style, extended style, controls.
    return {id, cx, cy, caption, fontFace, 8, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, std::move(controls)};
}

DialogTemplate MainWindowTemplate() {
    DialogTemplate t;
    t.id = IDD_MAIN;
    t.cx = 244;
    t.cy = 148;
    t.caption = "SONOVERT";
    t.fontFace = "MS Shell Dlg";
    t.fontPoints = 8;
    // Unlike the modal dialogs, the main window is visible from creation, can be minimised and
    // carries WS_EX_APPWINDOW.
    t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME;
    t.exStyle = WS_EX_APPWINDOW;
    // In template order, which is the tab order.
    t.controls = {
        {IDC_OUTPUT, "Edit", "", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 7, 90, 152, 14, "Output file"},
        {IDC_CONVERT, "Button", "Convert", kPush, 87, 7, 68, 26, nullptr},
        {IDC_OPEN, "Button", "Open", kPush, 7, 7, 68, 26, nullptr},
        {IDC_STOP, "Button", "Stop", kPush, 167, 6, 68, 26, nullptr},
        {IDC_PLAY, "Button", "Play", kPush, 203, 90, 32, 14, nullptr},
        {IDC_INPUT_LABEL, "Static", "", SS_LEFT, 117, 39, 8, 8, nullptr},
        {IDC_STATUS, "Static", "Status : Ready", SS_LEFT | SS_SUNKEN, 7, 135, 228, 10, nullptr},
        {IDC_OUTPUT_LABEL, "Static", "Output:", SS_LEFT, 7, 79, 28, 8, nullptr},
        {IDC_DEVICE_LIST, "ComboBox", "", kDropList, 130, 37, 106, 49, "Capture device"},
        {IDC_INPUT_LIST, "ComboBox", "", kDropList, 7, 37, 110, 97, "Input line"},
        {IDC_LEVEL, "msctls_trackbar32", "", TBS_HORZ | TBS_NOTICKS | TBS_BOTH | WS_TABSTOP, 39, 54, 174, 15, "Recording level"},
        {IDC_BROWSE, "Button", "Browse", kPush, 165, 90, 32, 14, nullptr},
        {IDC_DEVICE_LABEL, "Static", "", SS_LEFT, 236, 38, 8, 10, nullptr},
        {IDC_HOMEPAGE, "Button", "Homepage", kPush, 67, 113, 48, 14, nullptr},
        {IDC_ABOUT, "Button", "About", kPush, 127, 113, 48, 14, nullptr},
        {IDC_HELP_BUTTON, "Button", "Help", kPush, 187, 113, 48, 14, nullptr},
        {IDC_VOLUME_LABEL, "Static", "Volume:", SS_LEFT, 7, 57, 31, 8, nullptr},
        {IDC_MAX_LABEL, "Static", "Max", SS_LEFT, 218, 56, 16, 8, nullptr},
        {IDC_CLOSE_MIDI, "Button", "Close", kPush, 225, 69, 8, 14, nullptr},
    };
    return t;
}

DialogTemplate AboutTemplate() {
    // Statics with id -1 are never addressed by number. The icon static passes
    // MAKEINTRESOURCE(IDR_MAINFRAME) as its text, which SS_ICON takes as the icon to draw, and OK
    // is the default push button.
    return ModalDialog(IDD_ABOUT, 212, 102, "About SONOVERT", "MS Sans Serif",
                       {
                           {-1, "Static", MAKEINTRESOURCE(IDR_MAINFRAME), SS_ICON, 12, 18, 20, 20, "SONOVERT"},
                           {-1, "Static", kVersionLine, SS_LEFT, 48, 10, 157, 8, nullptr},
                           {-1, "Static", "Copyright (C) Varnolt Studio. MIDI to WAV converter.", SS_LEFT, 48, 25, 157, 8, nullptr},
                           {IDOK, "Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 78, 81, 50, 14, nullptr},
                           {IDC_LINK_HOME, "Static", kMakerSite, SS_LEFT, 48, 42, 151, 8, nullptr},
                           {IDC_LINK_SUPPORT, "Static", "Support Email: Click here", SS_LEFT, 48, 58, 156, 8, nullptr},
                       });
}

DialogTemplate InputHintTemplate() {
    // Only OK and the check box are tab stops, so Tab moves between just those two; the statics
    // are listed out of their vertical order, which does not affect tabbing.
    return ModalDialog(
        IDD_INPUT_HINT, 237, 133, "How to select an input device", "MS Sans Serif",
        {
            {IDOK, "Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 91, 110, 50, 14, nullptr},
            {-1, "Static",
             "If you want to convert MIDI to wav file, please select an input device with \"Monitor of ...\", which might "
             "appear as \"Monitor of Speakers\", \"Monitor of Built-in Audio\", \"Monitor of HDMI\".",
             SS_LEFT, 7, 7, 223, 28, nullptr},
            {IDC_ONLY_ONCE, "Button", "Do not show the message in the future", WS_TABSTOP | BS_AUTOCHECKBOX, 7, 87, 223, 10, nullptr},
            {-1, "Static", "For more details, please read help.", SS_LEFT, 7, 71, 223, 8, nullptr},
            {-1, "Static",
             "(When the program launches at the first time, it will select the item as possible as it can. If succeed, the "
             "list will hide. If not, it will show. please select the item manually.)",
             SS_LEFT, 7, 35, 223, 32, nullptr},
        });
}

DialogTemplate MidiOutputTemplate() {
    // Besides OK and Cancel, only the list and the note below it have ids, and the note starts
    // with empty text.
    return ModalDialog(IDD_MIDI_OUTPUT, 220, 84, "MIDI Output", "MS Shell Dlg",
                       {
                           {-1, "Static", "Play MIDI files through:", SS_LEFT, 7, 7, 206, 8, nullptr},
                           {IDC_MIDI_OUTPUT_LIST, "ComboBox", "", kDropList, 7, 18, 206, 80, "MIDI output"},
                           {IDC_MIDI_OUTPUT_NOTE, "Static", "", SS_LEFT, 7, 36, 206, 24, nullptr},
                           {IDOK, "Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 107, 63, 50, 14, nullptr},
                           {IDCANCEL, "Button", "Cancel", kPush, 163, 63, 50, 14, nullptr},
                       });
}

}  // namespace

// Made by glib-compile-resources with --manual-register: registers the picture bundle.
extern "C" void sonovert_res_register_resource(void);

void RegisterProgramResources() {
    // The menu's numbers must match the player. IDM_PLAYER equals kPlayerMenu, which
    // ShowPlayerMenu loads and takes submenu 0 from, and 32771 to 32774 are kPlayerPlay,
    // kPlayerPause, kPlayerStop and kPlayerClose, which it greys and PlayerWindowProc dispatches.
    platform::RegisterMenuTemplate(
        IDM_PLAYER,
        {{"PREVIEW", 0, {{"Play", 32771, {}}, {"pause", 32772, {}}, {"Stop", 32773, {}}, {nullptr, 0, {}}, {"Close", 32774, {}}}}});
    platform::RegisterDialogTemplate(MainWindowTemplate());
    platform::RegisterString(IDS_ABOUTBOX, "_About SONOVERT");
    // The bundle is registered under its resource path together with the generated function that
    // registers its data.
    platform::RegisterImageBundle("/org/varnolt/sonovert", &sonovert_res_register_resource);
    // The pointing hand that buttons and links show under the mouse: the cursor theme's.
    platform::RegisterThemeCursor(IDC_HAND_CURSOR, "pointer");
    platform::RegisterDialogTemplate(AboutTemplate());
    platform::RegisterDialogTemplate(InputHintTemplate());
    platform::RegisterDialogTemplate(MidiOutputTemplate());
}

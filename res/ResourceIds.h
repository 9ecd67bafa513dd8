#pragma once
// Numbers of the program's resources, of the controls in its dialogs and of the messages
// its parts post to the main window.

#include "platform/Messages.h"

// Dialogs.
constexpr int IDD_ABOUT = 100;
constexpr int IDD_MAIN = 102;
constexpr int IDD_INPUT_HINT = 144;
constexpr int IDD_MIDI_OUTPUT = 147;

// Pictures and the string table.
constexpr int IDR_MAINFRAME = 103;  // application icon
constexpr int IDI_CONVERT = 141;
constexpr int IDI_STOP = 143;
constexpr int IDI_OPEN = 146;
constexpr int IDC_HAND_CURSOR = 140;
constexpr int IDB_BACKGROUND = 133;
constexpr int IDM_PLAYER = 145;
constexpr int IDS_ABOUTBOX = 101;

// Messages to the main window. Posted by the player once a second:
constexpr UINT WM_PLAYER_TICK = WM_USER + 3;
// The player's music failed while it played; the player keeps the fault.
constexpr UINT WM_MUSIC_FAILED = WM_USER + 21;
// Posted once the window is up, when the program was started with a file.
constexpr UINT WM_OPEN_START_FILE = WM_APP + 2;
// Posted once the window is up, when a MIDI output is remembered: is it still there?
constexpr UINT WM_CHECK_MIDI_OUTPUT = WM_APP + 3;
// Posted from the thread that asked the server for its MIDI inputs, once it answered.
constexpr UINT WM_MIDI_OUTPUTS_LISTED = WM_APP + 4;

// Controls of the main window.
constexpr int IDC_PLAY = 1001;
constexpr int IDC_OPEN = 1002;
constexpr int IDC_STOP = 1003;
constexpr int IDC_CONVERT = 1004;
constexpr int IDC_OUTPUT = 1008;
constexpr int IDC_DEVICE_LIST = 1009;
constexpr int IDC_INPUT_LIST = 1011;
constexpr int IDC_STATUS = 1035;
constexpr int IDC_LEVEL = 1038;
constexpr int IDC_BROWSE = 1039;
constexpr int IDC_DEVICE_LABEL = 1040;
constexpr int IDC_HOMEPAGE = 1046;
constexpr int IDC_ABOUT = 1047;
constexpr int IDC_HELP_BUTTON = 1048;
constexpr int IDC_INPUT_LABEL = 1051;
constexpr int IDC_VOLUME_LABEL = 1052;
constexpr int IDC_MAX_LABEL = 1053;
constexpr int IDC_OUTPUT_LABEL = 1054;
constexpr int IDC_CLOSE_MIDI = 1056;

// Controls of the About box, the input-device hint and the MIDI output choice.
constexpr int IDC_LINK_HOME = 1049;
constexpr int IDC_LINK_SUPPORT = 1050;
constexpr int IDC_ONLY_ONCE = 1055;
constexpr int IDC_MIDI_OUTPUT_LIST = 1057;
constexpr int IDC_MIDI_OUTPUT_NOTE = 1058;

// The maker's web site: its root, shown in the About box, and its pages.
inline constexpr const char* kMakerSite = "https://www.varnolt.example/";
// The About box's version line; --version prints it too. The number is the project's
// (CMakeLists.txt), so the man page and the program never disagree.
inline constexpr const char* kVersionLine = "SONOVERT Version " SONOVERT_VERSION;
inline constexpr const char* kMakerContactPage = "https://www.varnolt.example/contact.htm";
inline constexpr const char* kMakerIndexPage = "https://www.varnolt.example/index.htm";

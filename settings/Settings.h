#pragma once
// The settings the program keeps between runs: their section, keys and defaults, and the
// three integers that live in process-wide variables while it runs.

// Where the settings live: the company the profile functions keep them under.
constexpr const char* kSettingsCompany = "VarnoltStudio";
constexpr const char* kSettingsSection = "Option";
constexpr const char* kKeySoundCaptureIndex = "nSoundCaptureIndex";
constexpr const char* kKeyCapturePinIndex = "nCapturePinIndex";
constexpr const char* kKeySearchFlag = "nSearchFlag";
constexpr const char* kKeyLastOutputFolder = "last_output_folder";
constexpr const char* kKeyLastMidiFolder = "LastPhotoFolder";
constexpr const char* kKeyHintOnlyOnce = "b_only_once";
// How MIDI files are played: the user's SoundFont (empty: the distribution's usual one)
// and how loud: "loudness" is peak (the default: every song's loudest sample at -1 dBFS),
// off (the synthesiser's own level) or a target in LUFS such as -23; files written before
// it say "normalize", 1 for peak and 0 for off.
constexpr const char* kKeySoundFont = "soundfont";
constexpr const char* kKeyNormalize = "normalize";
constexpr const char* kKeyLoudness = "loudness";
// Another synthesiser's MIDI input to play through ("client:port"); empty or absent: the
// built-in synthesiser with the SoundFont.
constexpr const char* kKeyMidiOutput = "midi_output";

extern int nSoundCaptureIndex;  // position of the chosen capture device in its list
extern int nCapturePinIndex;    // position of the chosen input line in its list
extern int nSearchFlag;         // 1 once the loopback line was found by name

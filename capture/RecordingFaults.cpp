#include "capture/RecordingFaults.h"

#include <cstdio>

#include "media/midi/MidiPlayback.h"

std::string RecordingFault(HRESULT cause) {
    static const struct {
        HRESULT cause;
        const char* text;
    } kCauses[] = {
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "the recording stopped because the disk is full"},
        {HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), "the recording stopped because the WAV file could not be written"},
        {VFW_E_NO_AUDIO_HARDWARE,
         "the recording stopped because the sound device stopped delivering sound (the sound server may have stopped)"},
        {VFW_E_TIMEOUT, "the recording did not start: the sound device delivered no sound"},
        {SONOVERT_E_FILE_NOT_FINISHED, "the recording could not be saved whole"},
        {SONOVERT_E_NO_SOUND_BACK, "the recording stopped because no sound came back from the synthesiser within 5 seconds of the "
                                   "first note: the input line chosen may not be the one the synthesiser plays on"},
    };
    for (const auto& known : kCauses)
        if (known.cause == cause) return known.text;
    char text[96];
    snprintf(text, sizeof(text), "the recording stopped because of an error (0x%08X)", static_cast<unsigned>(cause));
    return text;
}

std::string MusicFault(HRESULT cause) {
    // Another synthesiser playing through its MIDI port: which of its parts went.
    std::string port = media::CurrentMidiPlaybackOptions().midiOutput;
    if (cause == SONOVERT_E_MIDI_PORT_GONE) return "the recording stopped because the MIDI output \"" + port + "\" went away";
    if (cause == SONOVERT_E_SYNTH_QUIT)
        return "the recording stopped because the synthesiser program of the MIDI output \"" + port + "\" quit";
    if (cause == SONOVERT_E_MIDI_SERVER_GONE)
        return "the recording stopped because the JACK or PipeWire server that reached the synthesiser went away";
    char text[192];
    snprintf(text, sizeof(text),
             "the recording stopped because the music stopped: the sound server ended its stream, or the synthesiser failed (0x%08X)",
             static_cast<unsigned>(cause));
    return text;
}

std::string FaultReason(LONG_PTR param2) { return param2 ? reinterpret_cast<const char*>(param2) : ""; }

std::string AsSentence(const std::string& clause) {
    if (clause.empty()) return clause;
    std::string sentence = clause.back() == '.' ? clause : clause + ".";
    if (sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    return sentence;
}

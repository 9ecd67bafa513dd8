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
        {HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), "the recording stopped because the WAV file reached its size limit of 4 GiB"},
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

std::string RecordingFault(const media::Fault& fault) {
    std::string text = RecordingFault(static_cast<HRESULT>(fault.code));
    return fault.reason.empty() ? text : text + ": " + fault.reason;
}

std::string MusicFault(const media::Fault& fault) {
    // Another synthesiser playing through its MIDI port: which of its parts went.
    std::string port = media::CurrentMidiPlaybackOptions().midiOutput;
    std::string said = fault.reason.empty() ? "" : ": " + fault.reason;
    switch (fault.cause) {
    case media::Cause::MidiPortGone: return "the recording stopped because the MIDI output \"" + port + "\" went away" + said;
    case media::Cause::SynthQuit:
        return "the recording stopped because the synthesiser program of the MIDI output \"" + port + "\" quit" + said;
    case media::Cause::MidiServerGone:
        return "the recording stopped because the JACK or PipeWire server that reached the synthesiser went away" + said;
    default: break;
    }
    std::string text = "the recording stopped because the music stopped: the sound server ended its stream, or the synthesiser failed";
    if (!fault.reason.empty()) return text + ": " + fault.reason;
    char code[16];
    snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(fault.code));
    return text + " (" + code + ")";
}

std::string MusicFault(HRESULT cause) { return MusicFault(media::Fault{media::CauseOf(cause), {}, static_cast<long>(cause)}); }

std::string FaultReason(LONG_PTR param2) { return param2 ? reinterpret_cast<const char*>(param2) : ""; }

std::string AsSentence(const std::string& clause) {
    if (clause.empty()) return clause;
    std::string sentence = clause.back() == '.' ? clause : clause + ".";
    if (sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    return sentence;
}

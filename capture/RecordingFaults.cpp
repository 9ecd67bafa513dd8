/*
 * Turns a recording's fault or the music's fault into a lowercase clause with no full stop, and
 * AsSentence turns such a clause into a sentence for a message box. RecordingFault looks the cause
 * up in a fixed table. MusicFault switches on the MIDI causes and names the port from the playback
 * options current at the moment of the call.
 */
#include "capture/RecordingFaults.h"

#include "media/midi/MidiPlayback.h"

// The whole table is searched and the last matching row wins; a cause with no row gets the generic
// text. With withReason and a non-empty reason, the reason follows a colon, as in "the recording
// stopped because the disk is full: " plus the reason.
std::string RecordingFault(const media::Fault& fault, bool withReason) {
    static const struct {
        media::Cause cause;
        const char* text;
    } kCauses[] = {
        {media::Cause::DiskFull, "the recording stopped because the disk is full"},
        {media::Cause::WriteFailed, "the recording stopped because the WAV file could not be written"},
        {media::Cause::NoSoundServer,
         "the recording stopped because the sound device stopped delivering sound (the sound server may have stopped)"},
        {media::Cause::NoSoundAtStart, "the recording did not start: the sound device delivered no sound"},
        {media::Cause::FileNotCreated, "the recording did not start: the WAV file could not be created"},
        {media::Cause::FileNotFinished, "the recording could not be saved whole"},
        {media::Cause::NoSoundBack, "the recording stopped because no sound came back from the synthesiser within 5 seconds of the "
                                    "first note: the input line chosen may not be the one the synthesiser plays on"},
    };
    std::string text;
    for (const auto& known : kCauses)
        if (known.cause == fault.cause) text = known.text;
    if (text.empty()) text = "the recording stopped because of an error";
    return withReason && !fault.reason.empty() ? text + ": " + fault.reason : text;
}

std::string MusicFault(const media::Fault& fault) {
    // Another synthesiser playing through its MIDI port: which of its parts went.
    std::string port = media::CurrentMidiPlaybackOptions().midiOutput;
    // An empty reason adds nothing, so a fault without the system's words ends at the clause
    // itself.
    std::string said = fault.reason.empty() ? "" : ": " + fault.reason;
    switch (fault.cause) {
    case media::Cause::MidiPortGone: return "the recording stopped because the MIDI output \"" + port + "\" went away" + said;
    case media::Cause::SynthQuit:
        return "the recording stopped because the synthesiser program of the MIDI output \"" + port + "\" quit" + said;
    case media::Cause::MidiServerGone:
        return "the recording stopped because the JACK or PipeWire server that reached the synthesiser went away" + said;
    default: break;
    }
    // Every cause not handled by the switch gets this clause, including the recording's own
    // causes.
    std::string text = "the recording stopped because the music stopped: the sound server ended its stream, or the synthesiser failed";
    return text + said;
}

// An empty clause comes back empty. Otherwise a full stop is added unless the clause already ends
// with one, and only an ASCII lowercase first letter is raised: "disk full" becomes "Disk full.",
// while a clause that opens with a quote keeps that quote.
std::string AsSentence(const std::string& clause) {
    if (clause.empty()) return clause;
    std::string sentence = clause.back() == '.' ? clause : clause + ".";
    if (sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    return sentence;
}

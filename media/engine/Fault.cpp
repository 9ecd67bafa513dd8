/*
 * Maps an HRESULT to a Cause by searching a table in order; any code not listed gives Other.
 */
#include "media/engine/Fault.h"

namespace media {

Cause CauseOf(HRESULT code) {
    static const struct {
        HRESULT code;
        Cause cause;
    } kCauses[] = {
        {S_OK, Cause::None},
        {E_FILE_NOT_FOUND, Cause::FileNotFound},
        {E_PATH_NOT_FOUND, Cause::FolderNotFound},
        {VFW_E_UNKNOWN_FILE_TYPE, Cause::NotPlayable},
        {VFW_E_INVALID_FILE_FORMAT, Cause::NotPlayable},
        {VFW_E_CANNOT_RENDER, Cause::NotPlayable},
        {VFW_E_NO_AUDIO_HARDWARE, Cause::NoSoundServer},
        {VFW_E_TIMEOUT, Cause::NoSoundAtStart},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), Cause::DiskFull},
        {HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), Cause::WriteFailed},
        {SONOVERT_E_FILE_NOT_FINISHED, Cause::FileNotFinished},
        {SONOVERT_E_NO_SOUND_BACK, Cause::NoSoundBack},
        {SONOVERT_E_MIDI_PORT_GONE, Cause::MidiPortGone},
        {SONOVERT_E_SYNTH_QUIT, Cause::SynthQuit},
        {SONOVERT_E_MIDI_SERVER_GONE, Cause::MidiServerGone},
    };
    for (const auto& known : kCauses)
        if (known.code == code) return known.cause;
    return Cause::Other;
}

}  // namespace media

// FIXME: stands in for the listing of MIDI ports until the media layer plays through them:
// it lists none, so a port named on the command line is refused and one named by the
// settings leaves the built-in synthesiser playing. The layer's own listing defines the
// same function; this file goes when it lands.
#include "media/midi/MidiPort.h"

namespace media {

std::vector<std::string> ListMidiOutputPorts(std::string* problem) {
    if (problem) *problem = "this build plays through no MIDI port yet";
    return {};
}

}  // namespace media

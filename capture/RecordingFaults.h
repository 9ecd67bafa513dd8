#pragma once
// Why a recording ended by itself, in plain words: the window's boxes and the lines of
// `sonovert --record` say it alike. Each is a clause without its capital and full stop.

#include <string>

#include "media/DShow.h"
#include "media/engine/Fault.h"

// The recording graph's own fault (EC_ERRORABORT's cause): "the recording stopped because
// the disk is full", ...
std::string RecordingFault(HRESULT cause);
// The same, with the system's own words after it when the fault has them.
std::string RecordingFault(const media::Fault& fault);

// The music's fault (its graph's EC_ERRORABORT cause): the recording stopped because the
// music did.
std::string MusicFault(HRESULT cause);
// The same, with the system's own words after it when the fault has them.
std::string MusicFault(const media::Fault& fault);

// The system's own words for a fault (its event's param2), or empty.
std::string FaultReason(LONG_PTR param2);

// `clause` as a sentence: its first letter a capital, a full stop after it.
std::string AsSentence(const std::string& clause);

#pragma once
// Why a recording ended by itself, in plain words: the window's boxes and the lines of
// `sonovert --record` say it alike. Each is a clause without its capital and full stop.

#include <string>

#include "media/engine/Fault.h"

// The recording's own fault: "the recording stopped because the disk is full", ...; with
// `withReason`, the system's own words follow after a colon.
std::string RecordingFault(const media::Fault& fault, bool withReason = true);

// The music's fault: the recording stopped because the music did; the system's own words
// follow after a colon when the fault has them.
std::string MusicFault(const media::Fault& fault);

// `clause` as a sentence: its first letter a capital, a full stop after it.
std::string AsSentence(const std::string& clause);

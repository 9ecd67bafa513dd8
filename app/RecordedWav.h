#pragma once
// What a recording's WAV file holds, read back from the file: its length and its loudest
// sample, for the terminal and the report. The recording is in the sound device's own
// format, so any integer or float WAV (or RF64) the program writes is read, by libsndfile.

#include <cstdint>
#include <string>

struct RecordedWav {
    uint64_t frames = 0;
    int rate = 0;
    double peakDbfs = 0;  // the loudest sample; -infinity for digital silence

    double Seconds() const { return rate > 0 ? double(frames) / rate : 0.0; }
};

// Reads `path`; false when it cannot be read or is not such a WAV file.
bool ReadRecordedWav(const std::string& path, RecordedWav* wav);

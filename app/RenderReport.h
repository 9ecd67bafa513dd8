#pragma once
// `--report FILE`: one line of JSON per input file of a batch (JSON Lines), appended to a
// file that several `sonovert --render` processes may share.

#include <string>

#include "media/midi/StreamRender.h"

enum class FileStatus { Converted, Skipped, Failed, Timeout };

// What became of one input file.
struct FileRecord {
    std::string input;
    FileStatus status = FileStatus::Failed;
    std::string reason;        // why it was skipped or failed; empty when converted
    double secondsTaken = 0;   // wall time spent on the file
    media::RenderFacts facts;  // what was written: when converted, or what a failed recording kept
    // False when the notes that found every voice in use were not counted (a recording).
    bool stolenNotesCounted = true;
    // False when the silence at the file's end was not measured (a recording).
    bool trailingSilenceMeasured = true;
};

// The length of the valid UTF-8 sequence that starts `text` at `at` (RFC 3629: no overlong
// forms, no surrogates, nothing past U+10FFFF), or 0 when none does.
size_t Utf8Length(const std::string& text, size_t at);

// The record as one line of JSON, ending in '\n'. Strings are written as UTF-8; a byte of a
// name that is not part of valid UTF-8 is written as \udcXX (XX its value, 80 to FF), as
// Python's "surrogateescape" decodes file names, so the original bytes can be had back.
// What was not measured (anything but seconds_taken when not converted, a silent peak,
// loudness or stolen notes not measured) is null. The outputs are the files written, also
// what a failed recording kept.
std::string ReportLine(const FileRecord& record);

// A report file opened for appending: each line goes out in one write(2) on a descriptor
// opened with O_APPEND, so lines from several processes never cut into one another.
class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Opens (creating it when missing) `path`; false and the system's reason otherwise.
    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return m_fd >= 0; }
    // Appends `line` whole; false and a reason when it could not be written whole.
    bool Append(const std::string& line, std::string* error);

private:
    int m_fd = -1;
};

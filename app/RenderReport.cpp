/*
 * Builds one JSON Lines record per input file and appends it to a report file that several
 * processes may share. ReportLine writes one object: Fields inserts the braces and commas and
 * hands back the output string, and the Append helpers write each value. Strings are escaped with
 * the help of Utf8Length, and numbers are written with to_chars. ReportFile keeps one O_APPEND
 * descriptor; Open must succeed before Append is called, and each line goes out in a single write.
 */
#include "app/RenderReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

size_t Utf8Length(const std::string& text, size_t at) {
    // A byte past the end reads as 0, which fails every range below, so a sequence cut short by
    // the string's end gives 0 instead of a read out of bounds.
    auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    auto in = [](unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; };
    const unsigned first = byte(0);
    if (first < 0x80) return 1;
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (in(first, 0xC2, 0xDF)) {
        length = 2;
    } else if (in(first, 0xE0, 0xEF)) {
        length = 3;
        // E0 must be followed by A0..BF to reject overlong three-byte forms; ED followed by A0 or
        // above would encode a surrogate (for example ED A0 80 is U+D800), so its limit is 9F.
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (in(first, 0xF0, 0xF4)) {
        length = 4;
        // F0 needs 90 or more to reject overlong four-byte forms; F4 stops at 8F so nothing passes
        // U+10FFFF.
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (!in(byte(1), low, high)) return 0;
    for (size_t i = 2; i < length; ++i)
        if (!in(byte(i), 0x80, 0xBF)) return 0;
    return length;
}

namespace {

void AppendEscape(std::string* out, unsigned code) {
    char text[8];
    snprintf(text, sizeof(text), "\\u%04x", code);
    *out += text;
}

void AppendString(std::string* out, const std::string& text) {
    *out += '"';
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = Utf8Length(text, i);
        if (length == 0) {
            AppendEscape(out, 0xDC00 + c);  // a byte that is not UTF-8, as surrogateescape gives it
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += static_cast<char>(c);
        } else if (c == '\n') {
            *out += "\\n";
        } else if (c == '\t') {
            *out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, c);
        } else {
            out->append(text, i, length);
        }
        i += length;
    }
    *out += '"';
}

// A number with `decimals` digits after the point, whatever the locale; null when it is
// not finite.
void AppendNumber(std::string* out, double value, int decimals) {
    if (!std::isfinite(value)) {
        *out += "null";
        return;
    }
    char text[64];
    // to_chars ignores the locale, so the decimal point is always '.', as JSON requires.
    auto [end, error] = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    out->append(text, error == std::errc() ? end : text);
}

class Fields {
public:
    explicit Fields(std::string* out) : m_out(out) { *m_out += '{'; }
    // Writes a comma before every field except the first, then the quoted name and a colon; the
    // caller then writes exactly one value through the returned pointer.
    std::string* Name(const char* name) {
        if (m_count++ > 0) *m_out += ',';
        *m_out += '"';
        *m_out += name;
        *m_out += "\":";
        return m_out;
    }
    // The newline ends the record, one object per line.
    void Close() { *m_out += "}\n"; }

private:
    std::string* m_out;
    int m_count = 0;
};

void AppendStrings(std::string* out, const std::vector<std::string>& strings) {
    *out += '[';
    for (size_t i = 0; i < strings.size(); ++i) {
        if (i > 0) *out += ',';
        AppendString(out, strings[i]);
    }
    *out += ']';
}

// Failed falls through to the return after the switch, which also covers any value the cases do
// not name.
const char* StatusName(FileStatus status) {
    switch (status) {
    case FileStatus::Converted: return "converted";
    case FileStatus::Skipped: return "skipped";
    case FileStatus::Timeout: return "timeout";
    case FileStatus::Failed: break;
    }
    return "failed";
}

}  // namespace

std::string ReportLine(const FileRecord& record) {
    const bool converted = record.status == FileStatus::Converted;
    const media::RenderFacts& facts = record.facts;
    // NaN is not finite, so AppendNumber writes it as null; every field that was not measured goes
    // through this value.
    const double unmeasured = NAN;
    std::string line;
    Fields fields(&line);
    AppendString(fields.Name("input"), record.input);
    AppendStrings(fields.Name("outputs"), facts.outputs);
    AppendString(fields.Name("status"), StatusName(record.status));
    if (converted)
        *fields.Name("reason") += "null";
    else
        AppendString(fields.Name("reason"), record.reason);
    AppendNumber(fields.Name("audio_seconds"), converted ? facts.seconds : unmeasured, 3);
    AppendNumber(fields.Name("trailing_silence_seconds"),
                 converted && record.trailingSilenceMeasured ? facts.trailingSilenceSeconds : unmeasured, 3);
    AppendNumber(fields.Name("seconds_taken"), record.secondsTaken, 3);
    AppendNumber(fields.Name("peak_dbfs"), converted ? facts.peakDbfs : unmeasured, 2);
    AppendNumber(fields.Name("lufs"), converted && facts.lufs ? *facts.lufs : unmeasured, 2);
    // What a recording does not measure is null there, as for a file not converted.
    const bool rendered = converted && record.trailingSilenceMeasured;
    *fields.Name("silent") += rendered ? (facts.silent ? "true" : "false") : "null";
    // A recording leaves clipped_samples null as well, since `rendered` requires
    // trailingSilenceMeasured.
    AppendNumber(fields.Name("clipped_samples"), rendered ? double(facts.clippedSamples) : unmeasured, 0);
    if (rendered && facts.silentChannels) {
        std::string* out = fields.Name("silent_channels");
        *out += '[';
        // The channel numbers are joined with commas; for example channels 2 and 9 give [2,9].
        for (size_t i = 0; i < facts.silentChannels->size(); ++i) *out += (i ? "," : "") + std::to_string((*facts.silentChannels)[i]);
        *out += ']';
    } else {
        *fields.Name("silent_channels") += "null";
    }
    AppendNumber(fields.Name("stems_max_difference"), rendered && facts.stemsMaxDifference ? *facts.stemsMaxDifference : unmeasured, 7);
    AppendNumber(fields.Name("notes"), converted ? double(facts.notes) : unmeasured, 0);
    AppendNumber(fields.Name("stolen_notes"), converted && record.stolenNotesCounted ? double(facts.stolenNotes) : unmeasured, 0);
    // A file that was not converted still gets a warnings field, holding an empty array.
    AppendStrings(fields.Name("warnings"), converted ? facts.warnings : std::vector<std::string>());
    fields.Close();
    return line;
}

ReportFile::~ReportFile() {
    if (m_fd >= 0) close(m_fd);
}

bool ReportFile::Open(const std::string& path, std::string* error) {
    // With O_APPEND every write lands at the file's current end, even while other processes
    // append; the mode 0666 is narrowed by the umask.
    m_fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0 && error) *error = strerror(errno);
    return m_fd >= 0;
}

bool ReportFile::Append(const std::string& line, std::string* error) {
    // One write, never a second one for a rest: a rest would land after other processes'
    // lines. A signal before anything is written only asks for the same write again.
    ssize_t n;
    do {
        n = write(m_fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    // A short count is a failure too: the rest is never written, because it could follow another
    // process's line.
    if (n == static_cast<ssize_t>(line.size())) return true;
    if (error) *error = n < 0 ? strerror(errno) : "the line was cut short (is the disk full?)";
    return false;
}

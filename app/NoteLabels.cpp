/*
 * Turns a song's events into tab-separated note and sustain-pedal rows, works out the label file's
 * name, and writes that file. NoteLabels walks the events in time order. It keeps per-channel
 * program, bank and pedal state, plus a map from each sounding key to its open rows, so a note-off
 * can fill in the offset of the row its note-on opened. Rows still open at the end are closed at
 * the file's length, then sorted by onset and formatted. WriteLabelFile writes the text to a
 * temporary file beside the target, syncs it, and renames it into place.
 */
#include "app/NoteLabels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "media/midi/MidiSong.h"

namespace {

// Channel index 9, counted from 0, is marked as the drum channel in the drum column.
constexpr int kDrumChannel = 9;  // General MIDI's channel 10
// Controller number of the sustain pedal.
constexpr int kSustain = 64;

// A field left at -1 prints as "-": sustain rows leave program, bank, pitch and velocity unset,
// and an offset of -1 marks a note that is still sounding.
struct Row {
    const char* kind;
    double onset;
    double offset;
    int channel;  // 0-based
    int program = -1;
    int bank = -1;
    int pitch = -1;
    int velocity = -1;
};

std::string Field(int value) { return value < 0 ? "-" : std::to_string(value); }

}  // namespace

std::string NoteLabels(const media::MidiSong& song, int rate, double audioSeconds) {
    // Program and bank are 0 on every channel until a change arrives; a sustainSince of -1 means
    // the pedal is up.
    int program[16] = {}, bankHigh[16] = {}, bankLow[16] = {};
    double sustainSince[16];
    std::fill(std::begin(sustainSince), std::end(sustainSince), -1.0);
    // A key struck again before it is released holds two rows, and each note-off ends the oldest
    // one first.
    std::map<int, std::deque<size_t>> sounding;  // channel * 128 + key -> its rows, oldest first
    std::vector<Row> rows;
    for (media::MidiSong::Cursor c(song); !c.AtEnd(); c.Next()) {
        const media::MidiEvent& e = c.Event();
        const double at = c.Seconds();
        // SysEx is passed over before the low four bits are read as a channel, since for SysEx
        // they do not name one.
        if (e.status == media::MidiEvent::kSysEx) continue;
        const int channel = e.status & 0x0F;
        switch (e.status & 0xF0) {
        case 0x90:
            // A note-on with velocity 0 falls through and is handled as a note-off.
            if (e.data2 > 0) {
                // A note starting at or after the file's end gets no row, so its note-off finds
                // nothing to end.
                if (at >= audioSeconds) break;  // past the file's end: never heard
                // The bank is MSB*128+LSB; for example, MSB 1 with LSB 2 gives 130. Program and
                // bank are the ones in effect when the note starts.
                rows.push_back(Row{"note", at, -1, channel, program[channel], bankHigh[channel] * 128 + bankLow[channel], e.data1, e.data2});
                sounding[channel * 128 + e.data1].push_back(rows.size() - 1);
                break;
            }
            [[fallthrough]];
        case 0x80: {
            auto held = sounding.find(channel * 128 + e.data1);
            // A note-off with no open row for its key is ignored.
            if (held == sounding.end() || held->second.empty()) break;
            // An offset past the file's end is cut to that end.
            rows[held->second.front()].offset = std::min(at, audioSeconds);
            held->second.pop_front();
            break;
        }
        case 0xB0:
            if (e.data1 == 0) bankHigh[channel] = e.data2;
            if (e.data1 == 32) bankLow[channel] = e.data2;
            if (e.data1 == kSustain) {
                // A value of 64 or more counts as the pedal being down.
                bool down = e.data2 >= 64;
                // Only the first press while the pedal is up opens an interval, and a press at or
                // after the file's end opens none.
                if (down && sustainSince[channel] < 0 && at < audioSeconds) sustainSince[channel] = at;
                if (!down && sustainSince[channel] >= 0) {
                    rows.push_back(Row{"sustain", sustainSince[channel], std::min(at, audioSeconds), channel});
                    sustainSince[channel] = -1;
                }
            }
            break;
        case 0xC0: program[channel] = e.data1; break;
        default: break;
        }
    }
    // What is still held at the end ends with the file.
    for (Row& row : rows)
        if (row.offset < 0) row.offset = audioSeconds;
    // A pedal still down at the end closes at the file's length.
    for (int channel = 0; channel < 16; ++channel)
        if (sustainSince[channel] >= 0) rows.push_back(Row{"sustain", sustainSince[channel], audioSeconds, channel});
    // The sort is stable, so rows with the same onset keep the order of their events.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.onset < b.onset; });

    std::string text = "kind\tonset_seconds\toffset_seconds\tonset_frame\toffset_frame\tchannel\tprogram\tbank\tpitch\tvelocity\tdrum\n";
    char line[256];
    for (const Row& row : rows) {
        const bool note = std::strcmp(row.kind, "note") == 0;
        // Frames are seconds times rate, rounded; for example, 1.5 s at 44100 gives 66150.
        // Channels print from 1, and sustain rows print "-" for drum.
        snprintf(line, sizeof line, "%s\t%.6f\t%.6f\t%lld\t%lld\t%d\t%s\t%s\t%s\t%s\t%s\n", row.kind, row.onset, row.offset,
                 static_cast<long long>(std::llround(row.onset * rate)), static_cast<long long>(std::llround(row.offset * rate)),
                 row.channel + 1, Field(row.program).c_str(), Field(row.bank).c_str(), Field(row.pitch).c_str(), Field(row.velocity).c_str(),
                 note ? (row.channel == kDrumChannel ? "1" : "0") : "-");
        text += line;
    }
    return text;
}

std::string LabelPathFor(const std::string& output) {
    size_t slash = output.rfind('/');
    size_t dot = output.rfind('.');
    // A dot counts as the extension only when it comes after the last slash and is not the name's
    // first character. So out/song.wav gives out/song.notes.tsv, while out/.wav gives
    // out/.wav.notes.tsv and a.b/c gives a.b/c.notes.tsv.
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? output.substr(0, dot) : output;
    return stem + ".notes.tsv";
}

bool WriteLabelFile(const std::string& path, const std::string& text, std::string* error) {
    size_t slash = path.rfind('/');
    // The temporary name is .NAME.XXXXXX in the target's folder, so the later rename stays on the
    // same filesystem; mkstemp replaces the X's.
    std::string hidden = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
                         (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
    int fd = mkstemp(hidden.data());
    if (fd < 0) {
        *error = strerror(errno);
        return false;
    }
    // mkstemp makes the file for its owner alone; a label file is read like the audio.
    mode_t mask = umask(0);
    umask(mask);
    // This gives the file the permissions an ordinary create would have given it under the current
    // mask.
    fchmod(fd, 0666 & ~mask);
    size_t at = 0;
    // Partial writes continue from where they stopped, and interrupted ones are retried; a write
    // of 0 bytes or an error ends the loop short.
    while (at < text.size()) {
        ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += size_t(n);
    }
    // The data is synced to disk before the name appears, so the label file under its real name is
    // never half-written.
    bool whole = at == text.size() && fdatasync(fd) == 0;
    // errno is saved before close can change it.
    int failure = errno;
    if (close(fd) != 0 && whole) {
        whole = false;
        failure = errno;
    }
    if (whole && rename(hidden.c_str(), path.c_str()) == 0) return true;
    if (whole) failure = errno;
    // On any failure the temporary file is removed and the target is left as it was.
    unlink(hidden.c_str());
    *error = strerror(failure ? failure : EIO);
    return false;
}

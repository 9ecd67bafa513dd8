#include "app/RenderConsole.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "app/RenderReport.h"

namespace {

// Often enough to look live, seldom enough to cost nothing next to the rendering.
constexpr std::chrono::milliseconds kRedrawEvery(100);

// A file's name as the live line shows it: without its folders, with '?' for what a
// terminal would not show as one character (control characters, bytes that are not UTF-8).
std::string ShownName(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string shown;
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        size_t length = Utf8Length(name, i);
        if (length == 0 || c < 0x20 || c == 0x7F) {
            shown += '?';
            i += std::max<size_t>(length, 1);
            continue;
        }
        shown.append(name, i, length);
        i += length;
    }
    return shown;
}

// The columns `text` (valid UTF-8) may take: two for every character past ASCII, since
// some are wide; never less than the terminal uses, so the line never wraps.
size_t Columns(const std::string& text) {
    size_t columns = 0;
    for (char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : static_cast<unsigned char>(c) < 0x80 ? 1 : 2;
    return columns;
}

// `text` cut to at most `limit` columns, between two characters.
std::string Fit(const std::string& text, size_t limit) {
    size_t columns = 0, at = 0;
    while (at < text.size()) {
        size_t length = std::max<size_t>(Utf8Length(text, at), 1);
        size_t width = Columns(text.substr(at, length));
        if (columns + width > limit) break;
        columns += width;
        at += length;
    }
    return text.substr(0, at);
}

std::string TimeLeft(double seconds) {
    const long whole = std::lround(seconds);
    char text[48];
    if (whole < 60)
        snprintf(text, sizeof(text), "%ld s left", whole);
    else
        snprintf(text, sizeof(text), "%ld min %02ld s left", whole / 60, whole % 60);
    return text;
}

}  // namespace

RenderConsole::RenderConsole(FILE* progress, FILE* errors)
    : m_terminal(progress && isatty(fileno(progress)) ? progress : nullptr), m_errors(errors) {}

RenderConsole::~RenderConsole() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Clear();
}

size_t RenderConsole::Begin(const std::string& midi, double songSeconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running.push_back(Running{m_nextId, ShownName(midi), songSeconds, Clock::now()});
    return m_nextId++;
}

void RenderConsole::Advance(size_t id, double fraction) {
    if (!m_terminal) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto file = std::find_if(m_running.begin(), m_running.end(), [&](const Running& r) { return r.id == id; });
    if (file == m_running.end()) return;
    // A file shows up as soon as it has a speed; after that the line is redrawn now and then.
    bool first = file->fraction < 0;
    file->fraction = fraction;
    if (first || Clock::now() - m_lastDraw >= kRedrawEvery) Draw();
}

void RenderConsole::End(size_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running.erase(std::remove_if(m_running.begin(), m_running.end(), [&](const Running& r) { return r.id == id; }), m_running.end());
}

void RenderConsole::Converted(const std::string& midi, const std::string& wav, double audioSeconds, double wallSeconds) {
    if (!m_terminal) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Clear();
    double speed = wallSeconds > 0 ? audioSeconds / wallSeconds : 0;
    fprintf(m_terminal, "%s: %.1f s of audio in %.1f s (%.0fx) -> %s\n", midi.c_str(), audioSeconds, wallSeconds, speed, wav.c_str());
    Draw();
}

void RenderConsole::Problem(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The error stream is often the same terminal: the live line makes room.
    Clear();
    fprintf(m_errors, "sonovert: %s\n", text.c_str());
    fflush(m_errors);
    Draw();
}

std::string RenderConsole::LiveText(bool brief) const {
    std::string text;
    const Clock::time_point now = Clock::now();
    for (const Running& file : m_running) {
        double elapsed = std::chrono::duration<double>(now - file.start).count();
        if (file.fraction <= 0 || elapsed <= 0) continue;
        char figures[96];
        snprintf(figures, sizeof(figures), ": %d%%", static_cast<int>(file.fraction * 100));
        if (!text.empty()) text += " | ";
        text += file.name + figures;
        if (brief) continue;
        double speed = file.fraction * file.songSeconds / elapsed;
        double left = elapsed * (1 - file.fraction) / file.fraction;
        snprintf(figures, sizeof(figures), " (%.0fx, ", speed);
        text += figures + TimeLeft(left) + ")";
    }
    return text;
}

// Rewrites the live line in place: back to its start, the new text, spaces over what is
// left of the old one. No terminal control codes: a carriage return is understood everywhere.
void RenderConsole::Draw() {
    if (!m_terminal) return;
    struct winsize size {};
    size_t width = ioctl(fileno(m_terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    // One column short of the width: a full row would make some terminals wrap.
    // Several files on a narrow terminal: each keeps at least its percent.
    std::string text = LiveText(false);
    if (Columns(text) > width - 1) text = LiveText(true);
    text = Fit(text, width - 1);
    size_t columns = Columns(text);
    if (text.empty()) {
        Clear();
        return;
    }
    fprintf(m_terminal, "\r%s%s", text.c_str(), std::string(m_shownColumns > columns ? m_shownColumns - columns : 0, ' ').c_str());
    fflush(m_terminal);
    m_shownColumns = columns;
    m_lastDraw = Clock::now();
}

void RenderConsole::Clear() {
    if (!m_terminal || m_shownColumns == 0) return;
    fprintf(m_terminal, "\r%s\r", std::string(m_shownColumns, ' ').c_str());
    fflush(m_terminal);
    m_shownColumns = 0;
}

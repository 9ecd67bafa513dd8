#pragma once
// What `sonovert --render` shows while it works. On a terminal: a live line with each
// running file's progress (percent, speed, time left), rewritten in place, and one line
// per converted file. Problems always go to the error stream, one line per file.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class RenderConsole {
public:
    // Progress is shown on `progress` only when it is a terminal.
    RenderConsole(FILE* progress, FILE* errors);
    // Takes the live line away, so that what follows starts on a clean line.
    ~RenderConsole();
    RenderConsole(const RenderConsole&) = delete;
    RenderConsole& operator=(const RenderConsole&) = delete;

    bool Live() const { return m_terminal != nullptr; }
    // A file starts rendering; `songSeconds` is its length. Returns its place on the live line.
    size_t Begin(const std::string& midi, double songSeconds);
    // How far that file is, from 0 to 1; called from its rendering thread.
    void Advance(size_t id, double fraction);
    // The file is no longer rendering.
    void End(size_t id);

    void Converted(const std::string& midi, const std::string& wav, double audioSeconds, double wallSeconds);
    // One line on the error stream: "sonovert: " and `text`.
    void Problem(const std::string& text);

private:
    using Clock = std::chrono::steady_clock;
    struct Running {
        size_t id;
        std::string name;  // shown on the live line
        double songSeconds;
        Clock::time_point start;
        double fraction = -1;  // not told yet
    };
    // Each running file's percent, speed and time left; only its percent when `brief`.
    std::string LiveText(bool brief) const;
    void Draw();
    void Clear();

    FILE* m_terminal;
    FILE* m_errors;
    std::mutex m_mutex;
    std::vector<Running> m_running;
    size_t m_nextId = 0;
    size_t m_shownColumns = 0;  // what the live line covers now
    Clock::time_point m_lastDraw;
};

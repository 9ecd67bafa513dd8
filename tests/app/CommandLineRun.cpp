/*
 * Helpers for command-line tests that read a file whole, pick out lines containing a word, render
 * a captured console transcript as its final visible text, and parse a newline-delimited JSON
 * report into rows, flagging test failures for a cut last line or an unparsable row.
 */
#include "tests/app/CommandLineRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace cli {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& word) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(word) != std::string::npos) lines.push_back(line);
    return lines;
}

std::string Screen(const std::string& transcript) {
    std::string screen, line;
    size_t column = 0;
    auto endLine = [&] {
        // Trims trailing spaces; an all-space line becomes empty because npos plus one wraps to
        // zero.
        line.erase(line.find_last_not_of(' ') + 1);
        screen += line;
        line.clear();
        column = 0;
    };
    for (char c : transcript) {
        if (c == '\n') {
            endLine();
            screen += '\n';
        } else if (c == '\r') {
            // A carriage return makes later characters overwrite from the start, so "ab\rc" ends
            // as "cb".
            column = 0;
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    endLine();
    return screen;
}

std::vector<report::Json> ReportRows(const std::string& path) {
    std::string text = ReadAll(path);
    std::vector<report::Json> rows;
    // Records the failure but still goes on to parse the rows.
    if (!text.empty() && text.back() != '\n') ADD_FAILURE() << "the last line is cut: " << text.substr(text.rfind('\n') + 1);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        report::Json row;
        std::string problem;
        if (!report::ParseJson(line, &row, &problem)) {
            ADD_FAILURE() << problem << " in: " << line;
            // One bad row discards every row parsed so far.
            return {};
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace cli

/*
 * Merges report files written as one JSON object per line into a single report with one line per
 * input, plus a list of the failed inputs, and prints a summary. RunMergeReports reads every
 * report in turn, keeping in `chosen` the best line seen so far for each input and in `order` the
 * order in which inputs first appeared. It then builds the merged text and the failed list from
 * those two, writes both through WriteWhole, and prints the counts, the hours of audio, the
 * failures by reason and the slowest files.
 */
#include "app/MergeReports.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/ReportJson.h"

namespace {

// One kept report line; `line` is the raw text, so the merged report repeats each chosen line
// exactly as it was read.
struct Entry {
    std::string line;  // as the report has it
    std::string status;
    std::string reason;
    double audioSeconds = 0;
    double secondsTaken = 0;
    bool success() const { return status == "converted" || status == "skipped"; }
    // A conversion (with what it measured) over a skip because the file was there, either
    // over a failure.
    int rank() const { return status == "converted" ? 2 : status == "skipped" ? 1 : 0; }
};

// Gives 0 when the field is missing or is not a number, so such a row adds nothing to the hours
// total or to the slowest list's times.
double NumberOf(const report::Json& row, const char* name) {
    const report::Json* value = row.Find(name);
    return value && value->type == report::Json::Type::Number ? value->number : 0;
}

// Gives "" when the field is missing or is not a string: an empty input rejects the line, and an
// empty reason is counted as "(no reason given)".
std::string TextOf(const report::Json& row, const char* name) {
    const report::Json* value = row.Find(name);
    return value && value->type == report::Json::Type::String ? value->text : std::string();
}

// Writes `text` to `path` whole, through a file beside it that takes its name at the end.
bool WriteWhole(const std::string& path, const std::string& text, std::string* error) {
    // The partial file sits beside `path`, so the rename stays within one folder, and on POSIX it
    // replaces an old `path` in one step: a reader finds either the old text or the whole new
    // text.
    std::string partial = path + ".partial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << text;
        // Flushing before the stream is tested makes a failure to write the buffered text show up
        // in the stream's state here.
        file.flush();
        if (!file) {
            *error = strerror(errno);
            return false;
        }
    }
    // A partial file whose rename failed is removed so that nothing is left beside `path`.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        *error = strerror(errno);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

}  // namespace

int RunMergeReports(const ProgramOptions& options, FILE* out, FILE* errors) {
    // The map alone would give the inputs in sorted order, so `order` keeps their first-seen order
    // for the output.
    std::map<std::string, Entry> chosen;
    std::vector<std::string> order;  // inputs as they first appear
    size_t unreadable = 0;
    for (const std::string& path : options.files) {
        std::ifstream in(path, std::ios::binary);
        // A report that cannot be opened stops the whole merge before anything is written.
        if (!in) {
            fprintf(errors, "sonovert: --merge-reports: %s cannot be read (%s)\n", path.c_str(), strerror(errno));
            return kExitBadUsage;
        }
        std::string line;
        // `number` counts from 1 and also counts blank lines, so the line numbers in messages
        // match the file.
        for (size_t number = 1; std::getline(in, line); ++number) {
            if (line.empty()) continue;
            report::Json row;
            std::string problem;
            std::string input;
            if (!report::ParseJson(line, &row, &problem) || row.type != report::Json::Type::Object ||
                (input = TextOf(row, "input")).empty()) {
                // A line cut short by a task killed as it wrote is no input's record.
                fprintf(errors, "sonovert: %s:%zu: not a report line, left out%s\n", path.c_str(), number,
                        problem.empty() ? "" : (" (" + problem + ")").c_str());
                ++unreadable;
                continue;
            }
            Entry entry{line, TextOf(row, "status"), TextOf(row, "reason"), NumberOf(row, "audio_seconds"), NumberOf(row, "seconds_taken")};
            auto found = chosen.find(input);
            if (found == chosen.end()) {
                order.push_back(input);
                chosen.emplace(input, entry);
            } else if (entry.rank() >= found->second.rank()) {
                found->second = entry;  // the latest of its kind; a failure never hides a success
            }
        }
    }

    std::string merged, failed;
    size_t converted = 0, skipped = 0, failures = 0;
    double audio = 0;
    std::map<std::string, size_t> byReason;
    std::vector<std::pair<double, std::string>> slowest;
    bool failedHasNewline = false;
    std::vector<std::string> failedInputs;
    for (const std::string& input : order) {
        // Every name in `order` was put into `chosen` when it was first seen, so this lookup
        // always finds an existing entry.
        const Entry& e = chosen[input];
        merged += e.line + "\n";
        slowest.emplace_back(e.secondsTaken, input);
        if (e.status == "converted") {
            ++converted;
            audio += e.audioSeconds;
        } else if (e.status == "skipped") {
            ++skipped;
        } else {
            ++failures;
            // Failures are grouped by their exact reason text, so reasons that differ only
            // slightly are counted apart.
            ++byReason[e.reason.empty() ? "(no reason given)" : e.reason];
            failedInputs.push_back(input);
            failedHasNewline = failedHasNewline || input.find('\n') != std::string::npos;
        }
    }
    // One name a line, unless a name holds a line's end: then every name ends in a NUL.
    for (const std::string& input : failedInputs) failed += input + (failedHasNewline ? '\0' : '\n');

    std::string problem;
    // The merged report is written first; if it cannot be written, the .failed list is not
    // touched.
    if (!WriteWhole(options.mergeReports, merged, &problem)) {
        fprintf(errors, "sonovert: --merge-reports %s: cannot be written (%s)\n", options.mergeReports.c_str(), problem.c_str());
        return kExitBadUsage;
    }
    const std::string failedList = options.mergeReports + ".failed";
    if (!WriteWhole(failedList, failed, &problem)) {
        fprintf(errors, "sonovert: %s: cannot be written (%s)\n", failedList.c_str(), problem.c_str());
        return kExitBadUsage;
    }

    // `order.size()` counts distinct inputs, which is the sum of the three counts.
    fprintf(out, "%zu files: %zu converted, %zu skipped (already there), %zu failed\n", order.size(), converted, skipped, failures);
    // The converted audio in hours; for example, 5400 seconds prints as 1.50.
    fprintf(out, "%.2f hours of audio converted\n", audio / 3600.0);
    if (unreadable) fprintf(out, "%zu lines were not report lines and were left out\n", unreadable);
    if (failures) {
        std::vector<std::pair<size_t, std::string>> reasons;
        for (const auto& [reason, count] : byReason) reasons.emplace_back(count, reason);
        // Reasons are listed from the most frequent failure to the least.
        std::sort(reasons.begin(), reasons.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        fprintf(out, "failed, by reason:\n");
        for (const auto& [count, reason] : reasons) fprintf(out, "%8zu  %s\n", count, reason.c_str());
        // When the names end in NUL, the suggested command adds -0 so that --files-from splits the
        // list the same way.
        fprintf(out, "the failed inputs are listed in %s (sonovert --render --files-from %s%s takes them back)\n", failedList.c_str(),
                failedList.c_str(), failedHasNewline ? " -0" : "");
    }
    // Every input appears here whatever its status; they are sorted from the longest time taken,
    // and at most five are printed.
    std::sort(slowest.begin(), slowest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (!slowest.empty()) fprintf(out, "slowest:\n");
    for (size_t i = 0; i < slowest.size() && i < 5; ++i) fprintf(out, "%8.1f s  %s\n", slowest[i].first, slowest[i].second.c_str());
    // The run itself succeeded, so the status tells only whether any kept line is a failure.
    return failures ? 1 : 0;
}

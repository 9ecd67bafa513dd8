/*
 * Reads this process's memory and descriptor counts from /proc/self, one file read or directory
 * listing per call.
 */
#include "tests/support/ProcessFigures.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

size_t OpenFileCount() {
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator(); ++it) ++count;
    return count;
}

}  // namespace testsupport

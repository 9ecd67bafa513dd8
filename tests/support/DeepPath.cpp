#include "tests/support/DeepPath.h"

#include <filesystem>

namespace support {

std::string MakeDeepPath(const std::string& folder, size_t bytes, const std::string& name) {
    constexpr size_t kLongestFolder = 200;
    size_t left = bytes > folder.size() + name.size() ? bytes - folder.size() - name.size() : 0;
    // Each folder takes its name and a '/': the bytes left are shared as evenly as they go.
    size_t count = (left + kLongestFolder) / (kLongestFolder + 1);
    std::string path = folder;
    for (size_t i = 0; i < count; ++i) {
        size_t share = left / count + (i < left % count ? 1 : 0);
        path += std::string(share - 1, static_cast<char>('a' + i % 26)) + "/";
    }
    std::filesystem::create_directories(path);
    return path + name;
}

}  // namespace support

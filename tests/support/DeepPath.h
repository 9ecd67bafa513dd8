#pragma once
// Long paths for tests of what the file system takes: deep folders, every name in them
// short enough, so that only the length of the whole is put to the test.

#include <string>

namespace support {

// A path of exactly `bytes` bytes: `folder` (ending in '/'), folders of at most 200 bytes,
// made here, then `name` (not made). `bytes` leaves 0 or at least 2 bytes for the folders.
std::string MakeDeepPath(const std::string& folder, size_t bytes, const std::string& name);

}  // namespace support

#pragma once
// What this process holds now, for tests that check nothing grows from one run to the next.

#include <cstddef>

namespace testsupport {

// Resident memory in KiB (VmRSS), or -1 when it cannot be read.
long ResidentKiB();
// Open file descriptors: files, sockets, pipes.
size_t OpenFileCount();

}  // namespace testsupport

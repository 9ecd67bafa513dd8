#pragma once
// Fails a test that ends while playbacks or recordings it made are still alive: whatever
// a test and the program it drove made must be let go by the test's end.

namespace testsupport {

// Checks every test of this test program from now on. Call once in main, after
// InitGoogleTest and before RUN_ALL_TESTS.
void InstallLiveObjectCheck();

}  // namespace testsupport

// The main of the media tests that need the program's main loop: the news of playbacks and
// recordings arrive on it.
#include <gtest/gtest.h>

#include "media/pulse/SoundServerModel.h"
#include "platform/testing/UiDriver.h"
#include "tests/support/LiveObjectCheck.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (done while building) needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    platform::testing::InitToolkitForTests(&argc, &argv);
    media::ConnectSharedSoundServer();
    testsupport::InstallLiveObjectCheck();
    return RUN_ALL_TESTS();
}

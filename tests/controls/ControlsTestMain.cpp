// The main of the custom-control tests: a display and the program's own pictures.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/testing/UiDriver.h"
#include "res/ProgramResources.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (done while building) needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // No desktop handlers for web addresses or web pages, so that a link's failed open is
    // real: the desktop's folders, the user's and the system's, are all this test's own.
    for (const char* folder : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
        setenv(folder, SONOVERT_NO_HANDLERS, 1);
    platform::testing::InitToolkitForTests(&argc, &argv);
    RegisterProgramResources();
    return RUN_ALL_TESTS();
}

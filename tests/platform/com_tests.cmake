# Tests for the UTF-8 cuts and the settings store (paths relative to tests/platform).
# They need GTest::gtest_main (no main of their own) and glib-2.0.
set(PLATFORM_COM_TEST_SOURCES
  Utf8Test.cpp
  ProfileStoreTest.cpp
)

# Test-support code for checking what the program writes (paths relative to tests/support): a strict WAV
# reader/writer, audio analysis and a strict JSON reader (the program's own, app/ReportJson). Sources include "tests/support/...", so the repository
# root must be on the include path. The tests need GTest::gtest_main (no main of their own).
set(SUPPORT_SOURCES
  OfflineRender.cpp
  WavFile.cpp
  AudioAnalysis.cpp
  ${PROJECT_SOURCE_DIR}/app/ReportJson.cpp
)
set(SUPPORT_TEST_SOURCES
  WavFileTest.cpp
  AudioAnalysisTest.cpp
  JsonTest.cpp
  ExternalSynthTest.cpp
)

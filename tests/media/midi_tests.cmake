# Tests of the MIDI half of the media layer (paths relative to tests/media). They use the
# real fluidsynth with /usr/share/sounds/sf2/default-GM.sf2 and GStreamer (with
# gstreamer-app-1.0 for the appsink), and need no sound server or display. Build them into
# one program linked with sonovert_media, sonovert_test_support (for MidiWriter) and
# GTest::gtest_main, with the compile definitions in MEDIA_MIDI_TEST_DEFINITIONS (where the
# fuzz corpus that MidiCorpusTest replays lives). The element's own test drives a GStreamer
# pipeline, which the media layer's tests may do (tests/layering/check-includes.sh).
set(MEDIA_MIDI_TEST_SOURCES
  MidiSongTest.cpp
  MidiRendererTest.cpp
  LoadedSongTest.cpp
  MidiSourceTest.cpp
  MidiCorpusTest.cpp
  SpscRingTest.cpp
)
set(MEDIA_MIDI_TEST_DEFINITIONS
  SONOVERT_MIDI_CORPUS_DIR="${CMAKE_CURRENT_LIST_DIR}/../fuzz/corpus"
)

# The MIDI half of the media layer: the song reader and its tempo map, the songs shared
# by one Open with their loudness scans, the playback options and SoundFont choice, the
# renderer (fluidsynth), the offline renderer and the sonovertmidisrc GStreamer element.
# Paths are relative to media/.
set(MEDIA_MIDI_SOURCES
  midi/TempoMap.cpp
  midi/TempoMap.h
  midi/MidiSong.cpp
  midi/MidiSong.h
  midi/LoadedSong.cpp
  midi/LoadedSong.h
  midi/Loudness.cpp
  midi/Loudness.h
  midi/MidiPlayback.cpp
  midi/MidiPlayback.h
  midi/CarriedBank.cpp
  midi/CarriedBank.h
  midi/MidiRenderer.cpp
  midi/MidiRenderer.h
  midi/StreamRender.cpp
  midi/StreamRender.h
  midi/MidiSource.cpp
  midi/MidiSource.h
  midi/MidiPort.cpp
  midi/MidiPort.h
)
# The pkg-config modules these sources need (link them PUBLIC or PRIVATE to sonovert_media).
set(MEDIA_MIDI_PKG gstreamer-1.0 gstreamer-base-1.0 fluidsynth libebur128 sndfile)

# UTF-8 cuts and the settings store (paths relative to platform/).
set(PLATFORM_COM_SOURCES
  Utf8.cpp
  Utf8.h
  ProfileStore.cpp
  ProfileStore.h
)

#pragma once
// The settings moved to settings/Settings.h; this name stays only until the last file that
// still includes it (capture/CaptureDevices.cpp) includes the new one.
#include "settings/Settings.h"

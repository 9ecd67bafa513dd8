/*
 * Defines the three process-wide integers that Settings.h declares, each zero when the process
 * starts.
 */
#include "settings/Settings.h"

int nSoundCaptureIndex = 0;
int nCapturePinIndex = 0;
int nSearchFlag = 0;

// The recording level slider: its position is the chosen input line's mix level.
#include "mainwindow/ConverterDialog.h"
#include "media/engine/Recording.h"
#include "settings/Settings.h"

void ConverterDialog::OnLevelReleased(NMHDR*, LRESULT* result) {
    ApplyRecordingLevel(m_sliderLevel.GetPos() / 200.0);
    *result = 0;
}

bool ConverterDialog::ApplyRecordingLevel(double level) {
    nCapturePinIndex = m_comboInputLines.GetCurSel();
    const media::CaptureSource* line = ChosenLine();
    media::PlayMusicTo(this, line);
    return line && media::SetLineLevel(*line, level);
}

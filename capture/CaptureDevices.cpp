// Capture devices and input lines: the device list, the input-line list, the automatic
// choice of the loopback line, and the watch on the chosen device.
#include "capture/InputLines.h"
#include "mainwindow/ConverterDialog.h"
#include "media/engine/Recording.h"
#include "media/pulse/SoundServerModel.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"
#include "settings/Settings.h"

namespace {

const char kNoDevicesText[] =
    "There were no audio capture devices detected on this system.\n\n"
    "If your system has an audio capture device (sound card, video camera, etc.),\n"
    "then make sure that it is working properly and that a sound server\n"
    "(PulseAudio or PipeWire) is running and has an output to record.\n\n"
    "This program will now exit.";

// The machine's capture devices as the sound server describes them now, the one that holds
// the default output's monitor first. Only the first listing of a server waits, briefly,
// for the connection's first snapshot (it is usually in already: the connection starts
// with the program).
std::vector<media::CaptureDevice> CaptureDevicesNow() {
    constexpr int kFirstSnapshotWaitMs = 2000;
    media::SoundServerModel& server = media::ConnectSharedSoundServer();
    server.WaitForFirstSnapshot(kFirstSnapshotWaitMs);
    return server.Devices();
}

}  // namespace

bool ConverterDialog::SetUpCaptureEngine() {
    ClearCaptureState();
    OpenCaptureGraph();
    return ListCaptureDevices();
}

void ConverterDialog::ClearCaptureState() {
    m_recording.reset();
    m_device.reset();
    m_editOutput.SetWindowText(m_strOutput);
}

void ConverterDialog::OpenCaptureGraph() {
    // Without a device the window still hears of one that comes back.
    WatchCaptureDevice();
}

void ConverterDialog::WatchCaptureDevice() {
    m_deviceWatch.reset();
    m_deviceWatch = std::make_unique<media::DeviceWatch>(m_device ? m_device->key : std::string(),
                                                         media::DeviceWatch::Listener{[this]() { OnCaptureDeviceGone(); },
                                                                                      [this]() { OnCaptureDeviceBack(); }});
}

void ConverterDialog::CloseCaptureGraph() {
    m_recording.reset();
    m_device.reset();
    m_deviceWatch.reset();
    media::PlayMusicTo(this, nullptr);
}

void ConverterDialog::ReopenCaptureGraph() {
    EmptyInputLineList();
    CloseCaptureGraph();
    OpenCaptureGraph();
}

bool ConverterDialog::ListCaptureDevices() {
    m_devices = CaptureDevicesNow();
    if (m_devices.empty()) {
        m_comboDevices.AddString("<< No entries >>");
        MessageBox(kNoDevicesText, "No audio capture hardware!", MB_ICONERROR);
        return false;
    }
    for (const media::CaptureDevice& device : m_devices) m_comboDevices.AddString(device.friendlyName.c_str());
    g_nDeviceCount = static_cast<int>(m_devices.size());
    if (g_nDeviceCount <= 1) m_comboDevices.ShowWindow(SW_HIDE);
    // With a single device the list is hidden and cannot be used: that device is taken
    // even when the saved position points elsewhere.
    int index = nSoundCaptureIndex;
    if (g_nDeviceCount == 1 && (index < 0 || index >= g_nDeviceCount)) index = 0;
    m_comboDevices.SetCurSel(index);
    SelectCaptureDevice();
    return true;
}

void ConverterDialog::SelectCaptureDevice() {
    if (m_device) ReopenCaptureGraph();
    nSoundCaptureIndex = m_comboDevices.GetCurSel();
    if (nSoundCaptureIndex < 0 || nSoundCaptureIndex >= static_cast<int>(m_devices.size())) return;
    m_device = m_devices[static_cast<size_t>(nSoundCaptureIndex)];
    WatchCaptureDevice();
    ListInputLines(*m_device, m_comboInputLines);
    m_comboInputLines.SetCurSel(nCapturePinIndex);
    SelectInputLine();
}

void ConverterDialog::ListInputLines(const media::CaptureDevice& device, CComboBox& list) {
    list.ResetContent();
    int bestLine = -1;
    LoopbackRank best = kNotLoopback;
    for (size_t line = 0; line < device.sources.size(); ++line) {
        const media::CaptureSource& source = device.sources[line];
        list.AddString(source.description.c_str());
        if (nSearchFlag == 0) {
            // The first line of the best kind wins.
            LoopbackRank rank = RankSource(source);
            if (rank > best) {
                best = rank;
                bestLine = static_cast<int>(line);
            }
        }
    }
    if (best != kNotLoopback) {
        nCapturePinIndex = bestLine;
        nSearchFlag = 1;
    }
}

void ConverterDialog::SelectInputLine() {
    if (!m_bNoHint) ShowInputHint();
    m_conversion.StopNow();
    ActivateInputLine();
}

const media::CaptureSource* ConverterDialog::ChosenLine() {
    int selected = m_comboInputLines.GetCurSel();
    if (!m_device || selected < 0 || selected >= static_cast<int>(m_device->sources.size())) return nullptr;
    return &m_device->sources[static_cast<size_t>(selected)];
}

bool ConverterDialog::ActivateInputLine() {
    nCapturePinIndex = m_comboInputLines.GetCurSel();
    const media::CaptureSource* line = ChosenLine();
    // The music follows the line: it plays on the output whose monitor is recorded.
    media::PlayMusicTo(this, line);
    if (!line) return false;
    double level = 0.0;
    media::SharedSoundServer().SourceLevel(line->name, &level);
    m_sliderLevel.SetPos(static_cast<int>(level * 200));
    return true;
}

void ConverterDialog::EmptyDeviceList() {
    m_devices.clear();
    m_comboDevices.ResetContent();
}

void ConverterDialog::EmptyInputLineList() { m_comboInputLines.ResetContent(); }

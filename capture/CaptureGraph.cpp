// The recording of each conversion, made for the output box's file and let go again, and
// the capture engine's full teardown.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mainwindow/ConverterDialog.h"
#include "media/engine/Recording.h"
#include "platform/Debug.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"

CString ConverterDialog::OutputFilePath() {
    CString name;
    m_editOutput.GetWindowText(name);
    return name.IsEmpty() ? GetHomeFolder() + "sonovert.wav" : name;
}

ConverterDialog::Attach ConverterDialog::AttachWavWriter() {
    const media::CaptureSource* line = ChosenLine();
    if (!line) return Attach::NoLine;  // the device went away: there is nothing to record
    media::RecordingPlan plan;
    plan.device = *m_device;
    plan.line = static_cast<size_t>(line - m_device->sources.data());
    // The whole path, whatever its length: a name the file system refuses fails the start
    // and names itself, it never becomes a shorter name of another file. The recording
    // takes the place of an older file only with its first sound.
    plan.file = OutputFilePath().str();
    plan.overwrite = true;
    media::Fault fault;
    m_recording = media::Recording::Create(std::move(plan), &fault);
    if (!m_recording) {
        MessageBox("The program does not detect its file writer. Please install the program again!", "Error", MB_OK);
        return Attach::NoWriter;
    }
    // Its news come from the main loop; the device's own come from the device watch.
    m_recording->Listen({[this]() { m_conversion.RecordingEnded(); }, [this](const media::Fault& f) { OnRecordingFailed(f); }, {}});
    return Attach::Ready;
}

void ConverterDialog::DetachWavWriter() { m_recording.reset(); }

void ConverterDialog::TearDownCaptureEngine() {
    EmptyDeviceList();
    EmptyInputLineList();
    DetachWavWriter();
    CloseCaptureGraph();
}

void ConverterDialog::DebugTrace(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    buffer[sizeof(buffer) - 1] = '\0';
    OutputDebugStringA(buffer);
}

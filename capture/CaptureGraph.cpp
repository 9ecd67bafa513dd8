// The recording chain of the capture graph: the WAV writer and the file writer, attached
// for each conversion and taken out again, and the engine's full teardown.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mainwindow/ConverterDialog.h"
#include "platform/Debug.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Unicode.h"
#include "res/ResourceIds.h"

namespace {

constexpr DWORD kContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

}  // namespace

CString ConverterDialog::OutputFilePath() {
    CString name;
    m_editOutput.GetWindowText(name);
    return name.IsEmpty() ? GetHomeFolder() + "sonovert.wav" : name;
}

HRESULT ConverterDialog::AttachWavWriter() {
    HRESULT hr = AddWavWriterFilters();
    // A chain that cannot record is taken out again, so that a later Convert (after the
    // device went away, say) starts without the writers of this one.
    if (FAILED(hr)) DetachWavWriter();
    return hr;
}

HRESULT ConverterDialog::AddWavWriterFilters() {
    // E_NOINTERFACE always comes with this box: a writer of the program's own is missing.
    auto missingWriter = [this]() {
        MessageBox("The program does not detect its file writer. Please install the program again!", "Error", MB_OK);
        return E_NOINTERFACE;
    };
    HRESULT hr = CoCreateInstance(CLSID_WavDest, nullptr, kContext, IID_IBaseFilter,
                                  reinterpret_cast<void**>(m_pWavDestFilter.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return missingWriter();
    ComPtr<IFileSinkFilter2> sink;
    hr = CoCreateInstance(CLSID_FileWriter, nullptr, kContext, IID_IFileSinkFilter2, reinterpret_cast<void**>(sink.GetAddressOf()));
    if (FAILED(hr)) return missingWriter();
    hr = sink.As(IID_IBaseFilter, &m_pFileWriterFilter);
    if (FAILED(hr)) return missingWriter();
    if (!m_pGB) return E_FAIL;  // the device went away: there is no graph to record with
    hr = m_pGB->AddFilter(m_pWavDestFilter.Get(), u"WAV Dest");
    if (FAILED(hr)) return hr;
    hr = m_pGB->AddFilter(m_pFileWriterFilter.Get(), u"File Writer");
    if (FAILED(hr)) return hr;
    sink->SetMode(AM_FILE_OVERWRITE);

    // The whole path, whatever its length: a name the file system refuses fails the start
    // and names itself, it never becomes a shorter name of another file.
    hr = sink->SetFileName(Utf8ToUtf16(OutputFilePath().str()).c_str(), nullptr);
    if (FAILED(hr)) return hr;
    ComPtr<IPin> output;
    hr = FindNthPin(m_pDeviceFilter.Get(), PINDIR_OUTPUT, 0, output.GetAddressOf());
    if (output) hr = m_pGB->Render(output.Get());
    return hr;
}

HRESULT ConverterDialog::DetachWavWriter() {
    HRESULT hr = S_OK;
    for (ComPtr<IBaseFilter>* filter : {&m_pWavDestFilter, &m_pFileWriterFilter}) {
        if (!*filter) continue;
        hr = m_pGB ? m_pGB->RemoveFilter(filter->Get()) : E_FAIL;
        filter->Reset();
    }
    return hr;
}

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

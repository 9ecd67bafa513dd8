// Capture devices and input lines: the device list, the input-line list, the automatic
// choice of the loopback line and the one enabled line on the device's mixer.
#include "capture/InputLines.h"
#include "mainwindow/ConverterDialog.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"
#include "settings/Settings.h"

namespace {

constexpr DWORD kContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

const char kNoDevicesText[] =
    "There were no audio capture devices detected on this system.\r\n\r\n"
    "If your system has an audio capture device (sound card, video camera, etc.),\r\n"
    "then make sure that it is working properly and that a sound server\r\n"
    "(PulseAudio or PipeWire) is running and has an output to record.\r\n\r\n"
    "This program will now exit.";

// Adds an entry for each capture device whose name can be read; each entry owns a
// reference to its device's moniker. Counts the entries in g_nDeviceCount and hides the
// list when it has one entry or none. S_FALSE when no device could be listed.
HRESULT AddDeviceEntries(CComboBox& list) {
    ComPtr<IEnumMoniker> monikers;
    HRESULT hr = EnumerateCaptureDevices(monikers.GetAddressOf());
    if (FAILED(hr)) return hr;
    if (!monikers) {
        list.AddString("<< No entries >>");
        return S_FALSE;
    }
    int counted = 0;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        // A device whose name cannot be read is left out.
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.GetAddressOf())))) continue;
        VARIANT name;
        VariantInit(&name);
        name.vt = VT_BSTR;
        if (FAILED(bag->Read(u"FriendlyName", &name, nullptr))) continue;
        std::string text = ShownName(name.bstrVal);
        VariantClear(&name);
        ++counted;
        int entry = list.AddString(text.c_str());
        list.SetItemDataPtr(entry, moniker.Detach());  // the entry owns this reference now
    }
    g_nDeviceCount = counted;
    if (g_nDeviceCount <= 1) list.ShowWindow(SW_HIDE);
    // A device that cannot be read is only left out: the others still make a listing.
    return counted > 0 ? S_OK : S_FALSE;
}

}  // namespace

HRESULT ConverterDialog::SetUpCaptureEngine() {
    ClearCaptureState();
    HRESULT hr = OpenCaptureGraph();
    if (FAILED(hr)) return hr;
    return ListCaptureDevices();
}

void ConverterDialog::ClearCaptureState() {
    m_pGB = nullptr;
    m_pMC = nullptr;
    m_pME = nullptr;
    m_pDeviceFilter = nullptr;
    m_pWavDestFilter = nullptr;
    m_pFileWriterFilter = nullptr;
    m_editOutput.SetWindowText(m_strOutput);
}

HRESULT ConverterDialog::OpenCaptureGraph() {
    HRESULT hr =
        CoCreateInstance(CLSID_FilterGraph, nullptr, kContext, IID_IGraphBuilder, reinterpret_cast<void**>(m_pGB.ReleaseAndGetAddressOf()));
    if (FAILED(hr) || !m_pGB) return E_NOINTERFACE;
    hr = m_pGB.As(IID_IMediaControl, &m_pMC);
    if (FAILED(hr)) {
        DebugTrace("FAILED(0x%x) hr = m_pGB->QueryInterface(IID_IMediaControl, (void **)&m_pMC)\n", static_cast<unsigned>(hr));
        return hr;
    }
    hr = m_pGB.As(IID_IMediaEventEx, &m_pME);
    if (FAILED(hr)) {
        DebugTrace("FAILED(0x%x) hr = m_pGB->QueryInterface(IID_IMediaEventEx, (void **)&m_pME)\n", static_cast<unsigned>(hr));
        return hr;
    }
    return m_pME->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hWnd), WM_GRAPHNOTIFY_CAPTURE, 0);
}

void ConverterDialog::CloseCaptureGraph() {
    if (m_pME) m_pME->SetNotifyWindow(0, 0, 0);
    m_pMC.Reset();
    m_pME.Reset();
    m_pFileWriterFilter.Reset();
    m_pWavDestFilter.Reset();
    m_pDeviceFilter.Reset();
    m_pGB.Reset();
}

HRESULT ConverterDialog::ReopenCaptureGraph() {
    EmptyInputLineList();
    CloseCaptureGraph();
    return OpenCaptureGraph();
}

HRESULT ConverterDialog::ListCaptureDevices() {
    HRESULT listing = AddDeviceEntries(m_comboDevices);
    if (FAILED(listing)) return listing;
    if (listing == S_FALSE) {
        MessageBox(kNoDevicesText, "No audio capture hardware!", MB_ICONERROR);
        return E_FAIL;
    }
    // With a single device the list is hidden and cannot be used: that device is taken
    // even when the saved position points elsewhere.
    int index = nSoundCaptureIndex;
    if (g_nDeviceCount == 1 && (index < 0 || index >= g_nDeviceCount)) index = 0;
    m_comboDevices.SetCurSel(index);
    SelectCaptureDevice();
    return listing;
}

void ConverterDialog::SelectCaptureDevice() {
    if (m_pDeviceFilter) ReopenCaptureGraph();
    nSoundCaptureIndex = m_comboDevices.GetCurSel();
    if (nSoundCaptureIndex < 0) return;
    void* data = m_comboDevices.GetItemDataPtr(nSoundCaptureIndex);
    if (!data || data == reinterpret_cast<void*>(static_cast<intptr_t>(-1))) return;
    auto* moniker = static_cast<IMoniker*>(data);  // borrowed from the entry
    if (FAILED(
            moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(m_pDeviceFilter.ReleaseAndGetAddressOf()))))
        return;
    if (!m_pGB || FAILED(m_pGB->AddFilter(m_pDeviceFilter.Get(), u"Audio Capture"))) return;
    if (FAILED(ListInputLines(m_pDeviceFilter.Get(), PINDIR_INPUT, m_comboInputLines))) return;
    m_comboInputLines.SetCurSel(nCapturePinIndex);
    SelectInputLine();
}

HRESULT ConverterDialog::ListInputLines(IBaseFilter* filter, PIN_DIRECTION direction, CComboBox& list) {
    list.ResetContent();
    if (!filter) return E_NOINTERFACE;
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.GetAddressOf());
    if (FAILED(hr)) {
        list.AddString("<ERROR>");
        return hr;
    }
    pins->Reset();
    int line = 0;
    int bestLine = -1;
    LoopbackRank best = kNotLoopback;
    ComPtr<IPin> pin;
    while ((hr = pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr)) == S_OK) {
        PIN_DIRECTION pinDirection;
        if (FAILED(pin->QueryDirection(&pinDirection))) {
            list.AddString("<ERROR>");
            continue;
        }
        if (pinDirection != direction) continue;
        PIN_INFO info;
        if (FAILED(pin->QueryPinInfo(&info))) continue;
        ComPtr<IBaseFilter> owner;
        owner.Attach(info.pFilter);  // the pin's answer holds a reference to its filter
        std::string name = ShownName(info.achName);
        list.AddString(name.c_str());
        if (nSearchFlag == 0) {
            // The first line of the best kind wins.
            LoopbackRank rank = RankLine(pin.Get(), name.c_str());
            if (rank > best) {
                best = rank;
                bestLine = line;
            }
        }
        ++line;
    }
    if (best != kNotLoopback) {
        nCapturePinIndex = bestLine;
        nSearchFlag = 1;
    }
    return hr;
}

HRESULT ConverterDialog::SelectInputLine() {
    if (!m_bNoHint) ShowInputHint();
    m_conversion.StopNow();
    return ActivateInputLine();
}

HRESULT ConverterDialog::ActivateInputLine() {
    return ForEachInputLine([this](IAMAudioInputMixer* mixer) {
        ShowInputLevel(mixer);
        return mixer->put_Enable(TRUE);
    });
}

HRESULT ConverterDialog::ForEachInputLine(const std::function<HRESULT(IAMAudioInputMixer*)>& chosen) {
    int count = m_comboInputLines.GetCount();
    int selected = m_comboInputLines.GetCurSel();
    nCapturePinIndex = selected;
    HRESULT hr = S_OK;
    for (int i = 0; i < count; ++i) {
        ComPtr<IPin> pin;
        if (FAILED(FindNthPin(m_pDeviceFilter.Get(), PINDIR_INPUT, i, pin.GetAddressOf()))) continue;
        ComPtr<IAMAudioInputMixer> mixer;
        if (FAILED(pin.As(IID_IAMAudioInputMixer, &mixer))) continue;
        hr = i == selected ? chosen(mixer.Get()) : mixer->put_Enable(FALSE);
    }
    return hr;
}

HRESULT ConverterDialog::ShowInputLevel(IAMAudioInputMixer* mixer) {
    double level = 0.0;
    mixer->get_MixLevel(&level);
    m_sliderLevel.SetPos(static_cast<int>(level * 200));
    return S_OK;
}

HRESULT ConverterDialog::FindNthPin(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** found) {
    *found = nullptr;
    if (!filter) return E_POINTER;
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.GetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION pinDirection;
        if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction) {
            if (n == 0) {
                *found = pin.Detach();  // the caller releases it
                return S_OK;
            }
            --n;
        }
    }
    return E_FAIL;
}

void ConverterDialog::EmptyDeviceList() {
    int count = m_comboDevices.GetCount();
    for (int i = 0; i < count; ++i) {
        void* data = m_comboDevices.GetItemDataPtr(i);
        ComPtr<IMoniker> owned;  // takes the entry's reference and releases it
        if (data && data != reinterpret_cast<void*>(static_cast<intptr_t>(-1))) owned.Attach(static_cast<IMoniker*>(data));
        m_comboDevices.SetItemDataPtr(i, nullptr);
    }
    m_comboDevices.ResetContent();
}

void ConverterDialog::EmptyInputLineList() { m_comboInputLines.ResetContent(); }

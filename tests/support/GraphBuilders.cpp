/*
 * Builds and drives DirectShow capture graphs for tests through COM. Audio input devices come from
 * the system device enumerator's audio input category, each named by the FriendlyName in its
 * moniker's property bag. A device is bound to a capture filter by that name. A graph adds the
 * capture filter, a WAV Dest and a File Writer, and Render connects them from the device's first
 * output pin. Interfaces are held in ComPtr, which releases them when it goes out of scope.
 */
#include "tests/support/GraphBuilders.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "platform/testing/UiDriver.h"

namespace testsupport {

Scratch::Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sonovert-media.XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates that folder.
    dir = mkdtemp(pattern.data());
}

Scratch::~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::u16string Wide(const std::string& s) { return Utf8ToUtf16(s); }

// The name comes from the moniker's property bag; an empty string is returned when the bag cannot
// be bound or FriendlyName is not a BSTR.
std::string FriendlyName(IMoniker* moniker) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.GetAddressOf()))))
        return "";
    VARIANT v;
    VariantInit(&v);
    std::string name;
    if (SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) name = Utf16ToUtf8(v.bstrVal);
    // VariantClear frees the BSTR that Read allocated.
    VariantClear(&v);
    return name;
}

namespace {

// An empty pointer comes back when the enumerator cannot be created or the category has no
// devices, which is why callers test `list` before using it.
ComPtr<IEnumMoniker> Devices() {
    ComPtr<IEnumMoniker> list;
    ComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(devices.GetAddressOf()))))
        return list;
    devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, list.GetAddressOf(), 0);
    return list;
}

}  // namespace

std::vector<std::string> DeviceNames() {
    std::vector<std::string> names;
    ComPtr<IEnumMoniker> list = Devices();
    ComPtr<IMoniker> moniker;
    while (list && list->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) names.push_back(FriendlyName(moniker.Get()));
    return names;
}

bool WaitForDevices(const std::string& friendlyName, int count, int timeoutMs) {
    return platform::testing::WaitUntil(
        [&]() {
            std::vector<std::string> names = DeviceNames();
            return std::count(names.begin(), names.end(), friendlyName) == count;
        },
        timeoutMs);
}

ComPtr<IBaseFilter> BindDevice(const std::string& friendlyName) {
    ComPtr<IBaseFilter> filter;
    // The wait's result is ignored: a name that never appears leaves `filter` null.
    WaitForDevices(friendlyName);
    ComPtr<IEnumMoniker> list = Devices();
    ComPtr<IMoniker> moniker;
    while (list && list->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        if (FriendlyName(moniker.Get()) != friendlyName) continue;
        // Only the first moniker with a matching name is bound; the loop stops there, whether or
        // not binding worked.
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
        break;
    }
    return filter;
}

// `n` counts only pins of the given direction: with n = 1, the first matching pin tests 1 == 0 and
// leaves n at 0, and the second matching pin is returned. Pins of the other direction are skipped.
ComPtr<IPin> NthPin(IBaseFilter* filter, PIN_DIRECTION direction, int n) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.GetAddressOf());
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == direction && n-- == 0) return pin;
    }
    return ComPtr<IPin>();
}

std::string PinName(IPin* pin) {
    PIN_INFO info;
    pin->QueryPinInfo(&info);
    // QueryPinInfo adds a reference to the owning filter, which has to be released here.
    info.pFilter->Release();
    return Utf16ToUtf8(info.achName);
}

ComPtr<IAMAudioInputMixer> Mixer(IPin* pin) {
    ComPtr<IAMAudioInputMixer> mixer;
    // The mixer stays null when the pin does not expose IAMAudioInputMixer.
    pin->QueryInterface(IID_IAMAudioInputMixer, reinterpret_cast<void**>(mixer.GetAddressOf()));
    return mixer;
}

ComPtr<IGraphBuilder> NewGraph() {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(graph.GetAddressOf()));
    return graph;
}

CaptureGraph::CaptureGraph(const std::string& deviceName, const std::string& output, int enableLine) {
    graph = NewGraph();
    device = BindDevice(deviceName);
    // An early return leaves `built` at E_FAIL, so a test can tell that the graph was not
    // completed.
    if (!graph || !device) return;
    control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
    graph->AddFilter(device.Get(), u"Audio Capture");
    // `enableLine` indexes input pins only; -1 skips enabling any line.
    if (enableLine >= 0) Mixer(NthPin(device.Get(), PINDIR_INPUT, enableLine).Get())->put_Enable(TRUE);
    ComPtr<IBaseFilter> wavDest;
    CoCreateInstance(CLSID_WavDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(wavDest.GetAddressOf()));
    ComPtr<IFileSinkFilter2> sink;
    CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSinkFilter2, reinterpret_cast<void**>(sink.GetAddressOf()));
    ComPtr<IBaseFilter> writer = Query<IBaseFilter>(sink.Get(), IID_IBaseFilter);
    graph->AddFilter(wavDest.Get(), u"WAV Dest");
    graph->AddFilter(writer.Get(), u"File Writer");
    // AM_FILE_OVERWRITE replaces an existing output file instead of appending to it.
    sink->SetMode(AM_FILE_OVERWRITE);
    if (FAILED(sink->SetFileName(Wide(output).c_str(), nullptr))) return;
    // Render looks first at filters already in the graph, so the device connects through the WAV
    // Dest and File Writer added above; its HRESULT is kept in `built`.
    built = graph->Render(NthPin(device.Get(), PINDIR_OUTPUT, 0).Get());
}

bool CaptureGraph::RunUntilLive(int timeoutMs) {
    if (!control || FAILED(control->Run())) return false;
    OAFilterState state = State_Stopped;
    // GetState with a zero timeout returns S_OK only once the change has finished, so a graph that
    // is still changing keeps the wait going.
    return platform::testing::WaitUntil([&]() { return control->GetState(0, &state) == S_OK && state == State_Running; }, timeoutMs);
}

bool CaptureGraph::StopWhenReadyAndWait(int timeoutMs) {
    if (!control) return false;
    // S_FALSE means some filter had not finished pausing and the stop is still under way; any
    // other result returns true without waiting.
    if (control->StopWhenReady() != S_FALSE) return true;
    OAFilterState state = State_Running;
    return platform::testing::WaitUntil([&]() { return control->GetState(0, &state) == S_OK && state == State_Stopped; }, timeoutMs);
}

}  // namespace testsupport

#include "app/RecordingLine.h"

#include "capture/InputLines.h"

namespace {

// Calls `seen` with each pin of `filter` that goes in `direction`, and its place among them,
// until `seen` returns true.
template <typename Seen>
void ForEachPin(IBaseFilter* filter, PIN_DIRECTION direction, Seen seen) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.GetAddressOf()))) return;
    ComPtr<IPin> pin;
    for (int index = 0; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
        PIN_DIRECTION way;
        if (SUCCEEDED(pin->QueryDirection(&way)) && way == direction && seen(pin.Get(), index++)) return;
    }
}

// Calls `seen` with each input pin of `filter`, its place among them and its name.
template <typename Seen>
void ForEachInputPin(IBaseFilter* filter, Seen seen) {
    ForEachPin(filter, PINDIR_INPUT, [&](IPin* pin, int index) {
        PIN_INFO info;
        if (FAILED(pin->QueryPinInfo(&info))) return false;
        ComPtr<IBaseFilter> owner;
        owner.Attach(info.pFilter);  // the pin's answer holds a reference to its filter
        seen(pin, index, ShownName(info.achName));
        return false;
    });
}

}  // namespace

HRESULT FindRecordingLine(const std::string& name, RecordingLine* line, std::vector<std::string>* names) {
    ComPtr<IEnumMoniker> monikers;
    HRESULT hr = EnumerateCaptureDevices(monikers.GetAddressOf());
    if (FAILED(hr)) return hr;
    if (!monikers) return VFW_E_NO_AUDIO_HARDWARE;
    LoopbackRank best = kNotLoopback;
    bool found = false;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IBaseFilter> device;
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(device.GetAddressOf())))) continue;
        ForEachInputPin(device.Get(), [&](IPin* pin, int index, const std::string& lineName) {
            if (names) names->push_back(lineName);
            // A named line: the first of that name. Otherwise the first line of the best kind.
            LoopbackRank rank = name.empty() ? RankLine(pin, lineName.c_str()) : kNotLoopback;
            if (name.empty() ? rank <= best : found || lineName != name) return;
            best = rank;
            found = true;
            *line = RecordingLine{device, index, lineName};
        });
    }
    return found ? S_OK : VFW_E_NOT_FOUND;
}

HRESULT EnableRecordingLine(const RecordingLine& line) {
    HRESULT hr = VFW_E_NOT_FOUND;
    ForEachPin(line.device.Get(), PINDIR_INPUT, [&](IPin* pin, int index) {
        ComPtr<IAMAudioInputMixer> mixer;
        if (FAILED(pin->QueryInterface(IID_IAMAudioInputMixer, reinterpret_cast<void**>(mixer.GetAddressOf())))) return false;
        HRESULT enabled = mixer->put_Enable(index == line.pin ? TRUE : FALSE);
        if (index == line.pin) hr = enabled;
        return false;
    });
    return hr;
}

HRESULT FindOutputPin(IBaseFilter* filter, IPin** pin) {
    *pin = nullptr;
    ForEachPin(filter, PINDIR_OUTPUT, [&](IPin* found, int) {
        found->AddRef();
        *pin = found;  // the caller releases it
        return true;
    });
    return *pin ? S_OK : VFW_E_NOT_FOUND;
}

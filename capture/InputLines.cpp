#include "capture/InputLines.h"

#include <cstring>

#include "platform/ComPtr.h"

namespace {

constexpr DWORD kContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

// Names of the line that records what the card plays, as sound drivers call it.
const char* const kLoopbackKeywords[] = {"wave", "stereo", "mix", "what u hear", "output"};

bool IsLoopbackName(const char* name) {
    char lower[256];
    strncpy(lower, name, sizeof(lower) - 1);
    lower[sizeof(lower) - 1] = '\0';
    for (char* c = lower; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    for (const char* keyword : kLoopbackKeywords)
        if (strstr(lower, keyword)) return true;
    return false;
}

}  // namespace

HRESULT EnumerateCaptureDevices(IEnumMoniker** monikers) {
    *monikers = nullptr;
    ComPtr<ICreateDevEnum> devices;
    HRESULT hr =
        CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, kContext, IID_ICreateDevEnum, reinterpret_cast<void**>(devices.GetAddressOf()));
    if (FAILED(hr)) return hr;
    return devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, monikers, 0);
}

LoopbackRank RankLine(IPin* pin, const char* name) {
    ComPtr<IAMLineSource> source;
    LINE_SOURCE_KIND kind = LINE_INPUT;
    if (FAILED(pin->QueryInterface(IID_IAMLineSource, reinterpret_cast<void**>(source.GetAddressOf()))) || FAILED(source->get_Kind(&kind)))
        return IsLoopbackName(name) ? kLoopbackByName : kNotLoopback;
    switch (kind) {
    case LINE_DEFAULT_OUTPUT_MONITOR: return kDefaultOutputMonitor;
    case LINE_OUTPUT_MONITOR: return kOutputMonitor;
    default: return kNotLoopback;
    }
}

LoopbackRank RankSource(const media::CaptureSource& source) {
    if (!source.isMonitor) return kNotLoopback;
    return source.monitorsDefault ? kDefaultOutputMonitor : kOutputMonitor;
}

std::string ShownName(const WCHAR* wide) {
    char buffer[260];
    int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, sizeof(buffer), nullptr, nullptr);
    if (n <= 0) return std::string();
    return buffer;
}

/*
 * Builds an in-memory capture filter for tests, with one input pin per named line plus a trailing
 * output pin. The filter is also its own pin enumerator. Each pin forwards reference counting to
 * the device, so the device alone controls lifetime and frees every pin when its count reaches
 * zero. Pins read and write the device's FakeLine entries by index, so a test can inspect enable
 * state, levels and call counts through LinesOf after the code under test runs.
 */
#include "tests/app/FakeLineDevice.h"

#include <atomic>
#include <memory>

namespace harness {
namespace {

// Hands out an interface the COM way: it stores the pointer and adds a reference, which the caller
// must release.
template <class I>
HRESULT Give(I* object, void** out) {
    *out = object;
    object->AddRef();
    return S_OK;
}

}  // namespace

class FakeLineDevice;

class FakeLinePin final : public IPin, public IAMAudioInputMixer, public IAMLineSource {
public:
    // For input pins the index is a position in the device's lines. For the output pin it equals
    // lines.size(), so it must never index lines.
    FakeLinePin(FakeLineDevice* device, size_t index, PIN_DIRECTION direction) : m_device(device), m_index(index), m_direction(direction) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override {
        *direction = m_direction;
        return S_OK;
    }
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT ConnectedTo(IPin**) override { return VFW_E_NOT_CONNECTED; }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
    HRESULT put_Enable(BOOL enable) override;
    HRESULT get_Enable(BOOL* enabled) override;
    HRESULT put_MixLevel(double level) override;
    HRESULT get_MixLevel(double* level) override;
    HRESULT get_Kind(LINE_SOURCE_KIND* kind) override;
    HRESULT get_MonitoredOutput(LPOLESTR* output) override {
        *output = nullptr;
        return E_NOTIMPL;  // the search does not need it
    }

private:
    // Non-owning back pointer. The device owns each pin through its pins vector.
    FakeLineDevice* m_device;
    size_t m_index;
    PIN_DIRECTION m_direction;
};

class FakeLineDevice final : public IBaseFilter, public IEnumPins {
public:
    explicit FakeLineDevice(const std::vector<std::string>& names) {
        for (size_t i = 0; i < names.size(); ++i) {
            lines.push_back(FakeLine{names[i]});
            pins.push_back(std::make_unique<FakeLinePin>(this, i, PINDIR_INPUT));
        }
        // The output pin comes last: with names {"Mic","Line In"}, the pins are input 0, input 1
        // and output index 2.
        pins.push_back(std::make_unique<FakeLinePin>(this, names.size(), PINDIR_OUTPUT));
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IBaseFilter) return Give(static_cast<IBaseFilter*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
    // The device is its own pin enumerator: the program walks the pins once at a time.
    HRESULT EnumPins(IEnumPins** out) override {
        // Every enumeration rewinds the single shared cursor, including one already in progress.
        next = 0;
        *out = this;
        AddRef();
        return S_OK;
    }
    HRESULT QueryFilterInfo(FILTER_INFO* info) override {
        info->achName[0] = 0;
        info->pGraph = nullptr;
        return S_OK;
    }
    HRESULT FindPin(LPCWSTR, IPin**) override { return VFW_E_NOT_FOUND; }
    // Copies up to count pins from the cursor, adding a reference to each. With three pins and the
    // cursor at 2, Next(2) yields one pin, sets fetched to 1 and returns S_FALSE.
    HRESULT Next(ULONG count, IPin** out, ULONG* fetched) override {
        ULONG n = 0;
        while (n < count && next < pins.size()) {
            out[n] = pins[next++].get();
            out[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // The cursor can pass the end. Next then fetches nothing and returns S_FALSE.
        next += count;
        return S_OK;
    }
    HRESULT Reset() override {
        next = 0;
        return S_OK;
    }

    std::vector<FakeLine> lines;
    std::vector<std::unique_ptr<FakeLinePin>> pins;
    // Starts at 1 for the reference owned by whoever called MakeFakeLineDevice.
    std::atomic<ULONG> refs{1};
    size_t next = 0;
};

HRESULT FakeLinePin::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IPin) return Give(static_cast<IPin*>(this), ppv);
    // Mixer and line-source interfaces exist only on input pins whose line enables them. The
    // direction check keeps the output pin from indexing lines.
    if (riid == IID_IAMAudioInputMixer && m_direction == PINDIR_INPUT && m_device->lines[m_index].hasMixer)
        return Give(static_cast<IAMAudioInputMixer*>(this), ppv);
    if (riid == IID_IAMLineSource && m_direction == PINDIR_INPUT && m_device->lines[m_index].kind >= 0)
        return Give(static_cast<IAMLineSource*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}
// Pins share the device's count, so holding any pin keeps the device and its lines alive.
ULONG FakeLinePin::AddRef() { return m_device->AddRef(); }
ULONG FakeLinePin::Release() { return m_device->Release(); }
HRESULT FakeLinePin::QueryPinInfo(PIN_INFO* info) {
    std::string name = m_direction == PINDIR_INPUT ? m_device->lines[m_index].name : "Capture";
    std::u16string wide = Utf8ToUtf16(name);
    // Truncating to 127 UTF-16 units leaves room for the terminator in achName.
    size_t n = std::min<size_t>(wide.size(), 127);
    for (size_t i = 0; i < n; ++i) info->achName[i] = wide[i];
    info->achName[n] = 0;
    info->dir = m_direction;
    // pFilter is returned with a reference the caller must release.
    info->pFilter = m_device;
    m_device->AddRef();
    return S_OK;
}
HRESULT FakeLinePin::put_Enable(BOOL enable) {
    m_device->lines[m_index].enabled = enable != FALSE;
    // Counts every call, including ones that leave the state unchanged.
    ++m_device->lines[m_index].enableCalls;
    return S_OK;
}
HRESULT FakeLinePin::get_Enable(BOOL* enabled) {
    *enabled = m_device->lines[m_index].enabled;
    return S_OK;
}
HRESULT FakeLinePin::put_MixLevel(double level) {
    m_device->lines[m_index].level = level;
    return S_OK;
}
HRESULT FakeLinePin::get_MixLevel(double* level) {
    *level = m_device->lines[m_index].level;
    return S_OK;
}

HRESULT FakeLinePin::get_Kind(LINE_SOURCE_KIND* kind) {
    *kind = static_cast<LINE_SOURCE_KIND>(m_device->lines[m_index].kind);
    return S_OK;
}

// The caller receives the device holding its single initial reference.
FakeLineDevice* MakeFakeLineDevice(const std::vector<std::string>& lineNames) { return new FakeLineDevice(lineNames); }
IBaseFilter* AsFilter(FakeLineDevice* device) { return device; }
std::vector<FakeLine>& LinesOf(FakeLineDevice* device) { return device->lines; }

}  // namespace harness

/*
 * Lists audio capture devices through the device enumeration interfaces. CreateClassEnumerator
 * copies the shared sound server's device list into a MonikerEnumerator. Each moniker it returns
 * keeps its own copy of one device. That copy's friendly name is read through a PropertyBag.
 * Binding the moniker looks the device up again by its key and creates a CaptureFilter from its
 * current state.
 */
#include "media/capture/DeviceEnumerator.h"

#include <vector>

#include "media/capture/CaptureFilter.h"
#include "media/pulse/SoundServerModel.h"

namespace media {
namespace {

// How long the first listing of a server waits for the connection's first snapshot: a
// server that has not answered by then is taken for none.
constexpr int kFirstSnapshotWaitMs = 2000;

// The bag holds a single property: a name other than "FriendlyName" gives E_INVALIDARG.
class PropertyBag final : public ComBase, public IPropertyBag {
public:
    explicit PropertyBag(std::string friendlyName) : m_friendlyName(std::move(friendlyName)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPropertyBag) return HandOut(static_cast<IPropertyBag*>(this), ppv);
        return E_NOINTERFACE;
    }
    SONOVERT_COM_REFCOUNT
    HRESULT Read(LPCOLESTR name, VARIANT* value, void*) override {
        if (!name || !value) return E_POINTER;
        // The name is compared after conversion to UTF-8, so the match is exact and
        // case-sensitive.
        if (Utf16ToUtf8(name) != "FriendlyName") return E_INVALIDARG;
        std::u16string wide = Utf8ToUtf16(m_friendlyName);
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(wide.c_str());
        // A null from SysAllocString is reported as E_OUTOFMEMORY.
        return value->bstrVal ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::string m_friendlyName;
};

// Holds the device as it was when listed; only its friendly name and its key are used here.
class DeviceMoniker final : public ComBase, public IMoniker {
public:
    explicit DeviceMoniker(CaptureDevice device) : m_device(std::move(device)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IMoniker) return HandOut(static_cast<IMoniker*>(this), ppv);
        return E_NOINTERFACE;
    }
    SONOVERT_COM_REFCOUNT

    HRESULT BindToStorage(void*, IMoniker*, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IPropertyBag) return E_NOINTERFACE;
        *object = static_cast<IPropertyBag*>(new PropertyBag(m_device.friendlyName));
        return S_OK;
    }

    HRESULT BindToObject(void*, IMoniker*, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // The device as it is now: it may have gone, or its sources changed, since listing.
        CaptureDevice now;
        // The lookup goes by key alone, so a device that has gone since listing gives
        // VFW_E_NOT_FOUND.
        if (!SharedSoundServer().FindDevice(m_device.key, &now)) return VFW_E_NOT_FOUND;
        return CaptureFilter::Create(now, riid, object);
    }

private:
    CaptureDevice m_device;
};

// Walks a fixed copy of the list; m_next is the index of the next device to hand out.
class MonikerEnumerator final : public ComBase, public IEnumMoniker {
public:
    explicit MonikerEnumerator(std::vector<CaptureDevice> devices) : m_devices(std::move(devices)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IEnumMoniker) return HandOut(static_cast<IEnumMoniker*>(this), ppv);
        return E_NOINTERFACE;
    }
    SONOVERT_COM_REFCOUNT
    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
        if (!monikers) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_next < m_devices.size()) monikers[n++] = new DeviceMoniker(m_devices[m_next++]);
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    // m_next may pass the end: Skip(5) on 3 devices returns S_FALSE, and Next then yields nothing
    // until Reset.
    HRESULT Skip(ULONG count) override {
        m_next += count;
        return m_next <= m_devices.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_next = 0;
        return S_OK;
    }

private:
    std::vector<CaptureDevice> m_devices;
    size_t m_next = 0;
};

}  // namespace

// Same creation pattern as CaptureFilter::Create: the object is returned only through
// QueryInterface.
HRESULT DeviceEnumerator::Create(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    auto* e = new DeviceEnumerator;
    HRESULT hr = e->QueryInterface(riid, ppv);
    e->Release();
    return hr;
}

HRESULT DeviceEnumerator::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_ICreateDevEnum) return HandOut(static_cast<ICreateDevEnum*>(this), ppv);
    return E_NOINTERFACE;
}

// The flags are ignored. Any category other than audio input is empty: S_FALSE, with a null
// enumerator.
HRESULT DeviceEnumerator::CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD) {
    if (!monikers) return E_POINTER;
    *monikers = nullptr;
    if (category != CLSID_AudioInputDeviceCategory) return S_FALSE;
    // No sound server, or one with nothing to record: the category is empty. Only the first
    // listing of a server waits, and only briefly, for the connection's first snapshot
    // (it is usually in already: the connection starts with the program).
    SoundServerModel& server = ConnectSharedSoundServer();
    server.WaitForFirstSnapshot(kFirstSnapshotWaitMs);
    std::vector<CaptureDevice> devices = server.Devices();
    // Empty also gives S_FALSE with a null enumerator, the same as an unknown category.
    if (devices.empty()) return S_FALSE;
    *monikers = new MonikerEnumerator(std::move(devices));
    return S_OK;
}

}  // namespace media

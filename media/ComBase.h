#pragma once
// Reference counting for the media layer's COM objects.
// Each object starts with one reference, owned by whoever created it; the last Release
// deletes it. Counts are atomic: streaming and sound-server threads may hold references.
// The objects alive at any moment are counted too, so that tests can tell that a run of
// the program released everything it made.

#include <atomic>
#include <cstddef>

#include "media/DShow.h"

namespace media {

namespace detail {
inline std::atomic<size_t> g_liveComObjects{0};
}  // namespace detail

// How many of this layer's COM objects exist now (made and not yet deleted); any thread.
inline size_t LiveComObjects() { return detail::g_liveComObjects.load(); }

class ComBase {
public:
    ComBase() { ++detail::g_liveComObjects; }
    ComBase(const ComBase&) = delete;
    ComBase& operator=(const ComBase&) = delete;

protected:
    virtual ~ComBase() { --detail::g_liveComObjects; }
    ULONG AddRefImpl() { return ++m_refs; }
    ULONG ReleaseImpl() {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

// Hands `object` out through `out` with a new reference; S_OK.
template <class I>
HRESULT HandOut(I* object, void** out) {
    *out = object;
    object->AddRef();
    return S_OK;
}

// Copies a UTF-8 name into a fixed WCHAR buffer, cut to fit and always terminated.
void CopyName(const std::string& name, WCHAR* out, size_t capacity);

// A UTF-16 copy of a UTF-8 text that the caller frees with CoTaskMemFree; null when out of memory.
LPOLESTR CoTaskCopy(const std::string& text);

}  // namespace media

#define SONOVERT_COM_REFCOUNT                        \
    ULONG AddRef() override { return AddRefImpl(); } \
    ULONG Release() override { return ReleaseImpl(); }

/*
 * Keeps every window object in a slot table and hands out handles that encode the slot and a reuse
 * generation, so a stale handle fails to resolve after its slot is reused. NewWindowObject takes a
 * free slot or grows the table, bumps that slot's generation and records the object in creation
 * order. DeleteWindowObject clears the slot and puts it on the free list. FromHandle decodes the
 * slot and accepts the object only if its stored handle matches exactly and it is not marked
 * destroyed.
 */
#include "platform/WindowRegistry.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "platform/WindowObject.h"

namespace platform {
namespace {

// A handle is (generation << kIndexBits) | (slot + 1): never null, and a slot that is
// reused gets a new generation, so the old handle stops matching.
constexpr unsigned kIndexBits = sizeof(uintptr_t) * 4;
// Low half of the handle bits: with a 64-bit uintptr_t, kIndexBits is 32, so slot 0 with
// generation 1 gives handle 0x100000001.
constexpr uintptr_t kIndexMask = (uintptr_t{1} << kIndexBits) - 1;

struct Slot {
    WindowObject* window = nullptr;
    uintptr_t generation = 0;
};

struct Registry {
    std::vector<Slot> slots;
    std::vector<size_t> freeSlots;  // the most recently freed slot is reused first
    std::vector<WindowObject*> creationOrder;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

HWND MakeHandle(size_t slot, uintptr_t generation) {
    return reinterpret_cast<HWND>((generation << kIndexBits) | (static_cast<uintptr_t>(slot) + 1));
}

}  // namespace

WindowObject* NewWindowObject() {
    Registry& r = TheRegistry();
    size_t slot;
    if (!r.freeSlots.empty()) {
        slot = r.freeSlots.back();
        r.freeSlots.pop_back();
    } else {
        slot = r.slots.size();
        // Keeps slot + 1 inside the index bits so it never spills into the generation.
        assert(slot + 1 < kIndexMask);
        r.slots.emplace_back();
    }
    Slot& s = r.slots[slot];
    // Generation is masked to the upper half's width and can wrap to 0; the handle stays non-null
    // because the index part is slot + 1.
    s.generation = (s.generation + 1) & (~uintptr_t{0} >> kIndexBits);
    auto* w = new WindowObject;
    w->handle = MakeHandle(slot, s.generation);
    s.window = w;
    r.creationOrder.push_back(w);
    return w;
}

void DeleteWindowObject(WindowObject* w) {
    Registry& r = TheRegistry();
    size_t slot = WindowSlot(w->handle);
    // The object must be the one currently in its slot.
    assert(slot < r.slots.size() && r.slots[slot].window == w);
    r.slots[slot].window = nullptr;
    r.freeSlots.push_back(slot);
    auto& order = r.creationOrder;
    // Linear scan that keeps the relative order of the remaining windows.
    order.erase(std::remove(order.begin(), order.end(), w), order.end());
    delete w;
}

WindowObject* FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    Registry& r = TheRegistry();
    size_t slot = WindowSlot(hwnd);
    if (slot >= r.slots.size()) return nullptr;
    WindowObject* w = r.slots[slot].window;
    // A handle from an earlier generation decodes to the same slot but differs from the occupant's
    // handle.
    if (!w || w->handle != hwnd || w->destroyed) return nullptr;
    return w;
}

HWND ToHandle(const WindowObject* w) { return w ? w->handle : nullptr; }

std::vector<HWND> AllWindows() {
    std::vector<HWND> out;
    for (WindowObject* w : TheRegistry().creationOrder)
        if (!w->destroyed) out.push_back(w->handle);
    return out;
}

// For a null handle this wraps to the largest size_t; FromHandle rejects null before calling it.
size_t WindowSlot(HWND hwnd) { return static_cast<size_t>((reinterpret_cast<uintptr_t>(hwnd) & kIndexMask) - 1); }

}  // namespace platform

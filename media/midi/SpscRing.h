#pragma once
// A queue between exactly two threads, one that pushes and one that pops, where neither
// ever waits for the other, takes a lock or allocates: what the JACK server's real-time
// thread can take its commands from. It holds at most N - 1 items.

#include <array>
#include <atomic>
#include <cstddef>

namespace media {

template <class T, size_t N>
class SpscRing {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "the indices wrap with a mask");
    static_assert(std::atomic<size_t>::is_always_lock_free, "a real-time thread pops");

public:
    // The pushing thread only. False when the ring is full.
    bool Push(const T& item) {
        size_t tail = m_tail.load(std::memory_order_relaxed);
        size_t next = (tail + 1) & (N - 1);
        if (next == m_head.load(std::memory_order_acquire)) return false;
        m_items[tail] = item;
        m_tail.store(next, std::memory_order_release);
        return true;
    }
    // The popping thread only. False when the ring is empty.
    bool Pop(T* item) {
        size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire)) return false;
        *item = m_items[head];
        m_head.store((head + 1) & (N - 1), std::memory_order_release);
        return true;
    }

private:
    std::array<T, N> m_items{};
    // Apart, so that the two threads do not share a cache line.
    alignas(64) std::atomic<size_t> m_head{0};
    alignas(64) std::atomic<size_t> m_tail{0};
};

}  // namespace media

// The queue the JACK server's thread takes its commands from: items come out whole, in
// order, none lost or doubled, with one thread pushing and another popping at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "media/midi/SpscRing.h"

namespace {

struct Item {
    uint64_t seq;
    uint64_t check;  // ~seq: an item torn between two writes shows
};

}  // namespace

TEST(SpscRing, HoldsOneLessThanItsSizeAndGivesItemsBackInOrder) {
    struct Case {
        const char* what;
        int rounds;  // fill and empty this often: the indices wrap
    };
    const Case cases[] = {{"once", 1}, {"wrapping many times", 37}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        media::SpscRing<Item, 8> ring;
        uint64_t next = 0, expected = 0;
        for (int round = 0; round < c.rounds; ++round) {
            for (int i = 0; i < 7; ++i, ++next) ASSERT_TRUE(ring.Push({next, ~next}));
            EXPECT_FALSE(ring.Push({next, ~next})) << "full at 7 of 8";
            Item item{};
            for (int i = 0; i < 7; ++i, ++expected) {
                ASSERT_TRUE(ring.Pop(&item));
                EXPECT_EQ(item.seq, expected);
                EXPECT_EQ(item.check, ~expected);
            }
            EXPECT_FALSE(ring.Pop(&item)) << "empty";
        }
    }
}

TEST(SpscRing, TwoThreadsPassEveryItemOnceInOrder) {
    constexpr uint64_t kItems = 2000000;
    media::SpscRing<Item, 64> ring;
    std::thread producer([&] {
        for (uint64_t seq = 0; seq < kItems;)
            if (ring.Push({seq, ~seq})) ++seq;
    });
    uint64_t expected = 0, wrong = 0;
    Item item{};
    while (expected < kItems)
        if (ring.Pop(&item)) {
            wrong += item.seq != expected || item.check != ~expected;
            ++expected;
        }
    producer.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(ring.Pop(&item)) << "nothing more than was pushed";
}

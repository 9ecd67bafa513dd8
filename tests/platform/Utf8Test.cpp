#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>

// Names and labels cut to a size keep whole letters: the cut backs up to a letter's start.
TEST(Utf8, PrefixesNeverSplitALetter) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z";  // a, e acute, euro, a note, z: 1+2+3+4+1 bytes
    const struct {
        size_t limit;
        size_t length;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {8, 6}, {9, 6}, {10, 10}, {11, 11}, {100, 11}};
    for (const auto& c : cases) EXPECT_EQ(Utf8PrefixLength(text, c.limit), c.length) << "limit " << c.limit;
}

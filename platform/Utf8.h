#pragma once

#include <cstddef>
#include <string_view>

// How many bytes of `text` fit in `limit` without splitting a UTF-8 letter in two.
size_t Utf8PrefixLength(std::string_view text, size_t limit);

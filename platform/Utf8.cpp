#include "platform/Utf8.h"

size_t Utf8PrefixLength(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // A cut before a continuation byte would split a letter: back up to its first byte.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

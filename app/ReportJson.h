#pragma once
// A strict reader of one JSON text (RFC 8259): the lines of the reports --merge-reports
// reads, and the tests' check of what the program writes. It refuses what a lenient reader would let through: raw control characters in
// strings, bad escapes, leading zeros, trailing text. A lone \udc80 to \udcff in a string
// stands for the byte 80 to FF that was not UTF-8 (as Python's "surrogateescape" writes
// it) and is read back as that byte; any other lone surrogate is refused. Bytes past ASCII
// are taken as they come: whether the text is UTF-8 is for another check.

#include <string>
#include <utility>
#include <vector>

namespace report {

struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;                                   // a String's bytes
    std::vector<Json> items;                            // an Array's values
    std::vector<std::pair<std::string, Json>> members;  // an Object's, in their order

    // An Object's member, or null when it has none of that name.
    const Json* Find(const std::string& name) const;
    std::vector<std::string> Names() const;
};

// Reads `text` whole into `*value`; false with the first fault and where it is otherwise.
bool ParseJson(const std::string& text, Json* value, std::string* problem);

}  // namespace report

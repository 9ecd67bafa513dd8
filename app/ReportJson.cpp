/*
 * Parses one JSON text into a Json tree with a recursive-descent Reader that walks the bytes by
 * index. Document reads one value between optional whitespace and then demands the end of the
 * text. Value chooses Members, Items, String, Literal or Number by the first byte, and these
 * advance m_at and call Value again for nested values. A step that meets a fault records it
 * through Fail and returns false, and every caller then returns false at once, so the first fault
 * and the offset where reading stopped reach ParseJson's caller.
 */
#include "app/ReportJson.h"

#include <cstdlib>
#include <cstring>

namespace report {

namespace {

class Reader {
public:
    // Keeps a reference, not a copy: the text must outlive the Reader, as it does inside
    // ParseJson.
    explicit Reader(const std::string& text) : m_text(text) {}

    bool Document(Json* value) {
        Space();
        if (!Value(value, 0)) return false;
        Space();
        // Whitespace after the value is allowed, anything else fails; for "1 2" the value ends at
        // byte 1, whitespace moves m_at to 2, and the fault is reported at byte 2.
        return m_at == m_text.size() || Fail("text after the value");
    }
    // The offset is where reading stopped, which after a failed escape can already be past the
    // byte that caused it.
    std::string Problem() const { return m_problem + " at byte " + std::to_string(m_at); }

private:
    bool Fail(const char* what) {
        // Only the first message is kept; later calls leave it as it is.
        if (m_problem.empty()) m_problem = what;
        return false;
    }
    // Bytes are widened as unsigned, so 0x80 to 0xFF come back as 128 to 255 and only the end of
    // the text gives -1.
    int Peek() const { return m_at < m_text.size() ? static_cast<unsigned char>(m_text[m_at]) : -1; }
    void Space() {
        while (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r') ++m_at;
    }
    bool Literal(const char* word) {
        size_t n = strlen(word);
        // compare takes at most the rest of the text, so a word cut short by the end, such as
        // "tru", fails here too.
        if (m_text.compare(m_at, n, word) != 0) return Fail("an unknown word");
        m_at += n;
        return true;
    }

    bool Value(Json* value, int depth) {
        // The top value is depth 0, so a value at depth 65 is refused, while an empty container at
        // depth 64 still passes because its contents are never read.
        if (depth > 64) return Fail("nested too deep");
        *value = Json();
        switch (Peek()) {
        case '{': value->type = Json::Type::Object; return Members(value, depth);
        case '[': value->type = Json::Type::Array; return Items(value, depth);
        case '"': value->type = Json::Type::String; return String(&value->text);
        case 't':
        case 'f':
            value->type = Json::Type::Bool;
            value->boolean = Peek() == 't';
            return Literal(value->boolean ? "true" : "false");
        case 'n': return Literal("null");
        // Anything else is taken as a number; a byte that cannot start one fails in Number with
        // "not a value".
        default: value->type = Json::Type::Number; return Number(&value->number);
        }
    }

    bool Members(Json* object, int depth) {
        ++m_at;
        Space();
        // The comma check sits at the loop's end, so "{}" must be caught here, and a trailing
        // comma before '}' fails as a member without a quoted name.
        if (Peek() == '}') return ++m_at, true;
        for (;;) {
            Space();
            std::pair<std::string, Json> member;
            if (Peek() != '"') return Fail("a member without a quoted name");
            if (!String(&member.first)) return false;
            Space();
            if (Peek() != ':') return Fail("a member without ':'");
            ++m_at;
            Space();
            if (!Value(&member.second, depth + 1)) return false;
            // Duplicate names are all kept in their order; Find returns the first.
            object->members.push_back(std::move(member));
            Space();
            if (Peek() == '}') return ++m_at, true;
            if (Peek() != ',') return Fail("an object without ',' or '}'");
            ++m_at;
        }
    }

    bool Items(Json* array, int depth) {
        ++m_at;
        Space();
        if (Peek() == ']') return ++m_at, true;
        for (;;) {
            Space();
            Json item;
            if (!Value(&item, depth + 1)) return false;
            array->items.push_back(std::move(item));
            Space();
            if (Peek() == ']') return ++m_at, true;
            if (Peek() != ',') return Fail("an array without ',' or ']'");
            ++m_at;
        }
    }

    bool Number(double* number) {
        const size_t start = m_at;
        auto digits = [&] {
            size_t from = m_at;
            while (Peek() >= '0' && Peek() <= '9') ++m_at;
            return m_at > from;
        };
        if (Peek() == '-') ++m_at;
        // A leading 0 takes no more digits, so in "01" the 1 is left over and fails as trailing
        // text or a missing separator.
        if (Peek() == '0') {
            ++m_at;
        } else if (!digits()) {
            return Fail("not a value");
        }
        if (Peek() == '.') {
            ++m_at;
            if (!digits()) return Fail("a number without digits after its point");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++m_at;
            if (Peek() == '+' || Peek() == '-') ++m_at;
            if (!digits()) return Fail("a number without digits in its exponent");
        }
        *number = strtod(m_text.substr(start, m_at - start).c_str(), nullptr);
        return true;
    }

    bool Hex4(unsigned* code) {
        // All four hex digits must remain before any is read.
        if (m_at + 4 > m_text.size()) return Fail("a short \\u escape");
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_at++];
            unsigned digit = c >= '0' && c <= '9'   ? unsigned(c - '0')
                             : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                             : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                    : 16;
            if (digit == 16) return Fail("a bad \\u escape");
            *code = *code * 16 + digit;
        }
        return true;
    }

    // Encodes a code point of up to 21 bits in one to four bytes; 0xE9 becomes 0xC3 0xA9.
    static void PutUtf8(std::string* out, unsigned code) {
        if (code < 0x80) {
            *out += char(code);
        } else if (code < 0x800) {
            *out += char(0xC0 | code >> 6);
            *out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += char(0xE0 | code >> 12);
            *out += char(0x80 | (code >> 6 & 0x3F));
            *out += char(0x80 | (code & 0x3F));
        } else {
            *out += char(0xF0 | code >> 18);
            *out += char(0x80 | (code >> 12 & 0x3F));
            *out += char(0x80 | (code >> 6 & 0x3F));
            *out += char(0x80 | (code & 0x3F));
        }
    }

    bool Escape(std::string* out) {
        const char c = m_at < m_text.size() ? m_text[m_at++] : '\0';
        const char* from = "\"\\/bfnrt";
        const char* to = "\"\\/\b\f\n\r\t";
        // A zero byte is never looked up, since strchr would match the table's terminator.
        if (const char* at = c ? strchr(from, c) : nullptr) {
            *out += to[at - from];
            return true;
        }
        if (c != 'u') return Fail("a bad escape");
        unsigned code;
        if (!Hex4(&code)) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low;
            if (m_text.compare(m_at, 2, "\\u") != 0) return Fail("a high surrogate alone");
            m_at += 2;
            if (!Hex4(&low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("a high surrogate without its low one");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC80 && code <= 0xDCFF) {
            *out += char(code - 0xDC00);  // a byte that was not UTF-8
            return true;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return Fail("a low surrogate alone");
        }
        PutUtf8(out, code);
        return true;
    }

    bool String(std::string* out) {
        ++m_at;
        for (;;) {
            int c = Peek();
            // Reaching the end before the closing quote fails; the opening quote was skipped on
            // entry because each caller checks it first.
            if (c < 0) return Fail("an unended string");
            ++m_at;
            if (c == '"') return true;
            // Raw bytes below 0x20 must be escaped; bytes from 0x80 up are copied unchecked.
            if (c < 0x20) return Fail("a control character in a string");
            if (c == '\\') {
                if (!Escape(out)) return false;
            } else {
                *out += char(c);
            }
        }
    }

    const std::string& m_text;
    size_t m_at = 0;
    std::string m_problem;
};

}  // namespace

// Linear search; with duplicate names the first member wins, and a non-Object's empty member list
// gives null.
const Json* Json::Find(const std::string& name) const {
    for (const auto& [key, value] : members)
        if (key == name) return &value;
    return nullptr;
}

std::vector<std::string> Json::Names() const {
    std::vector<std::string> names;
    // Names come in document order, duplicates included.
    for (const auto& member : members) names.push_back(member.first);
    return names;
}

bool ParseJson(const std::string& text, Json* value, std::string* problem) {
    Reader reader(text);
    if (reader.Document(value)) return true;
    // problem may be null; on failure *value may hold a partly filled tree.
    if (problem) *problem = reader.Problem();
    return false;
}

}  // namespace report

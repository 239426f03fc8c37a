#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavo {

// The kit's wide string: UTF-16 code units, as every name, address and text of
// the client is held. Comparisons and searches are exact (case-sensitive).
class WString {
public:
    WString() = default;
    WString(const char16_t* s) : m_s(s ? s : u"") {}
    WString(const char16_t* s, size_t n) : m_s(s, n) {}
    WString(std::u16string s) : m_s(std::move(s)) {}
    WString(std::u16string_view s) : m_s(s) {}

    // UTF-8 in; invalid sequences become U+FFFD.
    static WString FromUtf8(std::string_view utf8);
    // UTF-8 out; unpaired surrogates become U+FFFD.
    std::string ToUtf8() const;

    // Position of the first occurrence of `what` at or after `start`, or -1.
    // An empty `what` is found at `start` when start <= length.
    int Find(const WString& what, int start = 0) const;

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    const char16_t* c_str() const { return m_s.c_str(); }
    char16_t operator[](size_t i) const { return m_s[i]; }
    const std::u16string& str() const { return m_s; }
    std::u16string_view view() const { return m_s; }
    operator std::u16string_view() const { return m_s; }

    WString& operator+=(const WString& o) {
        m_s += o.m_s;
        return *this;
    }
    WString& operator+=(char16_t c) {
        m_s += c;
        return *this;
    }
    friend WString operator+(WString a, const WString& b) { return a += b; }
    friend bool operator==(const WString& a, const WString& b) { return a.m_s == b.m_s; }
    friend bool operator!=(const WString& a, const WString& b) { return a.m_s != b.m_s; }
    friend bool operator<(const WString& a, const WString& b) { return a.m_s < b.m_s; }

private:
    std::u16string m_s;
};

// Decodes UTF-8 into UTF-16, appending to `out`. Every byte sequence that is
// not well-formed UTF-8 (stray continuation bytes, overlong forms, surrogates,
// values above U+10FFFF, truncated sequences) yields one U+FFFD per maximal
// invalid subpart, as the Unicode standard recommends.
void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out);

// The same decoding into a caller's buffer, which must hold utf8.size() code
// units (UTF-16 never needs more units than UTF-8 has bytes). Returns the
// number of units written.
size_t DecodeUtf8ToUtf16(std::string_view utf8, char16_t* out);

// Decodes the one sequence that starts at utf8[i], a byte of 0x80 or more:
// writes its one or two code units (or one U+FFFD for a maximal invalid
// subpart) at `out`, advances `out` and returns the index after the sequence.
// For decoders that handle ASCII themselves.
size_t DecodeUtf8Sequence(std::string_view utf8, size_t i, char16_t*& out);

// Encodes UTF-16 as UTF-8, appending to `out`.
void AppendUtf16AsUtf8(std::u16string_view utf16, std::string& out);

// Bytes as they may stand in a URL's query: the unreserved characters of
// RFC 3986 as they are, every other byte as %XX (upper-case hex).
std::string PercentEncode(std::string_view bytes);

// Class names, resource types, notification types and shortcuts compare as
// the system compares them: only the ASCII letters fold.
inline char16_t UpperAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

}  // namespace kavo

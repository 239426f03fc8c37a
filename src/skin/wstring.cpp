/*
 * Converts text between UTF-8 and UTF-16, with invalid input becoming U+FFFD, and provides
 * WString's conversions, substring search and ASCII case-insensitive comparison. Decoding takes a
 * fast path over ASCII runs and sends every other lead byte to DecodeUtf8Sequence.
 */
#include "skin/wstring.h"

#include <cstdint>
#include <cstring>

namespace kavo {

// Decodes one sequence starting at a byte of 0x80 or above, writes one or two units and returns
// the index after it; e.g. E2 82 AC gives cp 0x2, then 0x82, then 0x20AC.
size_t DecodeUtf8Sequence(std::string_view utf8, size_t i, char16_t*& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    const unsigned c = p[i];
    // Length and the allowed range of the second byte (excludes overlongs and
    // surrogates up front, so a bad lead consumes only itself).
    int len = 0;
    unsigned lo = 0x80, hi = 0xBF, cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        *out++ = u'\uFFFD';
        return i + 1;
    }
    size_t j = i + 1;
    for (int k = 1; k < len; ++k, ++j) {
        const unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        // The narrowed second-byte range rejects overlongs, surrogates and values above U+10FFFF;
        // e.g. E0 80 gives one U+FFFD and returns at the 80, which is then read as a bad lead of
        // its own.
        if (j >= n || p[j] < l || p[j] > h) {
            *out++ = u'\uFFFD';  // the maximal subpart read so far is replaced as one
            return j;
        }
        cp = (cp << 6) | (p[j] & 0x3F);
    }
    // Code points above the BMP are split into a surrogate pair, e.g. F0 9F 98 80 gives 0x1F600,
    // written as D83D DE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        *out++ = static_cast<char16_t>(cp);
    }
    return j;
}

// `out` must have room for in.size() units: no sequence yields more units than it has bytes.
// Returns the number of units written.
size_t DecodeUtf8ToUtf16(std::string_view in, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    char16_t* const begin = out;
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII, the bulk of every document, are widened eight bytes at
        // a time.
        while (i + 8 <= n) {
            uint64_t chunk;
            // memcpy reads the eight bytes without needing alignment; the mask is nonzero when any
            // byte has its high bit set.
            std::memcpy(&chunk, p + i, 8);
            if (chunk & 0x8080808080808080ull) break;
            for (int k = 0; k < 8; ++k) out[k] = p[i + k];
            out += 8;
            i += 8;
        }
        if (i >= n) break;
        if (p[i] < 0x80) {
            *out++ = p[i++];
        } else {
            i = DecodeUtf8Sequence(in, i, out);
        }
    }
    return static_cast<size_t>(out - begin);
}

void AppendUtf8AsUtf16(std::string_view in, std::u16string& out) {
    const size_t old = out.size();
    out.resize(old + in.size());
    // The buffer is first grown to the worst case of one unit per byte, then cut back to the units
    // that were written.
    out.resize(old + DecodeUtf8ToUtf16(in, &out[old]));
}

// Letters, digits and - _ . ~ stay as they are; every other byte becomes % and two uppercase hex
// digits, e.g. a space becomes %20.
std::string PercentEncode(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void AppendUtf16AsUtf8(std::u16string_view in, std::string& out) {
    for (size_t i = 0; i < in.size(); ++i) {
        unsigned cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
}

WString WString::FromUtf8(std::string_view utf8) {
    std::u16string s;
    AppendUtf8AsUtf16(utf8, s);
    return WString(std::move(s));
}

std::string WString::ToUtf8() const {
    std::string s;
    AppendUtf16AsUtf8(m_s, s);
    return s;
}

int WString::Find(const WString& what, int start) const {
    // A start equal to the length is allowed, where only an empty `what` is found; a negative
    // start or one past the end gives -1.
    if (start < 0 || static_cast<size_t>(start) > m_s.size()) return -1;
    size_t pos = m_s.find(what.m_s, static_cast<size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    // Strings of different lengths are unequal before any unit is compared.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

}  // namespace kavo

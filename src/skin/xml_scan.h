#pragma once

// Scanning primitives of the document reader (internal to xml_document.cpp).
//
// They read UTF-8 source text that ends in a 0 byte followed by at least
// kSourcePadding more bytes, so whole 16-byte blocks may be read up to the
// block that holds the end; the first 0 byte ends the text wherever it is.
// Names and values are written as UTF-16 to an output buffer that has room
// for kOutputPadding units beyond what is written: ASCII runs are widened a
// block at a time and may write up to 16 units past the run's end. The output
// never outruns the input, as no byte yields more than one unit.

#include <cstddef>
#include <cstdint>
#include <cstring>

// The block scanners use SSE2 (every x86-64 processor has it); elsewhere, or
// with KAVO_NO_SIMD defined, byte loops do the same work.
#if defined(__SSE2__) && !defined(KAVO_NO_SIMD)
#define KAVO_XML_SSE2 1
#include <emmintrin.h>
#endif

#include "skin/wstring.h"
#include "skin/xml_name_chars.h"

namespace kavo::xml_scan {

constexpr size_t kSourcePadding = 16;
constexpr size_t kOutputPadding = 16;

struct Cursor {
    const unsigned char* in;
    char16_t* out;
};

inline bool IsSpace(unsigned c) {
    return c - 1 < 32;
}

// Byte classes for the scalar scanners.
enum : uint8_t {
    kNameByte = 1,  // an ASCII name character
    kValueEnd = 2,  // ends a plain run of an attribute value: '"', '&', 0, 0x80 and more
    kTextEnd = 4,   // ends a plain run of element text: '<', '&', 0, 0x80 and more
};

struct ByteClasses {
    uint8_t of[256] = {};
    constexpr ByteClasses() {
        for (int c = 0; c < 256; ++c) {
            const bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '_' || c == ':';
            const bool special = c == '&' || c == 0 || c >= 0x80;
            of[c] = static_cast<uint8_t>((name ? kNameByte : 0) |
                                         (special || c == '"' ? kValueEnd : 0) |
                                         (special || c == '<' ? kTextEnd : 0));
        }
    }
};
inline constexpr ByteClasses kByteClasses;

inline const unsigned char* SkipSpace(const unsigned char* p) {
    while (IsSpace(*p)) ++p;
    return p;
}

// Decodes the UTF-8 sequence at `p` (first byte 0x80 or more) to one or two
// units, or one U+FFFD for an invalid part; returns the byte after it. The 0
// that ends the text is never a continuation byte, so decoding stops there.
inline const unsigned char* DecodeSequence(const unsigned char* p, char16_t*& out) {
    const std::string_view rest(reinterpret_cast<const char*>(p), 4);
    return p + DecodeUtf8Sequence(rest, 0, out);
}

#if defined(KAVO_XML_SSE2)
inline __m128i Load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Stores the 16 bytes of `v` as 16 UTF-16 units.
inline void Widen(__m128i v, char16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
}

#endif

// Copies the name at `p`: the longest run of letters, digits, '_' and ':'.
inline Cursor ReadName(const unsigned char* p, char16_t* out) {
    for (;;) {
#if defined(KAVO_XML_SSE2)
        // Find the end first (unrolled, nothing written), then widen the run
        // a block at a time.
        const unsigned char* q = p;
        for (;; q += 4) {
            if (!(kByteClasses.of[q[0]] & kNameByte)) break;
            if (!(kByteClasses.of[q[1]] & kNameByte)) {
                q += 1;
                break;
            }
            if (!(kByteClasses.of[q[2]] & kNameByte)) {
                q += 2;
                break;
            }
            if (!(kByteClasses.of[q[3]] & kNameByte)) {
                q += 3;
                break;
            }
        }
        for (const unsigned char* b = p; b < q; b += 16) Widen(Load(b), out + (b - p));
        out += q - p;
        p = q;
#else
        while (kByteClasses.of[*p] & kNameByte) *out++ = *p++;
#endif
        if (*p < 0x80) return {p, out};
        // One character beyond ASCII: a name character only when it is one
        // unit (the Basic Multilingual Plane) that classifies as one.
        char16_t decoded[2];
        char16_t* end = decoded;
        const unsigned char* next = DecodeSequence(p, end);
        if (end - decoded != 1 || !IsXmlNameChar(decoded[0])) return {p, out};
        *out++ = decoded[0];
        p = next;
    }
}

// Position of the first byte at or after `p` that is `a`, `b` or 0.
inline const unsigned char* FindStop(const unsigned char* p, unsigned char a, unsigned char b) {
#if defined(KAVO_XML_SSE2)
    for (;; p += 16) {
        const __m128i v = Load(p);
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(a))),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b)))),
                         _mm_cmpeq_epi8(v, _mm_setzero_si128()));
        if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(mask);
    }
#else
    while (*p != a && *p != b && *p != 0) ++p;
    return p;
#endif
}

// The five entities; `p` is after the '&'. Returns the character and the
// number of bytes after '&' that it takes, or '&' and 0 for a literal '&'.
inline char16_t MatchEntity(const unsigned char* p, int& length) {
    length = 0;
    switch (p[0]) {
        case 'a':
            if (p[1] == 'm' && p[2] == 'p' && p[3] == ';') return length = 4, u'&';
            if (p[1] == 'p' && p[2] == 'o' && p[3] == 's' && p[4] == ';') return length = 5, u'\'';
            break;
        case 'l':
            if (p[1] == 't' && p[2] == ';') return length = 3, u'<';
            break;
        case 'g':
            if (p[1] == 't' && p[2] == ';') return length = 3, u'>';
            break;
        case 'q':
            if (p[1] == 'u' && p[2] == 'o' && p[3] == 't' && p[4] == ';') return length = 5, u'"';
            break;
    }
    return u'&';
}

// Copies text up to the byte `end` or the end of the text, replacing the five
// entities and decoding UTF-8.
inline Cursor ReadText(const unsigned char* p, char16_t* out, unsigned char end) {
    for (;;) {
#if defined(KAVO_XML_SSE2)
        for (;;) {
            const __m128i v = Load(p);
            const __m128i hit =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(end))),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
                             _mm_cmpeq_epi8(v, _mm_setzero_si128()));
            Widen(v, out);
            if (const int mask = _mm_movemask_epi8(hit) | _mm_movemask_epi8(v)) {
                const int n = __builtin_ctz(mask);
                p += n, out += n;
                break;
            }
            p += 16, out += 16;
        }
#else
        const uint8_t stop = end == '"' ? kValueEnd : kTextEnd;
        while (!(kByteClasses.of[*p] & stop)) *out++ = *p++;
#endif
        const unsigned c = *p;
        if (c == end || c == 0) return {p, out};
        if (c == '&') {
            int length;
            *out++ = MatchEntity(p + 1, length);
            p += 1 + length;
        } else {
            p = DecodeSequence(p, out);
        }
    }
}

}  // namespace kavo::xml_scan

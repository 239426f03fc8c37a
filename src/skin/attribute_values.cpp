/*
 * Parses layout attribute values. ParseInt and the list parsers share one number reader, and
 * colours are handed on to RenderEngine.
 */
#include "skin/attribute_values.h"

#include <climits>

#include "skin/render.h"

namespace kavo::attr {

namespace {

bool IsSpace(char16_t c) {
    // Code 0 is not whitespace, so it ends a number like any other non-digit.
    return c >= 1 && c <= 32;
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Reads one number at `pos`; leaves `pos` unchanged when there is no digit.
int ReadNumber(std::u16string_view text, size_t& pos) {
    size_t p = pos;
    while (p < text.size() && IsSpace(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == u'+' || text[p] == u'-')) {
        negative = text[p] == u'-';
        ++p;
    }
    if (p >= text.size() || !IsDigit(text[p])) return 0;
    int64_t magnitude = 0;
    // The largest magnitude the sign allows: 2147483648 after a minus and 2147483647 otherwise, so
    // "-2147483648" reads exactly.
    const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    for (; p < text.size() && IsDigit(text[p]); ++p) {
        // Digits past the limit are still consumed but no longer added. The one step beyond the
        // limit fits in 64 bits and is clamped below, so "99999999999" reads 2147483647.
        if (magnitude <= limit) magnitude = magnitude * 10 + (text[p] - u'0');
    }
    pos = p;
    if (magnitude > limit) magnitude = limit;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

bool ParseBool(std::u16string_view value) {
    return value == u"true";
}

int ParseInt(std::u16string_view value) {
    size_t pos = 0;
    return ReadNumber(value, pos);
}

void ParseInts(std::u16string_view value, int* out, int count) {
    size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        out[i] = ReadNumber(value, pos);
        // Exactly one character is skipped after each number. "1,,2" read as three numbers gives
        // 1, 0, 2, because the empty middle number consumes nothing.
        if (pos < value.size()) ++pos;  // the one separator character
    }
}

Size ParseSize(std::u16string_view value) {
    int v[2];
    ParseInts(value, v, 2);
    return {v[0], v[1]};
}

Rect ParseRect(std::u16string_view value) {
    int v[4];
    ParseInts(value, v, 4);
    return {v[0], v[1], v[2], v[3]};
}

uint32_t ParseColor(std::u16string_view value) {
    return RenderEngine::ParseColor(value);
}

uint32_t ParseColorSkippingSpaces(std::u16string_view value) {
    return RenderEngine::ParseBkColor(value);
}

int Saturate(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace kavo::attr

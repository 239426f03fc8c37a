#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "skin/geometry.h"

namespace kavo {

// The value syntax of layout attributes.
//
// Numbers: whitespace (codes 1 to 32) is skipped, then an optional sign and
// decimal digits as far as they go; beyond the 32-bit range they saturate.
// Where no digit can be read the number is 0 and nothing is consumed. In a
// list of numbers exactly one character is skipped after each number,
// whatever it is; numbers missing at the end are 0.
namespace attr {

// True only for exactly "true".
bool ParseBool(std::u16string_view value);
int ParseInt(std::u16string_view value);
// Reads `count` numbers into `out` by the list rule above.
void ParseInts(std::u16string_view value, int* out, int count);
Size ParseSize(std::u16string_view value);
Rect ParseRect(std::u16string_view value);
// Optional '#', hexadecimal digits; 0 without digits.
uint32_t ParseColor(std::u16string_view value);
// The same after skipping leading whitespace (the bkcolor attributes).
uint32_t ParseColorSkippingSpaces(std::u16string_view value);

// Saturates a 64-bit intermediate to the int range.
int Saturate(int64_t value);

// Reads a Default list: name="value" pairs separated by single spaces. Calls
// `pair(name, value)` for each in order and stops at the first one that does
// not have this form. Returns where reading stopped: the list's size when the
// whole list was read.
template <class Pair>
size_t ReadAttributeList(std::u16string_view list, Pair&& pair) {
    size_t pos = 0;
    while (pos < list.size()) {
        const size_t eq = list.find(u'=', pos);
        if (eq == std::u16string_view::npos || eq == pos) return pos;
        const std::u16string_view name = list.substr(pos, eq - pos);
        if (name.find_first_of(u" \"") != std::u16string_view::npos) return pos;
        if (eq + 1 >= list.size() || list[eq + 1] != u'"') return pos;
        const size_t close = list.find(u'"', eq + 2);
        if (close == std::u16string_view::npos) return pos;
        pair(name, list.substr(eq + 2, close - eq - 2));
        pos = close + 1;
        if (pos >= list.size()) break;
        if (list[pos] != u' ') return pos;
        ++pos;
    }
    return list.size();
}

}  // namespace attr
}  // namespace kavo

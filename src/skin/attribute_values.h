#pragma once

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

}  // namespace attr
}  // namespace kavo

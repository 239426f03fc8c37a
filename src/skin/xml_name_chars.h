#pragma once

namespace kavo {

// True for the UTF-16 code units that may stand in an element or attribute
// name: Unicode letters (ideographs included), decimal digits, '_' and ':'.
// Surrogate code units are not name characters, so a name ends before a
// character outside the Basic Multilingual Plane.
bool IsXmlNameChar(char16_t c);

}  // namespace kavo

/*
 * Reads, overwrites and appends 16- and 32-bit little-endian integers in a std::string used as a
 * byte buffer; each 32-bit value is handled as two 16-bit halves, low half first.
 */
#pragma once

// Little-endian fields in a byte string, as executables, icons and resource
// tables store them. Callers check the bounds.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavo::brand {

inline uint16_t Get16(const std::string& b, size_t at) {
    // Each byte goes through uint8_t so a char above 0x7F is not sign-extended; bytes 34 12 read
    // as 0x1234.
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
inline uint32_t Get32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(Get16(b, at)) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}
inline void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
inline void Put32(std::string& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v & 0xFFFF));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
inline void Append16(std::string& b, uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
inline void Append32(std::string& b, uint32_t v) {
    Append16(b, static_cast<uint16_t>(v & 0xFFFF));
    Append16(b, static_cast<uint16_t>(v >> 16));
}

}  // namespace kavo::brand

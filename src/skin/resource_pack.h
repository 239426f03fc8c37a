#pragma once

// Resources carried at the end of an executable that has no resource section
// of its own (the Linux program), so that a brand can replace them without a
// compiler: the program is copied and a new pack appended.
//
// A pack, all numbers little-endian:
//   the resources' bytes, one after another;
//   a directory: a 32-bit count, then per resource a 32-bit number, a 16-bit
//   type length, the type name (ASCII), a 64-bit offset and a 64-bit size,
//   both counted from the pack's first byte;
//   a 32-byte trailer: the 16-byte magic "KAVO-RESOURCES1\0", the 64-bit
//   offset of the directory and the 64-bit size of the whole pack, trailer
//   included.
// The trailer ends the file, so a program finds its pack by reading its own
// last 32 bytes; a file without the magic there carries no pack.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

struct PackedResource {
    int id = 0;
    std::string type;  // compared without regard to ASCII case
    std::string bytes;
};

inline constexpr size_t kResourcePackTrailerBytes = 32;

// The pack's bytes, ready to be appended to a program.
std::string WriteResourcePack(const std::vector<PackedResource>& resources);

// The size of the pack that `tail` (the last bytes of a file, at least the
// trailer) announces, or 0 when it ends in no trailer.
uint64_t ResourcePackSize(std::string_view tail);

// Reads a whole pack (exactly the bytes ResourcePackSize announced). False
// when it contradicts itself; `out` is then empty.
bool ReadResourcePack(std::string_view pack, std::vector<PackedResource>& out);

}  // namespace kavo

/*
 * Builds and reads the resource pack described in resource_pack.h. The writer collects the
 * directory alongside the resources' bytes, then appends it and the trailer, so every offset is
 * counted from the pack's first byte. The reader checks the trailer against the pack's length,
 * then bounds-checks each directory entry before it copies the bytes out.
 */
#include "skin/resource_pack.h"

#include <cstring>

namespace kavo {

namespace {

// Fifteen characters plus the terminating NUL fill all 16 bytes, so the NUL is part of the magic
// that is compared.
constexpr char kMagic[16] = "KAVO-RESOURCES1";

// Little-endian: the low `bytes` bytes of v, lowest first.
void Append(std::string& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The caller ensures that at + bytes lies within b.
uint64_t Get(std::string_view b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return v;
}

}  // namespace

std::string WriteResourcePack(const std::vector<PackedResource>& resources) {
    std::string pack, directory;
    Append(directory, resources.size(), 4);
    for (const PackedResource& r : resources) {
        Append(directory, static_cast<uint32_t>(r.id), 4);
        Append(directory, r.type.size(), 2);
        directory += r.type;
        // The resource's offset is the pack's length before its bytes are appended.
        Append(directory, pack.size(), 8);
        Append(directory, r.bytes.size(), 8);
        pack += r.bytes;
    }
    const uint64_t directoryAt = pack.size();
    pack += directory;
    pack.append(kMagic, sizeof kMagic);
    Append(pack, directoryAt, 8);
    // The + 8 counts this size field itself, so the number is the whole pack, trailer included.
    Append(pack, pack.size() + 8, 8);
    return pack;
}

uint64_t ResourcePackSize(std::string_view tail) {
    if (tail.size() < kResourcePackTrailerBytes) return 0;
    const std::string_view trailer = tail.substr(tail.size() - kResourcePackTrailerBytes);
    if (std::memcmp(trailer.data(), kMagic, sizeof kMagic) != 0) return 0;
    // Bytes 24..31 of the trailer hold the pack size; bytes 16..23 hold the directory offset.
    const uint64_t size = Get(trailer, 24, 8);
    return size >= kResourcePackTrailerBytes ? size : 0;
}

bool ReadResourcePack(std::string_view pack, std::vector<PackedResource>& out) {
    out.clear();
    // Requiring the exact announced size also guarantees that at least the 32 trailer bytes are
    // present.
    if (ResourcePackSize(pack) != pack.size()) return false;
    const size_t end = pack.size() - kResourcePackTrailerBytes;  // the directory ends here
    const uint64_t directoryAt = Get(pack, end + 16, 8);
    // The directory must end before the trailer, with room left for its 32-bit count.
    if (directoryAt > end || end - directoryAt < 4) return false;
    size_t at = static_cast<size_t>(directoryAt);
    const uint64_t count = Get(pack, at, 4);
    at += 4;
    for (uint64_t i = 0; i < count; ++i) {
        // Each entry starts with a 4-byte number and a 2-byte type length; the comma expression
        // empties out and then returns false.
        if (end - at < 6) return out.clear(), false;
        PackedResource r;
        r.id = static_cast<int>(Get(pack, at, 4));
        const size_t typeLength = static_cast<size_t>(Get(pack, at + 4, 2));
        at += 6;
        if (end - at < typeLength + 16) return out.clear(), false;
        r.type = std::string(pack.substr(at, typeLength));
        const uint64_t offset = Get(pack, at + typeLength, 8);
        const uint64_t size = Get(pack, at + typeLength + 8, 8);
        at += typeLength + 16;
        // Resource bytes must lie wholly before the directory; the subtraction form cannot
        // overflow the way offset + size could.
        if (offset > directoryAt || size > directoryAt - offset) return out.clear(), false;
        r.bytes = std::string(pack.substr(static_cast<size_t>(offset), static_cast<size_t>(size)));
        out.push_back(std::move(r));
    }
    return true;
}

}  // namespace kavo

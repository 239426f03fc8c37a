#pragma once

// Archive members that misstate their size, for the tests of the readers'
// limits.

#include <algorithm>
#include <string>

#include "skin/zip_writer.h"

namespace kavo::test {

// Adds `content`, deflated, as member `name` whose headers declare `size`
// bytes (the checksum is that of the first `size` bytes, so only the size
// lies). False when the writer refuses the member.
inline bool AddMemberDeclaringSize(ZipWriter& writer, const char* name, uint32_t size,
                                   const std::string& content) {
    ZipRawMember member;
    member.name = name;
    member.method = ZipWriter::kDeflated;
    const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
    member.packed = DeflateRaw(bytes, content.size());
    member.size = size;
    member.crc = Crc32(bytes, std::min<size_t>(size, content.size()));
    return writer.AddRaw(member);
}

}  // namespace kavo::test

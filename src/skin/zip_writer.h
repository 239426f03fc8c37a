#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

// Where a member landed in a written archive; tests use the offsets to damage
// an archive on purpose.
struct ZipWrittenMember {
    std::string name;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t size = 0;
    uint32_t compressedSize = 0;
    uint32_t localHeaderOffset = 0;
    uint32_t dataOffset = 0;
    uint32_t centralHeaderOffset = 0;  // known after Finish
};

// A member given exactly as it is to be written, declared fields included,
// whether or not they describe `packed` truthfully.
struct ZipRawMember {
    std::string name;  // stored bytes
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t size = 0;
    std::vector<uint8_t> packed;  // the member's data; its length is the compressed size
};

// Writes a ZIP archive in memory: one disk, no ZIP64, no encryption, no
// folders. Output depends only on the members added and their order (fixed
// timestamp of 1980-01-01 00:00, no host attributes), so packing the same
// files twice gives the same bytes.
class ZipWriter {
public:
    static constexpr uint16_t kStored = 0;
    static constexpr uint16_t kDeflated = 8;

    // Adds a member; a name with non-ASCII bytes gets the UTF-8 flag. False
    // (see GetError) when the name, the member or the archive is beyond what
    // an archive without ZIP64 can hold, or the method is neither above.
    bool Add(std::string_view utf8Name, const uint8_t* data, size_t size, uint16_t method);
    bool Add(std::string_view utf8Name, std::string_view bytes, uint16_t method);
    bool AddRaw(const ZipRawMember& member);

    // Appends the central directory and end record and hands the archive
    // over; the writer is then empty again (its member list is kept).
    std::vector<uint8_t> Finish(std::string_view comment = {});

    const std::vector<ZipWrittenMember>& GetMembers() const { return m_members; }
    const std::string& GetError() const { return m_error; }

private:
    struct Entry {
        ZipRawMember header;  // without packed data
        uint32_t localHeaderOffset = 0;
    };

    bool Fail(std::string message);

    std::vector<uint8_t> m_bytes;
    std::vector<Entry> m_entries;
    std::vector<ZipWrittenMember> m_members;
    std::string m_error;
};

// Raw deflate (no zlib header) at the best compression level; empty when
// zlib fails (a valid stream is never empty, even for no input).
std::vector<uint8_t> DeflateRaw(const uint8_t* data, size_t size);
uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace kavo

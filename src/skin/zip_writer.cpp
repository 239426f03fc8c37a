/*
 * Builds a ZIP archive in memory that SkinArchive can read back. Add computes the CRC-32 and, for
 * deflated members, a raw deflate stream, then passes a ZipRawMember to AddRaw. AddRaw appends the
 * local header, name and packed data to m_bytes at once. It keeps header fields and offsets in
 * m_entries and m_members at the same index. Finish appends a central entry per recorded member
 * and the end record, then swaps the bytes out. Counts and offsets stay below the ZIP64 sentinel
 * values. The timestamp is fixed, so the output depends only on names, data, methods and order.
 */
#include "skin/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "skin/zip_format.h"

namespace kavo {

using namespace zipformat;

namespace {

constexpr uint16_t kVersion20 = 20;        // needed to extract deflated members
constexpr uint16_t kVersion10 = 10;        // stored members
constexpr uint16_t kDosTime = 0;           // 00:00:00
constexpr uint16_t kDosDate = 1 << 5 | 1;  // 1980-01-01, the earliest DOS date
constexpr size_t kMaxMembers = 0xFFFE;     // 0xFFFF would announce ZIP64
constexpr size_t kMaxOffset = 0xFFFFFFFE;  // 0xFFFFFFFF would announce ZIP64

bool HasNonAscii(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return (c & 0x80) != 0; });
}

void Append(std::vector<uint8_t>& out, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

uint16_t VersionNeeded(uint16_t method) {
    return method == kMethodStored ? kVersion10 : kVersion20;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        // zlib's crc32 takes a uInt length, so the buffer is fed in chunks of at most 1 GiB,
        // continuing the running value.
        uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = crc32(crc, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

// Returns an empty vector on failure. A successful raw stream is never empty, because even empty
// input yields a final block, so callers can test for empty().
std::vector<uint8_t> DeflateRaw(const uint8_t* data, size_t size) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return {};
    }
    // deflateBound gives the worst-case output size for this input, so a single Z_FINISH call can
    // finish.
    std::vector<uint8_t> out(deflateBound(&zs, static_cast<uLong>(size)));
    uint8_t empty = 0;
    // next_in always points at valid memory, so empty input points at a local byte with avail_in
    // 0.
    zs.next_in = const_cast<Bytef*>(size ? data : &empty);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // The bound guarantees room for the whole stream in one call.
    bool done = deflate(&zs, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? zs.total_out : 0);
    deflateEnd(&zs);
    return out;
}

bool ZipWriter::Fail(std::string message) {
    m_error = std::move(message);
    return false;
}

bool ZipWriter::Add(std::string_view utf8Name, std::string_view bytes, uint16_t method) {
    return Add(utf8Name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), method);
}

bool ZipWriter::Add(std::string_view utf8Name, const uint8_t* data, size_t size, uint16_t method) {
    if (method != kStored && method != kDeflated) {
        return Fail("unknown method " + std::to_string(method));
    }
    // Checked before the cast to uint32_t below; AddRaw then applies the limit to the whole
    // archive.
    if (size > kMaxOffset) return Fail(std::string(utf8Name) + ": too large for an archive");
    ZipRawMember m;
    m.name = std::string(utf8Name);
    // The UTF-8 flag is set only on names containing a byte of 0x80 or above.
    m.flags = HasNonAscii(utf8Name) ? kFlagUtf8Name : 0;
    m.method = method;
    m.crc = Crc32(data, size);
    m.size = static_cast<uint32_t>(size);
    if (method == kDeflated) {
        m.packed = DeflateRaw(data, size);
        if (m.packed.empty()) return Fail(m.name + ": deflate failed");
    } else {
        m.packed.assign(data, data + size);
    }
    return AddRaw(m);
}

bool ZipWriter::AddRaw(const ZipRawMember& member) {
    // All limits are checked before anything is appended, so a failed AddRaw leaves m_bytes
    // unchanged.
    if (m_entries.size() >= kMaxMembers) return Fail("too many members for an archive");
    if (member.name.size() > 0xFFFF) return Fail("member name too long");
    // Where this member's data would end; keeping it within kMaxOffset keeps every offset written
    // so far below the ZIP64 sentinel.
    size_t end = m_bytes.size() + kLocalHeaderSize + member.name.size() + member.packed.size();
    if (end > kMaxOffset) return Fail(member.name + ": archive would exceed 4 GiB");

    Entry entry;
    entry.header = member;
    // The packed bytes go straight into m_bytes, so the kept header drops its copy of them.
    entry.header.packed.clear();
    // Taken before the header is appended, so it is the offset of the header's signature.
    entry.localHeaderOffset = static_cast<uint32_t>(m_bytes.size());

    uint8_t h[kLocalHeaderSize];
    Put32(h, kLocalHeaderSignature);
    Put16(h + 4, VersionNeeded(member.method));
    Put16(h + 6, member.flags);
    Put16(h + 8, member.method);
    Put16(h + 10, kDosTime);
    Put16(h + 12, kDosDate);
    Put32(h + 14, member.crc);
    Put32(h + 18, static_cast<uint32_t>(member.packed.size()));
    Put32(h + 22, member.size);
    Put16(h + 26, static_cast<uint16_t>(member.name.size()));
    // With no extra field, the data directly follows the name, which dataOffset below relies on.
    Put16(h + 28, 0);
    Append(m_bytes, h, sizeof h);
    Append(m_bytes, member.name.data(), member.name.size());

    ZipWrittenMember written;
    written.name = member.name;
    written.method = member.method;
    written.crc = member.crc;
    written.size = member.size;
    written.compressedSize = static_cast<uint32_t>(member.packed.size());
    written.localHeaderOffset = entry.localHeaderOffset;
    written.dataOffset = static_cast<uint32_t>(m_bytes.size());
    Append(m_bytes, member.packed.data(), member.packed.size());

    m_entries.push_back(std::move(entry));
    m_members.push_back(std::move(written));
    return true;
}

std::vector<uint8_t> ZipWriter::Finish(std::string_view comment) {
    size_t directoryOffset = m_bytes.size();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const ZipRawMember& m = m_entries[i].header;
        m_members[i].centralHeaderOffset = static_cast<uint32_t>(m_bytes.size());
        // Zero-initialised, so the extra and comment lengths, starting disk and file attributes
        // are all 0.
        uint8_t h[kCentralHeaderSize] = {};
        Put32(h, kCentralHeaderSignature);
        Put16(h + 4, kVersion20);  // made by: MS-DOS host, version 2.0
        Put16(h + 6, VersionNeeded(m.method));
        Put16(h + 8, m.flags);
        Put16(h + 10, m.method);
        Put16(h + 12, kDosTime);
        Put16(h + 14, kDosDate);
        Put32(h + 16, m.crc);
        Put32(h + 20, m_members[i].compressedSize);
        Put32(h + 24, m.size);
        Put16(h + 28, static_cast<uint16_t>(m.name.size()));
        // m_entries[i] and m_members[i] describe the same member, because AddRaw pushes to both
        // together.
        Put32(h + 42, m_entries[i].localHeaderOffset);
        Append(m_bytes, h, sizeof h);
        Append(m_bytes, m.name.data(), m.name.size());
    }
    size_t directorySize = m_bytes.size() - directoryOffset;
    // Cut to the largest length the 16-bit comment field can hold.
    comment = comment.substr(0, kMaxCommentSize);
    uint8_t e[kEndRecordSize] = {};
    Put32(e, kEndRecordSignature);
    // Both counts are equal and the disk fields stay 0, the single-disk layout that SkinArchive
    // requires.
    Put16(e + 8, static_cast<uint16_t>(m_entries.size()));
    Put16(e + 10, static_cast<uint16_t>(m_entries.size()));
    Put32(e + 12, static_cast<uint32_t>(directorySize));
    Put32(e + 16, static_cast<uint32_t>(directoryOffset));
    Put16(e + 20, static_cast<uint16_t>(comment.size()));
    Append(m_bytes, e, sizeof e);
    Append(m_bytes, comment.data(), comment.size());

    m_entries.clear();
    std::vector<uint8_t> out;
    // Swapping hands the bytes to the caller and leaves m_bytes empty.
    out.swap(m_bytes);
    return out;
}

}  // namespace kavo

/*
 * Parses a ZIP archive held in memory into a member table and extracts members on request. Open
 * locates the end record with FindEndRecord. ReadDirectory then walks the central directory
 * through ReadCentralEntry and checks each entry against its local header with CheckLocalHeader.
 * CheckNoOverlap rejects members whose byte ranges intersect, and only after all of that is the
 * archive marked open. Every open-time error goes through Fail, which records a status and message
 * and empties the member table. Reads find a member by folded name or index, check flags, method
 * and the caller's limit before allocating, then copy or inflate into exactly the declared size
 * and verify the CRC-32.
 */
#include "skin/zip_archive.h"

#include <zlib.h>

#include <algorithm>

#include "skin/wstring.h"
#include "skin/zip_format.h"

namespace kavo {

using namespace zipformat;

const char* ToString(ArchiveStatus status) {
    switch (status) {
        case ArchiveStatus::Ok:
            return "ok";
        case ArchiveStatus::NotFound:
            return "not found";
        case ArchiveStatus::TooLarge:
            return "too large";
        case ArchiveStatus::Corrupt:
            return "corrupt";
        case ArchiveStatus::Unsupported:
            return "unsupported";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "unknown";
}

namespace {

// Only bytes 'a' to 'z' change, so UTF-8 multibyte sequences pass through untouched, since all
// their bytes are 0x80 or above.
std::string FoldAsciiUpper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Position of the end of central directory record, or npos. The record is the
// last thing in the archive, followed only by its comment, so it is searched
// backwards over the longest possible comment; a candidate counts only if its
// comment ends exactly at the end of the buffer, which keeps a signature that
// happens to sit inside a comment or member data from being taken.
size_t FindEndRecord(const uint8_t* data, size_t size) {
    if (size < kEndRecordSize) return std::string::npos;
    size_t last = size - kEndRecordSize;
    size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
    // Counts down from last to first inclusive. Testing pos-- > first before the body lets the
    // loop reach first even when it is 0, without the unsigned index wrapping. Example: a 22-byte
    // archive with no comment gives last = 0 and first = 0, so there is one pass at pos 0.
    for (size_t pos = last + 1; pos-- > first;) {
        if (Get32(data + pos) != kEndRecordSignature) continue;
        // Bytes 20-21 of the record hold its comment length. With an empty comment, a valid record
        // must start exactly 22 bytes before the end.
        if (pos + kEndRecordSize + Get16(data + pos + 20) == size) return pos;
    }
    return std::string::npos;
}

// Runs the name through the same UTF-8 round trip as GetName, so error messages show a member the
// way a listing does.
std::string MemberLabel(const std::string& name) {
    return "member '" + WString::FromUtf8(name).ToUtf8() + "'";
}

}  // namespace

// Common exit for every open-time error. It marks the archive closed and drops all members, so
// GetCount is 0 after any failure. It returns false so callers can write return Fail(...).
bool SkinArchive::Fail(ArchiveStatus status, std::string message) {
    m_open = false;
    m_status = status;
    m_error = std::move(message);
    m_members.clear();
    return false;
}

void SkinArchive::Close() {
    m_owned.reset();
    m_data = nullptr;
    m_size = 0;
    Fail(ArchiveStatus::NotFound, "no archive open");
}

bool SkinArchive::Open(std::vector<uint8_t> bytes) {
    auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    bool ok = Open(owned->data(), owned->size());
    // Assigned only after the inner Open, because that call begins with Close, which resets
    // m_owned. The local shared_ptr keeps the new bytes alive while m_data points into them.
    m_owned = std::move(owned);
    return ok;
}

bool SkinArchive::Open(const uint8_t* data, size_t size) {
    // Closing first means a failure below never leaves the previous archive's members visible.
    Close();
    // A null pointer is accepted only with size 0, which then fails below as too short to hold an
    // end record.
    if (!data && size) return Fail(ArchiveStatus::Corrupt, "no bytes");
    m_data = data;
    m_size = size;
    size_t endRecord = FindEndRecord(data, size);
    if (endRecord == std::string::npos) {
        return Fail(ArchiveStatus::Corrupt,
                    "no end of central directory record (not a ZIP archive or truncated)");
    }
    if (!ReadDirectory(endRecord) || !CheckNoOverlap()) return false;
    m_open = true;
    m_status = ArchiveStatus::Ok;
    m_error.clear();
    return true;
}

bool SkinArchive::ReadDirectory(size_t endRecord) {
    const uint8_t* e = m_data + endRecord;
    uint16_t disk = Get16(e + 4), directoryDisk = Get16(e + 6);
    uint16_t entriesOnDisk = Get16(e + 8), entries = Get16(e + 10);
    uint32_t directorySize = Get32(e + 12), directoryOffset = Get32(e + 16);
    // A ZIP64 locator, if present, sits immediately before the end record.
    bool zip64Locator = endRecord >= kZip64LocatorSize &&
                        Get32(m_data + endRecord - kZip64LocatorSize) == kZip64LocatorSignature;
    if (zip64Locator || entries == 0xFFFF || directorySize == 0xFFFFFFFF ||
        directoryOffset == 0xFFFFFFFF) {
        return Fail(ArchiveStatus::Unsupported, "ZIP64 archives are not supported");
    }
    if (disk != 0 || directoryDisk != 0 || entriesOnDisk != entries) {
        return Fail(ArchiveStatus::Unsupported,
                    "archives split over several disks are not supported");
    }
    // Testing directoryOffset > endRecord first keeps the subtraction from wrapping. The directory
    // must fill exactly the bytes between its offset and the end record.
    if (directoryOffset > endRecord || directorySize != endRecord - directoryOffset) {
        return Fail(ArchiveStatus::Corrupt,
                    "central directory does not end where the end record starts");
    }
    // Every entry takes at least kCentralHeaderSize bytes, so this ties the reserve below to the
    // buffer size. For example, a count of 0xFFFE in a tiny file is rejected before anything is
    // allocated.
    if (static_cast<size_t>(entries) * kCentralHeaderSize > directorySize) {
        return Fail(ArchiveStatus::Corrupt, "central directory too small for its entry count");
    }
    m_members.reserve(entries);
    size_t pos = directoryOffset;
    for (uint16_t i = 0; i < entries; ++i) {
        Member member;
        if (!ReadCentralEntry(pos, endRecord, member)) return false;
        // Passing directoryOffset as the limit confines member data to bytes before the central
        // directory.
        if (!CheckLocalHeader(member, directoryOffset)) return false;
        m_members.push_back(std::move(member));
    }
    // The walk must land exactly on the end record; bytes left over mean the entry count and
    // directory size disagree.
    if (pos != endRecord) {
        return Fail(ArchiveStatus::Corrupt, "central directory holds more than its entry count");
    }
    return true;
}

// Parses one entry at pos and advances pos past it only on success. Callers keep pos <= end, so
// end - pos never wraps.
bool SkinArchive::ReadCentralEntry(size_t& pos, size_t end, Member& member) {
    std::string at = "central directory entry at offset " + std::to_string(pos);
    if (end - pos < kCentralHeaderSize || Get32(m_data + pos) != kCentralHeaderSignature) {
        return Fail(ArchiveStatus::Corrupt, at + ": bad signature or truncated");
    }
    const uint8_t* h = m_data + pos;
    size_t nameLength = Get16(h + 28), extraLength = Get16(h + 30), commentLength = Get16(h + 32);
    size_t total = kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (end - pos < total) return Fail(ArchiveStatus::Corrupt, at + ": runs past the directory");
    member.flags = Get16(h + 8);
    member.method = Get16(h + 10);
    member.crc = Get32(h + 16);
    member.compressedSize = Get32(h + 20);
    member.size = Get32(h + 24);
    member.localHeaderOffset = Get32(h + 42);
    member.name.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), nameLength);
    // Folded once here, so Find can compare members without refolding them.
    member.foldedName = FoldAsciiUpper(member.name);
    // Each of these sentinel values announces ZIP64. The last test reads the entry's starting-disk
    // field.
    if (member.compressedSize == 0xFFFFFFFF || member.size == 0xFFFFFFFF ||
        member.localHeaderOffset == 0xFFFFFFFF || Get16(h + 34) == 0xFFFF) {
        return Fail(ArchiveStatus::Unsupported,
                    MemberLabel(member.name) + ": ZIP64 members are not supported");
    }
    pos += total;
    return true;
}

// The local header repeats what the central directory says; a reader that
// trusted one and not the other could be steered to different bytes than a
// tool listing the archive shows, so both must agree.
bool SkinArchive::CheckLocalHeader(Member& member, size_t dataEnd) {
    std::string label = MemberLabel(member.name);
    size_t pos = member.localHeaderOffset;
    // pos > dataEnd is tested first, so the subtractions after it cannot wrap.
    if (pos > dataEnd || dataEnd - pos < kLocalHeaderSize ||
        Get32(m_data + pos) != kLocalHeaderSignature) {
        return Fail(ArchiveStatus::Corrupt, label + ": no local header at its offset");
    }
    const uint8_t* h = m_data + pos;
    size_t nameLength = Get16(h + 26), extraLength = Get16(h + 28);
    size_t headerSize = kLocalHeaderSize + nameLength + extraLength;
    // Split into two comparisons so that no sum can overflow. Example: dataEnd 100 and a header at
    // 50 with headerSize 40 leave 10 bytes, so a compressedSize of 11 fails.
    if (dataEnd - pos < headerSize || dataEnd - pos - headerSize < member.compressedSize) {
        return Fail(ArchiveStatus::Corrupt, label + ": data runs past the member area");
    }
    bool sameName =
        nameLength == member.name.size() &&
        member.name.compare(0, nameLength, reinterpret_cast<const char*>(h + kLocalHeaderSize),
                            nameLength) == 0;
    uint16_t encryption = kFlagEncrypted | kFlagStrongEncryption;
    // The XOR keeps the bits that differ; only the encryption bits must match between the two
    // headers.
    bool sameEncryption = ((Get16(h + 6) ^ member.flags) & encryption) == 0;
    if (!sameName || !sameEncryption || Get16(h + 8) != member.method) {
        return Fail(ArchiveStatus::Corrupt,
                    label + ": local header disagrees with the central directory");
    }
    // With a data descriptor (flag bit 3) the local copies of CRC and sizes
    // may be zero; the central directory's values are used either way.
    bool hasDescriptor = (Get16(h + 6) & kFlagDataDescriptor) != 0;
    if (!hasDescriptor && (Get32(h + 14) != member.crc || Get32(h + 18) != member.compressedSize ||
                           Get32(h + 22) != member.size)) {
        return Fail(ArchiveStatus::Corrupt,
                    label + ": local CRC or sizes disagree with the central directory");
    }
    // The data starts after the local name and extra field, whose lengths may differ from the
    // central copies.
    member.dataOffset = pos + headerSize;
    return true;
}

// Members must occupy disjoint byte ranges: overlapping entries are how some
// archives pretend to hold far more data than they do.
bool SkinArchive::CheckNoOverlap() {
    // Sorting pointers leaves m_members in archive order, which Find and the index accessors use.
    std::vector<const Member*> byOffset;
    byOffset.reserve(m_members.size());
    for (const Member& m : m_members) byOffset.push_back(&m);
    std::sort(byOffset.begin(), byOffset.end(), [](const Member* a, const Member* b) {
        return a->localHeaderOffset < b->localHeaderOffset;
    });
    for (size_t i = 1; i < byOffset.size(); ++i) {
        const Member& previous = *byOffset[i - 1];
        // Each member's data must end at or before the next header in offset order. Example: a
        // header at 0 with data from 40 and 100 packed bytes ends at 140, so a next header at 120
        // overlaps. Two entries sharing a header offset are also caught, because dataOffset lies
        // at least 30 bytes past its header.
        if (previous.dataOffset + previous.compressedSize > byOffset[i]->localHeaderOffset) {
            return Fail(ArchiveStatus::Corrupt, MemberLabel(byOffset[i]->name) + ": overlaps " +
                                                    MemberLabel(previous.name));
        }
    }
    return true;
}

std::string SkinArchive::GetName(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    return WString::FromUtf8(m_members[index].name).ToUtf8();
}

uint32_t SkinArchive::GetSize(int index) const {
    return index >= 0 && index < GetCount() ? m_members[index].size : 0;
}

uint32_t SkinArchive::GetCompressedSize(int index) const {
    return index >= 0 && index < GetCount() ? m_members[index].compressedSize : 0;
}

uint16_t SkinArchive::GetMethod(int index) const {
    return index >= 0 && index < GetCount() ? m_members[index].method : 0;
}

int SkinArchive::Find(std::u16string_view name) const {
    // The limit is counted in UTF-16 code units before any conversion is done.
    if (name.size() >= kMaxNameChars) return -1;
    std::string wanted;
    AppendUtf16AsUtf8(name, wanted);
    // Only the request is rewritten, so a stored name that contains '\' is never matched.
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    wanted = FoldAsciiUpper(std::move(wanted));
    // Linear scan in archive order. With duplicate names the first one wins, and later ones can be
    // read only by index.
    for (size_t i = 0; i < m_members.size(); ++i) {
        if (m_members[i].foldedName == wanted) return static_cast<int>(i);
    }
    return -1;
}

ArchiveResult SkinArchive::ReadMember(std::u16string_view name, std::vector<uint8_t>& out,
                                      size_t limit) const {
    int index = Find(name);
    if (index < 0) {
        // Keeps the rule that out is empty on failure, as ReadMemberAt does through Failed.
        out.clear();
        std::u16string request(name);
        return {ArchiveStatus::NotFound,
                "no member '" + WString(std::move(request)).ToUtf8() + "' in the archive"};
    }
    return ReadMemberAt(index, out, limit);
}

namespace {

ArchiveResult Failed(std::vector<uint8_t>& out, ArchiveStatus status, std::string message) {
    out.clear();
    // Releasing the capacity too means a failed read does not keep a large buffer alive.
    out.shrink_to_fit();
    return {status, std::move(message)};
}

// Inflates a raw deflate stream into exactly `out.size()` bytes; returns what
// is wrong, or an empty string. The output buffer is the declared size and
// nothing more: a stream that would produce more (a deflate bomb or a lying
// header) is caught by offering one spare byte past the end, never by
// growing the buffer.
std::string InflateExactly(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out) {
    z_stream zs{};
    // Negative window bits select raw deflate with no zlib header, which is the form ZIP stores.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return "inflate could not start";
    uint8_t spare = 0;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(inSize);
    // An empty output still gets a valid pointer, the spare byte, with avail_out 0.
    zs.next_out = out.empty() ? &spare : out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&zs, Z_FINISH);
    bool overflow = false;
    // The output filled up without the stream ending, so one more byte is offered. If inflate
    // writes it, the stream is longer than declared. Example: declared 10 and a stream of 11; the
    // first call fills 10 and the second fills the spare.
    if ((rc == Z_OK || rc == Z_BUF_ERROR) && zs.avail_out == 0) {
        zs.next_out = &spare;
        zs.avail_out = 1;
        rc = inflate(&zs, Z_FINISH);
        overflow = zs.avail_out == 0;
    }
    uLong produced = zs.total_out;
    inflateEnd(&zs);
    if (overflow) return "inflates to more than its declared size";
    if (rc == Z_MEM_ERROR) return "out of memory while inflating";
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return "deflate stream is invalid";
    if (rc != Z_STREAM_END) return "deflate stream is truncated";
    // Z_STREAM_END with room left over, for example 8 bytes for a declared 10.
    if (produced != out.size()) return "inflates to less than its declared size";
    return {};
}

}  // namespace

ArchiveResult SkinArchive::ReadMemberAt(int index, std::vector<uint8_t>& out, size_t limit) const {
    if (index < 0 || index >= GetCount()) {
        return Failed(out, ArchiveStatus::NotFound, "no member number " + std::to_string(index));
    }
    const Member& m = m_members[index];
    std::string label = MemberLabel(m.name);
    if (m.flags & (kFlagEncrypted | kFlagStrongEncryption | kFlagMaskedHeader)) {
        return Failed(out, ArchiveStatus::Unsupported, label + ": encrypted");
    }
    if (m.method != kMethodStored && m.method != kMethodDeflated) {
        return Failed(out, ArchiveStatus::Unsupported,
                      label + ": compression method " + std::to_string(m.method));
    }
    // Checked before out is sized, so no allocation exceeds limit whatever the archive declares.
    if (m.size > limit) {
        return Failed(out, ArchiveStatus::TooLarge,
                      label + ": " + std::to_string(m.size) + " bytes, more than the limit of " +
                          std::to_string(limit));
    }
    // CheckLocalHeader already showed that compressedSize bytes from dataOffset lie before the
    // central directory.
    const uint8_t* data = m_data + m.dataOffset;
    if (m.method == kMethodStored) {
        // Equal sizes make the copy of m.size bytes stay within the bounds that were checked at
        // open.
        if (m.compressedSize != m.size) {
            return Failed(out, ArchiveStatus::Corrupt,
                          label + ": stored with different packed and unpacked sizes");
        }
        out.assign(data, data + m.size);
    } else {
        out.assign(m.size, 0);
        std::string problem = InflateExactly(data, m.compressedSize, out);
        if (!problem.empty()) return Failed(out, ArchiveStatus::Corrupt, label + ": " + problem);
    }
    // The CRC of no bytes is the initial value, so an empty member skips the data call.
    uLong crc = crc32(0L, Z_NULL, 0);
    if (!out.empty()) crc = crc32(crc, out.data(), static_cast<uInt>(out.size()));
    if (crc != m.crc) return Failed(out, ArchiveStatus::Corrupt, label + ": CRC-32 mismatch");
    return {};
}

}  // namespace kavo

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

// Outcome of opening a skin archive or reading one of its members.
enum class ArchiveStatus {
    Ok,
    NotFound,     // no member by that name or index
    TooLarge,     // the member's declared size is above the caller's limit
    Corrupt,      // the bytes contradict themselves (offsets, sizes, CRC, deflate stream)
    Unsupported,  // a valid ZIP feature the skin does not use (ZIP64, encryption, methods)
};

const char* ToString(ArchiveStatus status);

struct ArchiveResult {
    ArchiveStatus status = ArchiveStatus::Ok;
    std::string message;  // empty when status is Ok

    bool ok() const { return status == ArchiveStatus::Ok; }
};

// Read-only view of a ZIP archive held in memory: the skin's layouts and
// pictures. Only what the skin needs is supported: one disk, no ZIP64, no
// encryption, members stored (method 0) or deflated (method 8). Everything
// the archive declares is checked against the buffer before it is used, so
// a damaged or hostile archive yields a status and a message, never a crash
// or an allocation larger than the caller's limit.
//
// Member names. Our packer writes names as UTF-8 and sets the UTF-8 flag
// (general purpose bit 11) on every non-ASCII name. A requested name is
// converted to UTF-8 and compared byte-wise with the stored name, whether or
// not the flag is set: ASCII names are the same bytes in every encoding, and
// an archive from another tool that stored a non-ASCII name in a legacy code
// page (CP437, CP936...) simply does not match it by name. We carry no code
// page tables; such a member can still be read by index.
class SkinArchive {
public:
    // The limit the layout loader passes when it reads a layout member.
    static constexpr size_t kMaxLayoutBytes = 4194304;
    // Requested names this long or longer are never found.
    static constexpr size_t kMaxNameChars = 256;

    SkinArchive() = default;

    // Opens an archive over bytes that the caller keeps alive and unchanged
    // for as long as this object (or a copy of it) is used. Any earlier
    // archive is closed first. False: not a readable archive; see GetError().
    bool Open(const uint8_t* data, size_t size);
    // Same, taking ownership of the bytes (copies of this object share them).
    bool Open(std::vector<uint8_t> bytes);
    void Close();

    bool IsOpen() const { return m_open; }
    ArchiveStatus GetStatus() const { return m_status; }
    const std::string& GetError() const { return m_error; }

    int GetCount() const { return static_cast<int>(m_members.size()); }
    // The stored name as UTF-8 (invalid sequences become U+FFFD); empty for
    // an index out of range.
    std::string GetName(int index) const;
    uint32_t GetSize(int index) const;            // uncompressed size; 0 out of range
    uint32_t GetCompressedSize(int index) const;  // 0 out of range
    uint16_t GetMethod(int index) const;          // 0 out of range

    // Index of the first member, in archive order, whose name equals `name`
    // once every '\' in the request is a '/' and ASCII letters on both sides
    // are folded to upper case; -1 when there is none or the request has
    // kMaxNameChars characters or more.
    int Find(std::u16string_view name) const;

    // Reads a member's bytes into `out` (replacing its content). Fails when
    // the member is missing, larger than `limit`, damaged (CRC, size or
    // deflate stream wrong) or uses a feature we do not support. On failure
    // `out` is empty.
    ArchiveResult ReadMember(std::u16string_view name, std::vector<uint8_t>& out,
                             size_t limit) const;
    ArchiveResult ReadMemberAt(int index, std::vector<uint8_t>& out, size_t limit) const;

    // Shorthands for callers that only need success or failure.
    bool Read(std::u16string_view name, std::vector<uint8_t>& out, size_t limit) const {
        return ReadMember(name, out, limit).ok();
    }
    bool ReadIndex(int index, std::vector<uint8_t>& out, size_t limit) const {
        return ReadMemberAt(index, out, limit).ok();
    }

private:
    struct Member {
        std::string name;        // stored bytes
        std::string foldedName;  // stored bytes with ASCII letters in upper case
        uint16_t flags = 0;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint32_t compressedSize = 0;
        uint32_t size = 0;
        uint32_t localHeaderOffset = 0;
        size_t dataOffset = 0;  // first byte of the member's data in the buffer
    };

    bool Fail(ArchiveStatus status, std::string message);
    bool ReadDirectory(size_t endRecord);
    bool ReadCentralEntry(size_t& pos, size_t end, Member& member);
    bool CheckLocalHeader(Member& member, size_t dataEnd);
    bool CheckNoOverlap();

    std::shared_ptr<const std::vector<uint8_t>> m_owned;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_open = false;
    ArchiveStatus m_status = ArchiveStatus::NotFound;
    std::string m_error = "no archive open";
    std::vector<Member> m_members;
};

}  // namespace kavo

/*
 * Tests SkinArchive, which reads ZIP archives from memory, against archives that ZipWriter builds
 * in the test. Specs go through ZipWriter::Add, or AddRaw for hand-made names and sizes, and
 * Finish returns the bytes. GetMembers then gives each member's header and data offsets, so tests
 * can patch single fields. Open checks the directory up front; Find, Read, ReadIndex and
 * ReadMember then look members up by case-folded name or by index and unpack them under a size
 * cap. The damage tests check that corrupted archives are reported with a status rather than read
 * as other content.
 */
#include "skin/zip_archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "skin/zip_format.h"
#include "skin/zip_writer.h"
#include "support/zip_member.h"

using kavo::ArchiveResult;
using kavo::ArchiveStatus;
using kavo::SkinArchive;
using kavo::ZipRawMember;
using kavo::ZipWriter;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint16_t kStored = ZipWriter::kStored;
constexpr uint16_t kDeflated = ZipWriter::kDeflated;

struct MemberSpec {
    std::string name;
    std::string content;
    uint16_t method;
};

Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Builds an archive; `writer` keeps where each member landed, for patches.
Bytes BuildArchive(const std::vector<MemberSpec>& members, ZipWriter& writer) {
    for (const MemberSpec& m : members) {
        EXPECT_TRUE(writer.Add(m.name, m.content, m.method)) << writer.GetError();
    }
    return writer.Finish();
}

Bytes BuildArchive(const std::vector<MemberSpec>& members) {
    ZipWriter writer;
    return BuildArchive(members, writer);
}

// Writes a field into already built bytes; the offset counts from the start of the archive.
void Patch16(Bytes& b, size_t at, uint16_t v) {
    kavo::zipformat::Put16(b.data() + at, v);
}
void Patch32(Bytes& b, size_t at, uint32_t v) {
    kavo::zipformat::Put32(b.data() + at, v);
}

// The same seed gives the same bytes. Such data barely compresses, so deflating it can make it
// larger.
std::string Pseudorandom(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Repeats one markup line and cuts the result to exactly n bytes, giving text that deflates well.
std::string Text(size_t n) {
    std::string s;
    while (s.size() < n) s += "<Button name=\"closebtn\" normalimage=\"file='close_n.png'\" />\n";
    s.resize(n);
    return s;
}

std::string AsString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Offsets of the fields patched below: local header, central header, end record.
constexpr size_t kLocalFlags = 6, kLocalMethod = 8, kLocalCrc = 14, kLocalPacked = 18,
                 kLocalSize = 22, kLocalNameLength = 26;
// Central header fields shared with the local header sit two bytes further in. The name follows 30
// fixed bytes in a local header and 46 in a central one; the end record has 22 fixed bytes.
constexpr size_t kCentralFlags = 8, kCentralMethod = 10, kCentralCrc = 16, kCentralPacked = 20,
                 kCentralSize = 24, kCentralNameLength = 28, kCentralDiskStart = 34,
                 kCentralOffset = 42;
constexpr size_t kEndDisk = 4, kEndEntriesOnDisk = 8, kEndEntries = 10, kEndDirectorySize = 12,
                 kEndDirectoryOffset = 16, kEndCommentLength = 20;

}  // namespace

// --- Lookup -----------------------------------------------------------------

class ZipLookup : public ::testing::Test {
protected:
    // Indexes follow the order written: the ten specs are 0 to 9, and the two raw members are 10
    // and 11.
    void SetUp() override {
        std::vector<MemberSpec> members = {
            {"bg.bmp", "bitmap", kDeflated},
            {"menu - \xE5\x89\xAF\xE6\x9C\xAC.xml", "copy", kDeflated},  // menu - 副本.xml
            {"PlayGameBg.png", "frame", kStored},
            {"playGameWindow.xml", "layout", kDeflated},
            {"skin/login.xml", "nested", kStored},
            {"dup.txt", "first", kStored},
            {"DUP.TXT", "second", kStored},
            {"\xC3\x9C"
             "ber.txt",
             "umlaut", kStored},  // Über.txt
            {std::string(255, 'n'), "255", kStored},
            {std::string(256, 'm'), "256", kStored},
        };
        ZipWriter writer;
        // A fatal failure in SetUp makes gtest skip the test body.
        for (const MemberSpec& m : members) ASSERT_TRUE(writer.Add(m.name, m.content, m.method));
        // Names of another tool: UTF-8 bytes without the flag, and the copy's
        // name in code page 936 (also without the flag).
        ZipRawMember plain;
        plain.name = "plain-\xE5\x89\xAF\xE6\x9C\xAC.xml";
        plain.method = kStored;
        plain.packed = ToBytes("plain");
        plain.size = 5;
        // A raw member carries its own CRC and size, which must match the packed bytes for reads
        // to succeed.
        plain.crc = kavo::Crc32(plain.packed.data(), plain.packed.size());
        ASSERT_TRUE(writer.AddRaw(plain));
        ZipRawMember gbk = plain;
        gbk.name = "gbk-\xB8\xB1\xB1\xBE.xml";
        ASSERT_TRUE(writer.AddRaw(gbk));
        m_bytes = writer.Finish();
        ASSERT_TRUE(m_archive.Open(m_bytes.data(), m_bytes.size())) << m_archive.GetError();
    }

    Bytes m_bytes;
    SkinArchive m_archive;
};

// Only ASCII letters fold, and a backslash stands for "/"; a doubled backslash or a bare file name
// does not match. A request longer than 255 units is never found, even though a 256-character
// member exists. Names that fold alike resolve to the first in archive order, index 5 for both dup
// entries.
TEST_F(ZipLookup, FindsByFoldedNameInArchiveOrder) {
    struct Case {
        std::u16string request;
        int index;  // -1: not found
    } cases[] = {
        {u"PlayGameBg.png", 2},
        {u"PLAYGAMEBG.PNG", 2},
        {u"playgamebg.png", 2},
        {u"pLAYgAMEbG.pNG", 2},
        {u"playGameWindow.xml", 3},
        {u"PlayGameBg", -1},
        {u"PlayGameBg.png ", -1},
        {u"", -1},
        {u"skin/login.xml", 4},
        {u"skin\\login.xml", 4},
        {u"SKIN\\LOGIN.XML", 4},
        {u"skin\\\\login.xml", -1},
        {u"login.xml", -1},
        {u"dup.txt", 5},  // first match in archive order wins
        {u"DUP.TXT", 5},
        {u"Dup.Txt", 5},
        {u"menu - \u526F\u672C.xml", 1},
        {u"MENU - \u526F\u672C.XML", 1},
        {u"\u00DCber.txt", 7},
        {u"\u00DCBER.TXT", 7},   // only ASCII letters fold...
        {u"\u00FCber.txt", -1},  // ...so a small u-umlaut is another name
        {std::u16string(255, u'n'), 8},
        {std::u16string(255, u'N'), 8},
        {std::u16string(256, u'm'), -1},  // the member exists, but the request is too long
        {u"plain-\u526F\u672C.xml", 10},  // UTF-8 bytes without the flag still match
        {u"gbk-\u526F\u672C.xml", -1},    // a legacy code page name does not
    };
    for (const Case& c : cases) {
        // Narrowing each unit to char serves only the trace text.
        SCOPED_TRACE(std::string(c.request.begin(), c.request.end()));
        EXPECT_EQ(m_archive.Find(c.request), c.index);
    }
}

TEST_F(ZipLookup, ReadsTheFirstMatchAndNamesComeBackAsUtf8) {
    Bytes out;
    // Read takes the first match, so "Dup.txt" yields "first"; 100 is the size cap in bytes.
    ASSERT_TRUE(m_archive.Read(u"Dup.txt", out, 100));
    EXPECT_EQ(AsString(out), "first");
    ASSERT_TRUE(m_archive.Read(u"menu - \u526F\u672C.XML", out, 100));
    EXPECT_EQ(AsString(out), "copy");

    EXPECT_EQ(m_archive.GetName(1), "menu - \xE5\x89\xAF\xE6\x9C\xAC.xml");
    // Each of the four name bytes that are not valid UTF-8 comes back as U+FFFD, written in UTF-8
    // as EF BF BD.
    EXPECT_EQ(m_archive.GetName(11), "gbk-\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.xml");
    EXPECT_EQ(m_archive.GetName(-1), "");
    // Indexes outside 0 to GetCount()-1 give an empty name.
    EXPECT_EQ(m_archive.GetName(m_archive.GetCount()), "");
    // The member whose name cannot be requested is still readable by index.
    ASSERT_TRUE(m_archive.ReadIndex(11, out, 100));
    EXPECT_EQ(AsString(out), "plain");

    ArchiveResult missing = m_archive.ReadMember(u"nothing.png", out, 100);
    // The status gives the kind of failure, the message quotes the request, and the output is left
    // empty.
    EXPECT_EQ(missing.status, ArchiveStatus::NotFound);
    EXPECT_NE(missing.message.find("nothing.png"), std::string::npos);
    EXPECT_TRUE(out.empty());
}

TEST(ZipWriter, FlagsNonAsciiNamesAndWritesTheSameBytesTwice) {
    std::vector<MemberSpec> members = {{"a.xml", Text(3000), kDeflated},
                                       {"\xE5\x89\xAF.png", "x", kStored}};
    ZipWriter writer;
    Bytes first = BuildArchive(members, writer);
    EXPECT_EQ(first, BuildArchive(members));
    const auto& written = writer.GetMembers();
    ASSERT_EQ(written.size(), 2u);
    using kavo::zipformat::Get16;
    // Bit 11 of the general-purpose flags marks a non-ASCII name, in both headers; the ASCII name
    // leaves it at 0. A fixed date lets two builds of the same specs produce identical bytes.
    EXPECT_EQ(Get16(first.data() + written[0].localHeaderOffset + kLocalFlags), 0);
    EXPECT_EQ(Get16(first.data() + written[1].localHeaderOffset + kLocalFlags), 1 << 11);
    EXPECT_EQ(Get16(first.data() + written[1].centralHeaderOffset + kCentralFlags), 1 << 11);
    // The DOS date packs year minus 1980 into bits 9 to 15, the month into bits 5 to 8 and the day
    // into bits 0 to 4, so 1<<5 | 1 gives 0x21.
    EXPECT_EQ(Get16(first.data() + written[0].centralHeaderOffset + 14), 0x21);  // 1980-01-01
    EXPECT_LT(written[0].compressedSize, 3000u);
}

// --- Reading ----------------------------------------------------------------

TEST(ZipRead, StoredAndDeflatedMembersComeBackExactly) {
    // Each member is read with a cap equal to its size, which succeeds. If the member is non-empty
    // it is read again with a cap one smaller, which gives TooLarge. The reported sizes and
    // methods must match what the writer recorded.
    std::vector<MemberSpec> members = {
        {"empty-stored", "", kStored},
        {"empty-deflated", "", kDeflated},
        {"text-stored.xml", Text(5000), kStored},
        {"text-deflated.xml", Text(5000), kDeflated},
        {"random-deflated.png", Pseudorandom(70000, 1), kDeflated},  // grows when deflated
        {"large-deflated.bmp", Text(3 << 20), kDeflated},
    };
    ZipWriter writer;
    Bytes bytes = BuildArchive(members, writer);
    SkinArchive archive;
    ASSERT_TRUE(archive.Open(bytes.data(), bytes.size())) << archive.GetError();
    ASSERT_EQ(archive.GetCount(), static_cast<int>(members.size()));
    for (size_t i = 0; i < members.size(); ++i) {
        const MemberSpec& m = members[i];
        SCOPED_TRACE(m.name);
        std::u16string name(m.name.begin(), m.name.end());
        Bytes out;
        ArchiveResult r = archive.ReadMember(name, out, m.content.size());
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(AsString(out), m.content);
        EXPECT_EQ(archive.GetSize(static_cast<int>(i)), m.content.size());
        EXPECT_EQ(archive.GetMethod(static_cast<int>(i)), m.method);
        EXPECT_EQ(archive.GetCompressedSize(static_cast<int>(i)),
                  writer.GetMembers()[i].compressedSize);
        if (!m.content.empty()) {
            // The output is pre-filled so the test can see it cleared on failure.
            out.assign(3, 7);
            r = archive.ReadMember(name, out, m.content.size() - 1);
            EXPECT_EQ(r.status, ArchiveStatus::TooLarge);
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST(ZipRead, OwnedBytesAndCopiesOutliveTheOriginal) {
    SkinArchive copy;
    {
        SkinArchive owner;
        // The Open that takes a byte vector keeps the bytes with the archive, so the copy still
        // reads after the original is destroyed. Close then drops every member.
        ASSERT_TRUE(owner.Open(BuildArchive({{"a.xml", Text(100), kDeflated}})));
        copy = owner;
    }
    Bytes out;
    ASSERT_TRUE(copy.Read(u"A.XML", out, SkinArchive::kMaxLayoutBytes));
    EXPECT_EQ(AsString(out), Text(100));
    copy.Close();
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_EQ(copy.Find(u"a.xml"), -1);
}

TEST(ZipRead, ThousandsOfMembers) {
    ZipWriter writer;
    constexpr int kCount = 5000;
    // Five thousand members alternate between stored and deflated. Lookups use upper case and
    // backslashes at the first, second, middle and last positions.
    for (int i = 0; i < kCount; ++i) {
        std::string name = "dir/file" + std::to_string(i) + ".txt";
        ASSERT_TRUE(writer.Add(name, std::to_string(i * 7), i % 2 ? kDeflated : kStored));
    }
    Bytes bytes = writer.Finish();
    SkinArchive archive;
    ASSERT_TRUE(archive.Open(bytes.data(), bytes.size())) << archive.GetError();
    EXPECT_EQ(archive.GetCount(), kCount);
    for (int i : {0, 1, 2500, kCount - 1}) {
        Bytes out;
        std::string name = "DIR\\FILE" + std::to_string(i) + ".TXT";
        ASSERT_TRUE(archive.Read(std::u16string(name.begin(), name.end()), out, 100));
        EXPECT_EQ(AsString(out), std::to_string(i * 7));
    }
}

TEST(ZipRead, ArchiveCommentsAreSkipped) {
    ZipWriter writer;
    ASSERT_TRUE(writer.Add("a.xml", "abc", kStored));
    // A comment holding an end record signature must not be taken for one.
    std::string comment = "note PK\x05\x06 and more" + std::string(1000, 'c');
    // The copied signature lies after the real end record, so a search from the file's end reaches
    // it first.
    Bytes bytes = writer.Finish(comment);
    SkinArchive archive;
    ASSERT_TRUE(archive.Open(bytes.data(), bytes.size())) << archive.GetError();
    Bytes out;
    ASSERT_TRUE(archive.Read(u"a.xml", out, 10));
    EXPECT_EQ(AsString(out), "abc");
}

// --- Damaged and hostile archives -------------------------------------------

TEST(ZipDamage, NotAnArchive) {
    // A 22-byte end record with no entries is a valid empty archive. A 4-byte signature alone,
    // random bytes, text, or that record plus one trailing byte are all Corrupt.
    Bytes ends = BuildArchive({});
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"short", ToBytes("PK\x05\x06")},
        {"random", ToBytes(Pseudorandom(5000, 2))},
        {"text", ToBytes(Text(1000))},
        {"end record followed by garbage",
         [&] {
             Bytes b = ends;
             b.push_back('x');
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinArchive archive;
        EXPECT_FALSE(archive.Open(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(archive.GetStatus(), ArchiveStatus::Corrupt);
        EXPECT_FALSE(archive.GetError().empty());
        EXPECT_EQ(archive.GetCount(), 0);
    }
    SkinArchive empty;
    EXPECT_TRUE(empty.Open(ends.data(), ends.size())) << empty.GetError();
    EXPECT_EQ(empty.GetCount(), 0);
}

TEST(ZipDamage, EveryTruncationIsRejected) {
    Bytes bytes = BuildArchive({{"a.xml", Text(700), kDeflated}, {"b.png", "picture", kStored}});
    // Every prefix, from 0 bytes up to one byte short, must fail with Corrupt.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Bytes prefix(bytes.begin(), bytes.begin() + cut);
        SkinArchive archive;
        EXPECT_FALSE(archive.Open(prefix.data(), prefix.size()));
        EXPECT_EQ(archive.GetStatus(), ArchiveStatus::Corrupt);
    }
}

// Whatever single byte is damaged, the archive is refused, or a member read
// fails, or it yields exactly the original bytes: never other content.
TEST(ZipDamage, EverySingleByteChangeIsCaughtOrHarmless) {
    std::vector<MemberSpec> members = {{"a.xml", Text(400), kDeflated},
                                       {"b.png", "picture", kStored}};
    Bytes original = BuildArchive(members);
    for (size_t at = 0; at < original.size(); ++at) {
        // Each byte is XORed with its lowest bit, its highest bit, and all bits.
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes bytes = original;
            bytes[at] ^= flip;
            SkinArchive archive;
            if (!archive.Open(bytes.data(), bytes.size())) continue;
            for (int i = 0; i < archive.GetCount(); ++i) {
                Bytes out;
                if (!archive.ReadIndex(i, out, 1 << 20)) continue;
                SCOPED_TRACE("byte " + std::to_string(at) + " member " + std::to_string(i));
                bool isOriginal = false;
                // Any member's content counts as a match, not only that of the member at index i.
                for (const MemberSpec& m : members) isOriginal |= AsString(out) == m.content;
                EXPECT_TRUE(isOriginal);
            }
        }
    }
}

// Damage applied to an archive of two members ("a.xml" deflated, "b.png"
// stored), with the status that opening or reading must then report.
struct Damage {
    const char* what;
    // Receives the archive bytes and the offsets ZipWriter recorded for both members.
    std::function<void(Bytes&, const std::vector<kavo::ZipWrittenMember>&)> patch;
    bool opens;            // false: Open fails with `status`
    ArchiveStatus status;  // of Open, or of reading member `member`
    // The index read after a successful Open; unused when `opens` is false.
    int member = 0;
};

class ZipHostile : public ::testing::TestWithParam<Damage> {};

TEST_P(ZipHostile, IsReportedNotTrusted) {
    const Damage& d = GetParam();
    ZipWriter writer;
    Bytes bytes =
        BuildArchive({{"a.xml", Text(2000), kDeflated}, {"b.png", "picture", kStored}}, writer);
    d.patch(bytes, writer.GetMembers());
    SkinArchive archive;
    bool opened = archive.Open(bytes.data(), bytes.size());
    ASSERT_EQ(opened, d.opens) << archive.GetError();
    if (!opened) {
        EXPECT_EQ(archive.GetStatus(), d.status) << archive.GetError();
        EXPECT_FALSE(archive.GetError().empty());
        return;
    }
    // Pre-filled so the test can check that a failed read empties it.
    Bytes out(5, 1);
    ArchiveResult r = archive.ReadMemberAt(d.member, out, SkinArchive::kMaxLayoutBytes);
    EXPECT_EQ(r.status, d.status) << r.message;
    EXPECT_FALSE(r.message.empty());
    EXPECT_TRUE(out.empty());
    // The other member is untouched by the damage and stays readable.
    EXPECT_TRUE(archive.ReadIndex(1 - d.member, out, SkinArchive::kMaxLayoutBytes));
}

namespace {

using Members = std::vector<kavo::ZipWrittenMember>;

size_t EndRecord(const Bytes& b) {
    return b.size() - 22;
}

// Sets a 32-bit field of a member in both its local and central header.
void PatchBoth32(Bytes& b, const kavo::ZipWrittenMember& m, size_t local, size_t central,
                 uint32_t v) {
    Patch32(b, m.localHeaderOffset + local, v);
    Patch32(b, m.centralHeaderOffset + central, v);
}

void PatchBoth16(Bytes& b, const kavo::ZipWrittenMember& m, size_t local, size_t central,
                 uint16_t v) {
    Patch16(b, m.localHeaderOffset + local, v);
    Patch16(b, m.centralHeaderOffset + central, v);
}

// Damage that leaves every header in bounds and in agreement, to CRC, unpacked size, data, method
// or encryption, only fails the read. Damage of other kinds fails Open: headers that disagree or
// overlap, a field pointing past its region, a broken directory or end record, the ZIP64 escape
// values, or another disk. 0xFFFF and 0xFFFFFFFF give Unsupported, while the nearby 0xFFFE and
// 0xFFFFFF00 are just Corrupt.
const Damage kDamages[] = {
    {"CRC of deflated member",
     [](Bytes& b, const Members& m) { PatchBoth32(b, m[0], kLocalCrc, kCentralCrc, m[0].crc ^ 1); },
     true, ArchiveStatus::Corrupt, 0},
    {"CRC of stored member",
     [](Bytes& b, const Members& m) { PatchBoth32(b, m[1], kLocalCrc, kCentralCrc, m[1].crc + 1); },
     true, ArchiveStatus::Corrupt, 1},
    {"stored data changed", [](Bytes& b, const Members& m) { b[m[1].dataOffset] ^= 0x20; }, true,
     ArchiveStatus::Corrupt, 1},
    {"declared size one more than inflated",
     [](Bytes& b, const Members& m) {
         // Both size changes must be caught by comparing the inflated length with the declared
         // one.
         PatchBoth32(b, m[0], kLocalSize, kCentralSize, m[0].size + 1);
     },
     true, ArchiveStatus::Corrupt, 0},
    {"declared size one less than inflated",
     [](Bytes& b, const Members& m) {
         PatchBoth32(b, m[0], kLocalSize, kCentralSize, m[0].size - 1);
     },
     true, ArchiveStatus::Corrupt, 0},
    {"declared size above the layout limit",
     [](Bytes& b, const Members& m) { PatchBoth32(b, m[0], kLocalSize, kCentralSize, 4194305); },
     true, ArchiveStatus::TooLarge, 0},
    {"stored member with packed and unpacked sizes apart",
     [](Bytes& b, const Members& m) {
         PatchBoth32(b, m[1], kLocalSize, kCentralSize, m[1].size - 1);
     },
     true, ArchiveStatus::Corrupt, 1},
    {"deflate stream damaged",
     [](Bytes& b, const Members& m) {
         for (uint32_t i = 0; i < 8; ++i) b[m[0].dataOffset + i] = 0xFF;
     },
     true, ArchiveStatus::Corrupt, 0},
    {"compression method 12",
     [](Bytes& b, const Members& m) { PatchBoth16(b, m[0], kLocalMethod, kCentralMethod, 12); },
     true, ArchiveStatus::Unsupported, 0},
    {"encrypted",
     [](Bytes& b, const Members& m) { PatchBoth16(b, m[1], kLocalFlags, kCentralFlags, 1); }, true,
     ArchiveStatus::Unsupported, 1},
    {"local method differs",
     [](Bytes& b, const Members& m) { Patch16(b, m[0].localHeaderOffset + kLocalMethod, 0); },
     false, ArchiveStatus::Corrupt},
    {"local CRC differs",
     [](Bytes& b, const Members& m) { Patch32(b, m[0].localHeaderOffset + kLocalCrc, 0); }, false,
     ArchiveStatus::Corrupt},
    {"local size differs",
     [](Bytes& b, const Members& m) { Patch32(b, m[1].localHeaderOffset + kLocalSize, 1); }, false,
     ArchiveStatus::Corrupt},
    {"local name differs", [](Bytes& b, const Members& m) { b[m[1].localHeaderOffset + 30] = 'c'; },
     false, ArchiveStatus::Corrupt},
    {"local encryption flag differs",
     [](Bytes& b, const Members& m) { Patch16(b, m[1].localHeaderOffset + kLocalFlags, 1); }, false,
     ArchiveStatus::Corrupt},
    {"local name length past the end",
     [](Bytes& b, const Members& m) {
         // 0xFFFF makes the name run far beyond the archive's end.
         Patch16(b, m[1].localHeaderOffset + kLocalNameLength, 0xFFFF);
     },
     false, ArchiveStatus::Corrupt},
    {"local header offset past the end",
     [](Bytes& b, const Members& m) {
         Patch32(b, m[1].centralHeaderOffset + kCentralOffset, 0x7FFFFFFF);
     },
     false, ArchiveStatus::Corrupt},
    {"local header offset into the central directory",
     [](Bytes& b, const Members& m) {
         // The central directory begins at member 0's central header, so member 1's local header
         // would land inside it.
         Patch32(b, m[1].centralHeaderOffset + kCentralOffset, m[0].centralHeaderOffset);
     },
     false, ArchiveStatus::Corrupt},
    {"two entries on the same bytes",
     [](Bytes& b, const Members& m) {
         // Second entry renamed and pointed at the first member's local header.
         Patch32(b, m[1].centralHeaderOffset + kCentralOffset, 0);
         // Both "a.xml" and "b.png" are five bytes, and the central name starts at 46. After these
         // patches the second entry is a consistent copy of the first, aimed at the same bytes.
         Patch16(b, m[1].centralHeaderOffset + kCentralNameLength, 5);
         Patch16(b, m[1].centralHeaderOffset + kCentralMethod, kDeflated);
         Patch32(b, m[1].centralHeaderOffset + kCentralCrc, m[0].crc);
         Patch32(b, m[1].centralHeaderOffset + kCentralPacked, m[0].compressedSize);
         Patch32(b, m[1].centralHeaderOffset + kCentralSize, m[0].size);
         std::copy_n("a.xml", 5, b.begin() + m[1].centralHeaderOffset + 46);
     },
     false, ArchiveStatus::Corrupt},
    {"packed size runs into the next member",
     [](Bytes& b, const Members& m) {
         // Ten more bytes reach into member 1's local header.
         PatchBoth32(b, m[0], kLocalPacked, kCentralPacked, m[0].compressedSize + 10);
     },
     false, ArchiveStatus::Corrupt},
    {"packed size runs into the central directory",
     [](Bytes& b, const Members& m) {
         // Member 1's data ends where the central directory starts, so one more byte overlaps it.
         PatchBoth32(b, m[1], kLocalPacked, kCentralPacked, m[1].compressedSize + 1);
     },
     false, ArchiveStatus::Corrupt},
    {"central name length past the directory",
     [](Bytes& b, const Members& m) {
         // 0x4000 is 16384 bytes, past the end of this small directory.
         Patch16(b, m[1].centralHeaderOffset + kCentralNameLength, 0x4000);
     },
     false, ArchiveStatus::Corrupt},
    {"central signature damaged",
     [](Bytes& b, const Members& m) { b[m[1].centralHeaderOffset] = 'Q'; }, false,
     ArchiveStatus::Corrupt},
    {"more entries than the directory holds",
     [](Bytes& b, const Members&) {
         // Both counts are set so they still agree with each other.
         Patch16(b, EndRecord(b) + kEndEntries, 3);
         Patch16(b, EndRecord(b) + kEndEntriesOnDisk, 3);
     },
     false, ArchiveStatus::Corrupt},
    {"fewer entries than the directory holds",
     [](Bytes& b, const Members&) {
         Patch16(b, EndRecord(b) + kEndEntries, 1);
         Patch16(b, EndRecord(b) + kEndEntriesOnDisk, 1);
     },
     false, ArchiveStatus::Corrupt},
    {"entry count beyond any directory",
     [](Bytes& b, const Members&) {
         Patch16(b, EndRecord(b) + kEndEntries, 0xFFFE);
         Patch16(b, EndRecord(b) + kEndEntriesOnDisk, 0xFFFE);
     },
     false, ArchiveStatus::Corrupt},
    {"directory offset past the end",
     [](Bytes& b, const Members&) { Patch32(b, EndRecord(b) + kEndDirectoryOffset, 0xFFFFFF00); },
     false, ArchiveStatus::Corrupt},
    {"directory size wrong",
     [](Bytes& b, const Members&) { Patch32(b, EndRecord(b) + kEndDirectorySize, 0x10); }, false,
     ArchiveStatus::Corrupt},
    {"comment length wrong",
     [](Bytes& b, const Members&) { Patch16(b, EndRecord(b) + kEndCommentLength, 5); }, false,
     ArchiveStatus::Corrupt},
    {"ZIP64 entry count",
     [](Bytes& b, const Members&) {
         // 0xFFFF in the counts means the real values are kept in ZIP64 records.
         Patch16(b, EndRecord(b) + kEndEntries, 0xFFFF);
         Patch16(b, EndRecord(b) + kEndEntriesOnDisk, 0xFFFF);
     },
     false, ArchiveStatus::Unsupported},
    {"ZIP64 directory offset",
     [](Bytes& b, const Members&) { Patch32(b, EndRecord(b) + kEndDirectoryOffset, 0xFFFFFFFF); },
     false, ArchiveStatus::Unsupported},
    {"ZIP64 member size",
     [](Bytes& b, const Members& m) { PatchBoth32(b, m[1], kLocalSize, kCentralSize, 0xFFFFFFFF); },
     false, ArchiveStatus::Unsupported},
    {"member on another disk",
     [](Bytes& b, const Members& m) {
         // 0xFFFF here is the ZIP64 escape for the disk number.
         Patch16(b, m[1].centralHeaderOffset + kCentralDiskStart, 0xFFFF);
     },
     false, ArchiveStatus::Unsupported},
    {"second disk", [](Bytes& b, const Members&) { Patch16(b, EndRecord(b) + kEndDisk, 1); }, false,
     ArchiveStatus::Unsupported},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Damages, ZipHostile, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so every other character of `what` becomes "_".
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p) {
                                 bool alnum = (*p >= 'a' && *p <= 'z') ||
                                              (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
                                 name += alnum ? *p : '_';
                             }
                             return name;
                         });

// A small stream that inflates to far more than its header declares: the read
// stops at the declared size instead of following the stream.
TEST(ZipDamage, DeflateBombStopsAtTheDeclaredSize) {
    ZipWriter writer;
    // Sixteen MiB of zeros deflate to a tiny stream, while the header declares only 1000 bytes.
    ASSERT_TRUE(kavo::test::AddMemberDeclaringSize(writer, "bomb.xml", 1000,
                                                   std::string(16 << 20, '\0')));
    Bytes bytes = writer.Finish();
    ASSERT_LT(bytes.size(), 100000u);
    SkinArchive archive;
    ASSERT_TRUE(archive.Open(bytes.data(), bytes.size())) << archive.GetError();
    Bytes out;
    // SIZE_MAX lifts the caller's cap, so only the declared size can stop the inflate.
    ArchiveResult r = archive.ReadMember(u"bomb.xml", out, SIZE_MAX);
    EXPECT_EQ(r.status, ArchiveStatus::Corrupt);
    EXPECT_NE(r.message.find("more than its declared size"), std::string::npos) << r.message;
    EXPECT_TRUE(out.empty());
}

// A member that declares gigabytes is refused before anything is allocated.
TEST(ZipDamage, HugeDeclaredSizeIsRefusedByTheLimit) {
    ZipRawMember huge;
    huge.name = "huge.png";
    huge.method = kDeflated;
    huge.packed = {0x03, 0x00};  // an empty deflate stream
    // 0xFFFFFFF0 is just under the ZIP64 escape, so Open accepts it and the limit must refuse the
    // read.
    huge.size = 0xFFFFFFF0;
    ZipWriter writer;
    ASSERT_TRUE(writer.AddRaw(huge));
    Bytes bytes = writer.Finish();
    SkinArchive archive;
    ASSERT_TRUE(archive.Open(bytes.data(), bytes.size())) << archive.GetError();
    Bytes out;
    ArchiveResult r = archive.ReadMember(u"huge.png", out, SkinArchive::kMaxLayoutBytes);
    EXPECT_EQ(r.status, ArchiveStatus::TooLarge);
    // A capacity of zero shows no buffer was reserved for the declared size.
    EXPECT_EQ(out.capacity(), 0u);
}

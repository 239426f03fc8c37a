// Rewriting the resources of a Windows executable: a small executable made
// here (headers, a code section, the resources, relocations after them) is
// edited and read back.

#include <gtest/gtest.h>

#include <string>

#include "pe_image.h"

namespace kavo::brand {
namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr size_t kPe = 0x80;
constexpr size_t kOptional = kPe + 24;
constexpr size_t kOptionalSize = 240;  // PE32+ with 16 directories
constexpr size_t kSections = kOptional + kOptionalSize;
constexpr size_t kChecksum = kOptional + 64;
constexpr size_t kDirectories = kOptional + 112;

uint32_t Get32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

struct SectionSpec {
    const char* name;
    uint32_t characteristics;
    std::string data;
};

// An executable whose sections follow one another in the usual way: .text,
// .rsrc (an empty resource directory), then `after`.
std::string MakeImage(const std::vector<SectionSpec>& after, bool signedImage = false) {
    std::vector<SectionSpec> sections = {{".text", 0x60000020, std::string(0x300, '\x90')},
                                         {".rsrc", 0x40000040, std::string(16, '\0')}};
    sections.insert(sections.end(), after.begin(), after.end());
    std::string b(0x400, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kPe);
    b.replace(kPe, 4, std::string("PE\0\0", 4));
    Put16(b, kPe + 4, 0x8664);
    Put16(b, kPe + 6, static_cast<uint16_t>(sections.size()));
    Put16(b, kPe + 20, kOptionalSize);
    Put16(b, kOptional, 0x20B);
    Put32(b, kOptional + 32, kSectionAlignment);
    Put32(b, kOptional + 36, kFileAlignment);
    Put32(b, kOptional + 60, 0x400);
    Put32(b, kOptional + 108, 16);
    uint32_t rva = kSectionAlignment;
    for (size_t i = 0; i < sections.size(); ++i) {
        const size_t h = kSections + 40 * i;
        b.replace(h, std::string(sections[i].name).size(), sections[i].name);
        const uint32_t raw = (static_cast<uint32_t>(sections[i].data.size()) + kFileAlignment - 1) /
                             kFileAlignment * kFileAlignment;
        Put32(b, h + 8, static_cast<uint32_t>(sections[i].data.size()));
        Put32(b, h + 12, rva);
        Put32(b, h + 16, raw);
        Put32(b, h + 20, static_cast<uint32_t>(b.size()));
        Put32(b, h + 36, sections[i].characteristics);
        if (std::string(sections[i].name) == ".rsrc") {
            Put32(b, kDirectories + 8 * 2, rva);
            Put32(b, kDirectories + 8 * 2 + 4, 16);
        }
        if (std::string(sections[i].name) == ".reloc") {
            Put32(b, kDirectories + 8 * 5, rva + 4);
            Put32(b, kDirectories + 8 * 5 + 4, 8);
        }
        std::string data = sections[i].data;
        data.resize(raw, '\0');
        b += data;
        rva += (static_cast<uint32_t>(sections[i].data.size()) + kSectionAlignment - 1) / kSectionAlignment *
               kSectionAlignment;
    }
    Put32(b, kOptional + 56, rva);
    if (signedImage) {
        Put32(b, kDirectories + 8 * 4, static_cast<uint32_t>(b.size()));
        Put32(b, kDirectories + 8 * 4 + 4, 8);
        b += std::string(8, '\x01');
    }
    return b;
}

struct SectionView {
    uint32_t virtualSize, rva, rawSize, rawPointer;
};
SectionView SectionAt(const std::string& b, int index) {
    const size_t h = kSections + 40 * index;
    return {Get32(b, h + 8), Get32(b, h + 12), Get32(b, h + 16), Get32(b, h + 20)};
}

const std::string kRelocations = std::string("\0\0\0\0", 4) + "RELOCBLK" + std::string(0x50, '\x5A');

TEST(PeImage, ResourcesWrittenAreReadBackAndTheSectionsAfterThemMove) {
    PeImage image;
    std::string error;
    ASSERT_TRUE(image.Load(MakeImage({{".reloc", 0x42000040, kRelocations}}), &error)) << error;
    EXPECT_TRUE(image.Resources().empty());

    const std::string archive(300000, '\x42');  // larger than a section alignment: .reloc must move
    image.Set(ResourceKey::Text(u"ZIPRES"), ResourceKey::Id(101), archive, 2052);
    image.Set(ResourceKey::Text(u"XML"), ResourceKey::Id(104), "<microClient/>", 2052);
    image.Set(ResourceKey::Text(u"XML"), ResourceKey::Id(106), "<operator/>", 2052);
    image.Set(ResourceKey::Id(kRtGroupIcon), ResourceKey::Id(103), "group", 2052);
    image.Set(ResourceKey::Id(kRtManifest), ResourceKey::Id(1), "manifest", 1033);
    image.Set(ResourceKey::Id(kRtIcon), ResourceKey::Text(u"Named"), "named", 2052);
    std::string saved;
    ASSERT_TRUE(image.Save(saved, &error)) << error;

    PeImage again;
    ASSERT_TRUE(again.Load(saved, &error)) << error;
    ASSERT_EQ(again.Resources().size(), 6u);
    EXPECT_EQ(again.Find(ResourceKey::Text(u"zipres"), ResourceKey::Id(101))->data, archive);
    EXPECT_EQ(again.Find(ResourceKey::Text(u"xml"), ResourceKey::Id(104))->data, "<microClient/>");
    EXPECT_EQ(again.Find(ResourceKey::Text(u"XML"), ResourceKey::Id(106))->data, "<operator/>");
    EXPECT_EQ(again.Find(ResourceKey::Id(kRtManifest), ResourceKey::Id(1))->language, 1033);
    EXPECT_EQ(again.Find(ResourceKey::Id(kRtIcon), ResourceKey::Text(u"NAMED"))->data, "named");
    EXPECT_EQ(again.Find(ResourceKey::Id(kRtGroupIcon), ResourceKey::Id(103))->language, 2052);

    const SectionView rsrc = SectionAt(saved, 1), reloc = SectionAt(saved, 2);
    EXPECT_GE(rsrc.virtualSize, archive.size());
    EXPECT_EQ(rsrc.rawSize % kFileAlignment, 0u);
    EXPECT_EQ(reloc.rva % kSectionAlignment, 0u);
    EXPECT_GE(reloc.rva, rsrc.rva + rsrc.virtualSize);
    EXPECT_EQ(reloc.rawPointer, rsrc.rawPointer + rsrc.rawSize);
    EXPECT_EQ(saved.substr(reloc.rawPointer, kRelocations.size()), kRelocations);
    EXPECT_EQ(Get32(saved, kDirectories + 8 * 5), reloc.rva + 4);  // relocations follow their section
    EXPECT_EQ(Get32(saved, kDirectories + 8 * 2 + 4), rsrc.virtualSize);
    EXPECT_EQ(Get32(saved, kOptional + 56), reloc.rva + kSectionAlignment);
    EXPECT_EQ(Get32(saved, kChecksum), PeChecksum(saved, kChecksum));
    EXPECT_EQ(saved.size(), size_t{reloc.rawPointer} + reloc.rawSize);

    // Smaller again: the section shrinks and the relocations move back.
    again.Set(ResourceKey::Text(u"ZIPRES"), ResourceKey::Id(101), "tiny", 2052);
    std::string shrunk;
    ASSERT_TRUE(again.Save(shrunk, &error)) << error;
    EXPECT_LT(shrunk.size(), saved.size() - archive.size() + 1000);
    EXPECT_EQ(SectionAt(shrunk, 2).rva, SectionAt(shrunk, 1).rva + kSectionAlignment);
    EXPECT_EQ(shrunk.substr(SectionAt(shrunk, 2).rawPointer, kRelocations.size()), kRelocations);
    PeImage third;
    ASSERT_TRUE(third.Load(shrunk, &error)) << error;
    EXPECT_EQ(third.Find(ResourceKey::Text(u"ZIPRES"), ResourceKey::Id(101))->data, "tiny");
}

TEST(PeImage, SetReplacesEveryLanguageAndRemoveTakesThemAll) {
    PeImage image;
    std::string error;
    ASSERT_TRUE(image.Load(MakeImage({}), &error)) << error;
    image.Resources().push_back({ResourceKey::Text(u"XML"), ResourceKey::Id(104), 2052, 0, "a"});
    image.Resources().push_back({ResourceKey::Text(u"XML"), ResourceKey::Id(104), 1033, 0, "b"});
    image.Set(ResourceKey::Text(u"xml"), ResourceKey::Id(104), "new", 0);
    ASSERT_EQ(image.Resources().size(), 2u);
    for (const Resource& r : image.Resources()) EXPECT_EQ(r.data, "new");
    std::string saved;
    ASSERT_TRUE(image.Save(saved, &error)) << error;
    PeImage again;
    ASSERT_TRUE(again.Load(saved, &error)) << error;
    EXPECT_EQ(again.Resources().size(), 2u);
    again.Remove(ResourceKey::Text(u"XML"), ResourceKey::Id(104));
    EXPECT_TRUE(again.Resources().empty());
}

TEST(PeImage, RefusesWhatItCannotRewrite) {
    std::string truncated = MakeImage({});
    truncated.resize(0x300);
    std::string noResources = MakeImage({});
    Put32(noResources, kDirectories + 8 * 2, 0);
    std::string looping = MakeImage({});
    // A root entry whose subdirectory is the root itself, at level 3.
    const uint32_t rsrc = SectionAt(looping, 1).rawPointer;
    Put16(looping, rsrc + 14, 1);
    Put32(looping, rsrc + 16, 3);
    Put32(looping, rsrc + 20, 0x80000000u);
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"not an executable", "hello", "no MZ header"},
        {"cut short", truncated, "beyond the end of the file"},
        {"signed", MakeImage({}, true), "signed"},
        {"no resources", noResources, "no resources"},
        {"code after the resources", MakeImage({{".late", 0x60000020, "code"}}), "cannot be moved"},
        {"a directory that contains itself", looping, "damaged resource directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PeImage image;
        std::string error;
        EXPECT_FALSE(image.Load(c.bytes, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace kavo::brand

// Rewriting the resources of a Windows executable: a small executable made
// here (headers, a code section, the resources, relocations after them) is
// edited and read back.

#include <gtest/gtest.h>

#include <string>

#include "pe_fixture.h"
#include "pe_image.h"

namespace kavo::brand {
namespace {

using namespace pe_fixture;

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

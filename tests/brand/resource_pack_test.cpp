// The resource pack a branded Linux program carries at its end.

#include <gtest/gtest.h>

#include "skin/resource_pack.h"

namespace kavo {
namespace {

// The resources include a 5000-byte payload and an empty one (id 105), so that large and
// zero-length data both have to come back byte for byte.
TEST(ResourcePack, WrittenPackIsFoundAtTheEndOfAProgramAndReadBack) {
    const std::vector<PackedResource> resources = {
        {101, "ZIPRES", std::string(5000, 'z')}, {104, "XML", "<microClient/>"}, {105, "MENU", ""}};
    const std::string pack = WriteResourcePack(resources);
    // The pack follows an ELF magic and 100 zero bytes, so ResourcePackSize has to find the pack
    // from the program's end alone, not from its start.
    const std::string program = std::string("\x7F" "ELF", 4) + std::string(100, '\0') + pack;
    ASSERT_EQ(ResourcePackSize(program), pack.size());
    std::vector<PackedResource> read;
    // Reading starts at program.size() - pack.size(), which is where the size just checked puts
    // the pack.
    ASSERT_TRUE(ReadResourcePack(std::string_view(program).substr(program.size() - pack.size()), read));
    ASSERT_EQ(read.size(), 3u);
    // Resources come back in the order they were written, so they are compared index by index.
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].id, resources[i].id);
        EXPECT_EQ(read[i].type, resources[i].type);
        EXPECT_EQ(read[i].bytes, resources[i].bytes);
    }
    // Two hundred zero bytes hold no pack trailer, and ResourcePackSize answers 0 rather than
    // failing.
    EXPECT_EQ(ResourcePackSize(std::string(200, '\0')), 0u);  // an unbranded program
}

TEST(ResourcePack, DamagedPacksReadAsNothing) {
    const std::string pack = WriteResourcePack({{101, "ZIPRES", "abc"}, {104, "XML", "de"}});
    auto with = [&](size_t at, char value) {
        std::string damaged = pack;
        damaged[at] = value;
        return damaged;
    };
    const size_t trailer = pack.size() - kResourcePackTrailerBytes;
    const size_t directory = 5;  // after the five data bytes
    // Each case changes one byte of a valid pack, or drops its first byte; the offsets count from
    // the trailer's start or from the directory's start, where the count comes first.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"directory offset beyond the pack", with(trailer + 16, '\x7F')},
        {"count larger than the directory", with(directory, '\x09')},
        {"type length beyond the directory", with(directory + 8, '\x7F')},
        {"data size beyond the data", with(directory + 4 + 4 + 2 + 6 + 8, '\x40')},
        {"cut short", pack.substr(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The output starts with one entry, so the test shows that a refused pack clears it rather
        // than leaving old or partly read content.
        std::vector<PackedResource> read{{1, "x", "y"}};
        EXPECT_FALSE(ReadResourcePack(c.bytes, read));
        EXPECT_TRUE(read.empty());
    }
}

}  // namespace
}  // namespace kavo

// The binary Windows resources made from a brand's files.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "win_resources.h"

namespace kavo::brand {
namespace {

std::string ReadSource(const std::string& relative) {
    // Reads a file of the source tree as bytes; a file that cannot be opened gives an empty
    // string.
    std::ifstream in(KAVO_SOURCE_DIR "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes each UTF-16 code unit as two bytes, low byte first.
std::string Utf16(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

TEST(WinResources, ShippedTrayMenuIsTheFortyByteMenu) {
    TrayMenu menu;
    std::string error;
    ASSERT_TRUE(ReadTrayMenu(ReadSource("resources/tray_menu.xml"), menu, &error)) << error;
    EXPECT_EQ(menu.resourceId, 105);
    // The expected bytes below add up to 8 + 4 + 12 + 6 + 8 + 2 = 40, the six-character text
    // taking 12 bytes and the four-character one 8.
    const std::string bytes = MenuResource(menu);
    // Header, the popup (flags 0x90, empty text), two items; the last ends the menu.
    const std::string expected = std::string("\0\0\0\0\x90\0\0\0", 8) + std::string("\0\0\x46\x9c", 4) +
                                 Utf16(u"显示游戏界面") + std::string("\0\0\x80\0\x47\x9c", 6) +
                                 Utf16(u"退出游戏") + std::string("\0\0", 2);
    EXPECT_EQ(bytes.size(), 40u);
    EXPECT_EQ(bytes, expected);
}

TEST(WinResources, IconGroupNamesEachImageOfTheIconFile) {
    std::vector<IconImage> images;
    std::string error;
    ASSERT_TRUE(ReadIcoFile(ReadSource("resources/app.ico"), images, &error)) << error;
    // Four images are expected, and the largest comes first.
    ASSERT_EQ(images.size(), 4u);
    // The 256 px image first, then 16, 32 and 48 (tools/gen-assets says why).
    EXPECT_EQ(images[0].width, 256);
    EXPECT_EQ(images[3].width, 48);
    EXPECT_EQ(images[3].data.size(), 9640u);
    // The group holds a 6-byte header and one 14-byte entry per image, and its ids count up from
    // the 7 given, one per image.
    const std::string group = GroupIconResource(images, 7);
    EXPECT_EQ(group.size(), 6u + 4 * 14u);
    std::vector<uint16_t> ids;
    ASSERT_TRUE(GroupIconIds(group, ids));
    EXPECT_EQ(ids, (std::vector<uint16_t>{7, 8, 9, 10}));
    // A 256 px image is written as 0 in the directory.
    EXPECT_EQ(group[6 + 0 * 14], '\0');
    EXPECT_EQ(group[6 + 3 * 14], '\x30');

    // Three six-byte inputs, none of which ReadIcoFile accepts.
    for (const std::string& bad : {std::string("\0\0\2\0\1\0", 6), std::string("\0\0\1\0\1\0", 6),
                                   std::string("\0\0\1\0\0\0", 6)}) {
        EXPECT_FALSE(ReadIcoFile(bad, images, &error));
    }
}

TEST(WinResources, VersionInformationHoldsTheBrandsNamesAndNumbers) {
    VersionInfo info;
    ASSERT_TRUE(ParseVersion("2.5.1", info.version));
    info.versionText = "2.5.1";
    info.productName = "雾港棋局";
    info.publisher = "Demo & Co";
    info.fileName = "雾港棋局.exe";
    const std::string bytes = VersionResource(info);
    // The first two bytes, low byte first, hold the length of the whole resource.
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8, bytes.size());
    // The key starts after three 16-bit words; its 15 characters take 30 bytes.
    EXPECT_EQ(bytes.substr(6, 30), Utf16(u"VS_VERSION_INFO"));
    // The fixed part: signature, then the file version 2.5.1.0.
    const size_t fixed = bytes.find(std::string("\xBD\x04\xEF\xFE", 4));
    // 6 + 30 bytes, plus a 2-byte terminator and 2 bytes of padding to a 4-byte boundary, put the
    // signature at 40.
    ASSERT_EQ(fixed, 40u);
    // Each 32-bit half is written low byte first and holds the earlier part in its high word, so
    // 2.5 gives bytes 5,0,2,0 and 1.0 gives 0,0,1,0.
    EXPECT_EQ(bytes.substr(fixed + 8, 8), std::string("\5\0\2\0\0\0\1\0", 8));
    for (const char16_t* s : {u"ProductName", u"雾港棋局", u"Demo & Co", u"雾港棋局.exe", u"2.5.1",
                                    u"080404B0", u"Translation"})
        EXPECT_NE(bytes.find(Utf16(s)), std::string::npos) << std::u16string(s).size();
}

TEST(WinResources, VersionNumbers) {
    const struct {
        const char* text;
        bool ok;
        uint16_t parts[4];
    } cases[] = {
        {"1", true, {1, 0, 0, 0}},       {"1.2.3.4", true, {1, 2, 3, 4}}, {"65535.0", true, {65535, 0, 0, 0}},
        {"", false, {}},                 {"1.", false, {}},               {"1..2", false, {}},
        {"1.2.3.4.5", false, {}},        {"65536", false, {}},            {"1.2b", false, {}},
        {"-1", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The parts start at 9 so the test shows that ParseVersion writes all four, filling the
        // missing ones with 0, as "1" gives 1,0,0,0.
        uint16_t v[4] = {9, 9, 9, 9};
        EXPECT_EQ(ParseVersion(c.text, v), c.ok);
        if (!c.ok) continue;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.parts[i]);
    }
}

}  // namespace
}  // namespace kavo::brand

// Golden renders of the shipped windows. Each case paints a window headless
// and compares a hash of its pixels with tests/skin/golden.csv. On a
// mismatch the render is written as a PNG for a person to look at; if the
// change is intended, run the tests with KAVO_UPDATE_GOLDEN=1 to rewrite the
// file, and review the new pictures before committing it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "skin/attribute_values.h"
#include "skin/png_writer.h"
#include "skin/skin_preview.h"
#include "skin/text_headless.h"
#include "skin/xml_document.h"

namespace kavo {
namespace {

// KAVO_SOURCE_DIR is a macro supplied to the compiler, so the path points into the source tree
// rather than the build tree.
const char* const kGoldenFile = KAVO_SOURCE_DIR "/tests/skin/golden.csv";

// Cases are aggregate-initialised by position in the order id, layout, size, loginButtons, hot,
// pushed, show, hide, texts, scale. A case that only sets pushed, such as "login_pushed_recharge",
// has to write {} for hot first.
struct GoldenCase {
    const char* id;
    const char* layout;
    Size size;
    bool loginButtons = false;  // place the six buttons from the configuration
    std::vector<const char*> hot = {}, pushed = {}, show = {}, hide = {};
    std::vector<std::pair<const char*, const char*>> texts = {};
    Scale scale = {};
};

// Lets gtest print a case as its id instead of dumping the struct's bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.id;
}

// Every id becomes a test name and a golden row key, so ids must be unique and made of letters,
// digits and underscores.
const GoldenCase kCases[] = {
    {"login", "login.xml", {1158, 730}, true},
    {"login_hot_official", "login.xml", {1158, 730}, true, {"officialbtn"}},
    {"login_pushed_recharge", "login.xml", {1158, 730}, true, {}, {"rechargebtn"}},
    {"login_hot_close", "login.xml", {1158, 730}, true, {"closebtn"}},
    {"login_pushed_min", "login.xml", {1158, 730}, true, {}, {"minbtn"}},
    {"pane", "loginWebWnd.xml", {637, 523}},
    {"game",
     "playGameWindow.xml",
     {1286, 768},
     false,
     {},
     {},
     {},
     {},
     {{"titelLabel", "雾港棋局"}}},
    {"game_hot_set", "playGameWindow.xml", {1286, 768}, false, {"setbtn"}},
    {"game_pushed_close", "playGameWindow.xml", {1286, 768}, false, {}, {"closebtn"}},
    {"game_maximised_button",
     "playGameWindow.xml",
     {1286, 768},
     false,
     {"maxbtn"},
     {},
     {"maxbtn"},
     {"restorebtn"}},
    {"game_1920",
     "playGameWindow.xml",
     {1920, 1080},
     false,
     {},
     {},
     {},
     {},
     {{"titelLabel", "雾港棋局 - 第一区"}}},
    {"settings", "setWnd.xml", {58, 54}},
    {"settings_hot_fullscreen", "setWnd.xml", {58, 54}, false, {"quanping"}},
    {"settings_pushed_cache", "setWnd.xml", {58, 54}, false, {}, {"qinglihuancun"}},
    // At 150 % and 200 %: the same windows drawn into device pixels.
    {"login_150", "login.xml", {1158, 730}, true, {}, {}, {}, {}, {}, {3, 2}},
    {"login_200_hot_close", "login.xml", {1158, 730}, true, {"closebtn"}, {}, {}, {}, {}, {2, 1}},
    {"pane_150", "loginWebWnd.xml", {637, 523}, false, {}, {}, {}, {}, {}, {3, 2}},
    {"pane_200", "loginWebWnd.xml", {637, 523}, false, {}, {}, {}, {}, {}, {2, 1}},
    {"game_150",
     "playGameWindow.xml",
     {1286, 768},
     false,
     {"setbtn"},
     {},
     {},
     {},
     {{"titelLabel", "雾港棋局"}},
     {3, 2}},
    {"game_200",
     "playGameWindow.xml",
     {1286, 768},
     false,
     {},
     {"closebtn"},
     {},
     {},
     {{"titelLabel", "雾港棋局"}},
     {2, 1}},
    {"settings_150", "setWnd.xml", {58, 54}, false, {"quanping"}, {}, {}, {}, {}, {3, 2}},
    {"settings_200", "setWnd.xml", {58, 54}, false, {}, {"qinglihuancun"}, {}, {}, {}, {2, 1}},
};

// FNV-1a 64 with its standard offset basis and prime. Each pixel's four bytes are folded in lowest
// first by shifting, so the hash does not depend on host byte order.
uint64_t HashPixels(const Bitmap& bitmap) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : bitmap.pixels()) {
        for (int i = 0; i < 4; ++i) {
            h ^= (p >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    return h;
}

std::string Hex(uint64_t v) {
    // 16 hex digits plus the terminator; %016llx zero-pads, so every hash has the same width in
    // the file.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// id -> "WxH,hash"
std::map<std::string, std::string> ReadGolden() {
    // If the file is missing, the stream fails at once and the map comes back empty, so every case
    // reports "(no row)".
    std::map<std::string, std::string> rows;
    std::ifstream in(kGoldenFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t comma = line.find(',');
        // The key is the text before the first comma, and the value is the rest, "WxH,hash". A
        // line without a comma is skipped, and a repeated id keeps the last row.
        if (comma != std::string::npos) rows[line.substr(0, comma)] = line.substr(comma + 1);
    }
    return rows;
}

void WriteGolden(const std::map<std::string, std::string>& rows) {
    // Rewrites the whole file. std::map orders the rows by id, and the leading '#' line is one
    // ReadGolden skips.
    std::ofstream out(kGoldenFile);
    out << "# case,size,FNV-1a 64 of the premultiplied pixels (see golden_test.cpp)\n";
    for (const auto& [id, value] : rows) out << id << ',' << value << '\n';
}

// The six configured rectangles of the shipped configuration document.
std::vector<std::pair<std::string, Rect>> LoginButtonRects() {
    std::ifstream in(KAVO_SOURCE_DIR "/resources/config.xml", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadFromMem(bytes.data(), bytes.size()));
    const std::pair<const char*, const char16_t*> names[] = {
        {"minbtn", u"miniRect"},          {"closebtn", u"closeRect"},
        {"officialbtn", u"officialRect"}, {"forumbtn", u"forumRect"},
        {"supportbtn", u"supportRect"},   {"rechargebtn", u"rechargeRect"},
    };
    std::vector<std::pair<std::string, Rect>> result;
    for (const auto& [button, setting] : names) {
        // Each button name pairs with a child of the root named by its setting; that child's
        // "value" attribute is parsed as the rectangle.
        XmlNode node = doc.GetRoot().GetChild(setting);
        result.emplace_back(button, attr::ParseRect(node.GetAttributeValue(u"value")));
    }
    return result;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {
protected:
    // The skin is opened once for all parameterised cases; a failed ASSERT here fails every case
    // of the suite.
    static void SetUpTestSuite() {
        s_skin = new SkinSource;
        std::string error;
        ASSERT_TRUE(s_skin->Open(KAVO_SOURCE_DIR "/resources/skin", error)) << error;
    }
    static void TearDownTestSuite() {
        // The archive pointer is cleared before the source is deleted, so PaintManager is not left
        // pointing at freed memory.
        PaintManager::SetSkinArchive(nullptr);
        delete s_skin;
        s_skin = nullptr;
    }
    static SkinSource* s_skin;
};
SkinSource* Golden::s_skin = nullptr;

void Render(const GoldenCase& c, SkinSource& skin, Bitmap& out) {
    // Render sets the global archive itself, so the determinism test can use its own SkinSource.
    PaintManager::SetSkinArchive(&skin.GetArchive());
    HeadlessTextRenderer text;
    WindowPreview preview(&text);
    std::string error;
    ASSERT_TRUE(preview.Build(WString::FromUtf8(c.layout).view(), error)) << error;
    if (c.loginButtons) {
        for (const auto& [name, rect] : LoginButtonRects()) {
            ASSERT_TRUE(preview.PlaceFloating(name, rect, error)) << error;
        }
    }
    for (const char* name : c.show) ASSERT_TRUE(preview.SetVisible(name, true, error)) << error;
    for (const char* name : c.hide) ASSERT_TRUE(preview.SetVisible(name, false, error)) << error;
    for (const auto& [name, value] : c.texts) {
        ASSERT_TRUE(preview.SetText(name, value, error)) << error;
    }
    // Visibility, text and placement are applied before layout, while hover and press come after
    // layout and scaling, just before painting.
    preview.Layout(c.size);
    preview.SetScale(c.scale);
    for (const char* name : c.hot) ASSERT_TRUE(preview.Hover(name, error)) << error;
    for (const char* name : c.pushed) ASSERT_TRUE(preview.Press(name, error)) << error;
    preview.Render(out);
}

TEST_P(Golden, RenderMatchesTheReference) {
    const GoldenCase& c = GetParam();
    Bitmap bitmap;
    Render(c, *s_skin, bitmap);
    // The bitmap is in device pixels, so its size is checked against the scaled size, and that
    // size is part of the stored row.
    const Size device = c.scale.ToDevice(c.size);
    ASSERT_EQ(bitmap.width(), device.cx);
    ASSERT_EQ(bitmap.height(), device.cy);
    std::string actual =
        std::to_string(device.cx) + "x" + std::to_string(device.cy) + "," + Hex(HashPixels(bitmap));
    std::map<std::string, std::string> rows = ReadGolden();
    // In update mode the row is overwritten before the comparison below, so the case passes and
    // only the file changes.
    if (std::getenv("KAVO_UPDATE_GOLDEN")) {
        rows[c.id] = actual;
        WriteGolden(rows);
    }
    auto it = rows.find(c.id);
    if (it != rows.end() && it->second == actual) return;

    // Mismatching pictures go to the build tree under golden/<id>.png, not next to the golden
    // file.
    std::filesystem::path dir = std::filesystem::path(KAVO_BINARY_DIR) / "golden";
    std::filesystem::create_directories(dir);
    std::string png = (dir / (std::string(c.id) + ".png")).string();
    std::string error;
    EXPECT_TRUE(WritePng(png, bitmap, true, &error)) << error;
    ADD_FAILURE() << "render of " << c.id << " differs from tests/skin/golden.csv\n"
                  << "  expected: " << (it == rows.end() ? "(no row)" : it->second) << "\n"
                  << "  actual:   " << actual << "\n"
                  << "  picture:  " << png << "\n"
                  << "If the change is intended, look at the picture and rerun with "
                     "KAVO_UPDATE_GOLDEN=1.";
}

// The name generator uses each id as the test name.
INSTANTIATE_TEST_SUITE_P(ShippedWindows, Golden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             return std::string(info.param.id);
                         });

// Two renders of one window are identical, and button states really change
// pixels (so the hashes above tell the states apart).
TEST(GoldenRenders, AreDeterministicAndShowButtonStates) {
    SkinSource skin;
    std::string error;
    ASSERT_TRUE(skin.Open(KAVO_SOURCE_DIR "/resources/skin", error)) << error;
    Bitmap a, b, hot, pushed;
    Render(kCases[0], skin, a);
    Render(kCases[0], skin, b);
    // kCases[1] hovers officialbtn and kCases[2] pushes rechargebtn, both on the plain login
    // layout of kCases[0].
    Render(kCases[1], skin, hot);
    Render(kCases[2], skin, pushed);
    EXPECT_EQ(a.pixels(), b.pixels());
    EXPECT_NE(a.pixels(), hot.pixels());
    // The link buttons' pushed picture is their normal one.
    EXPECT_EQ(a.pixels(), pushed.pixels());
    // The local skin is destroyed at the end of the test, so the archive pointer is cleared here
    // as in TearDownTestSuite.
    PaintManager::SetSkinArchive(nullptr);
}

}  // namespace
}  // namespace kavo

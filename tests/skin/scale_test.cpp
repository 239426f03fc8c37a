// Display scale: the one rounding rule between logical and device pixels,
// the choice of a picture's sharper sibling, and pixel checks that hard
// edges stay hard when small layouts of our own are drawn at 2 and 3.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "skin/image.h"
#include "skin/layout_builder.h"
#include "skin/paint_manager.h"
#include "skin/scale.h"
#include "skin/text_headless.h"
#include "skin/zip_archive.h"
#include "skin/zip_writer.h"

#include "support/png_encode.h"

namespace kavo {
namespace {

// ------------------------------------------------------------ rounding rule

TEST(Scale, MapsEdgesByOneRoundingRule) {
    struct Case {
        Scale scale;
        int logical, device;
    } cases[] = {
        {{1, 1}, -7, -7},  {{2, 1}, 3, 6},    {{2, 1}, -3, -6},   {{3, 1}, 4, 12},
        {{3, 2}, 1, 2},    {{3, 2}, 3, 5},    {{3, 2}, -1, -1},   {{3, 2}, 1158, 1737},
        {{5, 4}, 2, 3},    {{5, 4}, 6, 8},    {{120, 96}, 1, 1},  {{144, 96}, 730, 1095},
        {{2, 1}, 1158, 2316}, {{2, 1}, 730, 1460},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale.num) + "/" + std::to_string(c.scale.den) + " of " +
                     std::to_string(c.logical));
        EXPECT_EQ(c.scale.ToDevice(c.logical), c.device);
    }
    EXPECT_EQ(Scale::FromDpi(192), (Scale{2, 1}));
    EXPECT_EQ(Scale::FromDpi(144).Reduced().num, 3);
    EXPECT_TRUE(Scale::FromDpi(96).IsOne());
}

// A device pixel lies in a mapped rectangle exactly when its logical pixel
// lies in the logical rectangle, so hit tests in device pixels agree with
// what is drawn; and rectangles sharing an edge share it after mapping.
TEST(Scale, DevicePointsHitWhatIsDrawnThere) {
    for (Scale s : {Scale{5, 4}, Scale{3, 2}, Scale{7, 4}, Scale{2, 1}, Scale{9, 4}, Scale{3, 1}}) {
        SCOPED_TRACE(std::to_string(s.num) + "/" + std::to_string(s.den));
        for (int l = -6; l < 6; ++l) {
            for (int r = l + 1; r < l + 8; ++r) {
                const Rect logical{l, 0, r, 1};
                const Rect device = s.ToDevice(logical);
                for (int x = device.left - 4; x < device.right + 4; ++x) {
                    const int lx = s.ToLogical(x);
                    ASSERT_EQ(x >= device.left && x < device.right, lx >= l && lx < r)
                        << "device x " << x << " in [" << l << "," << r << ")";
                }
                EXPECT_EQ(s.ToLogicalCover(device), logical);
            }
        }
    }
}

TEST(Scale, ReadsDecimalScales) {
    struct Case {
        const char* text;
        bool ok;
        Scale scale;
    } cases[] = {
        {"1", true, {1, 1}},    {"1.5", true, {3, 2}},  {"2", true, {2, 1}},
        {"1.25", true, {5, 4}}, {"3.0", true, {3, 1}},  {"0.5", true, {1, 2}},
        {"8", true, {8, 1}},    {"0.4", false, {}},     {"9", false, {}},
        {"1.", false, {}},      {".5", false, {}},      {"1.125", false, {}},
        {"2x", false, {}},      {"", false, {}},        {"-2", false, {}},
        {"99999999999", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Scale s{7, 7};
        EXPECT_EQ(ParseScale(c.text, s), c.ok);
        if (c.ok) {
            EXPECT_EQ(s, c.scale);
        }
    }
}

// ------------------------------------------------------------------ siblings

TEST(Scale, SiblingNamesGoBeforeTheExtension) {
    struct Case {
        const char16_t* name;
        int density;
        const char16_t* sibling;
    } cases[] = {
        {u"close_n.png", 2, u"close_n@2x.png"},
        {u"dir/bg.bmp", 3, u"dir/bg@3x.bmp"},
        {u"dir.v/plain", 2, u"dir.v/plain@2x"},
        {u"dir\\a.b.png", 2, u"dir\\a.b@2x.png"},
        {u".png", 2, u".png@2x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SiblingName(WString(c.name), c.density).str(), std::u16string(c.sibling));
    }
}

using test::EncodePng;
using test::Rgba;

std::vector<Rgba> Filled(int w, int h, Rgba colour) {
    return std::vector<Rgba>(static_cast<size_t>(w) * h, colour);
}

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255}, kMagenta{255, 0, 255, 255};

uint32_t Pixel(Rgba c) {
    return (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
}

class SiblingImages : public ::testing::Test {
protected:
    void SetUp() override {
        ZipWriter writer;
        auto add = [&](const char* name, int w, int h, const std::vector<Rgba>& px) {
            const std::vector<uint8_t> png = EncodePng(w, h, px);
            ASSERT_TRUE(writer.Add(name, png.data(), png.size(), ZipWriter::kDeflated));
        };
        add("two.png", 2, 2, Filled(2, 2, kRed));
        add("two@2x.png", 4, 4, Filled(4, 4, kGreen));
        add("both.png", 2, 2, Filled(2, 2, kRed));
        add("both@2x.png", 4, 4, Filled(4, 4, kGreen));
        add("both@3x.png", 6, 6, Filled(6, 6, kBlue));
        add("plain.png", 2, 2, Filled(2, 2, kRed));
        std::vector<Rgba> keyed = Filled(4, 4, kGreen);
        keyed[0] = kMagenta;
        add("keyed@2x.png", 4, 4, keyed);
        add("keyed.png", 2, 2, Filled(2, 2, kRed));
        ASSERT_TRUE(archive.Open(writer.Finish()));
        source.archive = &archive;
        source.currentDirectory = false;
    }
    const ImageData* At(const char16_t* name, Scale scale, uint32_t mask = 0) {
        return table.GetImageForScale(WString(name), {}, mask, source, false, scale);
    }
    SkinArchive archive;
    ImageSource source;
    ImageTable table;
};

TEST_F(SiblingImages, TheBestSiblingIsUsedAboveOne) {
    struct Case {
        const char16_t* name;
        Scale scale;
        int density;
    } cases[] = {
        {u"two.png", {1, 1}, 1},  {u"two.png", {5, 4}, 2},  {u"two.png", {3, 2}, 2},
        {u"two.png", {2, 1}, 2},  {u"two.png", {3, 1}, 2},  {u"both.png", {3, 2}, 2},
        {u"both.png", {2, 1}, 2}, {u"both.png", {5, 2}, 3}, {u"both.png", {3, 1}, 3},
        {u"both.png", {4, 1}, 3}, {u"plain.png", {2, 1}, 1}, {u"plain.png", {3, 1}, 1},
        {u"two.png", {1, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.name).ToUtf8() + " at " + std::to_string(c.scale.num) + "/" +
                     std::to_string(c.scale.den));
        const ImageData* image = At(c.name, c.scale);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->density, c.density);
        EXPECT_EQ(image->width, 2 * c.density);
        EXPECT_EQ(image->logicalWidth(), 2);
    }
    // The plain record stays what it was; a sibling is a record of its own.
    EXPECT_EQ(table.Find(u"two.png")->density, 1);
    EXPECT_EQ(table.Find(u"two@2x.png")->density, 2);
    // A sibling is loaded with the picture's colour key.
    const ImageData* keyed = At(u"keyed.png", {2, 1}, 0xFFFF00FF);
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(keyed->pixels[0], 0u);
    EXPECT_TRUE(keyed->alpha);
    // A picture with a resource type never looks for a sibling.
    EXPECT_EQ(table.GetImageForScale(u"both.png", u"PNG", 0, source, false, {2, 1}), nullptr);
}

TEST_F(SiblingImages, APictureDecodedAheadIsTheOneLookedUp) {
    // What a plain table loads is what a table decoding ahead must give.
    struct Case {
        const char16_t* name;
        Scale scale;
        uint32_t mask;
        bool forceAlpha;
    } cases[] = {
        {u"plain.png", {1, 1}, 0, false},
        {u"keyed.png", {2, 1}, 0xFFFF00FF, true},  // the sibling, with the key
        {u"both.png", {3, 1}, 0, false},
    };
    ImageSource gone;  // reads nothing: only what was decoded ahead can be found
    gone.currentDirectory = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.name).ToUtf8());
        ImageTable plain, ahead;
        const ImageData* expected =
            plain.GetImageForScale(WString(c.name), {}, c.mask, source, c.forceAlpha, c.scale);
        ASSERT_NE(expected, nullptr);
        ahead.DecodeAhead(WString(c.name), {}, c.mask, source, c.forceAlpha, c.scale);
        const ImageData* got =
            ahead.GetImageForScale(WString(c.name), {}, c.mask, gone, c.forceAlpha, c.scale);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->pixels, expected->pixels);
        EXPECT_EQ(got->density, expected->density);
        EXPECT_EQ(got->alpha, expected->alpha);
        EXPECT_EQ(got->mask, c.mask);
    }
    // Asked for with another key, the picture is decoded afresh with that one.
    ImageTable table;
    table.DecodeAhead(u"keyed.png", {}, 0, source, false, {2, 1});
    const ImageData* keyed =
        table.GetImageForScale(u"keyed.png", {}, 0xFFFF00FF, source, false, {2, 1});
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(keyed->pixels[0], 0u);
    // Nothing is started for a picture that cannot be read, nor twice.
    table.DecodeAhead(u"missing.png", {}, 0, source, false, {});
    EXPECT_EQ(table.GetImage(u"missing.png", {}, 0, source, false), nullptr);
    table.DecodeAhead(u"plain.png", {}, 0, source, false, {});
    table.DecodeAhead(u"plain.png", {}, 0, source, false, {});
    // A table cleared or gone with a decode under way waits for it.
    table.Clear();
    EXPECT_EQ(table.GetImage(u"plain.png", {}, 0, gone, false), nullptr);
    ImageTable dropped;
    dropped.DecodeAhead(u"both.png", {}, 0, source, false, {2, 1});
}

// ------------------------------------------------------------- pixel checks

// Small layouts of our own drawn headless at a scale, with pictures from an
// archive.
class ScaledRender : public ::testing::Test {
protected:
    void SetUp() override {
        ZipWriter writer;
        auto add = [&](const char* name, int w, int h, const std::vector<Rgba>& px) {
            const std::vector<uint8_t> png = EncodePng(w, h, px);
            ASSERT_TRUE(writer.Add(name, png.data(), png.size(), ZipWriter::kDeflated));
        };
        // 8 x 8: a 3-pixel frame whose top-left corner is a checkerboard
        // (every pixel a hard edge), red elsewhere in the frame, white inside.
        frame = Filled(8, 8, kWhite);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                if (x >= 3 && x < 5 && y >= 3 && y < 5) continue;
                frame[y * 8 + x] = (x < 3 && y < 3) ? ((x + y) % 2 ? kBlack : kWhite) : kRed;
            }
        add("frame.png", 8, 8, frame);
        // Its sibling: the same design at 16 x 16, but blue, so a test sees
        // which picture was drawn.
        frame2x = Filled(16, 16, kWhite);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                if (x >= 6 && x < 10 && y >= 6 && y < 10) continue;
                frame2x[y * 16 + x] =
                    (x < 6 && y < 6) ? ((x / 2 + y / 2) % 2 ? kBlack : kWhite) : kBlue;
            }
        add("sharp.png", 8, 8, frame);
        add("sharp@2x.png", 16, 16, frame2x);
        ASSERT_TRUE(archive.Open(writer.Finish()));
        PaintManager::SetSkinArchive(&archive);
        PaintManager::SetResourcePath(WString());
    }
    void TearDown() override { PaintManager::SetSkinArchive(nullptr); }

    // Builds `layout` at `size` and paints it at `scale`.
    Bitmap Render(const char* layout, Size size, Scale scale) {
        PaintManager manager;
        manager.SetTextRenderer(&text);
        LayoutBuilder builder;
        std::unique_ptr<Control> root =
            builder.Create(WString::FromUtf8(layout).view(), nullptr, &manager);
        EXPECT_NE(root, nullptr) << builder.GetError();
        Bitmap out;
        if (!root) return out;
        manager.AttachRoot(std::move(root));
        manager.OnSize(size);
        const Size device = scale.ToDevice(size);
        out.Reset(device.cx, device.cy);
        Canvas canvas = out.canvas();
        canvas.scale = scale;
        manager.Paint(canvas, {0, 0, size.cx, size.cy});
        return out;
    }
    static uint32_t At(const Bitmap& b, int x, int y) {
        return b.pixels()[static_cast<size_t>(y) * b.width() + x];
    }

    std::vector<Rgba> frame, frame2x;
    SkinArchive archive;
    HeadlessTextRenderer text;
};

TEST_F(ScaledRender, NineSliceCornersStayExactAndHard) {
    const char* layout =
        "<Window><Control bkimage=\"file='frame.png' corner='3,3,3,3'\" /></Window>";
    for (int s : {2, 3}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        const Bitmap b = Render(layout, {20, 14}, {s, 1});
        ASSERT_EQ(b.width(), 20 * s);
        ASSERT_EQ(b.height(), 14 * s);
        // The corner is the picture's corner, each pixel an s x s block.
        for (int y = 0; y < 3 * s; ++y)
            for (int x = 0; x < 3 * s; ++x)
                ASSERT_EQ(At(b, x, y), Pixel(frame[(y / s) * 8 + x / s])) << x << "," << y;
        // No pixel anywhere is a blend of two of the picture's colours, and
        // the frame is exactly 3 s device pixels wide on every side.
        const std::set<uint32_t> pure = {Pixel(kRed), Pixel(kWhite), Pixel(kBlack)};
        for (uint32_t p : b.pixels()) ASSERT_TRUE(pure.count(p)) << std::hex << p;
        EXPECT_EQ(At(b, 10 * s, 3 * s - 1), Pixel(kRed));
        EXPECT_EQ(At(b, 10 * s, 3 * s), Pixel(kWhite));
        EXPECT_EQ(At(b, 20 * s - 3 * s, 7 * s), Pixel(kRed));
        EXPECT_EQ(At(b, 20 * s - 3 * s - 1, 7 * s), Pixel(kWhite));
        EXPECT_EQ(At(b, 10 * s, 14 * s - 3 * s), Pixel(kRed));
        EXPECT_EQ(At(b, 10 * s, 14 * s - 3 * s - 1), Pixel(kWhite));
    }
}

TEST_F(ScaledRender, TheDoubleSiblingIsDrawnOneToOneAtTwo) {
    const char* layout =
        "<Window><Control bkimage=\"file='sharp.png' corner='3,3,3,3'\" /></Window>";
    const Bitmap at1 = Render(layout, {20, 14}, {1, 1});
    EXPECT_EQ(At(at1, 10, 0), Pixel(kRed));
    const Bitmap b = Render(layout, {20, 14}, {2, 1});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(At(b, x, y), Pixel(frame2x[y * 16 + x]));
    EXPECT_EQ(At(b, 20, 0), Pixel(kBlue));
    EXPECT_EQ(At(b, 20, 5), Pixel(kBlue));
    EXPECT_EQ(At(b, 20, 6), Pixel(kWhite));
}

TEST_F(ScaledRender, OnePixelBordersBecomeWholeDevicePixels) {
    const char* layout =
        "<Window><Control bkcolor=\"#FFFFFFFF\" bordercolor=\"#FF000000\" bordersize=\"1\" />"
        "</Window>";
    for (Scale s : {Scale{2, 1}, Scale{3, 1}, Scale{3, 2}}) {
        SCOPED_TRACE(std::to_string(s.num) + "/" + std::to_string(s.den));
        const Bitmap b = Render(layout, {9, 7}, s);
        const int px = s.ToDevice(1);
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                const bool border = x < px || y < px || x >= b.width() - (s.ToDevice(9) - s.ToDevice(8)) ||
                                    y >= b.height() - (s.ToDevice(7) - s.ToDevice(6));
                ASSERT_EQ(At(b, x, y), border ? 0xFF000000u : 0xFFFFFFFFu) << x << "," << y;
            }
    }
}

// Text on a scaled canvas is set with the font at the scaled size: the same
// pixels as the layout written at that size and drawn at 1.
TEST_F(ScaledRender, TextIsSetAtTheScaledSize) {
    auto layout = [](int k) {
        auto n = [k](int v) { return std::to_string(v * k); };
        return "<Window><Font name=\"x\" size=\"" + n(12) +
               "\" default=\"true\" /><VerticalLayout bkcolor=\"#FFFFFFFF\">"
               "<Label text=\"Kavo 雾港\" textcolor=\"#FF102030\" height=\"" +
               n(20) + "\" textpadding=\"" + n(3) + ",0,0,0\" /></VerticalLayout></Window>";
    };
    for (int s : {2, 3}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        const Bitmap scaled = Render(layout(1).c_str(), {80, 20}, {s, 1});
        const Bitmap native = Render(layout(s).c_str(), {80 * s, 20 * s}, {1, 1});
        ASSERT_EQ(scaled.width(), native.width());
        EXPECT_EQ(scaled.pixels(), native.pixels());
        // And the text is really there, in its own colour.
        size_t solid = 0;
        for (uint32_t p : scaled.pixels()) solid += p == 0xFF102030u;
        EXPECT_GT(solid, size_t(20 * s));
    }
}

}  // namespace
}  // namespace kavo

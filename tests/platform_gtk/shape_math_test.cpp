// Window shapes computed from pixels and geometry.

#include "platform/gtk/shape_math.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo::gtk {
namespace {

constexpr uint32_t kKeyGreen = 0xFF00FF00;

// Whether (x, y) is covered by one of the rectangles.
bool Covered(const std::vector<Rect>& rects, int x, int y) {
    for (const Rect& r : rects)
        if (r.contains({x, y})) return true;
    return false;
}

int Area(const std::vector<Rect>& rects) {
    int area = 0;
    for (const Rect& r : rects) area += r.width() * r.height();
    return area;
}

TEST(ColorKeyShape, OnlyThePureKeyColourIsCutOut) {
    // One row per case: pure green goes, every near green stays.
    const uint32_t row[] = {kKeyGreen, 0xFF00FE00, 0xFF01FF00, 0xFF00FF01, 0x8000FF00, 0xFF000000};
    std::vector<Rect> shape = ColorKeyShape(row, 6, 1, 6, RgbOfColorRef(0x0000FF00));
    EXPECT_FALSE(Covered(shape, 0, 0));
    for (int x = 1; x < 5; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(Covered(shape, x, 0), x != 4) << "a key colour with other alpha is still the key";
    }
    EXPECT_TRUE(Covered(shape, 5, 0));
}

TEST(ColorKeyShape, CoversExactlyTheNonKeyPixelsAndMergesEqualRows) {
    // A 10 x 6 picture: green border of 2, a 6 x 2 opaque block inside.
    const int w = 10, h = 6;
    std::vector<uint32_t> pixels(w * h, kKeyGreen);
    for (int y = 2; y < 4; ++y)
        for (int x = 2; x < 8; ++x) pixels[y * w + x] = 0xFF102030;
    std::vector<Rect> shape = ColorKeyShape(pixels.data(), w, h, w, 0x00FF00);
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ(shape[0], (Rect{2, 2, 8, 4}));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(Covered(shape, x, y), pixels[y * w + x] != kKeyGreen) << x << "," << y;
}

TEST(ColorKeyShape, RespectsTheStride) {
    // Two visible columns of a wider buffer; the padding is opaque and must
    // not leak into the shape.
    const uint32_t buffer[] = {kKeyGreen,  0xFF000000, 0xFFFFFFFF,
                               0xFF000000, kKeyGreen,  0xFFFFFFFF};
    std::vector<Rect> shape = ColorKeyShape(buffer, 2, 2, 3, 0x00FF00);
    EXPECT_EQ(Area(shape), 2);
    EXPECT_TRUE(Covered(shape, 1, 0));
    EXPECT_TRUE(Covered(shape, 0, 1));
}

TEST(AlphaShape, KeepsPixelsAtLeastHalfOpaque) {
    const uint32_t row[] = {0x00000000, 0x7F000000, 0x80000000, 0xFFFFFFFF};
    std::vector<Rect> shape = AlphaShape(row, 4, 1, 4);
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ(shape[0], (Rect{2, 0, 4, 1}));
}

TEST(ClickShape, TakesEveryPixelNotFullyTransparent) {
    const uint32_t row[] = {0x00FFFFFF, 0x01000000, 0x7F000000, 0x00000000, 0xFF000000};
    std::vector<Rect> shape = ClickShape(row, 5, 1, 5);
    ASSERT_EQ(shape.size(), 2u);
    EXPECT_EQ(shape[0], (Rect{1, 0, 3, 1}));
    EXPECT_EQ(shape[1], (Rect{4, 0, 5, 1}));
}

TEST(AlphaFingerprint, ChangesWhenASoftEdgeAppearsOrGoes) {
    std::vector<uint32_t> clear(4, 0x00000000), faint(4, 0x00000000);
    faint[2] = 0x01000000;
    EXPECT_NE(AlphaFingerprint(clear.data(), 4, 1, 4), AlphaFingerprint(faint.data(), 4, 1, 4));
}

TEST(AlphaFingerprint, ChangesWithTheShapeNotWithColour) {
    std::vector<uint32_t> a(16, 0xFF000000), b(16, 0xFFFFFFFF), c(16, 0xFF000000);
    c[5] = 0x10000000;
    EXPECT_EQ(AlphaFingerprint(a.data(), 4, 4, 4), AlphaFingerprint(b.data(), 4, 4, 4));
    EXPECT_NE(AlphaFingerprint(a.data(), 4, 4, 4), AlphaFingerprint(c.data(), 4, 4, 4));
    EXPECT_NE(AlphaFingerprint(a.data(), 4, 4, 4), AlphaFingerprint(a.data(), 8, 2, 8));
}

TEST(RoundRectShape, RoundsOnlyTheCornersOfTheOnePixelLargerBox) {
    // The region is Windows' rounded rectangle from (0, 0) to (w + 1, h + 1)
    // clipped to the window, so the right and bottom corners lose less: the
    // shape is symmetric about the centre of that larger box.
    struct Case {
        int w, h, ew, eh;
    };
    for (const Case& c : {Case{58, 54, 4, 4}, Case{100, 40, 10, 20}, Case{20, 20, 40, 40}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.w << "x" << c.h << " ellipse " << c.ew << "x" << c.eh);
        std::vector<Rect> shape = RoundRectShape(c.w, c.h, c.ew, c.eh);
        EXPECT_FALSE(Covered(shape, 0, 0));
        EXPECT_TRUE(Covered(shape, c.w / 2, c.h / 2));
        EXPECT_TRUE(Covered(shape, c.w / 2, 0)) << "the top edge's middle stays";
        EXPECT_TRUE(Covered(shape, 0, c.h / 2)) << "the left edge's middle stays";
        for (int y = 1; y < c.h; ++y)
            for (int x = 1; x < c.w; ++x)
                ASSERT_EQ(Covered(shape, x, y), Covered(shape, c.w - x, c.h - y)) << x << "," << y;
        for (const Rect& r : shape) {
            EXPECT_GE(r.left, 0);
            EXPECT_LE(r.right, c.w);
        }
    }
}

TEST(RoundRectShape, EmptyEllipseKeepsTheRectangle) {
    std::vector<Rect> shape = RoundRectShape(30, 20, 0, 0);
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ(shape[0], (Rect{0, 0, 30, 20}));
    EXPECT_TRUE(RoundRectShape(0, 10, 4, 4).empty());
}

TEST(RgbOfColorRef, SwapsRedAndBlue) {
    EXPECT_EQ(RgbOfColorRef(0x00563412u), 0x123456u);
}

}  // namespace
}  // namespace kavo::gtk

/*
 * Checks the headless text renderer: line height and width by size and style, opaque drawing in
 * the given colour, staying inside the rectangle and the clip, placement and line-break flags, the
 * end ellipsis, repeatable output, and behaviour with an unreadable font path. The fixture's Draw
 * repaints a 120 × 40 bitmap with the paper colour before each call, so Ink, the bounding box of
 * non-paper pixels, reflects only the latest drawing. Most checks compare one drawing's ink box or
 * pixels with another's rather than fixed coordinates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "skin/text_headless.h"

namespace kavo {
namespace {

// Paper colour; its red 0x20 and blue 0x60 are the lower bounds the opacity test expects every
// blended pixel to keep.
constexpr uint32_t kPaper = 0xFF204060;

class HeadlessText : public testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp skips the test body too, so every fixture test needs the default font.
        if (!text.IsAvailable(font)) GTEST_SKIP() << "font missing: " << text.GetFontPath();
    }

    // Draws into a fresh 120 × 40 canvas and returns the pixels.
    std::vector<uint32_t> Draw(const Rect& rect, std::u16string_view s, unsigned flags,
                               uint32_t rgb = 0xFFFFFF, const FontSpec* custom = nullptr) {
        // Repainting first keeps pixels from an earlier Draw out of Ink.
        bitmap.Reset(120, 40, kPaper);
        Canvas canvas = bitmap.canvas();
        text.DrawText(canvas, custom ? *custom : font, rect, s, rgb, flags);
        return bitmap.pixels();
    }

    // Bounding box of every pixel that differs from the paper.
    Rect Ink() const {
        // The box starts inverted so the first ink pixel sets all four sides; with no ink it stays
        // inverted and Rect{} is returned.
        Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                if (bitmap.pixels()[size_t(y) * bitmap.width() + x] != kPaper)
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
        return box.empty() ? Rect{} : box;
    }

    HeadlessTextRenderer text;
    // Size 16 is what the one-em ideograph width check below expects.
    FontSpec font{u"新宋体", 16, false, false, false};
    Bitmap bitmap;
};

TEST_F(HeadlessText, MetricsFollowSizeAndStyle) {
    const int small = text.GetLineHeight({u"x", 12});
    const int large = text.GetLineHeight({u"x", 24});
    EXPECT_GT(small, 10);
    EXPECT_GT(large, small + 8);
    EXPECT_EQ(text.MeasureText(font, u""), 0);
    EXPECT_EQ(text.MeasureText(font, u"AB"),
              text.MeasureText(font, u"A") + text.MeasureText(font, u"B"));
    // A CJK ideograph is one em wide.
    EXPECT_EQ(text.MeasureText(font, u"国"), 16);
    FontSpec bold = font;
    bold.bold = true;
    // Bold adds one pixel per glyph: three glyphs, three pixels wider.
    EXPECT_EQ(text.MeasureText(bold, u"国国国"), text.MeasureText(font, u"国国国") + 3);
    // The default interface font ignores the requested size; every face name is the same font.
    EXPECT_EQ(text.GetLineHeight({u"", 40}), text.GetLineHeight({u"", 12}));
    EXPECT_EQ(text.GetLineHeight({u"", 40}),
              text.GetLineHeight({u"Tahoma", HeadlessTextRenderer::kInterfaceFontSize}));
    EXPECT_EQ(text.MeasureText({u"Arial", 16}, u"abc"), text.MeasureText(font, u"abc"));
}

TEST_F(HeadlessText, DrawsOpaqueInTheColourIgnoringItsAlpha) {
    // The colour's alpha byte is 0, yet the exact colour must appear with alpha 0xFF.
    Draw({0, 0, 120, 40}, u"国", kTextSingleLine, 0x00FFFBF0);
    const auto& px = bitmap.pixels();
    EXPECT_NE(std::find(px.begin(), px.end(), 0xFFFFFBF0u), px.end());
    for (uint32_t p : px) {
        // Every pixel lies between the paper and the text colour, opaque.
        ASSERT_EQ(p >> 24, 0xFFu);
        ASSERT_GE((p >> 16) & 255, 0x20u);
        ASSERT_GE(p & 255, 0x60u);
    }
}

TEST_F(HeadlessText, StaysInsideTheRectangleAndTheClip) {
    const Rect rect{10, 5, 40, 25};
    Draw(rect, u"国国国国国国国国", kTextSingleLine | kTextVCenter);
    const Rect ink = Ink();
    EXPECT_FALSE(ink.empty());
    // The intersection equals the ink only when the ink lies wholly inside the rectangle.
    EXPECT_EQ(ink.intersect(rect), ink);
    bitmap.Reset(120, 40, kPaper);
    Canvas canvas = bitmap.canvas();
    {
        // The clip ends at x 20, inside the rectangle, so the ink must stop there as well.
        ClipScope clip(canvas, {0, 0, 20, 40});
        text.DrawText(canvas, font, rect, u"国国国国", 0xFFFFFF, kTextSingleLine);
    }
    EXPECT_EQ(Ink().intersect({10, 5, 20, 25}), Ink());
}

TEST_F(HeadlessText, PlacementFlags) {
    const Rect rect{0, 0, 120, 40};
    const int width = text.MeasureText(font, u"国");
    const int height = text.GetLineHeight(font);
    // Each case expects the single-line reference ink shifted by its offset; for a 16-pixel glyph,
    // centring gives (120 - 16) / 2 = 52.
    struct Case {
        unsigned flags;
        int left, top;  // where the line box starts
    } cases[] = {
        {kTextSingleLine, 0, 0},
        {kTextSingleLine | kTextCenter, (120 - width) / 2, 0},
        {kTextSingleLine | kTextRight, 120 - width, 0},
        {kTextSingleLine | kTextVCenter, 0, (40 - height) / 2},
        {kTextSingleLine | kTextBottom, 0, 40 - height},
        {kTextVCenter, 0, 0},  // vertical placement needs one-line text
        {kTextBottom | kTextRight, 120 - width, 0},
    };
    // The reference is drawn at the top left with no placement flag but the one-line flag.
    Draw(rect, u"国", kTextSingleLine);
    const Rect reference = Ink();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Draw(rect, u"国", c.flags);
        EXPECT_EQ(Ink(), reference.offset(c.left, c.top));
    }
}

TEST_F(HeadlessText, BreaksLinesOnlyWithoutTheOneLineFlag) {
    const int height = text.GetLineHeight(font);
    Draw({0, 0, 120, 40}, u"国", 0);
    const Rect one = Ink();
    Draw({0, 0, 120, 40}, u"国\r\n国", 0);
    // "\r\n" counts as a single break: the second glyph sits exactly one line height below the
    // first.
    EXPECT_EQ(Ink(), one.unite(one.offset(0, height)));
    // With the one-line flag the newline does not break, so the ink keeps one line's height and
    // spans both glyphs.
    Draw({0, 0, 120, 40}, u"国\n国", kTextSingleLine);
    EXPECT_EQ(Ink().height(), one.height());
    EXPECT_GT(Ink().width(), one.width() * 2);
}

TEST_F(HeadlessText, EndEllipsisCutsTextThatDoesNotFit) {
    const Rect rect{0, 0, 60, 40};
    // Width left for text before the ellipsis; the loop keeps the longest run of W that fits in
    // it.
    const int room = 60 - text.MeasureText(font, u"...");
    std::u16string kept;
    while (text.MeasureText(font, kept + u"W") <= room) kept += u"W";
    // An ellipsis-cut line must equal the kept run drawn with "..." and no ellipsis flag.
    const auto cut = Draw(rect, u"WWWWWWWWWWWW", kTextSingleLine | kTextEndEllipsis);
    const auto expected = Draw(rect, kept + u"...", kTextSingleLine);
    EXPECT_EQ(cut, expected);
    // Text that fits is left alone.
    EXPECT_EQ(Draw(rect, u"WW", kTextSingleLine | kTextEndEllipsis),
              Draw(rect, u"WW", kTextSingleLine));
}

TEST_F(HeadlessText, OutputIsDeterministic) {
    FontSpec styled = font;
    styled.bold = styled.italic = styled.underline = true;
    const auto first = Draw({3, 2, 118, 39}, u"雾港棋局 Kavo &1", kTextCenter | kTextSingleLine,
                            0x123456, &styled);
    // A second renderer instance must produce the same pixels, and the last check shows the style
    // flags change them.
    HeadlessTextRenderer other;
    bitmap.Reset(120, 40, kPaper);
    Canvas canvas = bitmap.canvas();
    other.DrawText(canvas, styled, {3, 2, 118, 39}, u"雾港棋局 Kavo &1", 0x123456,
                   kTextCenter | kTextSingleLine);
    EXPECT_EQ(bitmap.pixels(), first);
    EXPECT_NE(first,
              Draw({3, 2, 118, 39}, u"雾港棋局 Kavo &1", kTextCenter | kTextSingleLine, 0x123456));
}

TEST(HeadlessTextMissingFont, IsUnavailableAndDrawsNothing) {
    // With an unreadable path, metrics are zero and drawing leaves every pixel at its fill value
    // of 7.
    HeadlessTextRenderer text("/nonexistent/font.ttc");
    const FontSpec font;
    EXPECT_FALSE(text.IsAvailable(font));
    EXPECT_EQ(text.GetLineHeight(font), 0);
    EXPECT_EQ(text.MeasureText(font, u"abc"), 0);
    Bitmap bitmap(8, 8, 7);
    Canvas canvas = bitmap.canvas();
    text.DrawText(canvas, font, canvas.bounds(), u"abc", 0, 0);
    EXPECT_EQ(bitmap.pixels(), std::vector<uint32_t>(64, 7));
    // Setting the default path afterwards makes the font as available as in a default-built
    // renderer.
    text.SetFontPath(HeadlessTextRenderer::kDefaultFontPath);
    EXPECT_EQ(text.IsAvailable(font), HeadlessTextRenderer().IsAvailable(font));
}

}  // namespace
}  // namespace kavo

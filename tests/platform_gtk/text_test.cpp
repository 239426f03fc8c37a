// Text through Pango into the kit's canvas, without a display.

#include "platform/gtk/gtk_text.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>

#include "skin/canvas.h"

namespace kavo::gtk {
namespace {

// Each test gets a renderer built with no resolution source of its own and a 16-size font.
class PangoText : public ::testing::Test {
protected:
    std::unique_ptr<ITextRenderer> text = MakePangoTextRenderer();
    FontSpec font = [] {
        FontSpec f;
        f.size = 16;
        return f;
    }();

    struct Ink {
        int first, last;  // columns holding any drawn pixel
    };
    // Any nonzero pixel counts as ink. A bitmap with no ink gives first = width and last = -1: a
    // blank 60-wide bitmap, for example, gives {60, -1}.
    static Ink InkColumns(const Bitmap& b) {
        int first = b.width(), last = -1;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                if (b.pixels()[y * b.width() + x] != 0) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return {first, last};
    }
};

// Four glyphs must measure more than three times one glyph, and doubling the size from 16 to 32
// must give a taller line.
TEST_F(PangoText, MeasuresWiderTextWider) {
    int one = text->MeasureText(font, u"棋");
    int four = text->MeasureText(font, u"雾港棋局");
    EXPECT_GT(one, 0);
    EXPECT_GT(four, 3 * one);
    FontSpec big = font;
    big.size = 32;
    EXPECT_GT(text->GetLineHeight(big), text->GetLineHeight(font));
}

// The rectangle is 100 wide but the clip ends at 50, so every pixel from column 50 on must stay 0.
// Full-block glyphs give solid pixels, and red 0xFF0000 must appear as 0xFFFF0000, with an alpha
// of 0xFF.
TEST_F(PangoText, DrawsOpaqueColourInsideTheClipOnly) {
    Bitmap b(100, 40, 0);
    Canvas c = b.canvas();
    c.clip = {0, 0, 50, 40};
    text->DrawText(c, font, {0, 0, 100, 40}, u"██████████", 0xFF0000, kTextSingleLine);
    bool red = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) {
            uint32_t p = b.pixels()[y * 100 + x];
            if (x >= 50) {
                ASSERT_EQ(p, 0u) << "drawn outside the clip at " << x << "," << y;
            }
            red = red || p == 0xFFFF0000;
        }
    EXPECT_TRUE(red) << "solid glyph pixels carry the colour at full opacity";
}

// In a 200-pixel rectangle, left-aligned ink must start before column 10 and right-aligned ink
// must end past 190. Centred ink must sit more than 40 pixels in from both of them.
TEST_F(PangoText, AlignsWithinTheRectangle) {
    auto inkOf = [&](unsigned flags) {
        Bitmap b(200, 30, 0);
        Canvas c = b.canvas();
        text->DrawText(c, font, {0, 0, 200, 30}, u"棋局", 0xFFFFFF, flags | kTextSingleLine);
        return InkColumns(b);
    };
    auto left = inkOf(0), centre = inkOf(kTextCenter), right = inkOf(kTextRight);
    EXPECT_LT(left.first, 10);
    EXPECT_GT(right.last, 190);
    EXPECT_GT(centre.first, left.first + 40);
    EXPECT_LT(centre.last, right.last - 40);
}

// The clip covers the whole 60-wide bitmap, so only the 40-wide rectangle and the ellipsis can
// keep the ink at or before column 40.
TEST_F(PangoText, EndEllipsisKeepsLongTextInside) {
    Bitmap b(60, 30, 0);
    Canvas c = b.canvas();
    c.clip = c.bounds();
    text->DrawText(c, font, {0, 0, 40, 30}, u"雾港棋局雾港棋局雾港棋局", 0xFFFFFF,
                   kTextSingleLine | kTextEndEllipsis);
    EXPECT_LE(InkColumns(b).last, 40);
}

// The desktop's text scale: sizes grow with the font resolution relative to
// 96; at 96, or with none known, they are the kit's exactly.
TEST_F(PangoText, SizesFollowTheFontResolution) {
    // at builds a renderer whose resolution source always returns the given dpi. at(0) is the
    // baseline: with no resolution known, sizes are left unscaled.
    auto at = [](double dpi) { return MakePangoTextRenderer([dpi] { return dpi; }); };
    const std::u16string_view sample = u"雾港棋局 Kavo";
    const int width = at(0)->MeasureText(font, sample);
    const int height = at(0)->GetLineHeight(font);
    const auto inkWidth = [&](ITextRenderer& r) {
        Bitmap b(400, 80, 0);
        Canvas c = b.canvas();
        r.DrawText(c, font, {0, 0, 400, 80}, sample, 0xFFFFFF, kTextSingleLine);
        const Ink ink = InkColumns(b);
        return ink.last - ink.first + 1;
    };
    const int ink = inkWidth(*at(0));
    // Each factor is dpi / 96: 120 gives 1.25 and 192 gives 2. A dpi of -1, like 96, must leave
    // sizes unscaled.
    const struct {
        double dpi;
        double factor;
    } rows[] = {{96, 1}, {-1, 1}, {120, 1.25}, {144, 1.5}, {192, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dpi);
        std::unique_ptr<ITextRenderer> r = at(row.dpi);
        // At a factor of 1 the match must be exact, in the measured width, the line height and the
        // drawn ink.
        if (row.factor == 1) {
            EXPECT_EQ(r->MeasureText(font, sample), width);
            EXPECT_EQ(r->GetLineHeight(font), height);
            EXPECT_EQ(inkWidth(*r), ink);
            continue;
        }
        // Hinting and rounding move glyph edges by a pixel or so each.
        EXPECT_NEAR(r->MeasureText(font, sample), width * row.factor, 4);
        // Line height gets a smaller tolerance than width, since there is only one height to
        // round, against many glyph edges along a line.
        EXPECT_NEAR(r->GetLineHeight(font), height * row.factor, 2);
        EXPECT_NEAR(inkWidth(*r), ink * row.factor, 4);
    }
}

// The same through the display: run by the text_scale_xft_dpi test on a virtual
// display whose Xft.dpi is KAVO_EXPECT_FONT_DPI.
TEST_F(PangoText, TextFollowsTheDisplaysXftDpi) {
    // The variable is set only by the text_scale_xft_dpi run; anywhere else the test is skipped.
    const char* expected = std::getenv("KAVO_EXPECT_FONT_DPI");
    if (!expected) GTEST_SKIP() << "needs a display with Xft.dpi set (the text_scale_xft_dpi test)";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    const double dpi = std::atof(expected);
    // The display's Xft.dpi must come back unchanged. A renderer built with no source must then
    // scale by dpi / 96 against one fixed at 96: at 120, a width of 64 should come out near 80.
    EXPECT_EQ(ScreenFontResolution(), dpi);
    std::unique_ptr<ITextRenderer> screen = MakePangoTextRenderer();
    std::unique_ptr<ITextRenderer> plain = MakePangoTextRenderer([] { return 96.0; });
    EXPECT_NEAR(screen->MeasureText(font, u"雾港棋局"),
                plain->MeasureText(font, u"雾港棋局") * dpi / 96, 4);
    EXPECT_NEAR(screen->GetLineHeight(font), plain->GetLineHeight(font) * dpi / 96, 2);
}

}  // namespace
}  // namespace kavo::gtk

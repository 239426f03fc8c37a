// The engine's text through GDI: coverage blended into premultiplied pixels,
// alpha set where text is drawn, nothing drawn outside the clip.

#include "platform/win32/gdi_text.h"
#include "test_support.h"
#include "tiny_test.h"

namespace kavo::wintest {

namespace {

// Totals of a bitmap's drawn pixels: how many have any alpha, how many are fully opaque, and their
// bounding box with half-open right and bottom edges. The box starts inverted, with left and top
// far past any pixel and right and bottom at -1. The first drawn pixel therefore sets it, and a
// bitmap with nothing drawn keeps an empty box.
struct Extent {
    int drawn = 0;
    Rect box{1 << 30, 1 << 30, -1, -1};
    int opaque = 0;
};

Extent DrawnExtent(const Bitmap& bitmap) {
    Extent e;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            // Pixels are stored row by row, so the index is y * width + x. The cast to size_t
            // comes before the multiply.
            const uint32_t p = bitmap.pixels()[static_cast<size_t>(y) * bitmap.width() + x];
            // Alpha is the top byte, and zero means nothing was drawn there.
            if ((p >> 24) == 0) continue;
            ++e.drawn;
            if ((p >> 24) == 255) ++e.opaque;
            e.box = Rect{std::min(e.box.left, x), std::min(e.box.top, y),
                         std::max(e.box.right, x + 1), std::max(e.box.bottom, y + 1)};
        }
    return e;
}

FontSpec BigBold() {
    FontSpec font;
    font.size = 28;
    font.bold = true;
    return font;
}

}  // namespace

// Each row blends `coverage` (0 to 255) of colour `rgb` into `pixel`. For example, 51 of black
// over white leaves 255 - 51 = 204 = 0xCC in each colour channel at full alpha. Zero coverage must
// return the pixel unchanged, even a partly transparent one.
KT_TEST(CoverageBlendsIntoPremultipliedPixels) {
    struct Row {
        uint32_t pixel, rgb;
        unsigned coverage;
        uint32_t expected;
    };
    const Row rows[] = {
        {0x00000000, 0xFF0000, 255, 0xFFFF0000},  // full coverage over nothing: the colour
        {0x00000000, 0xFF0000, 0, 0x00000000},    // no coverage: unchanged
        {0x00000000, 0xFFFFFF, 128, 0x80808080},  // half over nothing: premultiplied half
        {0xFFFFFFFF, 0x000000, 255, 0xFF000000},
        {0xFFFFFFFF, 0x000000, 51, 0xFFCCCCCC},  // a fifth of black over white
        {0x80402010, 0x000000, 0, 0x80402010},
    };
    for (const Row& r : rows) {
        KT_SCOPE(tiny::Show(r.pixel) + " " + tiny::Show(r.rgb) + " " + tiny::Show(r.coverage));
        KT_CHECK_EQ(win32::BlendCoverage(r.pixel, r.rgb, r.coverage), r.expected);
    }
}

KT_TEST(DrawnTextGetsAlphaAndItsColour) {
    Bitmap bitmap(200, 60, 0);
    Canvas canvas = bitmap.canvas();
    ITextRenderer& text = TestPlatform().TextRenderer();
    text.DrawText(canvas, BigBold(), Rect{10, 10, 190, 50}, u"WM 雾港", 0x3366CC,
                  kTextSingleLine | kTextVCenter);
    const Extent e = DrawnExtent(bitmap);
    // Loose bounds: a 28-point bold line of Latin and CJK text must cover many pixels, and some of
    // them fully.
    KT_CHECK(e.drawn > 100);
    KT_CHECK(e.opaque > 20);
    // Everything drawn lies within the layout rectangle.
    KT_CHECK(e.box.left >= 10 && e.box.right <= 190 && e.box.top >= 10 && e.box.bottom <= 50);
    // Fully covered pixels carry exactly the colour; partly covered ones a
    // premultiplied share of it.
    for (uint32_t p : bitmap.pixels()) {
        const uint32_t a = p >> 24;
        if (a == 255) {
            // KT_CHECK_EQ returns whether it passed, so the loop stops at the first bad pixel and
            // one fault gives one report.
            if (!KT_CHECK_EQ(p, 0xFF3366CCu)) break;
        } else if (a > 0) {
            // Premultiplied means no colour channel exceeds alpha. Red and blue are checked here.
            if (!KT_CHECK(((p >> 16) & 0xFF) <= a && (p & 0xFF) <= a)) break;
        }
    }
}

KT_TEST(TextStaysInsideTheClip) {
    Bitmap bitmap(200, 60, 0);
    Canvas canvas = bitmap.canvas();
    // The layout rectangle spans the whole bitmap, so only the clip can keep six wide letters left
    // of x = 40.
    canvas.clip = Rect{0, 0, 40, 60};
    TestPlatform().TextRenderer().DrawText(canvas, BigBold(), Rect{0, 0, 200, 60}, u"WWWWWW",
                                           0xFFFFFF, kTextSingleLine);
    const Extent e = DrawnExtent(bitmap);
    KT_CHECK(e.drawn > 0);
    KT_CHECK(e.box.right <= 40);
}

KT_TEST(PlacementFlagsMoveTheText) {
    ITextRenderer& text = TestPlatform().TextRenderer();
    const Rect area{0, 0, 300, 60};
    struct Row {
        unsigned flags;
        const char* name;
    };
    const Row rows[] = {{kTextSingleLine, "left"},
                        {kTextSingleLine | kTextCenter, "centre"},
                        {kTextSingleLine | kTextRight, "right"}};
    int lefts[3];
    for (int i = 0; i < 3; ++i) {
        Bitmap bitmap(300, 60, 0);
        Canvas canvas = bitmap.canvas();
        text.DrawText(canvas, BigBold(), area, u"WW", 0xFFFFFF, rows[i].flags);
        // Only the leftmost drawn column of each placement is kept.
        lefts[i] = DrawnExtent(bitmap).box.left;
    }
    const int width = text.MeasureText(BigBold(), u"WW");
    KT_CHECK(lefts[0] < 5);
    // With a measured width of, say, 60, centring puts the text at (300 - 60) / 2 = 120 and right
    // alignment at 240. Three pixels of slack cover the glyphs' side bearings.
    KT_CHECK(std::abs(lefts[1] - (300 - width) / 2) <= 3);
    KT_CHECK(std::abs(lefts[2] - (300 - width)) <= 3);
}

KT_TEST(MetricsGrowWithTextAndSize) {
    ITextRenderer& text = TestPlatform().TextRenderer();
    FontSpec small;
    small.size = 12;
    KT_CHECK(text.IsAvailable(small));
    // An empty string measures zero.
    KT_CHECK_EQ(text.MeasureText(small, u""), 0);
    KT_CHECK(text.MeasureText(small, u"WWW") > text.MeasureText(small, u"W"));
    KT_CHECK(text.MeasureText(BigBold(), u"W") > text.MeasureText(small, u"W"));
    // The line height is at least the requested size.
    KT_CHECK(text.GetLineHeight(small) >= 12);
    KT_CHECK(text.GetLineHeight(BigBold()) > text.GetLineHeight(small));
}

}  // namespace kavo::wintest

/*
 * Tests the skin renderer: how image description strings are parsed, how nine-slice parts are laid
 * out, how images and colours are drawn onto a bitmap canvas, and how colour text is parsed.
 * Helper images store their own coordinates in every pixel, so a canvas pixel shows which source
 * pixel it was sampled from. Results are compared either as readable strings or by counting canvas
 * pixels that changed outside a region. Each test makes a fresh Bitmap, takes its Canvas, may
 * narrow the clip with ClipScope, and then calls the RenderEngine functions. After every Reset the
 * tests take the canvas again before drawing. The tests at the end decode the PNGs shipped in the
 * source tree with DecodeImage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "skin/render.h"

namespace kavo {
namespace {

using RenderEngine::DrawColor;
using RenderEngine::DrawImage;
using RenderEngine::DrawImageString;
using RenderEngine::ParseBkColor;
using RenderEngine::ParseColor;

// Turns a rect into "(left,top,right,bottom)", so rects can be compared as strings and a failure
// prints all four coordinates.
std::string Show(const Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// An image whose every pixel tells where it came from: opaque, red = x, green = y.
ImageData Coordinates(int w, int h, bool alpha = false) {
    ImageData image;
    image.width = w;
    image.height = h;
    image.alpha = alpha;
    // Pixels are pushed row by row, so (x, y) lands at index y × w + x, which is the layout At
    // reads. Coordinates wrap at 256; for example, (3, 5) gives 0xFF030500. The alpha flag does
    // not change any pixel, because every pixel stays opaque.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.pixels.push_back(0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8);
    return image;
}

ImageData Solid(int w, int h, uint32_t pixel, bool alpha) {
    ImageData image;
    image.width = w;
    image.height = h;
    image.alpha = alpha;
    // The size_t cast makes w × h multiply in size_t rather than int.
    image.pixels.assign(size_t(w) * h, pixel);
    return image;
}

uint32_t At(const ImageData& image, int x, int y) {
    // Reads in the same row-major layout that Coordinates writes. There is no bounds check, so
    // callers keep x and y inside the image.
    return image.pixels[size_t(y) * image.width + x];
}
uint32_t At(Bitmap& bitmap, int x, int y) {
    return bitmap.pixels()[size_t(y) * bitmap.width() + x];
}

ImageDrawParams Params(const Rect& dest, const Rect& source = {}, const Rect& corner = {}) {
    // An empty source stands for the whole image (see SourceIsCutToTheImage). An empty corner
    // gives a single middle part (see PartsExistOnlyForTheirCorners).
    ImageDrawParams p;
    p.dest = dest;
    p.source = source;
    p.corner = corner;
    return p;
}

// Number of canvas pixels that differ from `fill` outside `area`.
int ChangedOutside(Bitmap& bitmap, const Rect& area, uint32_t fill) {
    // When the area is empty, contains is false for every pixel, so every pixel that differs from
    // fill is counted. Tests use this with {} to ask whether anything was drawn at all.
    int changed = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (!area.contains({x, y}) && At(bitmap, x, y) != fill) ++changed;
    return changed;
}

// --- grammar

std::string Describe(const ImageDescriptionItem& item) {
    // Writes every field the grammar table checks as one '|'-separated string. A missing dest
    // prints as "-", and the hole, xtiled and ytiled flags print as h, x and y, in that order.
    const ImageDrawParams& p = item.params;
    char mask[16];
    // %08X pads to eight uppercase digits, so a mask of 0xFF00FF prints as "00FF00FF".
    std::snprintf(mask, sizeof mask, "%08X", item.mask);
    return item.name.ToUtf8() + "|" + item.resType.ToUtf8() + "|" +
           (item.hasDest ? Show(item.dest) : "-") + "|" + Show(p.source) + "|" + Show(p.corner) +
           "|" + mask + "|" + std::to_string(p.fade) + "|" + (p.hole ? "h" : "-") +
           (p.xtiled ? "x" : "-") + (p.ytiled ? "y" : "-");
}

// Expected item: only what differs from the defaults is given.
struct Expect {
    // The defaults match what Describe prints for an item with no keys: no dest, empty source and
    // corner, mask zero, fade 255 and no flags.
    std::string name, resType, dest = "-", source = "(0,0,0,0)", corner = "(0,0,0,0)",
                               mask = "00000000", fade = "255", flags = "---";
    std::string str() const {
        return name + "|" + resType + "|" + dest + "|" + source + "|" + corner + "|" + mask + "|" +
               fade + "|" + flags;
    }
};

Expect Named(std::string name) {
    Expect e;
    e.name = std::move(name);
    return e;
}

template <typename F>
Expect With(std::string name, F change) {
    // Starts from the defaults and lets the lambda overwrite only the fields the case is about.
    Expect e = Named(std::move(name));
    change(e);
    return e;
}

TEST(ImageDescription, GrammarTable) {
    struct Case {
        const char16_t* text;
        std::vector<Expect> images;
    };
    // Some rules this table pins down. Fade keeps only its low 8 bits, so 300 becomes 300 − 256 =
    // 44, −1 becomes 255 (the same as the default), and non-numeric text becomes 0. A six-digit
    // mask gets no alpha byte added. The boolean keys accept only lowercase 'true', so
    // xtiled='True' leaves x off. res after restype adds a second item, and that first item keeps
    // the whole text as its name.
    const Case cases[] = {
        {u"Logo.png", {Named("Logo.png")}},
        {u"", {Named("")}},
        {u"file='a.png'", {Named("a.png")}},
        {u"  \t file = \n 'a.png'", {Named("a.png")}},
        {u"file='a b=c.png'", {Named("a b=c.png")}},
        // Pairs without file or res: the whole text is the name.
        {u"dest='1,2,3,4' mask='#ff00ff00'",
         {With("dest='1,2,3,4' mask='#ff00ff00'",
               [](Expect& e) {
                   // There is no file key, so the name is the whole text, yet dest and mask are
                   // still read from it.
                   e.dest = "(1,2,3,4)";
                   e.mask = "FF00FF00";
               })}},
        {u"file='' source='1,2,3,4'",
         {With("file='' source='1,2,3,4'", [](Expect& e) { e.source = "(1,2,3,4)"; })}},
        // Keys are case-sensitive; unknown keys are ignored.
        {u"File='a.png' x='1'", {Named("File='a.png' x='1'")}},
        // A tab (or anything but a space) after the apostrophe ends parsing.
        {u"file='a.png'\tsource='1,1,1,1'", {Named("a.png")}},
        {u"file='a.png'\nsource='1,1,1,1'", {Named("a.png")}},
        {u"file='a.png'x source='1,1,1,1'", {Named("a.png")}},
        // A space goes on, further spaces are skipped.
        {u"file='a.png'   source='1,1,1,1'",
         {With("a.png", [](Expect& e) { e.source = "(1,1,1,1)"; })}},
        // An unterminated value is not used; a key without '=' or quote stops.
        {u"file='a.png' source='1,2,3,4", {Named("a.png")}},
        {u"file=a.png", {Named("file=a.png")}},
        {u"file='a.png' source", {Named("a.png")}},
        {u"file='a.png' ", {Named("a.png")}},
        // A second file draws the first with every key read so far.
        {u"fade='100' file='a.png' source='0,0,2,2' file='b.png' corner='1,1,1,1'",
         {With("a.png",
               [](Expect& e) {
                   e.source = "(0,0,2,2)";
                   e.fade = "100";
               }),
          With("b.png",
               [](Expect& e) {
                   // b starts from everything read before it, including source and fade, and then
                   // adds its own corner. a never gets that corner, because a was emitted before
                   // corner was read.
                   e.source = "(0,0,2,2)";
                   e.corner = "(1,1,1,1)";
                   e.fade = "100";
               })}},
        // res alone does not count: one image.
        {u"res='121' restype='png'", {With("121", [](Expect& e) { e.resType = "png"; })}},
        {u"file='a.png' res='7'", {Named("a.png"), Named("7")}},
        {u"restype='png' res='121'",
         {With("restype='png' res='121'", [](Expect& e) { e.resType = "png"; }),
          With("121", [](Expect& e) { e.resType = "png"; })}},
        {u"file='a' hole='true' xtiled='True' ytiled='true'",
         {With("a", [](Expect& e) { e.flags = "h-y"; })}},
        {u"file='a' fade='300'", {With("a", [](Expect& e) { e.fade = "44"; })}},
        {u"file='a' fade='-1'", {Named("a")}},
        {u"file='a' fade='x'", {With("a", [](Expect& e) { e.fade = "0"; })}},
        {u"file='a' mask='0xffff00ff'", {With("a", [](Expect& e) { e.mask = "FFFF00FF"; })}},
        {u"file='a' mask='#FF00FF'", {With("a", [](Expect& e) { e.mask = "00FF00FF"; })}},
    };
    // Both sides become lists of Describe strings, so one EXPECT_EQ checks the item count, the
    // order and every field. The trace shows the input text in UTF-8.
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.text).ToUtf8());
        std::vector<std::string> got, expected;
        for (const ImageDescriptionItem& item : ParseImageDescription(c.text))
            got.push_back(Describe(item));
        for (const Expect& e : c.images) expected.push_back(e.str());
        EXPECT_EQ(got, expected);
    }
}

// Each number takes optional leading spaces and a sign, then its digits, and then exactly one
// following character is skipped, whatever it is. Trace of "1,,3,4": 1, skip ','; no digit gives 0
// and the skip takes the next ','; then 3, then 4. Trace of "-,5,6,7": the lone '-' gives 0 and is
// itself skipped, ',' gives 0, then 5 and 6. Values beyond int clamp to INT_MAX or INT_MIN.
TEST(ImageDescription, NumbersSkipExactlyOneCharacterAfterEach) {
    struct Case {
        const char16_t* value;
        Rect expected;
    } cases[] = {
        {u"1,2,3,4", {1, 2, 3, 4}},
        {u" 1, -2,+3;4", {1, -2, 3, 4}},
        {u"1", {1, 0, 0, 0}},
        {u"1,,3,4", {1, 0, 3, 4}},  // no digit: 0, and the skip takes the second comma
        {u"a,5", {0, 0, 5, 0}},
        {u"1,2,3,4,5,6", {1, 2, 3, 4}},
        {u"10  20", {10, 20, 0, 0}},
        {u"99999999999,-99999999999,2147483647,-2147483648", {INT_MAX, INT_MIN, INT_MAX, INT_MIN}},
        {u"-,5,6,7", {0, 0, 5, 6}},  // the sign alone is not consumed
    };
    for (const Case& c : cases) {
        // Wrapping each value in a file item makes exactly one item, so only source is under test.
        const std::u16string text = u"file='a' source='" + std::u16string(c.value) + u"'";
        SCOPED_TRACE(WString(text).ToUtf8());
        const auto items = ParseImageDescription(text);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(Show(items[0].params.source), Show(c.expected));
    }
}

TEST(ImageDescription, DestIsRelativeToTheItemAndCutOnlyRightAndBottom) {
    // dest is added to the item's top-left corner. Its right and bottom are capped at the item's
    // right and bottom, while left and top are not clamped. Example: '5,5,50,60' on
    // (10,20,110,220) gives (15,25,60,80). Example: '-7' on top 20 gives 13, above the item.
    const Rect item{10, 20, 110, 220};
    struct Case {
        const char16_t* text;
        Rect expected;
    } cases[] = {
        {u"file='a'", item},
        {u"file='a' dest='5,5,50,60'", {15, 25, 60, 80}},
        {u"file='a' dest='5,5,500,500'", {15, 25, 110, 220}},
        {u"file='a' dest='-5,-7,10,10'", {5, 13, 20, 30}},
        {u"file='a' dest='2147483647,0,2147483647,5'", {INT_MAX, 20, 110, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.text).ToUtf8());
        // In the last case, 10 + INT_MAX stops at INT_MAX instead of wrapping, the right edge is
        // capped to 110, and bottom 20 + 5 gives 25.
        EXPECT_EQ(Show(ResolveDest(ParseImageDescription(c.text)[0], item)), Show(c.expected));
    }
}

TEST(ImageDescription, EveryPrefixParsesAndDrawsInsideTheClip) {
    const std::u16string text =
        u"file='a' dest='-3,2,40,30' source='1,1,20,18' corner='2,3,4,5' mask='#ffff00ff' "
        u"fade='130' hole='false' xtiled='true' ytiled='true' res='9' restype='png' file='b'";
    ImageTable table;
    table.Add(u"a", Coordinates(24, 20, true));
    table.Add(u"b", Coordinates(3, 3));
    const Rect clip{2, 3, 29, 31};
    // n runs up to and including the full length, so the empty prefix and the whole text are both
    // tried. Every cut mid-key, mid-quote and mid-number must still parse and draw only inside the
    // clip.
    for (size_t n = 0; n <= text.size(); ++n) {
        const std::u16string_view prefix = std::u16string_view(text).substr(0, n);
        SCOPED_TRACE(WString(prefix).ToUtf8());
        // At most one image per file, res or restype key, and always one.
        const size_t items = ParseImageDescription(prefix).size();
        EXPECT_GE(items, 1u);
        EXPECT_LE(items, 4u);
        Bitmap bitmap(32, 32);
        Canvas canvas = bitmap.canvas();
        ClipScope scope(canvas, clip);
        DrawImageString(canvas, table, ImageSource{nullptr, nullptr, false}, false, {4, 4, 30, 30},
                        {0, 0, 32, 32}, prefix);
        // ASSERT stops at the first prefix that paints outside the clip, so the trace names
        // exactly that prefix.
        ASSERT_EQ(ChangedOutside(bitmap, clip, 0), 0);
    }
    // The whole description draws a over the clip, then b with a's keys.
    Bitmap bitmap(32, 32);
    Canvas canvas = bitmap.canvas();
    // With no clip and with both files in the table, the full description reports that it drew and
    // changes at least one pixel.
    EXPECT_TRUE(DrawImageString(canvas, table, {}, false, {4, 4, 30, 30}, {0, 0, 32, 32}, text));
    EXPECT_GT(ChangedOutside(bitmap, {}, 0), 0);
}

// --- nine-slice geometry

std::vector<std::string> PartsOf(const Rect& d, const Rect& s, const Rect& c, bool hole = false) {
    // Indexed by the integer value of each part, so this list follows that enumeration's order.
    // The expected vectors below also show the order in which NineSliceParts returns the parts.
    static const char* names[] = {"middle", "top-left",    "top",    "top-right",   "left",
                                  "right",  "bottom-left", "bottom", "bottom-right"};
    std::vector<std::string> out;
    for (const SliceRect& p : NineSliceParts(d, s, c, hole))
        out.push_back(std::string(names[int(p.part)]) + " " + Show(p.dest) + " from " +
                      Show(p.source));
    return out;
}

TEST(NineSlice, SettingsPopupBackground) {
    // The corner rect holds the left, top, right and bottom border widths. For a 58 × 54 dest, the
    // middle ends at 58 − 2 = 56 and 54 − 2 = 52. In the 138 × 170 source it ends at 136 and 168.
    // The corners keep their size, and the edges stretch along their length only.
    EXPECT_EQ(PartsOf({0, 0, 58, 54}, {0, 0, 138, 170}, {4, 4, 2, 2}),
              (std::vector<std::string>{
                  "middle (4,4,56,52) from (4,4,136,168)",
                  "top-left (0,0,4,4) from (0,0,4,4)",
                  "top (4,0,56,4) from (4,0,136,4)",
                  "top-right (56,0,58,4) from (136,0,138,4)",
                  "left (0,4,4,52) from (0,4,4,168)",
                  "right (56,4,58,52) from (136,4,138,168)",
                  "bottom-left (0,52,4,54) from (0,168,4,170)",
                  "bottom (4,52,56,54) from (4,168,136,170)",
                  "bottom-right (56,52,58,54) from (136,168,138,170)",
              }));
}

TEST(NineSlice, GameWindowBackground) {
    // With borders 10, 32, 10, 10, the dest middle is (10,32,1286−10,768−10) = (10,32,1276,758).
    // The source middle is (10,32,126−10,101−10) = (10,32,116,91).
    EXPECT_EQ(PartsOf({0, 0, 1286, 768}, {0, 0, 126, 101}, {10, 32, 10, 10}),
              (std::vector<std::string>{
                  "middle (10,32,1276,758) from (10,32,116,91)",
                  "top-left (0,0,10,32) from (0,0,10,32)",
                  "top (10,0,1276,32) from (10,0,116,32)",
                  "top-right (1276,0,1286,32) from (116,0,126,32)",
                  "left (0,32,10,758) from (0,32,10,91)",
                  "right (1276,32,1286,758) from (116,32,126,91)",
                  "bottom-left (0,758,10,768) from (0,91,10,101)",
                  "bottom (10,758,1276,768) from (10,91,116,101)",
                  "bottom-right (1276,758,1286,768) from (116,91,126,101)",
              }));
}

TEST(NineSlice, PartsExistOnlyForTheirCorners) {
    const Rect d{0, 0, 10, 10}, s{0, 0, 5, 5};
    // With no corner, the middle covers the whole dest and source. Setting hole drops the middle,
    // so nothing at all remains.
    EXPECT_EQ(PartsOf(d, s, {}), (std::vector<std::string>{"middle (0,0,10,10) from (0,0,5,5)"}));
    EXPECT_TRUE(PartsOf(d, s, {}, true).empty());
    // A part is emitted only when both of its sides are non-zero. With only top = 2, only the top
    // edge is left. With left 1 and bottom 1, the left edge, the bottom-left corner and the bottom
    // edge are left.
    EXPECT_EQ(PartsOf(d, s, {0, 2, 0, 0}, true),
              (std::vector<std::string>{"top (0,0,10,2) from (0,0,5,2)"}));
    EXPECT_EQ(PartsOf(d, s, {1, 0, 0, 1}, true),
              (std::vector<std::string>{"left (0,0,1,9) from (0,0,1,4)",
                                        "bottom-left (0,9,1,10) from (0,4,1,5)",
                                        "bottom (1,9,10,10) from (1,4,5,5)"}));
}

// --- drawing

TEST(DrawImage, ButtonStripFramesAreCopiedOneToOne) {
    // Popup button strip: three 58 × 18 frames; toolbar strips of 38 and 18.
    for (int w : {58, 38, 18}) {
        // 3 × 58 = 174 columns stays under 256, so every strip column has its own red value. The
        // source slice (frame × w, 0, (frame + 1) × w, 18) is exactly the button's size, so it
        // must copy 1:1.
        const ImageData strip = Coordinates(3 * w, 18);
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(testing::Message() << w << " frame " << frame);
            Bitmap bitmap(100, 40, 0xFF123456);
            Canvas canvas = bitmap.canvas();
            const Rect button{7, 11, 7 + w, 29};
            DrawImage(canvas, strip, button, canvas.bounds(),
                      Params(button, {frame * w, 0, (frame + 1) * w, 18}));
            for (int y = 0; y < 18; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(At(bitmap, 7 + x, 11 + y), At(strip, frame * w + x, y));
            // Pixels equal to the background fill 0xFF123456 count as untouched.
            EXPECT_EQ(ChangedOutside(bitmap, button, 0xFF123456), 0);
        }
    }
}

TEST(DrawImage, NineSliceKeepsCornersAndStretchesEdgesAlongTheirLength) {
    // The popup background: 138 × 170 with corners 4, 4, 2, 2 into 58 × 54.
    const ImageData bg = Coordinates(138, 170);
    Bitmap bitmap(58, 54);
    Canvas canvas = bitmap.canvas();
    DrawImage(canvas, bg, canvas.bounds(), canvas.bounds(),
              Params(canvas.bounds(), {}, {4, 4, 2, 2}));
    // Each corner's dest and the source origin it must copy from exactly. The right corners start
    // at 138 − 2 = 136, and the bottom corners start at 170 − 2 = 168.
    struct Corner {
        Rect dest;
        int sx, sy;
    } corners[] = {{{0, 0, 4, 4}, 0, 0},
                   {{56, 0, 58, 4}, 136, 0},
                   {{0, 52, 4, 54}, 0, 168},
                   {{56, 52, 58, 54}, 136, 168}};
    for (const Corner& c : corners)
        for (int y = c.dest.top; y < c.dest.bottom; ++y)
            for (int x = c.dest.left; x < c.dest.right; ++x)
                ASSERT_EQ(At(bitmap, x, y), At(bg, c.sx + x - c.dest.left, c.sy + y - c.dest.top))
                    << x << "," << y;
    // The top edge keeps its rows, the left edge its columns.
    for (int x = 4; x < 56; ++x)
        for (int y = 0; y < 4; ++y) ASSERT_EQ((At(bitmap, x, y) >> 8) & 255, uint32_t(y));
    // The left edge stretches only vertically, so the red channel still equals the source column
    // 0..3.
    for (int y = 4; y < 52; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ((At(bitmap, x, y) >> 16) & 255, uint32_t(x));
    // Every pixel of the edges and middle samples inside its own part's source.
    for (int y = 4; y < 52; ++y)
        for (int x = 4; x < 56; ++x) {
            // In Coordinates pixels, red is the source x and green is the source y. Staying within
            // [4, 136) × [4, 168) means no sample bleeds in from the corner rows or columns.
            const uint32_t sx = (At(bitmap, x, y) >> 16) & 255, sy = (At(bitmap, x, y) >> 8) & 255;
            ASSERT_TRUE(sx >= 4 && sx < 136 && sy >= 4 && sy < 168) << x << "," << y;
        }
    // Every source pixel is opaque and non-zero, so all 58 × 54 = 3132 pixels must change.
    EXPECT_EQ(ChangedOutside(bitmap, {}, 0), 58 * 54);
}

TEST(DrawImage, GameWindowFrameBlendsItsTransparentCorners) {
    ImageData bg = Solid(126, 101, 0xFF202020, true);
    // Index 0 is source (0,0), and index 125 is (125,0), the top-right corner. Corners are copied
    // 1:1, so these land at canvas (0,0) and (1285,0).
    bg.pixels[0] = 0;             // transparent corner
    bg.pixels[125] = 0x80000000;  // half-transparent black corner
    Bitmap bitmap(1286, 768, 0xFFFFFFFF);
    Canvas canvas = bitmap.canvas();
    DrawImage(canvas, bg, canvas.bounds(), canvas.bounds(),
              Params(canvas.bounds(), {}, {10, 32, 10, 10}));
    EXPECT_EQ(At(bitmap, 0, 0), 0xFFFFFFFFu);
    // Premultiplied 0x80000000 over white gives each colour channel 0 + 255 × (255 − 128) / 255 =
    // 127. Alpha becomes 128 + 127 = 255.
    EXPECT_EQ(At(bitmap, 1285, 0), 0xFF7F7F7Fu);
    EXPECT_EQ(At(bitmap, 1, 0), 0xFF202020u);
    EXPECT_EQ(At(bitmap, 640, 400), 0xFF202020u);
    EXPECT_EQ(At(bitmap, 1285, 767), 0xFF202020u);
}

TEST(DrawImage, OpaqueImagesAreCopiedEvenWhereTheirPixelsAreClear) {
    ImageData image = Solid(2, 1, 0, false);
    image.pixels[1] = 0x40102030;
    Bitmap bitmap(2, 1, 0xFFFFFFFF);
    Canvas canvas = bitmap.canvas();
    DrawImage(canvas, image, canvas.bounds(), canvas.bounds(), Params(canvas.bounds()));
    // With alpha false, the raw values are copied, including alpha 0 and 0x40, and the white is
    // replaced.
    EXPECT_EQ(bitmap.pixels(), (std::vector<uint32_t>{0, 0x40102030}));
    // The same pixels blended leave the white showing through.
    image.alpha = true;
    bitmap.Reset(2, 1, 0xFFFFFFFF);
    canvas = bitmap.canvas();
    DrawImage(canvas, image, canvas.bounds(), canvas.bounds(), Params(canvas.bounds()));
    // Blended, pixel 0 is clear and leaves white. Pixel 1 adds 255 × (255 − 64) / 255 = 191 to
    // each channel: 0x10 + 191 = 0xCF, 0x20 + 191 = 0xDF, 0x30 + 191 = 0xEF, and alpha 64 + 191 =
    // 255.
    EXPECT_EQ(bitmap.pixels(), (std::vector<uint32_t>{0xFFFFFFFF, 0xFFCFDFEF}));
}

// Fade scales every source channel, alpha included, before the premultiplied "over". So an opaque
// image with fade 128 blends too. Red over white: alpha (255 × 128 + 127) / 255 = 128, red 128 +
// 127 = 255, green and blue 0 + 127 = 0x7F.
TEST(DrawImage, BlendsPremultipliedWithFade) {
    struct Case {
        uint32_t src;
        bool alpha;
        uint8_t fade;
        uint32_t dst, expected;
    } cases[] = {
        {0xFFFF0000, false, 0, 0xFF0000FF, 0xFF0000FF},    // fade 0: nothing visible
        {0xFFFF0000, false, 128, 0xFFFFFFFF, 0xFFFF7F7F},  // about half, even when opaque
        {0xFFFF0000, false, 128, 0x00000000, 0x80800000},
        {0x80400000, true, 255, 0xFF0000FF, 0xFF40007F},  // premultiplied over
        {0x80400000, true, 255, 0x00000000, 0x80400000},
        {0xFFFF0000, true, 255, 0xFF0000FF, 0xFFFF0000},
        {0x00000000, true, 255, 0xFF0000FF, 0xFF0000FF},
        {0x80400000, true, 128, 0xFF0000FF, 0xFF2000BF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.src << " fade " << int(c.fade));
        Bitmap bitmap(3, 3, c.dst);
        Canvas canvas = bitmap.canvas();
        ImageDrawParams p = Params(canvas.bounds());
        p.fade = c.fade;
        DrawImage(canvas, Solid(3, 3, c.src, c.alpha), canvas.bounds(), canvas.bounds(), p);
        EXPECT_EQ(At(bitmap, 1, 1), c.expected);
        // Stretched, the same arithmetic applies.
        bitmap.Reset(3, 3, c.dst);
        canvas = bitmap.canvas();
        // A uniform 2 × 2 image stretched to 3 × 3 stays uniform, so pixel (2,2) must match the
        // unstretched result.
        DrawImage(canvas, Solid(2, 2, c.src, c.alpha), canvas.bounds(), canvas.bounds(), p);
        EXPECT_EQ(At(bitmap, 2, 2), c.expected);
    }
}

// Channel by channel: s × fade ÷ 255, then s + d × (255 − alpha of s) ÷ 255,
// each division rounded to nearest, sums capped at 255.
uint32_t ExpectedOver(uint32_t s, uint32_t d, uint32_t fade) {
    // Adding 127 before dividing by 255 rounds to nearest. Example: 255 × 127 = 32385 gives (32385
    // + 127) / 255 = 127.
    auto div255 = [](uint32_t x) { return (x + 127) / 255; };
    // The inverse alpha uses the faded source alpha, so fade also lets more of the destination
    // show through.
    uint32_t channels[4], alpha = div255((s >> 24) * fade);
    // c = 0 is the low byte (blue) and c = 3 is alpha, so alpha is blended by the same formula.
    // The min caps sums that pass 255, which only happens when a colour channel exceeds its alpha.
    for (int c = 0; c < 4; ++c) {
        const uint32_t sc = div255(((s >> (8 * c)) & 255) * fade);
        const uint32_t dc = (d >> (8 * c)) & 255;
        channels[c] = std::min<uint32_t>(255, sc + div255(dc * (255 - alpha)));
    }
    return channels[0] | channels[1] << 8 | channels[2] << 16 | channels[3] << 24;
}

TEST(DrawImage, LongRowsBlendExactlyLikeSinglePixels) {
    // Rows long enough for every vector width, with opaque, clear and
    // translucent pixels mixed so that no group of pixels is uniform.
    const int w = 45, h = 4;
    ImageData image = Solid(w, h, 0, true);
    Bitmap expected(w, h), bitmap(w, h);
    // A fixed seed makes the pixel mix the same on every run. The comma expression advances the
    // seed and returns its top 24 bits.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (uint32_t fade : {255u, 200u, 1u}) {
        SCOPED_TRACE(fade);
        for (int i = 0; i < w * h; ++i) {
            // Every 7th pixel is opaque, and every other 5th pixel is clear. Colours are scaled by
            // a, so each channel stays at or below alpha, as premultiplied data requires.
            const uint32_t a = (i % 7 == 0) ? 255 : (i % 5 == 0) ? 0 : next() & 255;
            const uint32_t r = (next() & 255) * a / 255, g = (next() & 255) * a / 255,
                           b = (next() & 255) * a / 255;
            image.pixels[i] = a << 24 | r << 16 | g << 8 | b;
            // Every third canvas pixel is transparent black and the rest are random opaque
            // colours. They are rewritten on each fade pass, so every pass starts from fresh
            // destination values.
            bitmap.pixels()[i] = (i % 3 == 0) ? 0 : (next() | 0xFF000000u);
            expected.pixels()[i] = ExpectedOver(image.pixels[i], bitmap.pixels()[i], fade);
        }
        Canvas canvas = bitmap.canvas();
        ImageDrawParams p = Params(canvas.bounds());
        p.fade = static_cast<uint8_t>(fade);
        DrawImage(canvas, image, canvas.bounds(), canvas.bounds(), p);
        // Exact equality means every pixel must use the same rounding as ExpectedOver, with no
        // tolerance.
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(bitmap.pixels()[i], expected.pixels()[i]) << "pixel " << i;
    }
}

TEST(DrawColor, LongRowsBlendExactlyLikeSinglePixels) {
    Bitmap bitmap(41, 1);
    // Multiplying by 6151 gives each of the 41 pixels a different opaque colour below.
    for (int i = 0; i < 41; ++i) bitmap.pixels()[i] = 0xFF000000u | uint32_t(i * 6151);
    const std::vector<uint32_t> below = bitmap.pixels();
    Canvas canvas = bitmap.canvas();
    DrawColor(canvas, canvas.bounds(), 0x7F3366CC);
    // DrawColor takes a straight, not premultiplied, colour. The expected source is each channel ×
    // 127 / 255, rounded; for example, 0x33 gives (51 × 127 + 127) / 255 = 25.
    const uint32_t premultiplied = 0x7F000000u | ((0x33 * 127 + 127) / 255) << 16 |
                                   ((0x66 * 127 + 127) / 255) << 8 | ((0xCC * 127 + 127) / 255);
    for (int i = 0; i < 41; ++i)
        ASSERT_EQ(bitmap.pixels()[i], ExpectedOver(premultiplied, below[i], 255));
}

// dest (0,0,4,4) must intersect both the item rect and the painted area. In the last case both
// overlaps meet in the single pixel (3,3), which is enough to draw.
TEST(DrawImage, DrawsNothingUnlessDestOverlapsItemAndPaint) {
    const ImageData image = Solid(4, 4, 0xFF00FF00, false);
    struct Case {
        Rect item, paint;
        bool drawn;
    } cases[] = {
        {{0, 0, 8, 8}, {0, 0, 8, 8}, true},
        {{4, 4, 8, 8}, {0, 0, 8, 8}, false},  // dest (0,0,4,4) misses the item
        {{0, 0, 8, 8}, {4, 0, 8, 8}, false},  // ... or the painted area
        {{3, 3, 8, 8}, {3, 0, 8, 8}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.item) + " " + Show(c.paint));
        Bitmap bitmap(8, 8);
        Canvas canvas = bitmap.canvas();
        DrawImage(canvas, image, c.item, c.paint, Params({0, 0, 4, 4}));
        // The image is opaque green, so any change from 0 means something was drawn.
        EXPECT_EQ(ChangedOutside(bitmap, {}, 0) > 0, c.drawn);
        // Only the painted area is touched.
        EXPECT_EQ(ChangedOutside(bitmap, c.paint, 0), 0);
    }
}

TEST(DrawImage, PaintedAreaAndCanvasClipLimitEveryPart) {
    const ImageData bg = Coordinates(20, 20, true);
    Bitmap bitmap(40, 40);
    Canvas canvas = bitmap.canvas();
    // Only paint ∩ clip = (2,0,30,5) may change, which is 28 × 5 = 140 pixels. All of them change,
    // because every Coordinates pixel is opaque.
    const Rect paint{0, 0, 30, 5};
    ClipScope clip(canvas, {2, 0, 40, 40});
    DrawImage(canvas, bg, canvas.bounds(), paint, Params(canvas.bounds(), {}, {3, 3, 3, 3}));
    EXPECT_EQ(ChangedOutside(bitmap, {2, 0, 30, 5}, 0), 0);
    // The 3-wide top-left corner copies 1:1, so canvas column 2 equals source column 2 even though
    // the clip removed columns 0 and 1.
    EXPECT_EQ(At(bitmap, 2, 0), At(bg, 2, 0));
    EXPECT_EQ(ChangedOutside(bitmap, {}, 0), 28 * 5);
}

TEST(DrawImage, SourceIsCutToTheImage) {
    const ImageData image = Coordinates(4, 3);
    // An empty source, an oversized source, and one oversized in a single direction each resolve
    // to the whole 4 × 3 image. So drawing onto a canvas of the same size is a 1:1 copy.
    for (Rect source : {Rect{0, 0, 0, 0}, Rect{0, 0, 100, 100}, Rect{0, 0, 4, 30}}) {
        SCOPED_TRACE(Show(source));
        Bitmap bitmap(4, 3);
        Canvas canvas = bitmap.canvas();
        DrawImage(canvas, image, canvas.bounds(), canvas.bounds(), Params(canvas.bounds(), source));
        EXPECT_EQ(bitmap.pixels(), image.pixels);
    }
}

TEST(DrawImageString, DestCutAtTheItemsRightAndBottomOnly) {
    ImageTable table;
    table.Add(u"a", Coordinates(8, 8));
    Bitmap bitmap(30, 30);
    Canvas canvas = bitmap.canvas();
    // The item sits in the middle of the canvas, so spill on any side would show.
    const Rect item{10, 10, 20, 20};
    // (12, 12, 20, 20): 8 × 8, copied 1:1.
    EXPECT_TRUE(DrawImageString(canvas, table, {}, false, item, canvas.bounds(),
                                u"file='a' dest='2,2,40,40'"));
    EXPECT_EQ(At(bitmap, 12, 12), 0xFF000000u);
    // dest '2,2,40,40' gives (12,12,50,50), which is cut to (12,12,20,20), exactly 8 × 8. Canvas
    // (19,19) is therefore source (7,7) = 0xFF070700.
    EXPECT_EQ(At(bitmap, 19, 19), 0xFF070700u);
    EXPECT_EQ(ChangedOutside(bitmap, {12, 12, 20, 20}, 0), 0);
    // (7, 10, 15, 18): left of the item, not cut.
    bitmap.Reset(30, 30);
    canvas = bitmap.canvas();
    DrawImageString(canvas, table, {}, false, item, canvas.bounds(), u"file='a' dest='-3,0,5,8'");
    // dest '-3,0,5,8' gives (7,10,15,18). It extends 3 pixels left of the item, and those pixels
    // are kept.
    EXPECT_EQ(At(bitmap, 7, 10), 0xFF000000u);
    EXPECT_EQ(ChangedOutside(bitmap, {7, 10, 15, 18}, 0), 0);
}

TEST(DrawImageString, SecondFileDrawsOverTheFirstWithInheritedKeys) {
    ImageTable table;
    table.Add(u"a", Solid(4, 4, 0xFF0000FF, false));
    table.Add(u"b", Solid(4, 4, 0xFFFF0000, false));
    Bitmap bitmap(10, 4);
    Canvas canvas = bitmap.canvas();
    // a is blue over columns 0..5 and b is red over columns 4..9, so column 5 shows that b is
    // drawn after a.
    EXPECT_TRUE(DrawImageString(canvas, table, {}, false, canvas.bounds(), canvas.bounds(),
                                u"file='a' dest='0,0,6,4' file='b' dest='4,0,10,4'"));
    EXPECT_EQ(At(bitmap, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(At(bitmap, 5, 0), 0xFFFF0000u);
    // b inherits a's dest when it sets none.
    bitmap.Reset(10, 4);
    canvas = bitmap.canvas();
    DrawImageString(canvas, table, {}, false, canvas.bounds(), canvas.bounds(),
                    u"dest='0,0,4,4' file='a' file='b'");
    // b reuses dest (0,0,4,4) and covers a completely. Column 5 lies outside that dest and stays
    // 0.
    EXPECT_EQ(At(bitmap, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(At(bitmap, 5, 0), 0u);
}

TEST(DrawImageString, DescriptionsThatFindNothingDrawNothing) {
    ImageTable table;
    table.Add(u"a", Solid(4, 4, 0xFF0000FF, false));
    // In order: empty text, keys without a file, a file not in the table, a res with a default
    // ImageSource, and an empty file name. For each, the call must return false and draw nothing.
    for (const char16_t* text : {u"", u"dest='0,0,2,2' mask='#ffff00ff'", u"file='b'",
                                 u"res='x1' restype='png'", u"file=''"}) {
        SCOPED_TRACE(WString(text).ToUtf8());
        Bitmap bitmap(4, 4);
        Canvas canvas = bitmap.canvas();
        EXPECT_FALSE(
            DrawImageString(canvas, table, {}, false, canvas.bounds(), canvas.bounds(), text));
        EXPECT_EQ(ChangedOutside(bitmap, {}, 0), 0);
    }
}

TEST(DrawImageString, LogoAddedWithoutAlphaIsCopiedAndStretched) {
    for (int size : {16, 48}) {
        SCOPED_TRACE(size);
        ImageTable table;
        table.Add(u"Logo.png", Solid(size, size, 0xFF336699, false));
        Bitmap bitmap(40, 40, 0xFFFFFFFF);
        Canvas canvas = bitmap.canvas();
        const Rect logo{10, 9, 26, 25};
        // The bare name is the file. A 16 × 16 image fills the 16 × 16 rect 1:1, and a 48 × 48
        // image is scaled down into it. Either way the solid colour must cover the rect exactly.
        DrawImageString(canvas, table, {}, true, logo, canvas.bounds(), u"Logo.png");
        EXPECT_EQ(ChangedOutside(bitmap, logo, 0xFFFFFFFF), 0);
        for (int y = logo.top; y < logo.bottom; ++y)
            for (int x = logo.left; x < logo.right; ++x) ASSERT_EQ(At(bitmap, x, y), 0xFF336699u);
    }
}

// --- the shipped windows

ImageData ShippedPicture(const char* file, uint32_t mask, bool forceAlpha) {
    // Reads the PNG bytes from the source tree and decodes them with the given mask colour.
    // forceAlpha sets the alpha flag after decoding, so such an image is drawn blended.
    std::ifstream in(std::string(KAVO_SOURCE_DIR) + "/resources/skin/" + file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    ImageData image;
    EXPECT_TRUE(DecodeImage(bytes.data(), bytes.size(), mask, image)) << file;
    if (forceAlpha) image.alpha = true;
    return image;
}

TEST(ShippedWindows, LoginArtworkCoversTheTransparentWindowOneToOne) {
    const ImageData bg = ShippedPicture("loginBg.png", 0xFFFF00FF, true);
    ASSERT_EQ(bg.width, 1158);
    ImageTable table;
    table.Add(u"loginBg.png", bg);
    // The canvas starts transparent black, so blending the premultiplied picture over it must
    // reproduce the picture unchanged.
    Bitmap window(1158, 730, 0);
    Canvas canvas = window.canvas();
    EXPECT_TRUE(DrawImageString(canvas, table, {}, true, canvas.bounds(), canvas.bounds(),
                                u"file='loginBg.png'  mask='0xffff00ff'"));
    // Comparing the vectors also compares their sizes, so the picture must be exactly 730 rows
    // high to cover the window one to one.
    EXPECT_EQ(window.pixels(), bg.pixels);
}

TEST(ShippedWindows, GameFrameKeepsCornersAndBandsUnscaled) {
    const ImageData bg = ShippedPicture("PlayGameBg.png", 0xFFFF00FF, false);
    ASSERT_EQ(bg.width, 126);
    Bitmap window(1286, 768, 0xFF000000);
    Canvas canvas = window.canvas();
    DrawImage(canvas, bg, canvas.bounds(), canvas.bounds(),
              Params(canvas.bounds(), {}, {10, 32, 10, 10}));
    // The value a source pixel should have after being drawn at full fade over the opaque black
    // window.
    auto over = [&](int sx, int sy) { return ExpectedOver(At(bg, sx, sy), 0xFF000000, 255); };
    // The top corners are 10 × 32. The right corner starts at 1286 − 10 = 1276 in the window and
    // 126 − 10 = 116 in the picture.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ(At(window, x, y), over(x, y));
            ASSERT_EQ(At(window, 1276 + x, y), over(116 + x, y));
        }
    // The bottom corners are 10 × 10. They start at 768 − 10 = 758 in the window and 101 − 10 = 91
    // in the picture.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ(At(window, x, 758 + y), over(x, 91 + y));
            ASSERT_EQ(At(window, 1276 + x, 758 + y), over(116 + x, 91 + y));
        }
    // The side borders are stretched only vertically: each column stays a
    // column of the picture wherever the picture's column is uniform.
    for (int x = 0; x < 10; ++x) {
        // Source rows 32..90 are the left edge's band. A column that varies there would be
        // interpolated when stretched, so only uniform columns are checked.
        bool uniform = true;
        for (int y = 32; y < 91; ++y) uniform = uniform && At(bg, x, y) == At(bg, x, 32);
        if (!uniform) continue;
        for (int y = 32; y < 758; ++y) ASSERT_EQ(At(window, x, y), over(x, 32));
    }
}

// --- tiling

TEST(DrawImage, TilingModes) {
    // With tiling, canvas (x, y) must equal tile (x mod 4, y mod 3); for example, (9,7) reads tile
    // (1,1). Each dest is sized so that any direction without tiling matches the tile exactly.
    const ImageData tile = Coordinates(4, 3);
    struct Case {
        bool x, y;
        Rect dest;
    } cases[] = {
        {true, false, {0, 0, 10, 3}}, {false, true, {0, 0, 4, 8}}, {true, true, {0, 0, 10, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << c.y);
        Bitmap bitmap(12, 10);
        Canvas canvas = bitmap.canvas();
        ImageDrawParams p = Params(c.dest);
        p.xtiled = c.x;
        p.ytiled = c.y;
        DrawImage(canvas, tile, canvas.bounds(), canvas.bounds(), p);
        for (int y = 0; y < c.dest.bottom; ++y)
            for (int x = 0; x < c.dest.right; ++x)
                ASSERT_EQ(At(bitmap, x, y), At(tile, x % 4, y % 3)) << x << "," << y;
        EXPECT_EQ(ChangedOutside(bitmap, c.dest, 0), 0);
    }
}

TEST(DrawImage, TiledDirectionRepeatsWhileTheOtherStretches) {
    const ImageData tile = Coordinates(4, 3);
    Bitmap bitmap(10, 9);
    Canvas canvas = bitmap.canvas();
    // x is tiled and y is stretched, over a 10 × 9 canvas from a 4 × 3 tile.
    ImageDrawParams p = Params(canvas.bounds());
    p.xtiled = true;
    DrawImage(canvas, tile, canvas.bounds(), canvas.bounds(), p);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ((At(bitmap, x, y) >> 16) & 255, uint32_t(x % 4));  // exact columns
            if (x + 4 < 10) {
                ASSERT_EQ(At(bitmap, x, y), At(bitmap, x + 4, y));
            }
        }
    // Stretching 3 rows to 9 must change the colour between the top and bottom rows.
    EXPECT_NE(At(bitmap, 0, 0), At(bitmap, 0, 8));  // rows stretched from 3 to 9
    // Tiling applies to the middle only: with corners the border stays 1:1.
    bitmap.Reset(10, 9);
    canvas = bitmap.canvas();
    // With 1-pixel borders, the middle dest starts at x = 1 and repeats source columns 1 and 2.
    // Dest x = 1 reads column 1, and dest x = 3 is 2 further on, so it reads column 1 again.
    p.corner = {1, 1, 1, 1};
    DrawImage(canvas, tile, canvas.bounds(), canvas.bounds(), p);
    EXPECT_EQ(At(bitmap, 9, 0), At(tile, 3, 0));
    EXPECT_EQ((At(bitmap, 1, 4) >> 16) & 255, 1u);
    EXPECT_EQ((At(bitmap, 3, 4) >> 16) & 255, 1u);  // middle source is 2 wide
}

// --- stretching

TEST(DrawImage, StretchingStaysInsideAndKeepsUniformColours) {
    // The login window's round buttons: 50 × 50 to 47 × 50 and 60 × 50.
    for (int w : {47, 60}) {
        // Premultiplied 0x80402010 over opaque black gives 0x40 + 0 in red, and 128 + 127 = 255 in
        // alpha, so 0xFF402010. A uniform image must keep that exact value everywhere after
        // stretching, with no darker edges.
        SCOPED_TRACE(w);
        Bitmap bitmap(70, 60, 0xFF000000);
        Canvas canvas = bitmap.canvas();
        const Rect button{5, 5, 5 + w, 55};
        DrawImage(canvas, Solid(50, 50, 0x80402010, true), button, canvas.bounds(), Params(button));
        for (int y = 5; y < 55; ++y)
            for (int x = 5; x < 5 + w; ++x) ASSERT_EQ(At(bitmap, x, y), 0xFF402010u);
        EXPECT_EQ(ChangedOutside(bitmap, button, 0xFF000000), 0);
    }
}

TEST(DrawImage, BilinearStretchInterpolatesBetweenNeighbours) {
    ImageData ramp = Solid(2, 1, 0xFF000000, false);
    ramp.pixels[1] = 0xFFFF0000;
    Bitmap bitmap(8, 1);
    Canvas canvas = bitmap.canvas();
    // The 2-pixel black-to-red ramp is stretched to 8 pixels. The end pixels must keep their exact
    // colours, red must never decrease, and the middle must take values between them.
    DrawImage(canvas, ramp, canvas.bounds(), canvas.bounds(), Params(canvas.bounds()));
    uint32_t previous = 0;
    for (int x = 0; x < 8; ++x) {
        const uint32_t red = (At(bitmap, x, 0) >> 16) & 255;
        EXPECT_GE(red, previous);
        previous = red;
    }
    EXPECT_EQ(At(bitmap, 0, 0), 0xFF000000u);
    EXPECT_EQ(At(bitmap, 7, 0), 0xFFFF0000u);
    EXPECT_GT((At(bitmap, 4, 0) >> 16) & 255, 64u);
    EXPECT_LT((At(bitmap, 3, 0) >> 16) & 255, 192u);
}

TEST(DrawImage, AbsurdRectanglesNeitherCrashNorTouchOutsideTheClip) {
    const ImageData image = Coordinates(5, 5, true);
    // Extreme values where right − left overflows int, inverted rects and very tall rects. Every
    // combination of dest, source, corner and tiling must draw nothing outside the clip (1,1,7,7).
    const Rect huge[] = {{INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                         {-5, -5, 3, 3},
                         {3, 3, 1, 1},
                         {0, 0, 1, 100000},
                         {INT_MAX - 1, 0, INT_MAX, 5}};
    for (const Rect& dest : huge)
        for (const Rect& source : huge)
            for (const Rect& corner : {Rect{}, Rect{2, 2, 2, 2}, Rect{INT_MAX, -3, INT_MIN, 9}})
                for (bool tiled : {false, true}) {
                    Bitmap bitmap(8, 8);
                    Canvas canvas = bitmap.canvas();
                    ClipScope clip(canvas, {1, 1, 7, 7});
                    ImageDrawParams p = Params(dest, source, corner);
                    p.xtiled = p.ytiled = tiled;
                    DrawImage(canvas, image, canvas.bounds(), canvas.bounds(), p);
                    ASSERT_EQ(ChangedOutside(bitmap, {1, 1, 7, 7}, 0), 0);
                }
}

// --- colours

TEST(DrawColor, AlphaDecidesNothingFillOrBlend) {
    // Alpha 0 leaves the canvas alone, and alpha FF replaces it. Anything else blends
    // premultiplied: 0x80FF0000 over blue gives red (255 × 128 + 127) / 255 = 128, blue 255 × 127
    // / 255 = 127 and alpha 255. 0x01FFFFFF over black gives 1 in each channel.
    struct Case {
        uint32_t colour, below, expected;
    } cases[] = {
        {0x00FF0000, 0xFF0000FF, 0xFF0000FF},  // alpha 00: nothing
        {0x00000000, 0xFF0000FF, 0xFF0000FF},
        {0xFFFF0000, 0xFF0000FF, 0xFFFF0000},  // FF: fill
        {0xFFFF0000, 0x00000000, 0xFFFF0000},
        {0x80FF0000, 0xFF0000FF, 0xFF80007F},  // blend: 255 × 128/255, 255 × 127/255
        {0x80FF0000, 0x00000000, 0x80800000},
        {0x01FFFFFF, 0xFF000000, 0xFF010101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour << " over " << c.below);
        Bitmap bitmap(4, 4, c.below);
        Canvas canvas = bitmap.canvas();
        DrawColor(canvas, {1, 1, 3, 3}, c.colour);
        EXPECT_EQ(At(bitmap, 1, 1), c.expected);
        EXPECT_EQ(At(bitmap, 2, 2), c.expected);
        EXPECT_EQ(ChangedOutside(bitmap, {1, 1, 3, 3}, c.below), 0);
    }
}

TEST(DrawColor, RespectsTheCanvasClip) {
    Bitmap bitmap(4, 4);
    Canvas canvas = bitmap.canvas();
    {
        ClipScope clip(canvas, {0, 0, 2, 4});
        DrawColor(canvas, canvas.bounds(), 0xFFFFFFFF);
    }
    EXPECT_EQ(ChangedOutside(bitmap, {0, 0, 2, 4}, 0), 0);
    EXPECT_EQ(At(bitmap, 1, 3), 0xFFFFFFFFu);
    // Once the ClipScope block ends, the canvas clip is back to the full bounds.
    EXPECT_EQ(canvas.clip, canvas.bounds());
}

TEST(DrawGradient, RunsFromTopColourToBottomColour) {
    Bitmap bitmap(2, 5);
    Canvas canvas = bitmap.canvas();
    RenderEngine::DrawGradient(canvas, canvas.bounds(), 0xFF000000, 0xFFFF0000);
    EXPECT_EQ(At(bitmap, 0, 0), 0xFF000000u);
    EXPECT_EQ(At(bitmap, 1, 4), 0xFFFF0000u);
    // Only red changes and alpha stays FF, so comparing whole pixels checks that red strictly
    // rises row by row.
    for (int y = 1; y < 5; ++y) EXPECT_GT(At(bitmap, 0, y), At(bitmap, 0, y - 1));
}

TEST(ParseColor, Table) {
    // ParseColor reads an optional '#' and/or 0x/0X prefix, then hex digits up to the first
    // non-hex character. Six digits leave alpha 0, no digits give 0, and "123456789" gives
    // 0xFFFFFFFF. The two parsers differ only on leading whitespace: ParseColor gives 0, while
    // ParseBkColor skips it and parses the rest.
    struct Case {
        const char16_t* text;
        uint32_t plain, background;
    } cases[] = {
        {u"#FFA7A6AA", 0xFFA7A6AA, 0xFFA7A6AA},
        {u"FFA7A6AA", 0xFFA7A6AA, 0xFFA7A6AA},
        {u"#00FFFBF0", 0x00FFFBF0, 0x00FFFBF0},
        {u"#FFFFFF", 0x00FFFFFF, 0x00FFFFFF},
        {u"#ff00ff", 0x00FF00FF, 0x00FF00FF},
        {u"0xffff00ff", 0xFFFF00FF, 0xFFFF00FF},
        {u"#0X10", 0x10, 0x10},
        {u"0x", 0, 0},
        {u"0xg", 0, 0},
        {u"#", 0, 0},
        {u"", 0, 0},
        {u"zz", 0, 0},
        {u"12g4", 0x12, 0x12},
        {u"123456789", 0xFFFFFFFF, 0xFFFFFFFF},
        {u"##12", 0, 0},
        {u"  #FF", 0, 0xFF},
        {u"\t\n#80FF0000", 0, 0x80FF0000},
        {u" 0x20", 0, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.text).ToUtf8());
        EXPECT_EQ(ParseColor(c.text), c.plain);
        EXPECT_EQ(ParseBkColor(c.text), c.background);
    }
}

}  // namespace
}  // namespace kavo

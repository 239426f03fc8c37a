// Outside data at the edges of the engine's limits: pictures whose headers or
// compressed data ask for far more memory than the file holds, archive
// members over their limits, and image descriptions and text with numbers at
// the ends of the integer range. Each is refused or drawn harmlessly as
// documented: a missing member, nothing drawn, a layout that does not load.
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <string>
#include <vector>

#include "skin/canvas.h"
#include "skin/image.h"
#include "skin/layout_builder.h"
#include "skin/paint_manager.h"
#include "skin/render.h"
#include "skin/text.h"
#include "skin/text_headless.h"
#include "skin/zip_archive.h"
#include "skin/zip_writer.h"
#include "support/zip_member.h"

namespace kavo {
namespace {

using Bytes = std::vector<uint8_t>;

void PutBig32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

void PutLittle(Bytes& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One PNG chunk; `declared` replaces the true length when given.
void PutChunk(Bytes& png, const char* type, const Bytes& data, int64_t declared = -1) {
    PutBig32(png, declared < 0 ? static_cast<uint32_t>(data.size()) : uint32_t(declared));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBig32(png, crc32(0, body.data(), static_cast<uInt>(body.size())));
}

Bytes Zlib(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// A non-interlaced RGBA PNG of `depth` bits a channel around the given
// scanline bytes (each row: filter byte, then the pixels).
Bytes Png(uint32_t w, uint32_t h, uint8_t depth, const Bytes& scanlines) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBig32(ihdr, w);
    PutBig32(ihdr, h);
    ihdr.insert(ihdr.end(), {depth, 6, 0, 0, 0});
    PutChunk(png, "IHDR", ihdr);
    PutChunk(png, "IDAT", Zlib(scanlines));
    PutChunk(png, "IEND", {});
    return png;
}

Bytes Scanlines(uint32_t w, uint32_t h, uint32_t bytesPerPixel, uint8_t value) {
    Bytes raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), static_cast<size_t>(w) * bytesPerPixel, value);
    }
    return raw;
}

std::string Decodes(const Bytes& bytes) {
    ImageData image;
    std::string error;
    return DecodeImage(bytes.data(), bytes.size(), 0, image, &error) ? "decoded" : error;
}

// The IDAT length of a PNG is what the decoder sizes its first buffer by; a
// file of a few hundred bytes once declared two gigabytes there.
TEST(ImageLimits, PngChunksMustLieInsideTheFile) {
    const Bytes good = Png(1, 1, 8, Scanlines(1, 1, 4, 0x7F));
    ASSERT_EQ(Decodes(good), "decoded");
    const size_t idatLength = 8 + 25;  // signature, then the IHDR chunk
    struct Case {
        const char* what;
        uint32_t declared;
    } cases[] = {
        {"IDAT declaring almost 2 GiB", 0x7A00013A},
        {"IDAT declaring 4 GiB", 0xFFFFFFFF},
        {"IDAT one byte longer than the file", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        uint32_t declared = c.declared;
        if (declared == 0) declared = static_cast<uint32_t>(bytes.size() - idatLength - 8 + 1);
        for (int i = 0; i < 4; ++i) bytes[idatLength + i] = uint8_t(declared >> (24 - 8 * i));
        EXPECT_EQ(Decodes(bytes), "image data is damaged");
    }
    // A chunk whose CRC is cut off.
    Bytes cut = good;
    cut.resize(cut.size() - 2);
    EXPECT_EQ(Decodes(cut), "image data is damaged");
}

// A one-pixel PNG whose compressed data inflates to 64 MiB: the decoder stops
// once its buffer outgrows what the declared image can need, while real
// images up to 8 bytes a pixel (16-bit RGBA) still decode.
TEST(ImageLimits, CompressedDataInflatingBeyondTheImageIsRefused) {
    Bytes bomb = Scanlines(1, 1, 4, 0x7F);
    bomb.resize(64u << 20, 0);
    const Bytes png = Png(1, 1, 8, bomb);
    ASSERT_LT(png.size(), 100000u);
    EXPECT_EQ(Decodes(png), "image data is damaged");

    EXPECT_EQ(Decodes(Png(1, 1, 8, Scanlines(1, 1, 4, 9))), "decoded");
    EXPECT_EQ(Decodes(Png(300, 200, 8, Scanlines(300, 200, 4, 9))), "decoded");
    EXPECT_EQ(Decodes(Png(300, 200, 16, Scanlines(300, 200, 8, 9))), "decoded");
}

// Empty IDAT chunks carry no data: one before the first data once made the
// decoder copy zero bytes into a buffer it had not made yet (undefined
// behaviour the sanitizer run catches). The pixels are those of the same
// image without them.
TEST(ImageLimits, EmptyDataChunksAreSkipped) {
    const Bytes compressed = Zlib(Scanlines(3, 2, 4, 0x42));
    const size_t half = compressed.size() / 2;
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBig32(ihdr, 3);
    PutBig32(ihdr, 2);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutChunk(png, "IHDR", ihdr);
    PutChunk(png, "IDAT", {});
    PutChunk(png, "IDAT", Bytes(compressed.begin(), compressed.begin() + half));
    PutChunk(png, "IDAT", {});
    PutChunk(png, "IDAT", Bytes(compressed.begin() + half, compressed.end()));
    PutChunk(png, "IEND", {});
    const Bytes plain = Png(3, 2, 8, Scanlines(3, 2, 4, 0x42));
    ImageData image, expected;
    ASSERT_TRUE(DecodeImage(png.data(), png.size(), 0, image));
    ASSERT_TRUE(DecodeImage(plain.data(), plain.size(), 0, expected));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, expected.pixels);
}

Bytes BmpHeader(int32_t width, int32_t height) {
    Bytes b = {'B', 'M'};
    PutLittle(b, 54 + 4, 4);  // file size
    PutLittle(b, 0, 4);
    PutLittle(b, 54, 4);  // pixel data offset
    PutLittle(b, 40, 4);  // info header size
    PutLittle(b, static_cast<uint32_t>(width), 4);
    PutLittle(b, static_cast<uint32_t>(height), 4);
    PutLittle(b, 1, 2);   // planes
    PutLittle(b, 24, 2);  // bits a pixel
    for (int i = 0; i < 6; ++i) PutLittle(b, 0, 4);
    PutLittle(b, 0x00FF00, 4);  // one pixel and padding
    return b;
}

// A BMP header of 35 bytes declaring 4210 x 14080 pixels once cost a
// quarter of a gigabyte of black rows; a BMP must hold the rows it declares.
TEST(ImageLimits, BmpWithoutTheRowsItDeclaresIsRefused) {
    const Bytes found = {0x42, 0x4d, 0x72, 0x5e, 0x00, 0x9f, 0xff, 0xff, 0xff, 0x20, 0x7e, 0x00,
                         0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x72, 0x10, 0x00, 0x00, 0x00, 0x37,
                         0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x08, 0x86, 0x82, 0xbf};
    EXPECT_EQ(Decodes(found), "image data is damaged");
    // The same with the header cut short: 4234 x 12714 in 32 bytes.
    const Bytes shorter = {0x42, 0x4d, 0x72, 0x5e, 0x00, 0x00, 0x00, 0x21, 0xa2, 0xbc, 0x65,
                           0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x8a, 0x10, 0x00, 0x00,
                           0xaa, 0x31, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00};
    EXPECT_EQ(Decodes(shorter), "image data is damaged");
    Bytes cut = BmpHeader(1, 1);
    cut.pop_back();
    EXPECT_EQ(Decodes(cut), "image data is damaged");
    EXPECT_EQ(Decodes(BmpHeader(1, 1)), "decoded");
}

TEST(ImageLimits, BmpWithAbsurdDimensionsIsRefusedFromItsHeader) {
    ASSERT_EQ(Decodes(BmpHeader(1, 1)), "decoded");
    const std::pair<int32_t, int32_t> sizes[] = {
        {100000, 1}, {1, -100000}, {1, INT_MIN}, {INT_MAX, INT_MAX}, {16384, 16384}, {-16385, 1},
    };
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        EXPECT_EQ(Decodes(BmpHeader(w, h)), "image dimensions too large");
    }
}

// Members whose declared size is over the reader's limit are refused before
// anything is inflated: a layout then does not load, a picture is not drawn.
class ArchiveLimits : public ::testing::Test {
protected:
    void SetUp() override {
        ZipWriter writer;
        ASSERT_TRUE(test::AddMemberDeclaringSize(
            writer, "big.xml", SkinArchive::kMaxLayoutBytes + 1, "<Window><Control/></Window>"));
        ASSERT_TRUE(test::AddMemberDeclaringSize(writer, "huge.png", 64u * 1024 * 1024 + 1,
                                                       "\x89PNG"));
        // Declares 100 bytes, inflates to 16 MiB.
        std::string flood = "<Window><Control/></Window>" + std::string(16u << 20, ' ');
        ASSERT_TRUE(test::AddMemberDeclaringSize(writer, "bomb.xml", 100, flood));
        ASSERT_TRUE(writer.Add("ok.xml", "<Window><Control/></Window>", ZipWriter::kDeflated));
        ASSERT_TRUE(archive.Open(writer.Finish())) << archive.GetError();
        PaintManager::SetSkinArchive(&archive);
    }
    void TearDown() override { PaintManager::SetSkinArchive(nullptr); }

    SkinArchive archive;
    PaintManager manager;
};

TEST_F(ArchiveLimits, LayoutMembersOverTheLimitDoNotLoad) {
    LayoutBuilder builder;
    EXPECT_NE(builder.Create(u"ok.xml", nullptr, &manager), nullptr) << builder.GetError();
    struct Case {
        const char16_t* name;
        const char* reason;
    } cases[] = {{u"big.xml", "more than the limit"}, {u"BOMB.XML", "more than its declared size"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.name).ToUtf8());
        EXPECT_EQ(builder.Create(c.name, nullptr, &manager), nullptr);
        EXPECT_NE(builder.GetError().find(c.reason), std::string::npos) << builder.GetError();
    }
}

TEST_F(ArchiveLimits, PictureMemberOverTheLimitDrawsNothing) {
    Bitmap bitmap(8, 8, 0xFF123456u);
    Canvas canvas = bitmap.canvas();
    EXPECT_FALSE(manager.DrawImage(canvas, canvas.bounds(), canvas.bounds(), u"file='huge.png'"));
    EXPECT_EQ(manager.GetImageTable().size(), 0u);
    EXPECT_EQ(bitmap.pixels(), std::vector<uint32_t>(64, 0xFF123456u));
}

// A layout of 3000 Include elements naming a file of 3000 fonts asks the
// builder to read and declare nine million fonts: the load fails once the
// includes have read more than their limit, while a few includes of the same
// file still build.
TEST(IncludeLimits, RepeatedIncludesStopAtTheirByteLimit) {
    std::string fonts = "<Window>";
    for (int i = 0; i < 3000; ++i) fonts += "<Font name=\"f\" size=\"12\"/>";
    fonts += "<Control/></Window>";
    auto layout = [](int includes) {
        std::string xml = "<Window><VerticalLayout>";
        for (int i = 0; i < includes; ++i) xml += "<Include source=\"fonts.xml\"/>";
        return xml + "</VerticalLayout></Window>";
    };
    ZipWriter writer;
    ASSERT_TRUE(writer.Add("fonts.xml", fonts, ZipWriter::kDeflated));
    ASSERT_TRUE(writer.Add("few.xml", layout(3), ZipWriter::kDeflated));
    ASSERT_TRUE(writer.Add("many.xml", layout(3000), ZipWriter::kDeflated));
    SkinArchive archive;
    ASSERT_TRUE(archive.Open(writer.Finish()));
    PaintManager::SetSkinArchive(&archive);
    {
        PaintManager manager;
        LayoutBuilder builder;
        EXPECT_NE(builder.Create(u"few.xml", nullptr, &manager), nullptr) << builder.GetError();
    }
    PaintManager manager;
    LayoutBuilder builder;
    EXPECT_EQ(builder.Create(u"many.xml", nullptr, &manager), nullptr);
    EXPECT_NE(builder.GetError().find("includes more than"), std::string::npos)
        << builder.GetError();
    const size_t filesRead = LayoutBuilder::kMaxIncludedBytes / fonts.size() + 1;
    EXPECT_LE(static_cast<size_t>(manager.GetFontCount()), filesRead * 3000);
    PaintManager::SetSkinArchive(nullptr);
}

// Pixels outside `inside` that differ from `fill`.
int ChangedOutside(const Bitmap& bitmap, const Rect& inside, uint32_t fill) {
    int changed = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            if (inside.contains({x, y})) continue;
            changed += bitmap.pixels()[static_cast<size_t>(y) * bitmap.width() + x] != fill;
        }
    }
    return changed;
}

ImageData Checkers(int w, int h) {
    ImageData image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; ++i) image.pixels.push_back(i % 2 ? 0xFFFF0000u : 0x80000080u);
    image.alpha = true;
    return image;
}

// Every number of a description read at the ends of the integer range, on
// items at the ends of the coordinate range: the sums and differences the
// drawing needs must neither overflow (UndefinedBehaviorSanitizer checks the
// suite) nor reach pixels outside the painted area and the clip. (A `dest`
// may reach left of and above its item: only its right and bottom are cut.)
TEST(DescriptionLimits, HugeNumbersDrawOnlyInsideThePaintedAreaAndClip) {
    ImageTable table;
    ASSERT_TRUE(table.Add(WString(u"a.png"), Checkers(6, 5)));
    const std::u16string numbers[] = {u"2147483647,2147483647,2147483647,2147483647",
                                      u"-2147483648,-2147483648,2147483647,2147483647",
                                      u"2147483647,-2147483648,-2147483648,2147483647",
                                      u"99999999999,-99999999999,1,1", u"1,1,-2147483648,3"};
    std::vector<std::u16string> descriptions;
    for (const std::u16string& n : numbers) {
        for (const char16_t* key : {u"dest", u"source", u"corner"}) {
            for (const char16_t* flags : {u"", u" xtiled='true'", u" ytiled='true' hole='true'",
                                          u" xtiled='true' ytiled='true'"}) {
                descriptions.push_back(u"file='a.png' " + std::u16string(key) + u"='" + n + u"'" +
                                       flags);
            }
        }
    }
    descriptions.push_back(u"file='a.png' fade='-2147483648'");
    descriptions.push_back(u"file='a.png' fade='99999999999' corner='3,3,3,3'");
    const Rect items[] = {{4, 4, 40, 30},
                          {INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX},
                          {INT_MIN, INT_MIN, INT_MIN + 10, INT_MIN + 10},
                          {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                          {30, 30, 2, 2}};
    const Rect clip = {3, 2, 45, 37};
    const Rect paint = {0, 5, 42, 48};
    const ImageSource nowhere{nullptr, nullptr, false};
    for (const Rect& item : items) {
        for (const std::u16string& d : descriptions) {
            SCOPED_TRACE(WString(d).ToUtf8() + " in " + std::to_string(item.left) + "," +
                         std::to_string(item.top) + "," + std::to_string(item.right) + "," +
                         std::to_string(item.bottom));
            Bitmap bitmap(48, 40, 0xFF000000u);
            Canvas canvas = bitmap.canvas();
            canvas.clip = clip;
            RenderEngine::DrawImageString(canvas, table, nowhere, false, item, paint, d);
            ASSERT_EQ(ChangedOutside(bitmap, clip.intersect(paint), 0xFF000000u), 0);
        }
    }
}

// Text whose box lies at the ends of the coordinate range (whose width once
// overflowed), or whose glyphs start right of the canvas origin (where a
// fuzzed layout once found the coverage indexed from before its buffer),
// stays inside its clip.
TEST(TextLimits, TextAtTheEdgesOfTheCoordinateRangeStaysInsideTheClip) {
    HeadlessTextRenderer text;
    FontSpec font;
    font.face = WString(u"微软雅黑");
    font.size = 12;
    if (!text.IsAvailable(font)) GTEST_SKIP() << "no font file for the headless renderer";
    const Rect boxes[] = {{5, 3, 60, 30},
                          {INT_MAX - 20, 0, INT_MAX, 20},
                          {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                          {-30, -5, 20, 12},
                          {INT_MIN, 0, INT_MIN + 40, 30}};
    const Rect clip = {2, 1, 40, 20};
    for (const Rect& box : boxes) {
        for (unsigned flags : {0u, kTextCenter | kTextVCenter | kTextSingleLine,
                               kTextRight | kTextBottom | kTextSingleLine | kTextEndEllipsis}) {
            SCOPED_TRACE(std::to_string(box.left) + "," + std::to_string(box.top) + " flags " +
                         std::to_string(flags));
            Bitmap bitmap(48, 24, 0u);
            Canvas canvas = bitmap.canvas();
            canvas.clip = clip;
            text.DrawText(canvas, font, box, u"Wg 雾港棋局\r\nx", 0xFFFFFF, flags);
            ASSERT_EQ(ChangedOutside(bitmap, clip.intersect(box), 0u), 0);
        }
    }
}

}  // namespace
}  // namespace kavo

/*
 * Exercises the skin image loader through DecodeImage, ImageOnBlack, ImageTable and DecodeIcon,
 * feeding them PNGs built by EncodePng, hand-assembled BMP, PNG-header and ICO bytes, a fake
 * resource map, a temporary directory and an in-memory ZIP. DecodeImage results are checked for
 * premultiplied ARGB storage with alpha in the top byte, for colour-key masking against the stored
 * value, and for exact refusal messages. The ImageTable tests pin down its cache: the first
 * successful load of a name fixes mask and type, failures are not cached, and the table is
 * consulted before resources, archive members or current-directory files. Byte-flip loops require
 * every damaged input that is accepted to have exactly width × height pixels.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "skin/image.h"
#include "skin/render.h"
#include "skin/resources.h"
#include "skin/zip_archive.h"
#include "skin/zip_writer.h"

#include "support/png_encode.h"

namespace kavo {
namespace {

using test::EncodePng;
using test::Rgba;

// Resources served from a map, as the platforms serve compiled-in data.
class FakeResources : public IResourceProvider {
public:
    // Records every request, including ones for missing ids, so tests can count lookups; a missing
    // id yields an empty view.
    std::string_view FindResource(int id, std::u16string_view type) override {
        lookups.push_back({id, std::u16string(type)});
        auto it = data.find(id);
        if (it == data.end()) return {};
        // The view points into the map's vector, so it stays valid only until that map entry is
        // replaced or erased.
        return {reinterpret_cast<const char*>(it->second.data()), it->second.size()};
    }
    std::map<int, std::vector<uint8_t>> data;
    std::vector<std::pair<int, std::u16string>> lookups;
};

// EXPECT_TRUE rather than ASSERT lets the helper return a value; on failure the decoder's message
// is printed and the test carries on with whatever the image holds.
ImageData Decode(const std::vector<uint8_t>& bytes, uint32_t mask = 0) {
    ImageData image;
    std::string error;
    EXPECT_TRUE(DecodeImage(bytes.data(), bytes.size(), mask, image, &error)) << error;
    return image;
}

// Each channel is stored as channel × alpha / 255 with the remainder dropped, packed A R G B from
// the top byte; red 200 at alpha 128 gives 25600 / 255 = 100.39, stored as 0x64.
TEST(ImageDecode, StoresPixelsPremultipliedWithIntegerDivision) {
    struct Case {
        Rgba in;
        uint32_t stored;
    } cases[] = {
        {{200, 100, 50, 255}, 0xFFC86432},  // opaque: copied
        {{200, 100, 50, 128}, 0x80643219},  // 100.39, 50.19, 25.09 rounded down
        {{128, 128, 128, 3}, 0x03010101},   // 1.505 rounds down to 1, not up to 2
        {{255, 255, 255, 0}, 0x00000000},  {{255, 0, 255, 254}, 0xFEFE00FE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.stored);
        ImageData image = Decode(EncodePng(1, 1, {c.in}));
        ASSERT_EQ(image.pixels.size(), 1u);
        EXPECT_EQ(image.pixels[0], c.stored);
        // The alpha flag is set for any pixel that is not fully opaque, including alpha 254 and
        // alpha 0.
        EXPECT_EQ(image.alpha, c.in.a != 255);
    }
}

TEST(ImageDecode, OpaqueImageKeepsRowOrderAndHasNoAlphaFlag) {
    std::vector<Rgba> px = {{1, 2, 3, 255},    {4, 5, 6, 255},    {7, 8, 9, 255},
                            {10, 11, 12, 255}, {13, 14, 15, 255}, {16, 17, 18, 255}};
    ImageData image = Decode(EncodePng(3, 2, px, 3));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_FALSE(image.alpha);
    // Pixels come back row-major, top row first, in input order with alpha 0xFF.
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C,
                                                   0xFF0D0E0F, 0xFF101112}));
}

TEST(ImageDecode, MaskClearsExactlyTheMatchingStoredPixel) {
    const std::vector<Rgba> px = {{255, 0, 255, 255}, {255, 0, 254, 255}, {200, 100, 50, 128}};
    struct Case {
        uint32_t mask;
        std::vector<uint32_t> stored;
        bool alpha;
    } cases[] = {
        // The shipped magenta key clears only the opaque pure magenta pixel.
        {0xFFFF00FF, {0x00000000, 0xFFFF00FE, 0x80643219}, true},
        // A key with alpha 80 matches the translucent pixel in premultiplied form...
        {0x80643219, {0xFFFF00FF, 0xFFFF00FE, 0x00000000}, true},
        // ...never in its straight form.
        {0x80C86432, {0xFFFF00FF, 0xFFFF00FE, 0x80643219}, true},
        {0xFFFFFFFF, {0xFFFF00FF, 0xFFFF00FE, 0x80643219}, true},
    };
    // The key is compared with the already premultiplied stored value, and a match replaces the
    // pixel with 0; {255,0,254} differs from the magenta key by one blue step and survives. Alpha
    // is true in every case because the third pixel is translucent.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask);
        ImageData image = Decode(EncodePng(3, 1, px), c.mask);
        EXPECT_EQ(image.pixels, c.stored);
        EXPECT_EQ(image.mask, c.mask);
        EXPECT_EQ(image.alpha, c.alpha);
    }
}

// With no translucent pixels, only a pixel cleared by the key makes the image count as having
// alpha; 0xFFFFFFFF matches neither pixel here.
TEST(ImageDecode, MaskOnOpaqueImageSetsAlphaOnlyWhenItClearsAPixel) {
    const std::vector<Rgba> px = {{255, 0, 255, 255}, {1, 2, 3, 255}};
    EXPECT_TRUE(Decode(EncodePng(2, 1, px, 3), 0xFFFF00FF).alpha);
    EXPECT_FALSE(Decode(EncodePng(2, 1, px, 3), 0xFFFFFFFF).alpha);
}

// A palettised 8-bit BMP, bottom-up, as the settings popup background is stored.
std::vector<uint8_t> EightBitBmp() {
    // The stride is the two one-byte pixels padded up to 4 bytes; offset = 14-byte file header +
    // 40-byte info header + two 4-byte palette entries = 62, and size = 62 + 4 × 2 = 70.
    const int w = 2, h = 2, stride = 4, palette = 2;
    const uint32_t offset = 14 + 40 + palette * 4, size = offset + stride * h;
    std::vector<uint8_t> b(size, 0);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    // Header fields at their BMP offsets: file size at 2, pixel offset at 10, info header size at
    // 14, width at 18, a positive height at 22 (rows stored bottom-up), 1 plane at 26, 8 bits a
    // pixel at 28 and the palette count at 46.
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, offset);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    put16(26, 1);
    put16(28, 8);
    put32(46, palette);
    put32(54, 0x00112233);  // index 0: B 33 G 22 R 11
    put32(58, 0x00AABBCC);  // index 1
    // Bottom row first: (0 1), then the top row: (1 1).
    b[offset + 0] = 0;
    b[offset + 1] = 1;
    b[offset + stride + 0] = 1;
    b[offset + stride + 1] = 1;
    return b;
}

TEST(ImageDecode, ReadsPalettisedBmp) {
    ImageData image = Decode(EightBitBmp());
    EXPECT_FALSE(image.alpha);
    // Decoded top row first: the top row is indexes 1 1 and the bottom row 0 1, each made opaque.
    EXPECT_EQ(image.pixels,
              (std::vector<uint32_t>{0xFFAABBCC, 0xFFAABBCC, 0xFF112233, 0xFFAABBCC}));
}

// A PNG that declares `w` × `h` pixels and holds no image data.
std::vector<uint8_t> PngHeaderOnly(uint32_t w, uint32_t h) {
    // The 8-byte PNG signature, followed by the big-endian length 13 of the IHDR data.
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    // The IHDR type, then width and height big-endian, bit depth 8, colour type 6 (RGBA), and zero
    // compression, filter and interlace; no image data chunk follows.
    const uint8_t ihdr[] = {'I',
                            'H',
                            'D',
                            'R',
                            uint8_t(w >> 24),
                            uint8_t(w >> 16),
                            uint8_t(w >> 8),
                            uint8_t(w),
                            uint8_t(h >> 24),
                            uint8_t(h >> 16),
                            uint8_t(h >> 8),
                            uint8_t(h),
                            8,
                            6,
                            0,
                            0,
                            0};
    for (uint8_t byte : ihdr) b.push_back(byte);
    // The chunk CRC covers the type and data but not the length, and is appended big-endian.
    const uint32_t crc = crc32(0, ihdr, sizeof ihdr);
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(crc >> s));
    return b;
}

// Each case expects an exact message string, so rewording a message in DecodeImage breaks these
// expectations.
TEST(ImageDecode, RefusesBadInput) {
    std::vector<uint8_t> good = EncodePng(4, 4, std::vector<Rgba>(16, Rgba{9, 9, 9, 255}));
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> garbage = good;
    // The XOR leaves the first 40 bytes, which hold the signature and the IHDR chunk, and the last
    // 12 bytes untouched, so the header still parses and the damage lies in what follows.
    for (size_t i = 40; i < garbage.size() - 12; ++i) garbage[i] ^= 0x5A;
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"truncated", truncated, "image data is damaged"},
        {"scrambled", garbage, "image data is damaged"},
        {"not an image", text, "not a PNG or BMP image"},
        {"empty", {}, "no image bytes"},
        // Refused from the header alone: decoding would need gigabytes.
        {"100000 square", PngHeaderOnly(100000, 100000), "image dimensions too large"},
        {"16385 wide", PngHeaderOnly(16385, 1), "image dimensions too large"},
        {"over 256 MiB", PngHeaderOnly(16384, 8193), "image dimensions too large"},
        {"zero wide", PngHeaderOnly(0, 10), "not a PNG or BMP image"},
    };
    // 16385 × 1 is refused although it holds few pixels, so width is limited on its own; 16384 ×
    // 8193 keeps a width one below that and is still refused for its height or total.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageData image;
        image.width = 77;
        std::string error;
        EXPECT_FALSE(DecodeImage(c.bytes.data(), c.bytes.size(), 0, image, &error));
        EXPECT_EQ(error, c.error);
    }
    // The header check passes for a sane size, and then the missing data fails.
    std::string error;
    ImageData image;
    const std::vector<uint8_t> sane = PngHeaderOnly(100, 100);
    EXPECT_FALSE(DecodeImage(sane.data(), sane.size(), 0, image, &error));
    EXPECT_EQ(error, "image data is damaged");
}

TEST(ImageOnBlack, RendersStraightAlphaOntoOpaqueBlack) {
    const uint32_t argb[] = {0x80FF4020, 0x00FFFFFF, 0xFF123456};
    ImageData image = ImageOnBlack(argb, 3, 1);
    EXPECT_FALSE(image.alpha);
    EXPECT_EQ(image.width, 3);
    // Straight ARGB is scaled by alpha onto black and made opaque: 0x80FF4020 gives 0xFF × 128 /
    // 255 = 128 (0x80), 0x40 × 128 / 255 = 32 (0x20) and 0x20 × 128 / 255 = 16 (0x10); alpha 0
    // gives black.
    EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFF802010, 0xFF000000, 0xFF123456}));
    // A zero width or a null pointer yields an image with no pixels.
    EXPECT_TRUE(ImageOnBlack(argb, 0, 1).pixels.empty());
    EXPECT_TRUE(ImageOnBlack(nullptr, 3, 1).pixels.empty());
}

class ImageTableTest : public testing::Test {
protected:
    void SetUp() override {
        source.resources = &resources;
        source.currentDirectory = false;
        // Resource 121 is a 2 × 1 opaque PNG: magenta, then (10,20,30), which decodes to
        // 0xFF0A141E. The source reads resources only, with current-directory files switched off.
        resources.data[121] = EncodePng(2, 1, {{255, 0, 255, 255}, {10, 20, 30, 255}}, 3);
    }
    FakeResources resources;
    ImageSource source;
    ImageTable table;
};

TEST_F(ImageTableTest, ResourceNameNeedsALeadingNumber) {
    struct Case {
        const char16_t* name;
        bool found;
        int id;
    } cases[] = {{u"121", true, 121}, {u"121.png", true, 121}, {u"0121x", true, 121},
                 {u"x121", false, 0}, {u" 121", false, 0},     {u"122", false, 122},
                 {u"", false, 0}};
    // The id is the leading run of decimal digits, so "0121x" gives 121. A name starting with a
    // letter or a space, or an empty name, makes no lookup at all; "122" is looked up but is
    // missing.
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.name).ToUtf8());
        // A fresh table per case keeps an earlier success from being answered from the cache.
        ImageTable fresh;
        resources.lookups.clear();
        const ImageData* image = fresh.GetImage(c.name, u"PNG", 0, source, false);
        EXPECT_EQ(image != nullptr, c.found);
        if (c.id) {
            ASSERT_EQ(resources.lookups.size(), 1u);
            EXPECT_EQ(resources.lookups[0].first, c.id);
            EXPECT_EQ(resources.lookups[0].second, u"PNG");
        } else {
            EXPECT_TRUE(resources.lookups.empty());
        }
        if (image) {
            // The record keeps the resource type it was loaded with.
            EXPECT_EQ(image->resType, WString(u"PNG"));
        }
    }
}

TEST_F(ImageTableTest, FirstLoadDecidesMaskAndType) {
    const ImageData* first = table.GetImage(u"121", u"png", 0xFFFF00FF, source, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pixels[0], 0u);
    // The second call reuses the cached record and ignores its own type and key: pixel 1
    // (0xFF0A141E) survives although it equals the new key, and pixel 0 stays cleared by the first
    // key.
    const ImageData* second = table.GetImage(u"121", u"other", 0xFF0A141E, source, false);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->mask, 0xFFFF00FFu);
    EXPECT_EQ(second->resType, WString(u"png"));
    EXPECT_EQ(second->pixels, (std::vector<uint32_t>{0x00000000, 0xFF0A141E}));
    EXPECT_EQ(table.size(), 1u);
}

TEST_F(ImageTableTest, NamesDifferingInCaseAreSeparateRecords) {
    const ImageData* lower = table.GetImage(u"121.png", u"png", 0xFFFF00FF, source, false);
    // Both names parse to resource 121, but records are keyed by the exact name. The upper-case
    // one is decoded again with mask 0 and keeps its magenta pixel.
    const ImageData* upper = table.GetImage(u"121.PNG", u"png", 0, source, false);
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(lower, upper);
    EXPECT_EQ(lower->pixels[0], 0u);
    EXPECT_EQ(upper->pixels[0], 0xFFFF00FFu);
    EXPECT_EQ(table.size(), 2u);
}

TEST_F(ImageTableTest, FailuresAreNotRecordedAndRetried) {
    EXPECT_EQ(table.GetImage(u"5", u"png", 0, source, false), nullptr);
    resources.data[5] = {1, 2, 3};  // present but undecodable
    EXPECT_EQ(table.GetImage(u"5", u"png", 0, source, false), nullptr);
    EXPECT_EQ(table.size(), 0u);
    resources.data[5] = EncodePng(1, 1, {{1, 2, 3, 255}}, 3);
    const ImageData* image = table.GetImage(u"5", u"png", 0, source, false);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(table.Find(u"5"), image);
    // Three lookups: the missing id, the undecodable bytes and the good image; neither failure
    // left a record that would have answered the next call.
    EXPECT_EQ(resources.lookups.size(), 3u);
}

TEST_F(ImageTableTest, TransparentWindowForcesAlphaFlag) {
    // The last argument forces the alpha flag on even for an opaque, unkeyed image. A fresh table
    // serves the false case so the cached record is not reused.
    const ImageData* image = table.GetImage(u"121", u"png", 0, source, true);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->alpha);
    EXPECT_FALSE(ImageTable().GetImage(u"121", u"png", 0, source, false)->alpha);
}

TEST_F(ImageTableTest, AddKeepsTheFirstImageAndRefusesEmptyOnes) {
    ImageData logo;
    logo.width = logo.height = 1;
    logo.pixels = {0xFF0000FF};
    EXPECT_TRUE(table.Add(u"Logo.png", logo));
    ImageData other = logo;
    other.pixels = {0xFF00FF00};
    // A duplicate name is refused and the first pixels are kept.
    EXPECT_FALSE(table.Add(u"Logo.png", other));
    EXPECT_EQ(table.Find(u"Logo.png")->pixels[0], 0xFF0000FFu);
    // Images with no pixels, or whose pixel count differs from width × height, are refused, so
    // only Logo.png is stored.
    EXPECT_FALSE(table.Add(u"empty", ImageData{}));
    ImageData wrongSize = logo;
    wrongSize.width = 2;
    EXPECT_FALSE(table.Add(u"bad", wrongSize));
    EXPECT_EQ(table.size(), 1u);
    // An added name is found without any source.
    EXPECT_EQ(table.GetImage(u"Logo.png", u"", 0xFFFFFFFF, ImageSource{}, true)->pixels[0],
              0xFF0000FFu);
}

TEST_F(ImageTableTest, FallsBackToAFileInTheCurrentDirectory) {
    namespace fs = std::filesystem;
    // A per-process directory name keeps parallel runs apart. The process working directory is
    // changed, so it is restored before the directory is removed at the end.
    const fs::path dir =
        fs::temp_directory_path() / ("kavo_image_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path saved = fs::current_path();
    fs::current_path(dir);
    {
        const std::vector<uint8_t> png = EncodePng(1, 1, {{7, 8, 9, 255}}, 3);
        // The file name is non-ASCII UTF-8, so finding it depends on the UTF-16 name being
        // converted correctly.
        std::ofstream(dir / u8"图.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), png.size());
    }
    EXPECT_EQ(table.GetImage(u"图.png", u"", 0, source, false), nullptr);  // disabled
    source.currentDirectory = true;
    const ImageData* image = table.GetImage(u"图.png", u"", 0, source, false);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixels[0], 0xFF070809u);
    // Images read from a file carry no resource type.
    EXPECT_TRUE(image->resType.IsEmpty());
    EXPECT_EQ(table.GetImage(u"missing.png", u"", 0, source, false), nullptr);
    // A pipe or a folder of a picture's name is refused; opening the pipe
    // would wait for a writer forever.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.png");
    EXPECT_EQ(table.GetImage(u"pipe.png", u"", 0, source, false), nullptr);
    EXPECT_EQ(table.GetImage(u"folder.png", u"", 0, source, false), nullptr);
    fs::current_path(saved);
    fs::remove_all(dir);
}

// Every single-byte damage of a small image or icon is either refused or
// decoded into a consistent image; none may crash or overrun.
TEST(DamagedInput, EveryByteChangedIsRefusedOrConsistent) {
    std::vector<Rgba> px(6 * 5);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = {uint8_t(i * 40), uint8_t(i * 7), 9, uint8_t(i * 9)};
    const std::vector<uint8_t> png = EncodePng(6, 5, px);
    const std::vector<uint8_t> bmp = EightBitBmp();
    for (const std::vector<uint8_t>* original : {&png, &bmp}) {
        for (size_t at = 0; at < original->size(); ++at)
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(original->at(at) ^ 0x80)}) {
                std::vector<uint8_t> bytes = *original;
                bytes[at] = value;
                ImageData image;
                // No error string is passed. Only a successful decode is checked, and its pixel
                // buffer must match its declared size.
                if (DecodeImage(bytes.data(), bytes.size(), 0, image)) {
                    ASSERT_EQ(image.pixels.size(), size_t(image.width) * image.height);
                }
            }
    }
}

class ArchiveImages : public testing::Test {
protected:
    // The archive holds a stored PNG, a deflated keyed PNG under a subfolder and a stored member
    // that is not an image; the source reads from the archive only.
    void SetUp() override {
        ZipWriter writer;
        const std::vector<uint8_t> red = EncodePng(1, 1, {{255, 0, 0, 255}}, 3);
        const std::vector<uint8_t> keyed = EncodePng(2, 1, {{255, 0, 255, 255}, {1, 2, 3, 255}}, 3);
        ASSERT_TRUE(writer.Add("Btn.png", red.data(), red.size(), ZipWriter::kStored));
        ASSERT_TRUE(writer.Add("dir/Keyed.png", keyed.data(), keyed.size(), ZipWriter::kDeflated));
        ASSERT_TRUE(writer.Add("broken.png", "not a picture", ZipWriter::kStored));
        ASSERT_TRUE(archive.Open(writer.Finish()));
        source.archive = &archive;
        source.currentDirectory = false;
    }
    SkinArchive archive;
    ImageSource source;
    ImageTable table;
};

TEST_F(ArchiveImages, MembersMatchWithoutCaseButRecordsDoNot) {
    const ImageData* exact = table.GetImage(u"Btn.png", u"", 0, source, false);
    // The archive finds Btn.png under either spelling, but the table keeps one record per exact
    // name, so the picture is decoded twice into equal pixels.
    const ImageData* upper = table.GetImage(u"BTN.PNG", u"", 0, source, false);
    ASSERT_NE(exact, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(exact, upper);
    EXPECT_EQ(exact->pixels, upper->pixels);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(exact->resType.IsEmpty());
}

TEST_F(ArchiveImages, DeflatedMemberWithBackslashAndMask) {
    // A backslash path in different case reaches dir/Keyed.png. The magenta key clears its first
    // pixel, which sets the alpha flag.
    const ImageData* image = table.GetImage(u"DIR\\keyed.png", u"", 0xFFFF00FF, source, false);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixels, (std::vector<uint32_t>{0, 0xFF010203}));
    EXPECT_TRUE(image->alpha);
}

TEST_F(ArchiveImages, MissingDamagedOrOverlongNamesFindNothing) {
    EXPECT_EQ(table.GetImage(u"missing.png", u"", 0, source, false), nullptr);
    EXPECT_EQ(table.GetImage(u"broken.png", u"", 0, source, false), nullptr);
    EXPECT_EQ(table.GetImage(WString(std::u16string(300, u'a')), u"", 0, source, false), nullptr);
    // A resource type means a resource, never an archive member.
    EXPECT_EQ(table.GetImage(u"Btn.png", u"png", 0, source, false), nullptr);
    // None of these failures left a record in the table.
    EXPECT_EQ(table.size(), 0u);
}

// The shipped pictures decode to their documented geometry.
TEST(ShippedPictures, DecodeWithTheirDocumentedSizeAndTransparency) {
    struct Case {
        const char* file;
        uint32_t mask;
        int width, height;
        bool alpha;
    } cases[] = {
        {"loginBg.png", 0xFFFF00FF, 1158, 730, true},
        {"PlayGameBg.png", 0xFFFF00FF, 126, 101, true},
        {"bg.bmp", 0xFFFFFFFF, 138, 170, false},
        {"minimize_n.png", 0, 50, 50, true},
        {"jrgw_n.png", 0, 120, 42, false},
        {"quanping.png", 0, 174, 18, true},
        {"shuaxin.png", 0, 114, 18, true},
        {"closebtn.png", 0, 54, 18, true},
    };
    // Each file is read from the source tree. Because the masked decode must equal the unmasked
    // one, no key touches a pixel and every alpha flag comes from the picture's own transparency.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(std::string(KAVO_SOURCE_DIR) + "/resources/skin/" + c.file,
                         std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        ImageData image;
        std::string error;
        ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), c.mask, image, &error)) << error;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.alpha, c.alpha);
        // No pixel was keyed out: decoding without the mask gives the same pixels.
        ImageData unmasked;
        DecodeImage(bytes.data(), bytes.size(), 0, unmasked);
        EXPECT_EQ(image.pixels, unmasked.pixels);
    }
}

// --- icons

void Put16(std::vector<uint8_t>& b, uint16_t v) {
    // Little-endian, as ICO and DIB fields are stored.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A 32-bit DIB icon image: BGRA rows bottom-up, then the AND mask.
std::vector<uint8_t> DibImage(int size, const std::vector<uint32_t>& argbTopDown, bool maskAll) {
    std::vector<uint8_t> b;
    // A 40-byte info header: its size, the width, the height doubled to cover the colour rows plus
    // the AND mask, 1 plane, 32 bits, then six zero fields.
    Put32(b, 40);
    Put32(b, size);
    Put32(b, size * 2);
    Put16(b, 1);
    Put16(b, 32);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    // Rows are written bottom row first, so argbTopDown[0] lands in the last colour row.
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) Put32(b, argbTopDown[y * size + x]);
    // Mask rows hold one bit a pixel padded to 32 bits, so 8 and 16 pixels both take 4 bytes. With
    // maskAll, only the first stored row, the picture's bottom row, is set.
    const int maskStride = ((size + 31) / 32) * 4;
    for (int y = 0; y < size; ++y)
        for (int i = 0; i < maskStride; ++i) b.push_back(maskAll && y == 0 ? 0xFF : 0x00);
    return b;
}

std::vector<uint8_t> IconFile(const std::vector<std::pair<int, std::vector<uint8_t>>>& images) {
    std::vector<uint8_t> b;
    // Header: reserved 0, type 1 for an icon, then the entry count. Image data starts after the
    // 6-byte header and 16 bytes an entry, at 22 for a single image.
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, uint16_t(images.size()));
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (const auto& [size, data] : images) {
        // A size of 256 is written as 0 in the one-byte width and height.
        b.push_back(uint8_t(size == 256 ? 0 : size));
        b.push_back(uint8_t(size == 256 ? 0 : size));
        // Colour count and reserved byte, then planes, bit count, data length and data offset.
        b.push_back(0);
        b.push_back(0);
        Put16(b, 1);
        Put16(b, 32);
        Put32(b, uint32_t(data.size()));
        Put32(b, offset);
        offset += uint32_t(data.size());
    }
    for (const auto& image : images) b.insert(b.end(), image.second.begin(), image.second.end());
    return b;
}

TEST(DecodeIcon, PicksTheClosestSizeFromDibAndPngImages) {
    std::vector<uint32_t> small(16 * 16, 0x80FF0000);
    small[0] = 0xFF00FF00;  // top-left, stored in the last row of the DIB
    const std::vector<uint8_t> png = EncodePng(32, 32, std::vector<Rgba>(32 * 32, {0, 0, 255, 64}));
    const std::vector<uint8_t> ico = IconFile({{16, DibImage(16, small, false)}, {32, png}});
    struct Case {
        int wanted, size;
        uint32_t firstPixel;
    } cases[] = {{16, 16, 0xFF00FF00},
                 {20, 16, 0xFF00FF00},
                 {24, 32, 0x400000FF},
                 {48, 32, 0x400000FF},
                 {1, 16, 0xFF00FF00}};
    // The nearest listed size wins, and on a tie the larger: wanted 20 is 4 from 16 and 12 from
    // 32, so 16; wanted 24 is 8 from both, so 32.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        std::vector<uint32_t> argb;
        int w = 0, h = 0;
        ASSERT_TRUE(DecodeIcon(ico.data(), ico.size(), c.wanted, argb, w, h));
        EXPECT_EQ(w, c.size);
        EXPECT_EQ(h, c.size);
        ASSERT_EQ(argb.size(), size_t(c.size * c.size));
        EXPECT_EQ(argb[0], c.firstPixel);
        // DIB pixels come back as stored. The PNG pixel (0,0,255,64) comes back as straight
        // 0x400000FF, not premultiplied.
        EXPECT_EQ(argb.back(), c.size == 16 ? 0x80FF0000u : 0x400000FFu);
    }
}

TEST(DecodeIcon, OldIconsWithoutAlphaUseTheAndMask) {
    const std::vector<uint8_t> ico =
        IconFile({{8, DibImage(8, std::vector<uint32_t>(64, 0x00123456), true)}});
    std::vector<uint32_t> argb;
    int w = 0, h = 0;
    // Every colour alpha is zero, so the AND mask decides: set bits give transparent 0 and clear
    // bits give the colour with alpha 0xFF. Asking for 16 still gets the only image, 8 × 8.
    ASSERT_TRUE(DecodeIcon(ico.data(), ico.size(), 16, argb, w, h));
    // The first mask row is the bottom row of the picture: transparent.
    EXPECT_EQ(argb[0], 0xFF123456u);
    EXPECT_EQ(argb[63], 0u);
}

TEST(DecodeIcon, EveryByteChangedIsRefusedOrConsistent) {
    const std::vector<uint8_t> png = EncodePng(4, 4, std::vector<Rgba>(16, {1, 2, 3, 4}));
    const std::vector<uint8_t> ico =
        IconFile({{8, DibImage(8, std::vector<uint32_t>(64, 0x80402010), false)}, {4, png}});
    for (size_t at = 0; at < ico.size(); ++at)
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(ico[at] ^ 0x80)}) {
            std::vector<uint8_t> bytes = ico;
            bytes[at] = value;
            std::vector<uint32_t> argb;
            int w = 0, h = 0;
            // Any success must hold exactly width × height pixels.
            if (DecodeIcon(bytes.data(), bytes.size(), 8, argb, w, h)) {
                ASSERT_EQ(argb.size(), size_t(w) * h);
            }
        }
}

TEST(DecodeIcon, RefusesDamagedFiles) {
    const std::vector<uint8_t> good =
        IconFile({{16, DibImage(16, std::vector<uint32_t>(256, 0xFF000000), false)}});
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    cases.push_back({"empty", {}});
    // The intact file is 6 + 16 + 1128 = 1150 bytes; cutting 600 leaves the entry pointing past
    // the end.
    cases.push_back({"truncated image", {good.begin(), good.end() - 600}});
    auto badOffset = good;
    // The offset's low byte at 18 turns 22 into 255, and 255 + 1128 runs past the 1150-byte file.
    badOffset[18] = 0xFF;  // offset far beyond the file
    cases.push_back({"offset beyond end", badOffset});
    auto badCount = good;
    // The count's low byte at 4 becomes 200, and 200 entries need 6 + 3200 bytes of directory.
    badCount[4] = 200;  // more entries than the file holds
    cases.push_back({"count beyond end", badCount});
    auto cursor = good;
    // Type 2 marks a cursor file, which DecodeIcon refuses.
    cursor[2] = 2;
    cases.push_back({"cursor file", cursor});
    auto hugeDib = good;
    // The DIB starts at 22 and its width at 22 + 4; setting the width's top byte makes it
    // 0x7F000010.
    hugeDib[22 + 4 + 3] = 0x7F;  // DIB width 2^31-ish
    cases.push_back({"huge width", hugeDib});
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // Output is preset to nonzero values, so the test shows that a failure clears argb.
        std::vector<uint32_t> argb{1, 2};
        int w = 5, h = 5;
        EXPECT_FALSE(DecodeIcon(bytes.data(), bytes.size(), 16, argb, w, h));
        EXPECT_TRUE(argb.empty());
    }
}

}  // namespace
}  // namespace kavo

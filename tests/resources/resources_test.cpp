// Checks the shipped data against the geometry and byte forms the client
// relies on: picture sizes and kinds, the login artwork's transparency and
// the places its buttons sit, the popup bitmap, the icon, the exact bytes of
// the configuration document and layouts, and the identifiers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

// A private, internal-linkage copy of the decoder: independent of whatever
// the engine links in.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "../../resources/resource_ids.h"

namespace {

// All shipped files are read straight from the source tree under KAVO_SOURCE_DIR: pictures and
// layouts from its skin subdirectory, the configuration, icon, menu and manifest from resources
// itself.
const std::string kResources = std::string(KAVO_SOURCE_DIR) + "/resources/";
const std::string kSkin = kResources + "skin/";

// Reads the whole file as raw bytes; binary mode keeps CR LF pairs intact, which the line-ending
// checks depend on. A file that cannot be opened yields an empty string, so callers guard with
// size checks or by checking the decoded width.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Big-endian 32-bit read, the way PNG stores its header integers: bytes 00 00 04 86 give 1158. The
// caller must make sure four bytes exist at the offset.
uint32_t Be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

// Little-endian read of one to four bytes, the way BMP and ICO headers store them. The loop starts
// at the highest byte and shifts each lower one in, so bytes 28 00 00 00 give 40.
uint32_t Le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
    return v;
}

// Decoded to 8-bit RGBA, rows top to bottom.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // Returns the four bytes R, G, B, A of pixel (x, y) at offset (y * width + x) * 4; in a
    // 50-wide picture, (2, 1) starts at byte 208. No bounds check is made, so callers keep x and y
    // inside the decoded size.
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Asks the decoder for four channels whatever the file holds, so RGB pictures come back with alpha
// 255 and 8-bit bitmaps with their palette expanded; comp receives the file's own channel count
// and is not used. If decoding fails, rgba stays empty.
Picture Decode(const std::string& bytes) {
    Picture p;
    int comp = 0;
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                        int(bytes.size()), &p.width, &p.height, &comp, 4);
    if (px) {
        p.rgba.assign(px, px + size_t(p.width) * p.height * 4);
        stbi_image_free(px);
    }
    return p;
}

// Only red, green and blue are compared and alpha is ignored, so the caller decides which pixels
// count.
bool IsMagenta(const uint8_t* px) {
    return px[0] == 255 && px[1] == 0 && px[2] == 255;
}

struct Rect {
    // Right and bottom are exclusive, as the loops over configured rectangles treat them.
    int left, top, right, bottom;
};

// The rectangles of the shipped configuration, read from the document itself
// so that the artwork is checked against what the client will place.
std::map<std::string, Rect> ConfiguredRects() {
    std::string text = ReadFile(kResources + "config.xml");
    std::map<std::string, Rect> rects;
    // Matches only element names ending in "Rect" followed by four signed integers, so
    // loginFrameSize with its two numbers is not picked up. officialRect with value
    // "565,276,685,318" becomes {565, 276, 685, 318}; a repeated name keeps its last match.
    std::regex setting("<(\\w+Rect)\\s+value=\"(-?\\d+),(-?\\d+),(-?\\d+),(-?\\d+)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), setting), end; it != end; ++it) {
        const auto& m = *it;
        rects[m[1]] = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])};
    }
    return rects;
}

// --- pictures -------------------------------------------------------------

struct PictureSpec {
    const char* name;
    int width, height;
    bool alpha;  // RGBA (colour type 6) or RGB (colour type 2)
};

// The sizes agree with the configured rectangles: officialRect spans 685 - 565 = 120 by 318 - 276
// = 42, like the jrgw pictures, and miniRect 981 - 931 = 50 square, like the minimise pictures.
// The 114, 54 and 174 wide strips hold three frames each.
const PictureSpec kPictures[] = {
    {"loginBg.png", 1158, 730, true},   {"minimize_n.png", 50, 50, true},
    {"minimize_h.png", 50, 50, true},   {"minimize_p.png", 50, 50, true},
    {"close_n.png", 50, 50, true},      {"close_h.png", 50, 50, true},
    {"close_p.png", 50, 50, true},      {"jrgw_n.png", 120, 42, false},
    {"jrgw_h.png", 120, 42, false},     {"hblt_n.png", 120, 42, false},
    {"hblt_h.png", 120, 42, false},     {"yxkf_n.png", 120, 42, false},
    {"yxkf_h.png", 120, 42, false},     {"czzz_n.png", 120, 42, false},
    {"czzz_h.png", 120, 42, false},     {"PlayGameBg.png", 126, 101, true},
    {"shuaxin.png", 114, 18, true},     {"chongzhi.png", 114, 18, true},
    {"guanwang.png", 114, 18, true},    {"luntan.png", 114, 18, true},
    {"kefu.png", 114, 18, true},        {"shezhi.png", 114, 18, true},
    {"refreshbtn.png", 54, 18, true},   {"traybtn.png", 54, 18, true},
    {"minibtn.png", 54, 18, true},      {"maxbtn.png", 54, 18, true},
    {"closebtn.png", 54, 18, true},     {"quanping.png", 174, 18, true},
    {"kaijiqidong.png", 174, 18, true}, {"qinglihuancun.png", 174, 18, true},
};

TEST(ShippedPictures, PngGeometryAndKindMatchTheTable) {
    for (const auto& entry : kPictures) {
        SCOPED_TRACE(entry.name);
        std::string bytes = ReadFile(kSkin + entry.name);
        // 33 bytes cover the 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data,
        // 4 CRC), so every header offset read below exists.
        ASSERT_GT(bytes.size(), 33u);
        ASSERT_EQ(bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
        ASSERT_EQ(bytes.compare(12, 4, "IHDR"), 0);
        // IHDR data starts at byte 16: width at 16, height at 20, bit depth at 24, colour type at
        // 25, interlace at 28.
        EXPECT_EQ(Be32(bytes, 16), uint32_t(entry.width));
        EXPECT_EQ(Be32(bytes, 20), uint32_t(entry.height));
        EXPECT_EQ(uint8_t(bytes[24]), 8) << "bit depth";
        EXPECT_EQ(uint8_t(bytes[25]), entry.alpha ? 6 : 2) << "colour type";
        EXPECT_EQ(uint8_t(bytes[28]), 0) << "interlace";
        Picture p = Decode(bytes);
        ASSERT_EQ(p.width, entry.width) << stbi_failure_reason();
        ASSERT_EQ(p.height, entry.height);
        // Every pixel that shows at all must not be pure magenta; fully transparent pixels may
        // hold any colour.
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.At(x, y)[3] != 0) {
                    ASSERT_FALSE(IsMagenta(p.At(x, y))) << x << "," << y;
                }
    }
}

// Every picture has a sibling `name@2x` for 200 % displays: exactly twice
// the size, the same kind, the same design (reduced by 2 it comes close to
// the picture) and drawn at that resolution, not enlarged (not every 2 x 2
// block is one colour).
TEST(ShippedPictures, EachHasADoubleResolutionSibling) {
    std::vector<PictureSpec> all(std::begin(kPictures), std::end(kPictures));
    // bg.bmp joins the list only here, because it has no PNG header for the previous test.
    all.push_back({"bg.bmp", 138, 170, false});
    for (const auto& entry : all) {
        SCOPED_TRACE(entry.name);
        std::string name = entry.name;
        const std::string sibling = name.insert(name.rfind('.'), "@2x");
        const std::string bytes = ReadFile(kSkin + sibling);
        // Only PNG siblings have a colour type byte; the bitmap sibling's kind is not checked
        // here.
        if (bytes.compare(0, 4, "\x89PNG") == 0) {
            EXPECT_EQ(uint8_t(bytes[25]), entry.alpha ? 6 : 2) << "colour type";
        }
        const Picture plain = Decode(ReadFile(kSkin + entry.name));
        const Picture sharp = Decode(bytes);
        ASSERT_EQ(sharp.width, 2 * entry.width);
        ASSERT_EQ(sharp.height, 2 * entry.height);
        // plain.width is checked because the loops below index the plain picture by its own size.
        ASSERT_EQ(plain.width, entry.width);
        double difference = 0;
        bool blocky = true;
        for (int y = 0; y < plain.height; ++y)
            for (int x = 0; x < plain.width; ++x) {
                // The four pixels of the sibling that cover pixel (x, y) of the plain picture.
                const uint8_t* q[4] = {sharp.At(2 * x, 2 * y), sharp.At(2 * x + 1, 2 * y),
                                       sharp.At(2 * x, 2 * y + 1), sharp.At(2 * x + 1, 2 * y + 1)};
                for (int c = 0; c < 4; ++c) {
                    // Rounded mean of the block, in all four channels including alpha: values 10,
                    // 10, 11, 11 give (42 + 2) / 4 = 11.
                    const int mean = (q[0][c] + q[1][c] + q[2][c] + q[3][c] + 2) / 4;
                    difference += std::abs(mean - plain.At(x, y)[c]);
                    // blocky stays true only while every block is uniform in every channel; a
                    // single differing pixel anywhere clears it.
                    for (int i = 1; i < 4; ++i) blocky = blocky && q[i][c] == q[0][c];
                }
            }
        // Small text set at twice the size differs in its antialiasing; a
        // different design differs far more.
        EXPECT_LT(difference / (4.0 * plain.width * plain.height), 16.0);
        // The mean difference is per channel and pixel, out of 255; a plain pixel-doubling
        // enlargement would leave blocky true and fail here.
        EXPECT_FALSE(blocky);
    }
}

TEST(ShippedPictures, RoundButtonsAndFrameHaveTransparentCorners) {
    const char* names[] = {"minimize_n.png", "minimize_h.png", "minimize_p.png", "close_n.png",
                           "close_h.png",    "close_p.png",    "PlayGameBg.png"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Picture p = Decode(ReadFile(kSkin + name));
        ASSERT_GT(p.width, 0);
        // r and b are the last column and row.
        int r = p.width - 1, b = p.height - 1;
        for (auto xy : {std::pair{0, 0}, {r, 0}, {0, b}, {r, b}})
            EXPECT_EQ(p.At(xy.first, xy.second)[3], 0) << xy.first << "," << xy.second;
        // The centre pixel must be fully opaque, so a picture that is transparent everywhere does
        // not pass.
        EXPECT_EQ(p.At(p.width / 2, p.height / 2)[3], 255);
    }
}

TEST(ShippedPictures, GameFrameHasDarkBandBlackInteriorAndBorder) {
    Picture p = Decode(ReadFile(kSkin + "PlayGameBg.png"));
    ASSERT_EQ(p.width, 126);
    // Integer luma with weights of 3, 6 and 1 tenths: (30, 60, 10) gives (90 + 360 + 10) / 10 =
    // 46.
    auto luma = [](const uint8_t* px) { return (px[0] * 3 + px[1] * 6 + px[2]) / 10; };
    // Column 60 of rows 2 to 29 is the dark band: opaque, not black and darker than 80.
    for (int y = 2; y < 30; ++y) {
        const uint8_t* px = p.At(60, y);
        EXPECT_EQ(px[3], 255);
        EXPECT_GT(luma(px), 0) << "band row " << y;
        EXPECT_LT(luma(px), 80) << "band row " << y;
    }
    // The parts that get stretched must be uniform along the stretch.
    for (int y = 0; y < 32; ++y)
        for (int x = 10; x < 116; ++x)
            ASSERT_EQ(std::memcmp(p.At(x, y), p.At(10, y), 4), 0) << x << "," << y;
    // Rows 32 to 99, inside the one-pixel side columns, must be opaque pure black.
    for (int y = 32; y < 100; ++y)
        for (int x = 1; x < 125; ++x) {
            const uint8_t* px = p.At(x, y);
            ASSERT_TRUE(px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 255) << x << "," << y;
        }
    // The left border at row 60 is opaque and brighter than the black interior.
    const uint8_t* border = p.At(0, 60);
    EXPECT_EQ(border[3], 255);
    EXPECT_GT(luma(border), 20);
}

TEST(ShippedPictures, StripFramesDifferFromEachOther) {
    const char* names[] = {"shuaxin.png", "refreshbtn.png", "closebtn.png", "quanping.png"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Picture p = Decode(ReadFile(kSkin + name));
        ASSERT_GT(p.width, 0);
        // Each strip holds three equal-width frames side by side: 114 wide gives 38, 54 gives 18,
        // 174 gives 58.
        int frame = p.width / 3;
        // Compares frames a and b row by row, frame pixels times 4 bytes per row.
        auto same = [&](int a, int b) {
            for (int y = 0; y < p.height; ++y)
                if (std::memcmp(p.At(a * frame, y), p.At(b * frame, y), size_t(frame) * 4) != 0)
                    return false;
            return true;
        };
        EXPECT_FALSE(same(0, 1));
        EXPECT_FALSE(same(1, 2));
        EXPECT_FALSE(same(0, 2));
    }
}

// --- the login artwork ------------------------------------------------------

class LoginArtwork : public ::testing::Test {
protected:
    // Decoded once for the whole suite and shared read-only by its tests; freed after the last
    // one.
    static void SetUpTestSuite() { art_ = new Picture(Decode(ReadFile(kSkin + "loginBg.png"))); }
    static void TearDownTestSuite() { delete art_; }
    static Picture* art_;
};
Picture* LoginArtwork::art_ = nullptr;

TEST_F(LoginArtwork, TransparentSurroundHasTheDesignedShares) {
    ASSERT_EQ(art_->width, 1158);
    // total is 1158 times 730, that is 845,340 pixels.
    size_t fully = 0, partly = 0, total = size_t(art_->width) * art_->height;
    for (size_t i = 0; i < total; ++i) {
        uint8_t a = art_->rgba[i * 4 + 3];
        fully += a == 0;
        partly += a != 0 && a != 255;
    }
    // About 30 % of the pixels are fully transparent and 23 % partly, each within three points.
    EXPECT_NEAR(double(fully) / total, 0.30, 0.03);
    EXPECT_NEAR(double(partly) / total, 0.23, 0.03);
}

TEST_F(LoginArtwork, ConfiguredButtonsAndPaneSitOnOpaqueArt) {
    auto rects = ConfiguredRects();
    const char* names[] = {"officialRect", "forumRect", "supportRect", "rechargeRect",
                           "closeRect",    "miniRect",  "loginWebRect"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rects.count(name));
        Rect r = rects[name];
        // Right and bottom may equal the picture's size since they are exclusive, but each
        // rectangle must be non-empty.
        ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= art_->width &&
                    r.bottom <= art_->height && r.left < r.right && r.top < r.bottom);
        // Every pixel a configured button or the web pane covers must be fully opaque.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                ASSERT_EQ(art_->At(x, y)[3], 255) << x << "," << y;
    }
}

TEST_F(LoginArtwork, EdgesAreTransparent) {
    // The window's shape comes from the alpha channel: its border rows and
    // columns lie in the surround.
    for (int x = 0; x < art_->width; ++x) {
        EXPECT_EQ(art_->At(x, 0)[3], 0);
        EXPECT_EQ(art_->At(x, art_->height - 1)[3], 0);
    }
    for (int y = 0; y < art_->height; ++y) {
        EXPECT_EQ(art_->At(0, y)[3], 0);
        EXPECT_EQ(art_->At(art_->width - 1, y)[3], 0);
    }
}

// --- popup background -------------------------------------------------------

TEST(PopupBackground, IsAnEightBitBottomUpBitmapWithoutWhite) {
    std::string bytes = ReadFile(kSkin + "bg.bmp");
    // 54 bytes are the 14-byte file header plus the 40-byte info header.
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes.compare(0, 2, "BM"), 0);
    // The size field must equal the real file length, so nothing is appended or cut off.
    EXPECT_EQ(Le(bytes, 2, 4), bytes.size());
    EXPECT_EQ(Le(bytes, 14, 4), 40u) << "BITMAPINFOHEADER";
    // Width sits at 18 and height at 22, read as signed; bits per pixel at 28 and compression at
    // 30.
    EXPECT_EQ(int32_t(Le(bytes, 18, 4)), 138);
    EXPECT_EQ(int32_t(Le(bytes, 22, 4)), 170) << "positive height: bottom-up";
    EXPECT_EQ(Le(bytes, 28, 2), 8u) << "bits per pixel";
    EXPECT_EQ(Le(bytes, 30, 4), 0u) << "uncompressed";

    // The decoder flips the bottom-up rows, so row 0 of the picture is the top.
    Picture p = Decode(bytes);
    ASSERT_EQ(p.width, 138);
    ASSERT_EQ(p.height, 170);
    // No pixel may be pure white.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* px = p.At(x, y);
            ASSERT_FALSE(px[0] == 255 && px[1] == 255 && px[2] == 255) << x << "," << y;
        }
    // One-pixel blue border, light blue inside getting darker downwards.
    const uint8_t* corner = p.At(0, 0);
    // The other corners and two edge midpoints must share the corner's colour.
    for (auto xy : {std::pair{137, 0}, {0, 169}, {137, 169}, {70, 0}, {0, 80}})
        EXPECT_EQ(std::memcmp(p.At(xy.first, xy.second), corner, 3), 0);
    // At the border, blue exceeds red by more than 60.
    EXPECT_GT(corner[2], corner[0] + 60) << "border is blue";
    const uint8_t* top = p.At(70, 1);
    const uint8_t* bottom = p.At(70, 168);
    EXPECT_GT(top[2], 200);
    EXPECT_GE(top[2], top[0]);
    // The channel sum at row 1 must exceed the sum at row 168, so the inside darkens downwards.
    EXPECT_GT(top[0] + top[1] + top[2], bottom[0] + bottom[1] + bottom[2]);
    EXPECT_EQ(std::memcmp(p.At(1, 1), top, 3), 0) << "rows are uniform";
}

// --- icon -------------------------------------------------------------------

TEST(ApplicationIcon, HoldsEverySizeWindowsAsksFor) {
    std::string bytes = ReadFile(kResources + "app.ico");
    // Six-byte header plus four 16-byte directory entries.
    ASSERT_GE(bytes.size(), 6u + 4 * 16u);
    // Reserved word 0, type 1 for an icon, then the image count.
    EXPECT_EQ(Le(bytes, 0, 2), 0u);
    EXPECT_EQ(Le(bytes, 2, 2), 1u) << "icon";
    ASSERT_EQ(Le(bytes, 4, 2), 4u) << "four images";
    // The PNG image first: gdk-pixbuf, which reads this icon on Linux,
    // misreads a DIB image that a PNG one follows.
    const int sizes[] = {256, 16, 32, 48};
    // The first image must start right after the directory, at 6 + 64 = 70, and each later one
    // where the previous ends.
    size_t next = 6 + 4 * 16;
    for (int i = 0; i < 4; ++i) {
        const int n = sizes[i];
        SCOPED_TRACE(n);
        const size_t entry = 6 + size_t(i) * 16;
        // Directory width and height bytes store 256 as 0: 256 % 256 = 0.
        EXPECT_EQ(uint8_t(bytes[entry]), n % 256);
        EXPECT_EQ(uint8_t(bytes[entry + 1]), n % 256);
        EXPECT_EQ(Le(bytes, entry + 6, 2), 32u) << "bits per pixel";
        // Each entry holds its image's byte size at offset 8 and its file offset at 12.
        const size_t size = Le(bytes, entry + 8, 4), at = Le(bytes, entry + 12, 4);
        ASSERT_EQ(at, next) << "the images follow the directory and each other";
        ASSERT_LE(at + size, bytes.size());
        next = at + size;
        if (n == 256) {
            // Windows keeps its large icons as PNG.
            EXPECT_EQ(bytes.compare(at, 8, "\x89PNG\r\n\x1a\n"), 0);
            continue;
        }
        // The AND mask has one bit per pixel in rows padded to 4 bytes: 16 or 32 pixels give 4
        // bytes, 48 give (48 + 31) / 32 * 4 = 8.
        const size_t stride = ((size_t(n) + 31) / 32) * 4;
        // Info header, 32-bit colour rows, then mask rows: for 48, 40 + 9216 + 384 = 9640 bytes.
        ASSERT_EQ(size, 40 + size_t(n) * n * 4 + stride * n);
        EXPECT_EQ(Le(bytes, at, 4), 40u) << "BITMAPINFOHEADER";
        EXPECT_EQ(int32_t(Le(bytes, at + 4, 4)), n);
        // DIB images inside an icon state twice their height.
        EXPECT_EQ(int32_t(Le(bytes, at + 8, 4)), 2 * n) << "colour rows plus mask rows";
        EXPECT_EQ(Le(bytes, at + 14, 2), 32u);

        // Alpha and the AND mask agree: transparent exactly where the mask is set.
        const size_t xorAt = at + 40, andAt = xorAt + size_t(n) * n * 4;
        int transparent = 0, opaque = 0;
        for (int row = 0; row < n; ++row)
            for (int x = 0; x < n; ++x) {
                uint8_t a = uint8_t(bytes[xorAt + (size_t(row) * n + x) * 4 + 3]);
                // Bit 7 of each mask byte is the leftmost of its eight pixels; colour and mask
                // rows use the same row index, so they stay aligned whatever the row order.
                bool masked = uint8_t(bytes[andAt + row * stride + x / 8]) & (0x80 >> (x % 8));
                EXPECT_EQ(masked, a == 0) << x << "," << row;
                transparent += a == 0;
                opaque += a == 255;
            }
        EXPECT_GT(transparent, 0);
        // More than half the pixels must be fully opaque.
        EXPECT_GT(opaque, n * n / 2);
    }
    // The last image must end exactly at the end of the file.
    EXPECT_EQ(next, bytes.size());
}

// The unbranded Windows program's icon is the 48 px image of the demo
// brand's, alone.
TEST(ApplicationIcon, TheProgramsIconIsTheBrandIcons48PixelImage) {
    const std::string brand = ReadFile(kResources + "app.ico");
    const std::string program = ReadFile(std::string(KAVO_SOURCE_DIR) + "/src/platform/win32/kavo.ico");
    // The program's icon has a single 48-pixel entry whose image starts at 22, right after the
    // 6-byte header and one 16-byte entry.
    ASSERT_EQ(Le(program, 4, 2), 1u) << "one image";
    ASSERT_EQ(uint8_t(program[6]), 48);
    const size_t size = Le(program, 6 + 8, 4);
    ASSERT_EQ(Le(program, 6 + 12, 4), 22u);
    const size_t entry = 6 + 3 * 16;  // the last image of the brand's: 48 px
    ASSERT_EQ(uint8_t(brand[entry]), 48);
    ASSERT_EQ(Le(brand, entry + 8, 4), size);
    // Those image bytes must equal the brand's 48-pixel image byte for byte.
    EXPECT_EQ(program.compare(22, size, brand, Le(brand, entry + 12, 4), size), 0);
}

// --- documents --------------------------------------------------------------

const std::string kBom = "\xEF\xBB\xBF";

// True only when there is at least one line feed and each one is preceded by a carriage return:
// "a\r\nb" passes, "a\nb" and "ab" fail, and a line feed at index 0 fails.
bool AllLineEndsAreCrLf(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    return text.find('\n') != std::string::npos;
}

TEST(ConfigDocument, HasTheShippedByteForm) {
    std::string text = ReadFile(kResources + "config.xml");
    // rfind from position 0 is a prefix test: the document must begin with the byte order mark and
    // exactly this declaration line.
    EXPECT_EQ(
        text.rfind(kBom + "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n", 0),
        0u);
    EXPECT_TRUE(AllLineEndsAreCrLf(text));
    // Both indentation styles and an element with two or more spaces before value= must be
    // present, so a rewrite that normalises whitespace fails the test.
    EXPECT_NE(text.find("\n\t<"), std::string::npos) << "tab indentation";
    EXPECT_NE(text.find("\n    <"), std::string::npos) << "space indentation";
    EXPECT_TRUE(std::regex_search(text, std::regex("<\\w+  +value=")));
    EXPECT_NE(
        text.find("<clientName value=\"\xE9\x9B\xBE\xE6\xB8\xAF\xE6\xA3\x8B\xE5\xB1\x80\" />"),
        std::string::npos);
    EXPECT_NE(text.find("<microClient>"), std::string::npos);
}

TEST(ConfigDocument, SettingsComeInTheShippedOrder) {
    std::string text = ReadFile(kResources + "config.xml");
    std::vector<std::string> names;
    // Matches every element with a value attribute whatever its name, so the list must hold
    // exactly these settings in this order; a repeated name keeps its last value in values.
    std::regex element("<(\\w+)\\s+value=\"([^\"]*)\"");
    std::map<std::string, std::string> values;
    for (std::sregex_iterator it(text.begin(), text.end(), element), end; it != end; ++it) {
        names.push_back((*it)[1]);
        values[(*it)[1]] = (*it)[2];
    }
    std::vector<std::string> expected = {"officialRect",    "forumRect",      "supportRect",
                                         "rechargeRect",    "loginFrameSize", "loginWebRect",
                                         "miniRect",        "closeRect",      "loginURL",
                                         "playGamekeyWord", "clientName"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(values["officialRect"], "565,276,685,318");
    EXPECT_EQ(values["forumRect"], "687,276,807,318");
    EXPECT_EQ(values["supportRect"], "809,276,929,318");
    EXPECT_EQ(values["rechargeRect"], "930,276,1050,318");
    // The frame size equals loginBg.png's 1158 by 730, and the rectangles above are 120 by 42 per
    // login button and 50 by 50 for minimise and close.
    EXPECT_EQ(values["loginFrameSize"], "1158,730");
    EXPECT_EQ(values["loginWebRect"], "570,323,1052,640");
    EXPECT_EQ(values["miniRect"], "931,218,981,268");
    EXPECT_EQ(values["closeRect"], "986,218,1036,268");
    EXPECT_EQ(values["playGamekeyWord"], "client=");
    // Only the loopback scheme and host prefix are fixed; the port and path are not checked.
    EXPECT_EQ(values["loginURL"].rfind("http://127.0.0.1:", 0), 0u);
}

struct LayoutSpec {
    const char* name;
    bool bom;
};

// bom says whether a layout starts with the three-byte byte order mark.
const LayoutSpec kLayouts[] = {{"login.xml", true},
                               {"loginWebWnd.xml", false},
                               {"playGameWindow.xml", true},
                               {"setWnd.xml", false}};

TEST(Layouts, ByteOrderMarkExactlyWhereShippedAndCrLf) {
    for (const auto& entry : kLayouts) {
        SCOPED_TRACE(entry.name);
        std::string text = ReadFile(kSkin + entry.name);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.rfind(kBom, 0) == 0, entry.bom);
        // The declaration follows the mark directly, or starts the file.
        size_t start = entry.bom ? 3 : 0;
        EXPECT_EQ(text.compare(start, 5, "<?xml"), 0);
        EXPECT_TRUE(AllLineEndsAreCrLf(text));
        EXPECT_NE(text.find("<Window"), std::string::npos);
    }
}

// Every image a layout names exists with exactly that name, every source
// rectangle lies inside its picture, and no picture ships unused.
TEST(Layouts, NamedPicturesExistAndSourcesFit) {
    std::set<std::string> named;
    // Captures the file name and, when a source rectangle follows directly in exactly this form,
    // its four numbers; images written any other way are not seen.
    std::regex file("file='([^']+)'( source='(\\d+),(\\d+),(\\d+),(\\d+)')?");
    for (const auto& entry : kLayouts) {
        std::string text = ReadFile(kSkin + entry.name);
        for (std::sregex_iterator it(text.begin(), text.end(), file), end; it != end; ++it) {
            const auto& m = *it;
            SCOPED_TRACE(std::string(entry.name) + ": " + m.str());
            named.insert(m[1]);
            Picture p = Decode(ReadFile(kSkin + m[1].str()));
            ASSERT_GT(p.width, 0) << "missing or undecodable";
            if (!m[2].matched) continue;
            int l = std::stoi(m[3]), t = std::stoi(m[4]), r = std::stoi(m[5]), b = std::stoi(m[6]);
            EXPECT_TRUE(l < r && t < b && r <= p.width && b <= p.height);
            // The source spans one frame: shuaxin.png is 114 wide, so r - l must be 38.
            EXPECT_EQ(r - l, p.width / 3) << "one frame of a three-frame strip";
        }
    }
    std::set<std::string> shipped;
    for (const auto& entry : kPictures) shipped.insert(entry.name);
    shipped.insert("bg.bmp");
    // named must equal the shipped set exactly, every table entry plus bg.bmp; the @2x siblings
    // are never named in layouts.
    EXPECT_EQ(named, shipped);
}

TEST(TrayMenu, HoldsTheTwoCommandsUnderAnUncaptionedPopup) {
    std::string text = ReadFile(kResources + "tray_menu.xml");
    // Items are compared in order, their ids as decimal numbers against the constants of
    // resource_ids.h and their text byte for byte.
    std::regex item("<Item id=\"(\\d+)\" text=\"([^\"]*)\"");
    std::vector<std::pair<int, std::string>> items;
    for (std::sregex_iterator it(text.begin(), text.end(), item), end; it != end; ++it)
        items.emplace_back(std::stoi((*it)[1]), (*it)[2]);
    std::vector<std::pair<int, std::string>> expected = {
        {IDM_SHOW_GAME, "\xE6\x98\xBE\xE7\xA4\xBA\xE6\xB8\xB8\xE6\x88\x8F\xE7\x95\x8C\xE9\x9D\xA2"},
        {IDM_EXIT_GAME, "\xE9\x80\x80\xE5\x87\xBA\xE6\xB8\xB8\xE6\x88\x8F"}};
    EXPECT_EQ(items, expected);
    // The menu's id must be IDR_TRAY_MENU written in decimal, and its popup must have an empty
    // caption.
    EXPECT_NE(text.find("<Menu id=\"" + std::to_string(IDR_TRAY_MENU) + "\">"), std::string::npos);
    EXPECT_NE(text.find("<Popup text=\"\">"), std::string::npos);
}

TEST(Manifest, AsksForInvokerLevelAndCommonControlsSix) {
    std::string text = ReadFile(kResources + "kavo.manifest");
    EXPECT_NE(text.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
    EXPECT_TRUE(std::regex_search(
        text,
        std::regex("name=\"Microsoft\\.Windows\\.Common-Controls\" version=\"6\\.0\\.0\\.0\"")));
    EXPECT_NE(text.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos);
}

}  // namespace

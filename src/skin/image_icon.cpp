/*
 * Picks one image out of a Windows icon file and decodes it into straight-alpha ARGB pixels.
 * DecodeIcon reads the directory and orders the entries by closeness to the wanted width, then
 * tries each in turn. PNG entries go to the shared RGBA decoder; other entries go to a DIB reader
 * that accepts only uncompressed 32-bit rows. The first entry that decodes is returned.
 */
#include <algorithm>
#include <cstring>

#include "skin/image.h"
#include "skin/image_pixels.h"

// Windows icon files: a directory of images, each a PNG or a DIB (a bitmap
// info header, bottom-up colour rows, then a 1-bit AND mask of the same
// height). We read 32-bit BGRA DIBs and PNGs, which is what current icons hold.
namespace kavo {

namespace {

// Fixed byte sizes of the directory header, of one directory entry and of the smallest accepted
// bitmap info header.
constexpr size_t kDirHeaderBytes = 6;
constexpr size_t kDirEntryBytes = 16;
constexpr size_t kInfoHeaderBytes = 40;

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct IconEntry {
    int width = 0;
    int bitCount = 0;
    size_t offset = 0;
    size_t size = 0;
};

bool IsPng(const uint8_t* p, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(p, kSignature, 8) == 0;
}

// Reorders the decoder's RGBA bytes into 0xAARRGGBB words. Alpha stays straight, not
// premultiplied.
bool DecodePngIcon(const uint8_t* p, size_t size, std::vector<uint32_t>& argb, int& width,
                   int& height) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!DecodeRgba(p, size, rgba, w, h, nullptr)) return false;
    argb.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint8_t* s = &rgba[i * 4];
        argb[i] = (static_cast<uint32_t>(s[3]) << 24) | (static_cast<uint32_t>(s[0]) << 16) |
                  (static_cast<uint32_t>(s[1]) << 8) | s[2];
    }
    width = w;
    height = h;
    return true;
}

// Alpha from the AND mask, for 32-bit images whose alpha bytes are all zero
// (icons made before colour images carried alpha).
void ApplyAndMask(const uint8_t* mask, size_t maskStride, int w, int h,
                  std::vector<uint32_t>& argb) {
    for (int y = 0; y < h; ++y) {
        // Mask rows are bottom-up like the colour rows, so output row y reads mask row h-1-y. Bits
        // run most significant first, so x=9 is bit 6 of byte 1.
        const uint8_t* row = mask + static_cast<size_t>(h - 1 - y) * maskStride;
        for (int x = 0; x < w; ++x) {
            const bool transparent = (row[x >> 3] >> (7 - (x & 7))) & 1;
            uint32_t& p = argb[static_cast<size_t>(y) * w + x];
            // A set bit clears the pixel to 0; a clear bit keeps its colour and makes it opaque.
            p = transparent ? 0 : (p | 0xFF000000u);
        }
    }
}

bool DecodeDibIcon(const uint8_t* p, size_t size, std::vector<uint32_t>& argb, int& width,
                   int& height) {
    if (size < kInfoHeaderBytes) return false;
    const uint32_t headerSize = Read32(p);
    const int32_t w = static_cast<int32_t>(Read32(p + 4));
    // This height covers the colour rows and the mask together, so an odd or non-positive value is
    // refused and the image height is half of it.
    const int32_t doubledHeight = static_cast<int32_t>(Read32(p + 8));
    const uint16_t bitCount = Read16(p + 14);
    const uint32_t compression = Read32(p + 16);
    // The colour rows start right after the header, so the header must be at least 40 bytes and
    // lie inside the entry.
    if (headerSize < kInfoHeaderBytes || headerSize > size) return false;
    if (bitCount != 32 || compression != 0) return false;
    if (w <= 0 || doubledHeight <= 0 || doubledHeight % 2 != 0) return false;
    const int h = doubledHeight / 2;
    if (!CheckImageDimensions(w, h, nullptr)) return false;
    const size_t colourStride = static_cast<size_t>(w) * 4;
    const size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    const size_t colourBytes = colourStride * h;
    // Only the colour rows must fit: w=16, h=16 needs 1024 bytes after the header. The mask is
    // checked separately below.
    if (size - headerSize < colourBytes) return false;
    const uint8_t* colour = p + headerSize;
    argb.assign(static_cast<size_t>(w) * h, 0);
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = colour + static_cast<size_t>(h - 1 - y) * colourStride;
        for (int x = 0; x < w; ++x) {
            const uint32_t pixel = Read32(row + static_cast<size_t>(x) * 4);
            // A single nonzero alpha byte marks the image as carrying alpha, and then the mask is
            // not used.
            anyAlpha = anyAlpha || (pixel >> 24) != 0;
            argb[static_cast<size_t>(y) * w + x] = pixel;
        }
    }
    const size_t maskBytes = maskStride * h;
    // Otherwise an image whose alpha bytes are all zero is returned as read.
    if (!anyAlpha && size - headerSize - colourBytes >= maskBytes)
        ApplyAndMask(colour + colourBytes, maskStride, w, h, argb);
    width = w;
    height = h;
    return true;
}

std::vector<IconEntry> ReadDirectory(const uint8_t* bytes, size_t size) {
    std::vector<IconEntry> entries;
    if (!bytes || size < kDirHeaderBytes) return entries;
    // The first word must be 0 and the second 1. Any other value gives no entries, and DecodeIcon
    // then fails.
    if (Read16(bytes) != 0 || Read16(bytes + 2) != 1) return entries;
    const size_t count = Read16(bytes + 4);
    // The count is bounded by the bytes after the header, so every entry read below lies inside
    // the buffer.
    if (count > (size - kDirHeaderBytes) / kDirEntryBytes) return entries;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + kDirHeaderBytes + i * kDirEntryBytes;
        IconEntry entry;
        // A width byte of 0 is taken as 256.
        entry.width = e[0] == 0 ? 256 : e[0];
        entry.bitCount = Read16(e + 6);
        entry.size = Read32(e + 8);
        entry.offset = Read32(e + 12);
        // Entries that are empty or point outside the file are skipped singly rather than failing
        // the directory. Comparing against size - offset avoids overflowing offset + size.
        if (entry.offset > size || entry.size > size - entry.offset || entry.size == 0) continue;
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace

bool DecodeIcon(const uint8_t* bytes, size_t size, int wantedSize, std::vector<uint32_t>& argb,
                int& width, int& height) {
    std::vector<IconEntry> entries = ReadDirectory(bytes, size);
    // Closest width first; on a tie the larger image (scaling down looks
    // better than up), then the deeper colour.
    std::stable_sort(entries.begin(), entries.end(), [&](const IconEntry& a, const IconEntry& b) {
        // With wantedSize 32 and widths 16, 48 and 32, the order is 32, then 48 before 16: both
        // are 16 away, and the larger wins. stable_sort keeps file order when width and depth are
        // equal.
        const int da = std::abs(a.width - wantedSize), db = std::abs(b.width - wantedSize);
        if (da != db) return da < db;
        if (a.width != b.width) return a.width > b.width;
        return a.bitCount > b.bitCount;
    });
    for (const IconEntry& entry : entries) {
        const uint8_t* image = bytes + entry.offset;
        const bool ok = IsPng(image, entry.size)
                            ? DecodePngIcon(image, entry.size, argb, width, height)
                            : DecodeDibIcon(image, entry.size, argb, width, height);
        if (ok) return true;
    }
    // A failed attempt may have left pixels in argb, so every output is reset.
    argb.clear();
    width = height = 0;
    return false;
}

}  // namespace kavo

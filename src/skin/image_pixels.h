#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Internal helpers shared by the image decoders and the image table.
namespace kavo {

// Largest image the engine accepts: 16384 pixels a side and 256 MiB of pixels.
constexpr int kMaxImageSide = 16384;
constexpr uint64_t kMaxImageBytes = 256ull * 1024 * 1024;
// Largest encoded image read from the archive, a resource or a file.
constexpr size_t kMaxEncodedImageBytes = 64u * 1024 * 1024;

// True when width × height pixels of 4 bytes are within the limits above.
bool CheckImageDimensions(int width, int height, std::string* error);

// Decodes PNG or BMP bytes into 8-bit RGBA (bytes R, G, B, A per pixel).
bool DecodeRgba(const uint8_t* bytes, size_t size, std::vector<uint8_t>& rgba, int& width,
                int& height, std::string* error);

// Stores `count` RGBA pixels as premultiplied 0xAARRGGBB: alpha 255 is copied,
// otherwise each channel becomes channel × alpha ÷ 255 (rounded down). A
// stored pixel equal to a non-zero `mask` becomes 0. Returns the alpha flag:
// true when any pixel is not opaque or the mask cleared one.
bool StorePremultiplied(const uint8_t* rgba, size_t count, uint32_t mask,
                        std::vector<uint32_t>& out);

}  // namespace kavo

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "skin/image.h"
#include "skin/image_pixels.h"

namespace kavo {
namespace {

// The largest block the decoder may allocate during the current decode. A
// compressed stream may inflate far beyond what its image needs (a deflate
// bomb in a PNG of one pixel); stb_image would keep growing its buffer, so
// any block larger than the declared image can use is refused instead.
thread_local size_t t_decoderBlockLimit = 0;

void* DecoderAlloc(void* block, size_t size) {
    if (size > t_decoderBlockLimit) return nullptr;  // stb frees `block` on its error path
    return block ? std::realloc(block, size) : std::malloc(size);
}

class DecoderBlockLimit {
public:
    explicit DecoderBlockLimit(size_t limit) { t_decoderBlockLimit = limit; }
    ~DecoderBlockLimit() { t_decoderBlockLimit = 0; }
    void Set(size_t limit) { t_decoderBlockLimit = limit; }
};

}  // namespace
}  // namespace kavo

// The skins hold PNG and 8-bit BMP only; every other decoder stays out of the
// engine. Bytes always come from memory (archive, resources, a file we read).
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
// Every block stb_image asks for goes through a bound set per decode (below).
#define STBI_MALLOC(size) kavo::DecoderAlloc(nullptr, size)
#define STBI_REALLOC(block, size) kavo::DecoderAlloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace kavo {

namespace {

struct StbPixels {
    stbi_uc* data = nullptr;
    ~StbPixels() { stbi_image_free(data); }
};

bool Fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
int32_t LittleEndian32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 24));
}

bool IsPng(const uint8_t* b, size_t size) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(b, kPng, 8) == 0;
}

// The size a PNG or BMP header declares, read before the decoder looks at it,
// so that an absurd size is reported as such.
bool DeclaredSize(const uint8_t* b, size_t size, int64_t& w, int64_t& h) {
    if (size >= 24 && IsPng(b, size) && std::memcmp(b + 12, "IHDR", 4) == 0) {
        w = BigEndian32(b + 16);
        h = BigEndian32(b + 20);
        return true;
    }
    if (size >= 26 && b[0] == 'B' && b[1] == 'M' && LittleEndian32(b + 14) == 12) {
        w = b[18] | (b[19] << 8);  // the old core header: 16-bit sizes
        h = b[20] | (b[21] << 8);
        return true;
    }
    if (size >= 26 && b[0] == 'B' && b[1] == 'M') {
        w = std::abs(int64_t(LittleEndian32(b + 18)));
        h = std::abs(int64_t(LittleEndian32(b + 22)));
        return true;
    }
    return false;
}

// stb_image grows its buffer of compressed data to what each IDAT chunk
// declares before it looks for the bytes, so a few hundred bytes could make
// it ask for gigabytes. Every chunk whose length and type are present must
// therefore lie, with its CRC, inside the buffer.
struct PngChunks {
    bool fit = true;
    bool emptyData = false;  // an IDAT chunk of length 0
};

PngChunks ScanPngChunks(const uint8_t* b, size_t size) {
    PngChunks chunks;
    size_t pos = 8;  // after the signature
    while (size - pos >= 8) {
        const uint32_t length = BigEndian32(b + pos);
        const size_t room = size - pos - 8;
        if (length > room || room - length < 4) {
            chunks.fit = false;
            break;
        }
        if (std::memcmp(b + pos + 4, "IEND", 4) == 0) break;
        if (length == 0 && std::memcmp(b + pos + 4, "IDAT", 4) == 0) chunks.emptyData = true;
        pos += 12 + static_cast<size_t>(length);
    }
    return chunks;
}

// An empty IDAT chunk adds nothing to the compressed stream, but one before
// any data makes stb_image copy zero bytes into a buffer it has not made
// yet. The copy handed to the decoder leaves them out (the chunks fit).
std::vector<uint8_t> WithoutEmptyData(const uint8_t* b, size_t size) {
    std::vector<uint8_t> out(b, b + 8);
    out.reserve(size);
    size_t pos = 8;
    while (size - pos >= 12) {
        const size_t chunk = 12 + static_cast<size_t>(BigEndian32(b + pos));
        if (chunk != 12 || std::memcmp(b + pos + 4, "IDAT", 4) != 0)
            out.insert(out.end(), b + pos, b + pos + chunk);
        if (std::memcmp(b + pos + 4, "IEND", 4) == 0) return out;
        pos += chunk;
    }
    out.insert(out.end(), b + pos, b + size);
    return out;
}

// stb_image reads the missing rows of a BMP as black, so a header of a few
// dozen bytes could make it allocate and convert a quarter of a gigabyte.
// A BMP must hold every row its header declares.
bool BmpRowsFit(const uint8_t* bytes, size_t size) {
    // The decoder reads a header cut short as if zeros followed; so does this.
    uint8_t b[34] = {};
    std::memcpy(b, bytes, std::min(size, sizeof b));
    const uint32_t offset = static_cast<uint32_t>(LittleEndian32(b + 10));
    const uint32_t header = static_cast<uint32_t>(LittleEndian32(b + 14));
    uint64_t w = 0, h = 0, bits = 0;
    if (header == 12) {  // the old core header: 16-bit sizes
        w = b[18] | (b[19] << 8);
        h = b[20] | (b[21] << 8);
        bits = b[24] | (b[25] << 8);
    } else {
        // The decoder refuses run-length encoding (1, 2) and reads every
        // other kind as uncompressed rows.
        const uint32_t compression = static_cast<uint32_t>(LittleEndian32(b + 30));
        if (compression == 1 || compression == 2) return true;
        w = static_cast<uint64_t>(std::abs(int64_t(LittleEndian32(b + 18))));
        h = static_cast<uint64_t>(std::abs(int64_t(LittleEndian32(b + 22))));
        bits = b[28] | (b[29] << 8);
    }
    const uint64_t stride = (w * bits + 31) / 32 * 4;
    return offset <= size && stride * h <= size - offset;
}

}  // namespace

bool CheckImageDimensions(int width, int height, std::string* error) {
    if (width <= 0 || height <= 0) return Fail(error, "image has no pixels");
    if (width > kMaxImageSide || height > kMaxImageSide)
        return Fail(error, "image dimensions too large");
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
    if (bytes > kMaxImageBytes) return Fail(error, "image dimensions too large");
    return true;
}

namespace {

// Decodes into the decoder's own 8-bit RGBA block. Callers read the pixels
// from there: a copy of a full window picture costs as much as decoding its
// rows again, most of it in first touches of fresh memory.
bool DecodeToStb(const uint8_t* bytes, size_t size, StbPixels& decoded, int& width, int& height,
                 std::string* error) {
    if (!bytes || size == 0) return Fail(error, "no image bytes");
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return Fail(error, "image bytes too large");
    const int len = static_cast<int>(size);
    int w = 0, h = 0, comp = 0;
    // Read the header first so that an absurd size is refused before the
    // decoder allocates anything for it.
    int64_t declaredW = 0, declaredH = 0;
    if (DeclaredSize(bytes, size, declaredW, declaredH) &&
        (declaredW > kMaxImageSide || declaredH > kMaxImageSide))
        return Fail(error, "image dimensions too large");
    if (IsPng(bytes, size)) {
        const PngChunks chunks = ScanPngChunks(bytes, size);
        if (!chunks.fit) return Fail(error, "image data is damaged");
        if (chunks.emptyData) {
            const std::vector<uint8_t> cleaned = WithoutEmptyData(bytes, size);
            return DecodeToStb(cleaned.data(), cleaned.size(), decoded, width, height, error);
        }
    }
    // Headers and palettes need little; the compressed data is at most the
    // input. Once the size is known: raw rows of up to 8 bytes a pixel (16-bit
    // RGBA) plus a filter byte a row, and the decoded image no larger.
    constexpr size_t kSmallBlocks = 64 * 1024;
    DecoderBlockLimit limit(size + kSmallBlocks);
    if (!stbi_info_from_memory(bytes, len, &w, &h, &comp))
        return Fail(error, "not a PNG or BMP image");
    if (!CheckImageDimensions(w, h, error)) return false;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M' && !BmpRowsFit(bytes, size))
        return Fail(error, "image data is damaged");
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    limit.Set(size + 8 * pixels + static_cast<size_t>(h) + kSmallBlocks);
    decoded.data = stbi_load_from_memory(bytes, len, &w, &h, &comp, 4);
    if (!decoded.data) return Fail(error, "image data is damaged");
    if (!CheckImageDimensions(w, h, error)) return false;
    width = w;
    height = h;
    return true;
}

}  // namespace

bool DecodeRgba(const uint8_t* bytes, size_t size, std::vector<uint8_t>& rgba, int& width,
                int& height, std::string* error) {
    StbPixels decoded;
    if (!DecodeToStb(bytes, size, decoded, width, height, error)) return false;
    rgba.assign(decoded.data, decoded.data + static_cast<size_t>(width) * height * 4u);
    return true;
}

bool DecodeImage(const uint8_t* bytes, size_t size, uint32_t mask, ImageData& out,
                 std::string* error) {
    StbPixels decoded;
    int width = 0, height = 0;
    if (!DecodeToStb(bytes, size, decoded, width, height, error)) return false;
    out = ImageData{};
    out.width = width;
    out.height = height;
    out.mask = mask;
    out.alpha =
        StorePremultiplied(decoded.data, static_cast<size_t>(width) * height, mask, out.pixels);
    return true;
}

}  // namespace kavo

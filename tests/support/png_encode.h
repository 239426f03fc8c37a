#pragma once

// Encodes small test pictures as PNG bytes in memory, so that tests can put
// them into archives without files on disk.

#include <cstdint>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace kavo::test {

struct Rgba {
    uint8_t r, g, b, a;
};

// `channels` 3 drops the alpha (an RGB PNG), 4 keeps it.
inline std::vector<uint8_t> EncodePng(int w, int h, const std::vector<Rgba>& pixels,
                                      int channels = 4) {
    std::vector<uint8_t> raw;
    for (const Rgba& p : pixels) {
        raw.insert(raw.end(), {p.r, p.g, p.b});
        if (channels == 4) raw.push_back(p.a);
    }
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<uint8_t>*>(ctx);
            v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w, h, channels, raw.data(), w * channels);
    return out;
}

}  // namespace kavo::test

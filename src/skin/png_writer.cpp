/*
 * Converts a premultiplied 0xAARRGGBB bitmap into straight 8-bit RGBA bytes, then hands them to
 * stb_image_write, either as a file at a path or appended to a string through a write callback.
 * Both entry points reject a zero or negative width or height before converting.
 */
#include "skin/png_writer.h"

#include <algorithm>
#include <vector>

// The library's own code is not held to our warning flags.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_STATIC
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace kavo {

namespace {

// One premultiplied 0xAARRGGBB pixel as straight R, G, B, A bytes.
void Unpremultiply(uint32_t argb, bool keepAlpha, unsigned char* out) {
    unsigned a = argb >> 24;
    unsigned r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    if (!keepAlpha) {
        // Opaque output writes the stored channels unchanged, without dividing by alpha.
        a = 255;
    } else if (a == 0) {
        // Fully transparent pixels get zero colour, which also avoids dividing by zero.
        r = g = b = 0;
    } else if (a < 255) {
        // Rounded division: a=128, r=64 gives (16320+64)/128 = 128; the min caps channels stored
        // larger than their alpha.
        r = std::min(255u, (r * 255 + a / 2) / a);
        g = std::min(255u, (g * 255 + a / 2) / a);
        b = std::min(255u, (b * 255 + a / 2) / a);
    }
    out[0] = static_cast<unsigned char>(r);
    out[1] = static_cast<unsigned char>(g);
    out[2] = static_cast<unsigned char>(b);
    out[3] = static_cast<unsigned char>(a);
}

std::vector<unsigned char> StraightRgba(const Bitmap& bitmap, bool keepAlpha) {
    std::vector<unsigned char> rgba(bitmap.pixels().size() * 4);
    for (size_t i = 0; i < bitmap.pixels().size(); ++i) {
        Unpremultiply(bitmap.pixels()[i], keepAlpha, &rgba[i * 4]);
    }
    return rgba;
}

// Callback for the stb writer: context is the output string, and each chunk is appended in the
// order it arrives.
void AppendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<size_t>(size));
}

}  // namespace

bool EncodePng(const Bitmap& bitmap, bool keepAlpha, std::string& out) {
    out.clear();
    if (bitmap.width() <= 0 || bitmap.height() <= 0) return false;
    const std::vector<unsigned char> rgba = StraightRgba(bitmap, keepAlpha);
    // Four channels with a row stride of width*4 bytes; an encoder success that produced no bytes
    // still returns false.
    return stbi_write_png_to_func(AppendBytes, &out, bitmap.width(), bitmap.height(), 4,
                                  rgba.data(), bitmap.width() * 4) != 0 &&
           !out.empty();
}

bool WritePng(const std::string& path, const Bitmap& bitmap, bool keepAlpha, std::string* error) {
    if (bitmap.width() <= 0 || bitmap.height() <= 0) {
        if (error) *error = "nothing to write: the image is empty";
        return false;
    }
    const std::vector<unsigned char> rgba = StraightRgba(bitmap, keepAlpha);
    if (!stbi_write_png(path.c_str(), bitmap.width(), bitmap.height(), 4, rgba.data(),
                        bitmap.width() * 4)) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace kavo

#pragma once

#include <cstdint>

// Internal: the row loops every drawing operation ends in. Pixels are
// premultiplied 0xAARRGGBB; all arithmetic is exact integer arithmetic, and
// the vector and plain versions give identical results.
namespace kavo::rows {

// dst = src over dst. Opaque source pixels are stored, clear ones skipped.
void Blend(uint32_t* dst, const uint32_t* src, int n);
// dst = (src × fade ÷ 255) over dst.
void BlendFaded(uint32_t* dst, const uint32_t* src, int n, uint32_t fade);
// dst = pixel over dst.
void BlendPixel(uint32_t* dst, uint32_t pixel, int n);
// out = (a × (256 − w) + b × w) ÷ 256, channel by channel (w in 0..256).
void Lerp(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t w, int n);
// True when every pixel has alpha 255.
bool AllOpaque(const uint32_t* p, int n);

}  // namespace kavo::rows

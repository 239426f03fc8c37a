#pragma once

#include <cstdint>

// Arithmetic on premultiplied 0xAARRGGBB pixels, two channels at a time in
// the 0x00FF00FF lanes of a 32-bit word, so that the row loops vectorise.
namespace kavo::pixels {

constexpr uint32_t kLanes = 0x00FF00FFu;

// Every channel × f ÷ 255, rounded to nearest (f in 0..255).
inline uint32_t Scale(uint32_t p, uint32_t f) {
    uint32_t rb = (p & kLanes) * f + 0x00800080u;
    rb = ((rb + ((rb >> 8) & kLanes)) >> 8) & kLanes;
    uint32_t ag = ((p >> 8) & kLanes) * f + 0x00800080u;
    ag = (ag + ((ag >> 8) & kLanes)) & ~kLanes;
    return rb | ag;
}

// Channel-wise a + b, saturating at 255 (well-formed premultiplied input
// never saturates; a bitmap handed in by the caller might).
inline uint32_t AddSaturate(uint32_t a, uint32_t b) {
    uint32_t rb = (a & kLanes) + (b & kLanes);
    uint32_t ag = ((a >> 8) & kLanes) + ((b >> 8) & kLanes);
    rb = (rb | (0x01000100u - ((rb >> 8) & 0x00010001u))) & kLanes;
    ag = (ag | (0x01000100u - ((ag >> 8) & 0x00010001u))) & kLanes;
    return rb | (ag << 8);
}

// Source over destination: s + d × (255 − alpha of s) ÷ 255.
inline uint32_t Over(uint32_t s, uint32_t d) {
    return AddSaturate(s, Scale(d, 255 - (s >> 24)));
}

// p0 × (256 − w) + p1 × w, ÷ 256 (w in 0..256).
inline uint32_t Lerp(uint32_t p0, uint32_t p1, uint32_t w) {
    const uint32_t iw = 256 - w;
    const uint32_t rb = (((p0 & kLanes) * iw + (p1 & kLanes) * w) >> 8) & kLanes;
    const uint32_t ag = (((p0 >> 8) & kLanes) * iw + ((p1 >> 8) & kLanes) * w) & ~kLanes;
    return rb | ag;
}

// A straight-alpha 0xAARRGGBB colour in premultiplied form.
inline uint32_t Premultiply(uint32_t argb) {
    const uint32_t a = argb >> 24;
    return (Scale(argb | 0xFF000000u, a) & 0x00FFFFFFu) | (a << 24);
}

}  // namespace kavo::pixels

#pragma once

#include <cstdint>
#include <string_view>

#include "skin/canvas.h"
#include "skin/image.h"

namespace kavo {

// How to draw one image into a rectangle (the keys of an image description).
struct ImageDrawParams {
    Rect dest;    // already resolved against the item rectangle
    Rect source;  // all zero: the whole image
    Rect corner;  // nine-slice border widths left, top, right, bottom
    uint8_t fade = 255;
    bool hole = false;
    bool xtiled = false;
    bool ytiled = false;
};

// Drawing primitives of the engine. All of them respect canvas.clip and use
// integer arithmetic only.
namespace RenderEngine {

// Background colour: alpha 00 draws nothing, FF fills, anything else blends.
void DrawColor(Canvas& canvas, const Rect& rect, uint32_t argb);
// Vertical gradient from `top` to `bottom` colour.
void DrawGradient(Canvas& canvas, const Rect& rect, uint32_t top, uint32_t bottom);
// Draws `image` by `params` where it overlaps both `item` and `paint`.
void DrawImage(Canvas& canvas, const ImageData& image, const Rect& item, const Rect& paint,
               const ImageDrawParams& params);
// Parses an image description and draws every image it names, loading them
// through `table`. Returns false when nothing was drawn.
bool DrawImageString(Canvas& canvas, ImageTable& table, const ImageSource& source, bool forceAlpha,
                     const Rect& item, const Rect& paint, std::u16string_view description);
// Reads a colour value: optional '#', optional 0x, hexadecimal digits;
// saturates at FFFFFFFF; no digit gives 0.
uint32_t ParseColor(std::u16string_view text);

}  // namespace RenderEngine

}  // namespace kavo

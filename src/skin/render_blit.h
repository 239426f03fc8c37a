#pragma once

#include <cstdint>

#include "skin/canvas.h"
#include "skin/image.h"

// Internal: drawing one rectangle of an image into one rectangle of a canvas.
namespace kavo {

struct BlitMode {
    bool blend = false;  // composite over the canvas, else copy
    uint8_t fade = 255;  // constant opacity applied when blending
    // Enlarging by a whole number in both directions repeats source pixels
    // instead of interpolating between them.
    bool replicate = false;
};

// Draws `source` (image pixels; only the part inside the image is read)
// scaled to `dest`, touching only pixels inside `clip` (which must lie inside
// the canvas). Equal sizes copy pixel for pixel; other sizes are resampled
// bilinearly without reading outside `source`.
void DrawImagePart(const Canvas& canvas, const ImageData& image, const Rect& dest,
                   const Rect& source, const Rect& clip, BlitMode mode);

// Fills `rect` ∩ `clip` with the premultiplied `pixel`, opaquely or blended.
void FillRect(const Canvas& canvas, const Rect& rect, const Rect& clip, uint32_t pixel, bool blend);

}  // namespace kavo

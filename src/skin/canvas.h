#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "skin/geometry.h"
#include "skin/scale.h"

namespace kavo {

// A drawing target: 32-bit pixels 0xAARRGGBB, colour channels premultiplied
// by alpha, stored native-endian (bytes B, G, R, A on every machine we ship
// for), rows top to bottom. This is the layout both a Windows DIB section and
// a cairo ARGB32 surface use, so platforms present it without conversion.
// Drawing never touches pixels outside `clip`.
//
// Pixels are device pixels; what the engine draws is given in logical pixels
// and mapped by `scale` (see Scale), so a window at 200 % is drawn from the
// same layout into a buffer twice as wide and high.
struct Canvas {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // in pixels
    Rect clip;       // in device pixels, always inside (0, 0, width, height)
    Scale scale;     // device pixels per logical pixel

    uint32_t* row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * stride; }
    Rect bounds() const { return {0, 0, width, height}; }
    Rect ToDevice(const Rect& logical) const { return scale.ToDevice(logical); }
};

// An owned pixel buffer with a canvas over it.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, uint32_t fill = 0) { Reset(width, height, fill); }

    // Negative sizes count as 0.
    void Reset(int width, int height, uint32_t fill = 0) {
        m_width = width > 0 ? width : 0;
        m_height = height > 0 ? height : 0;
        m_pixels.assign(static_cast<size_t>(m_width) * m_height, fill);
    }
    Canvas canvas() {
        return {m_pixels.data(), m_width, m_height, m_width, {0, 0, m_width, m_height}, {}};
    }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::vector<uint32_t>& pixels() const { return m_pixels; }
    std::vector<uint32_t>& pixels() { return m_pixels; }

private:
    std::vector<uint32_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
};

// Narrows the canvas clip to a logical rectangle for the lifetime of the
// object.
class ClipScope {
public:
    ClipScope(Canvas& canvas, const Rect& rect) : m_canvas(canvas), m_saved(canvas.clip) {
        canvas.clip = canvas.clip.intersect(canvas.ToDevice(rect));
    }
    ~ClipScope() { m_canvas.clip = m_saved; }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    Canvas& m_canvas;
    Rect m_saved;
};

}  // namespace kavo

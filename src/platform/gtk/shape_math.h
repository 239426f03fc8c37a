#pragma once

// Window shapes as lists of rectangles, computed from pixels or geometry
// without any display: rounded regions, the opaque part of a layered
// picture, the part of a colour-keyed picture that is not the key.

#include <cstdint>
#include <vector>

#include "skin/geometry.h"

namespace kavo::gtk {

// The rows of CreateRoundRectRgn(0, 0, width + 1, height + 1, ellipseWidth,
// ellipseHeight) clipped to the width by height window: one rectangle per
// distinct run of rows.
std::vector<Rect> RoundRectShape(int width, int height, int ellipseWidth, int ellipseHeight);

// 0xAARRGGBB pixels, rows `stride` pixels apart. The rectangles covering
// every pixel for which `keep` is true; rows with the same runs merge.
template <typename Keep>
std::vector<Rect> ShapeOfPixels(const uint32_t* pixels, int width, int height, int stride,
                                Keep keep) {
    std::vector<Rect> out;
    if (!pixels || width <= 0 || height <= 0 || stride < width) return out;
    std::vector<Rect> band;  // runs of the rows being merged, top..bottom open
    std::vector<Rect> row;
    for (int y = 0; y < height; ++y) {
        row.clear();
        const uint32_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
        for (int x = 0; x < width;) {
            while (x < width && !keep(p[x])) ++x;
            if (x >= width) break;
            int start = x;
            while (x < width && keep(p[x])) ++x;
            row.push_back({start, y, x, y + 1});
        }
        bool same = row.size() == band.size();
        for (size_t i = 0; same && i < row.size(); ++i)
            same = row[i].left == band[i].left && row[i].right == band[i].right;
        if (same) {
            for (auto& r : band) r.bottom = y + 1;
            continue;
        }
        out.insert(out.end(), band.begin(), band.end());
        band = row;
    }
    out.insert(out.end(), band.begin(), band.end());
    return out;
}

// Pixels whose colour is not the key 0x00RRGGBB (alpha ignored).
std::vector<Rect> ColorKeyShape(const uint32_t* pixels, int width, int height, int stride,
                                uint32_t keyRgb);
// Pixels at least half opaque.
std::vector<Rect> AlphaShape(const uint32_t* pixels, int width, int height, int stride);
// Pixels that are not fully transparent: where a per-pixel-alpha window
// takes clicks, as on Windows.
std::vector<Rect> ClickShape(const uint32_t* pixels, int width, int height, int stride);

// A colour key as Windows passes it (0x00BBGGRR) in 0x00RRGGBB.
inline uint32_t RgbOfColorRef(uint32_t colorRef) {
    return ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}

// A cheap fingerprint of a picture's alpha channel, to skip reshaping when a
// repaint did not change it.
uint64_t AlphaFingerprint(const uint32_t* pixels, int width, int height, int stride);

}  // namespace kavo::gtk

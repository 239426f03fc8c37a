/*
 * Turns geometry or 32-bit pixels into rectangles grouped in row bands. RoundRectShape insets each
 * row by the corner ellipse and merges neighbouring rows that have the same span. The three pixel
 * shapes differ only in the predicate they hand to ShapeOfPixels. AlphaFingerprint hashes exactly
 * the two alpha facts those predicates test.
 */
#include "platform/gtk/shape_math.h"

#include <algorithm>
#include <cmath>

namespace kavo::gtk {

namespace {

// How many pixels a row of a rounded rectangle is inset at each side.
int CornerInset(int y, int height, int ellipseWidth, int ellipseHeight) {
    double a = ellipseWidth / 2.0, b = ellipseHeight / 2.0;
    // A zero or negative ellipse gives square corners.
    if (a <= 0 || b <= 0) return 0;
    // Distance of the row's centre from the nearer horizontal edge.
    double fromEdge = std::min(y + 0.5, height + 1 - (y + 0.5));
    if (fromEdge >= b) return 0;
    double dy = b - fromEdge;
    // Example: a 10 by 10 ellipse gives a = b = 5. For row 0, fromEdge = 0.5 and dy = 4.5, so dx =
    // 5 × sqrt(0.19) ≈ 2.18 and the inset is lround(2.82) = 3.
    double dx = a * std::sqrt(std::max(0.0, 1.0 - (dy * dy) / (b * b)));
    return static_cast<int>(std::lround(a - dx));
}

}  // namespace

std::vector<Rect> RoundRectShape(int width, int height, int ellipseWidth, int ellipseHeight) {
    std::vector<Rect> out;
    if (width <= 0 || height <= 0) return out;
    // The ellipse can be no larger than the region it rounds.
    ellipseWidth = std::min(ellipseWidth, width + 1);
    ellipseHeight = std::min(ellipseHeight, height + 1);
    for (int y = 0; y < height; ++y) {
        int inset = CornerInset(y, height, ellipseWidth, ellipseHeight);
        // In the example with width 10, row 0 spans from 3 to 10 + 1 − 3 = 8. The clip to width
        // matters only for rows with no inset.
        Rect row{inset, y, std::max(inset, width + 1 - inset), y + 1};
        row.right = std::min(row.right, width);
        if (row.empty()) continue;
        if (!out.empty() && out.back().left == row.left && out.back().right == row.right &&
            out.back().bottom == y) {
            out.back().bottom = y + 1;
        } else {
            out.push_back(row);
        }
    }
    return out;
}

std::vector<Rect> ColorKeyShape(const uint32_t* pixels, int width, int height, int stride,
                                uint32_t keyRgb) {
    keyRgb &= 0xFFFFFFu;
    return ShapeOfPixels(pixels, width, height, stride,
                         [keyRgb](uint32_t p) { return (p & 0xFFFFFFu) != keyRgb; });
}

std::vector<Rect> AlphaShape(const uint32_t* pixels, int width, int height, int stride) {
    return ShapeOfPixels(pixels, width, height, stride,
                         [](uint32_t p) { return (p >> 24) >= 0x80u; });
}

std::vector<Rect> ClickShape(const uint32_t* pixels, int width, int height, int stride) {
    return ShapeOfPixels(pixels, width, height, stride, [](uint32_t p) { return (p >> 24) != 0; });
}

uint64_t AlphaFingerprint(const uint32_t* pixels, int width, int height, int stride) {
    uint64_t hash = 1469598103934665603ull;
    if (!pixels || width <= 0 || height <= 0) return hash;
    for (int y = 0; y < height; ++y) {
        const uint32_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
        for (int x = 0; x < width; ++x) {
            uint32_t a = p[x] >> 24;
            // Each pixel adds two bits, "at least half opaque" and "not fully transparent", which
            // are the very tests of AlphaShape and ClickShape.
            hash ^= (a >= 0x80u ? 2u : 0u) | (a != 0 ? 1u : 0u);
            hash *= 1099511628211ull;
        }
    }
    // Width and height are mixed in so that the same bits in a differently sized picture hash
    // differently.
    return hash ^ (static_cast<uint64_t>(width) << 32) ^ static_cast<uint64_t>(height);
}

}  // namespace kavo::gtk

#include "skin/render.h"

#include <climits>

#include "skin/render_blit.h"
#include "skin/render_pixels.h"

namespace kavo {

namespace {

int Add(int a, int b) {
    const int64_t v = int64_t(a) + b;
    return static_cast<int>(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v));
}
int Sub(int a, int b) {
    return Add(a, b == INT_MIN ? INT_MAX : -b);
}

bool IsZero(const Rect& r) {
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

// In logical pixels of the picture (pixels of the plain picture).
Rect SourceRect(const ImageData& image, const Rect& source) {
    const int w = image.logicalWidth(), h = image.logicalHeight();
    if (IsZero(source)) return {0, 0, w, h};
    return {source.left, source.top, std::min(source.right, w), std::min(source.bottom, h)};
}

// A logical source rectangle in pixels of the loaded picture.
Rect InImagePixels(const Rect& r, int density) {
    if (density <= 1) return r;
    auto times = [density](int v) {
        const int64_t p = int64_t(v) * density;
        return static_cast<int>(p > INT_MAX ? INT_MAX : (p < INT_MIN ? INT_MIN : p));
    };
    return {times(r.left), times(r.top), times(r.right), times(r.bottom)};
}

// One part of an image: logical destination and source, mapped to device
// pixels and to the loaded picture's pixels.
void DrawPart(const Canvas& canvas, const ImageData& image, const Rect& dest, const Rect& source,
              const Rect& clip, BlitMode mode) {
    DrawImagePart(canvas, image, canvas.ToDevice(dest), InImagePixels(source, image.density), clip,
                  mode);
}

// Tiles of the middle part: `xtiled` and/or `ytiled` repeat the source
// middle from the middle's top-left corner, the last tile cut at the edge
// (its source cut by the same amount). A direction that is not tiled
// stretches the source middle over the whole middle.
// Tiles are placed in logical pixels; `paint` is the logical area being
// painted and `clip` the device pixels that may change.
void DrawTiledMiddle(const Canvas& canvas, const ImageData& image, const SliceRect& middle,
                     const Rect& paint, const Rect& clip, const ImageDrawParams& params,
                     BlitMode mode) {
    const Rect& m = middle.dest;
    const Rect& s = middle.source;
    const int64_t tileW = params.xtiled ? int64_t(s.right) - s.left : int64_t(m.right) - m.left;
    const int64_t tileH = params.ytiled ? int64_t(s.bottom) - s.top : int64_t(m.bottom) - m.top;
    if (tileW <= 0 || tileH <= 0) return;
    const Rect area = m.intersect(paint).intersect(canvas.scale.ToLogicalCover(clip));
    if (area.empty()) return;
    // Start at the first tile that reaches the painted area.
    const int64_t firstX = m.left + (area.left - int64_t(m.left)) / tileW * tileW;
    const int64_t firstY = m.top + (area.top - int64_t(m.top)) / tileH * tileH;
    for (int64_t y = firstY; y < area.bottom; y += tileH) {
        const int64_t bottom = std::min<int64_t>(y + tileH, m.bottom);
        Rect dest{m.left, static_cast<int>(y), m.right, static_cast<int>(bottom)};
        Rect source{s.left, s.top, s.right, s.bottom};
        if (params.ytiled) source.bottom = static_cast<int>(s.top + (bottom - y));
        for (int64_t x = firstX; x < area.right; x += tileW) {
            const int64_t right = std::min<int64_t>(x + tileW, m.right);
            dest.left = static_cast<int>(x);
            dest.right = static_cast<int>(right);
            if (params.xtiled) source.right = static_cast<int>(s.left + (right - x));
            DrawPart(canvas, image, dest, source, clip, mode);
        }
    }
}

}  // namespace

std::vector<SliceRect> NineSliceParts(const Rect& d, const Rect& s, const Rect& c, bool hole) {
    const int cl = c.left, ct = c.top, cr = c.right, cb = c.bottom;
    // Inner edges of the destination and the source.
    const int dl = Add(d.left, cl), dt = Add(d.top, ct), dr = Sub(d.right, cr),
              db = Sub(d.bottom, cb);
    const int sl = Add(s.left, cl), st = Add(s.top, ct), sr = Sub(s.right, cr),
              sb = Sub(s.bottom, cb);
    std::vector<SliceRect> parts;
    parts.reserve(9);
    if (!hole) parts.push_back({SlicePart::Middle, {dl, dt, dr, db}, {sl, st, sr, sb}});
    if (cl > 0 && ct > 0)
        parts.push_back({SlicePart::TopLeft, {d.left, d.top, dl, dt}, {s.left, s.top, sl, st}});
    if (ct > 0) parts.push_back({SlicePart::Top, {dl, d.top, dr, dt}, {sl, s.top, sr, st}});
    if (cr > 0 && ct > 0)
        parts.push_back({SlicePart::TopRight, {dr, d.top, d.right, dt}, {sr, s.top, s.right, st}});
    if (cl > 0) parts.push_back({SlicePart::Left, {d.left, dt, dl, db}, {s.left, st, sl, sb}});
    if (cr > 0) parts.push_back({SlicePart::Right, {dr, dt, d.right, db}, {sr, st, s.right, sb}});
    if (cl > 0 && cb > 0)
        parts.push_back(
            {SlicePart::BottomLeft, {d.left, db, dl, d.bottom}, {s.left, sb, sl, s.bottom}});
    if (cb > 0)
        parts.push_back({SlicePart::Bottom, {dl, db, dr, d.bottom}, {sl, sb, sr, s.bottom}});
    if (cr > 0 && cb > 0)
        parts.push_back(
            {SlicePart::BottomRight, {dr, db, d.right, d.bottom}, {sr, sb, s.right, s.bottom}});
    return parts;
}

namespace RenderEngine {

void DrawColor(Canvas& canvas, const Rect& logical, uint32_t argb) {
    const uint32_t alpha = argb >> 24;
    if (alpha == 0) return;
    FillRect(canvas, canvas.ToDevice(logical), canvas.clip, pixels::Premultiply(argb),
             alpha != 255);
}

void DrawGradient(Canvas& canvas, const Rect& logical, uint32_t top, uint32_t bottom) {
    // Computed over device rows, so a scaled gradient is as smooth as it is tall.
    const Rect rect = canvas.ToDevice(logical);
    const Rect area = rect.intersect(canvas.clip);
    if (area.empty()) return;
    const int64_t span = std::max<int64_t>(int64_t(rect.bottom) - rect.top - 1, 1);
    for (int y = area.top; y < area.bottom; ++y) {
        // Each channel of the straight colours moves linearly from top to bottom.
        const int64_t t = std::min<int64_t>((int64_t(y) - rect.top) * 256 / span, 256);
        const uint32_t colour = pixels::Lerp(top, bottom, static_cast<uint32_t>(t));
        const uint32_t alpha = colour >> 24;
        if (alpha == 0) continue;
        FillRect(canvas, {area.left, y, area.right, y + 1}, canvas.clip,
                 pixels::Premultiply(colour), alpha != 255);
    }
}

void DrawImage(Canvas& canvas, const ImageData& image, const Rect& item, const Rect& paint,
               const ImageDrawParams& params) {
    const Rect& dest = params.dest;
    if (image.logicalWidth() <= 0 || image.logicalHeight() <= 0) return;
    if (!dest.intersects(item) || !dest.intersects(paint)) return;
    // The geometry is worked out in logical pixels, then each part is mapped.
    const Rect source = SourceRect(image, params.source);
    const Rect clip = canvas.clip.intersect(canvas.ToDevice(paint));
    BlitMode mode{image.alpha || params.fade < 255, params.fade};
    // A picture enlarged by a whole number (no sibling of the display's
    // density) repeats its pixels where drawn at its own logical size, so
    // hard edges stay hard instead of being smeared.
    const Scale perPixel = Scale{canvas.scale.num, canvas.scale.den * std::max(image.density, 1)};
    mode.replicate = perPixel.Enlarges() && perPixel.Reduced().IsWhole();
    for (const SliceRect& part : NineSliceParts(dest, source, params.corner, params.hole)) {
        if (!part.dest.intersects(paint)) continue;
        if (part.part == SlicePart::Middle && (params.xtiled || params.ytiled)) {
            DrawTiledMiddle(canvas, image, part, paint, clip, params, mode);
        } else {
            DrawPart(canvas, image, part.dest, part.source, clip, mode);
        }
    }
}

bool DrawImageString(Canvas& canvas, ImageTable& table, const ImageSource& source, bool forceAlpha,
                     const Rect& item, const Rect& paint, std::u16string_view description) {
    bool drawn = false;
    for (const ImageDescriptionItem& entry : ParseImageDescription(description)) {
        if (entry.name.IsEmpty()) continue;
        const ImageData* image = table.GetImageForScale(entry.name, entry.resType, entry.mask,
                                                        source, forceAlpha, canvas.scale);
        if (!image) continue;
        ImageDrawParams params = entry.params;
        params.dest = ResolveDest(entry, item);
        DrawImage(canvas, *image, item, paint, params);
        drawn = true;
    }
    return drawn;
}

namespace {

int HexDigit(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

uint32_t ParseColor(std::u16string_view text) {
    size_t pos = 0;
    if (pos < text.size() && text[pos] == '#') ++pos;
    // "0x" is a prefix only when a digit follows; otherwise it reads as 0.
    if (pos + 2 < text.size() && text[pos] == '0' &&
        (text[pos + 1] == 'x' || text[pos + 1] == 'X') && HexDigit(text[pos + 2]) >= 0)
        pos += 2;
    uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigit(text[pos]);
        if (digit < 0) break;
        value = std::min<uint64_t>(value * 16 + digit, uint64_t(1) << 32);
    }
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

uint32_t ParseBkColor(std::u16string_view text) {
    size_t pos = 0;
    while (pos < text.size() && text[pos] >= 1 && text[pos] <= 32) ++pos;
    return ParseColor(text.substr(pos));
}

}  // namespace RenderEngine

}  // namespace kavo

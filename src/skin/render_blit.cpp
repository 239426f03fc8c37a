#include "skin/render_blit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "skin/render_pixels.h"

namespace kavo {

namespace {

using pixels::Lerp;
using pixels::Over;
using pixels::Scale;

int64_t Width(const Rect& r) {
    return int64_t(r.right) - r.left;
}
int64_t Height(const Rect& r) {
    return int64_t(r.bottom) - r.top;
}

// Parts longer than this on a side are not drawn: no skin comes near it, and
// it keeps the fixed-point sampling arithmetic inside 64 bits.
constexpr int64_t kMaxPartSide = int64_t(1) << 26;

void CopyRow(uint32_t* dst, const uint32_t* src, int n) {
    std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(uint32_t));
}

// Runs of opaque and of fully transparent pixels are common in skin artwork:
// they are copied or skipped without arithmetic.
void BlendRow(uint32_t* dst, const uint32_t* src, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t s = src[i];
        const uint32_t a = s >> 24;
        if (a == 255) {
            dst[i] = s;
        } else if (s != 0) {
            dst[i] = Over(s, dst[i]);
        }
    }
}

void BlendRowFaded(uint32_t* dst, const uint32_t* src, int n, uint32_t fade) {
    for (int i = 0; i < n; ++i) {
        const uint32_t s = Scale(src[i], fade);
        if (s != 0) dst[i] = Over(s, dst[i]);
    }
}

void PutRow(uint32_t* dst, const uint32_t* src, int n, BlitMode mode) {
    if (!mode.blend) {
        CopyRow(dst, src, n);
    } else if (mode.fade == 255) {
        BlendRow(dst, src, n);
    } else if (mode.fade != 0) {
        BlendRowFaded(dst, src, n, mode.fade);
    }
}

void DrawUnscaled(const Canvas& canvas, const ImageData& image, const Rect& dest,
                  const Rect& source, const Rect& clip, BlitMode mode) {
    // Source pixel of canvas pixel (x, y) is (x + dx, y + dy).
    const int64_t dx = int64_t(source.left) - dest.left;
    const int64_t dy = int64_t(source.top) - dest.top;
    const int64_t left = std::max<int64_t>({clip.left, dest.left, -dx});
    const int64_t right = std::min<int64_t>({clip.right, dest.right, image.width - dx});
    const int64_t top = std::max<int64_t>({clip.top, dest.top, -dy});
    const int64_t bottom = std::min<int64_t>({clip.bottom, dest.bottom, image.height - dy});
    if (left >= right || top >= bottom) return;
    const int n = static_cast<int>(right - left);
    for (int64_t y = top; y < bottom; ++y) {
        const uint32_t* src = image.pixels.data() + (y + dy) * image.width + (left + dx);
        PutRow(canvas.row(static_cast<int>(y)) + left, src, n, mode);
    }
}

// Where a destination pixel samples its source along one axis: two source
// indices (absolute, inside the readable range) and the weight of the second
// in 1/256ths. Pixel centres map onto pixel centres.
struct Tap {
    int i0, i1;
    uint32_t w;
};

Tap MapCoordinate(int64_t d, int64_t destStart, int64_t destLength, int64_t srcStart,
                  int64_t srcLength, int lo, int hi) {
    // Centre of destination pixel d in source units, times 256, minus half a pixel.
    const int64_t num = ((d - destStart) * 2 + 1) * srcLength * 256 - destLength * 256;
    const int64_t den = destLength * 2;
    int64_t pos = num >= 0 ? num / den : -((-num + den - 1) / den);
    if (pos < 0) pos = 0;
    const int64_t i = pos >> 8;
    Tap tap;
    tap.w = static_cast<uint32_t>(pos & 255);
    tap.i0 = static_cast<int>(std::clamp<int64_t>(srcStart + i, lo, hi));
    tap.i1 = static_cast<int>(std::clamp<int64_t>(srcStart + i + 1, lo, hi));
    if (tap.i0 == tap.i1) tap.w = 0;
    return tap;
}

class ScaledDrawer {
public:
    ScaledDrawer(const Canvas& canvas, const ImageData& image, const Rect& dest, const Rect& source,
                 const Rect& visible, const Rect& readable)
        : m_canvas(canvas), m_image(image), m_visible(visible) {
        const int n = visible.width();
        m_columns.resize(n);
        m_identityColumns = true;
        for (int i = 0; i < n; ++i) {
            m_columns[i] = MapCoordinate(visible.left + i, dest.left, Width(dest), source.left,
                                         Width(source), readable.left, readable.right - 1);
            if (m_columns[i].w != 0 || m_columns[i].i0 != m_columns[0].i0 + i)
                m_identityColumns = false;
        }
        m_dest = dest;
        m_source = source;
        m_readable = readable;
        for (auto& slot : m_rows) slot.pixels.resize(n);
        m_blended.resize(n);
    }

    void Draw(BlitMode mode) {
        const int n = m_visible.width();
        for (int y = m_visible.top; y < m_visible.bottom; ++y) {
            const Tap t = MapCoordinate(y, m_dest.top, Height(m_dest), m_source.top,
                                        Height(m_source), m_readable.top, m_readable.bottom - 1);
            const uint32_t* row = ColumnsOf(t.i0, t.w != 0 ? t.i1 : -1);
            if (t.w != 0) {
                const uint32_t* below = ColumnsOf(t.i1, t.i0);
                for (int i = 0; i < n; ++i) m_blended[i] = Lerp(row[i], below[i], t.w);
                row = m_blended.data();
            }
            PutRow(m_canvas.row(y) + m_visible.left, row, n, mode);
        }
    }

private:
    struct RowSlot {
        int sourceRow = -1;
        std::vector<uint32_t> pixels;
    };

    // Source row `sy` resampled to the visible columns, keeping the cached row
    // `keepRow` (needed for the same output row). Two rows are kept, so each
    // source row is resampled about once per part.
    const uint32_t* ColumnsOf(int sy, int keepRow) {
        const uint32_t* src = m_image.pixels.data() + static_cast<size_t>(sy) * m_image.width;
        if (m_identityColumns) return src + m_columns[0].i0;
        for (RowSlot& slot : m_rows)
            if (slot.sourceRow == sy) return slot.pixels.data();
        RowSlot& slot = m_rows[0].sourceRow == keepRow ? m_rows[1] : m_rows[0];
        slot.sourceRow = sy;
        const int n = static_cast<int>(m_columns.size());
        for (int i = 0; i < n; ++i) {
            const Tap& c = m_columns[i];
            slot.pixels[i] = Lerp(src[c.i0], src[c.i1], c.w);
        }
        return slot.pixels.data();
    }

    const Canvas& m_canvas;
    const ImageData& m_image;
    Rect m_visible, m_dest, m_source, m_readable;
    std::vector<Tap> m_columns;
    bool m_identityColumns = false;
    RowSlot m_rows[2];
    std::vector<uint32_t> m_blended;
};

}  // namespace

void DrawImagePart(const Canvas& canvas, const ImageData& image, const Rect& dest,
                   const Rect& source, const Rect& clip, BlitMode mode) {
    if (dest.empty() || source.empty() || (mode.blend && mode.fade == 0)) return;
    if (Width(dest) > kMaxPartSide || Height(dest) > kMaxPartSide || Width(source) > kMaxPartSide ||
        Height(source) > kMaxPartSide)
        return;
    const Rect visible = dest.intersect(clip).intersect(canvas.bounds());
    const Rect readable = source.intersect({0, 0, image.width, image.height});
    if (visible.empty() || readable.empty()) return;
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) return;
    if (Width(source) == Width(dest) && Height(source) == Height(dest)) {
        DrawUnscaled(canvas, image, dest, source, visible, mode);
        return;
    }
    ScaledDrawer(canvas, image, dest, source, visible, readable).Draw(mode);
}

void FillRect(const Canvas& canvas, const Rect& rect, const Rect& clip, uint32_t pixel,
              bool blend) {
    const Rect area = rect.intersect(clip).intersect(canvas.bounds());
    if (area.empty()) return;
    const int n = area.width();
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* dst = canvas.row(y) + area.left;
        if (!blend) {
            std::fill(dst, dst + n, pixel);
        } else {
            for (int i = 0; i < n; ++i) dst[i] = Over(pixel, dst[i]);
        }
    }
}

}  // namespace kavo

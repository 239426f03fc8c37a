#include "skin/render_blit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "skin/render_pixels.h"
#include "skin/render_rows.h"

namespace kavo {

namespace {

using pixels::Lerp;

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

void PutRow(uint32_t* dst, const uint32_t* src, int n, BlitMode mode) {
    if (!mode.blend) {
        CopyRow(dst, src, n);
    } else if (mode.fade == 255) {
        rows::Blend(dst, src, n);
    } else if (mode.fade != 0) {
        rows::BlendFaded(dst, src, n, mode.fade);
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
                  int64_t srcLength, int lo, int hi, bool nearest) {
    if (nearest) {
        // The source pixel under the destination pixel's centre.
        const int64_t i = ((d - destStart) * 2 + 1) * srcLength / (destLength * 2);
        const int index = static_cast<int>(std::clamp<int64_t>(srcStart + i, lo, hi));
        return {index, index, 0};
    }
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

// Resamples a source rectangle to a destination rectangle: each source row is
// first resampled along x to the visible columns (cached, two rows at a
// time), then output rows blend two such rows along y. Rows known to be
// opaque are copied instead of composited.
class ScaledDrawer {
public:
    ScaledDrawer(const Canvas& canvas, const ImageData& image, const Rect& dest, const Rect& source,
                 const Rect& visible, const Rect& readable, bool nearest)
        : m_nearest(nearest),
          m_canvas(canvas),
          m_image(image),
          m_visible(visible),
          m_dest(dest),
          m_source(source),
          m_readable(readable) {
        const int n = visible.width();
        m_columns.resize(n);
        m_identityColumns = true;
        for (int i = 0; i < n; ++i) {
            m_columns[i] = MapCoordinate(visible.left + i, dest.left, Width(dest), source.left,
                                         Width(source), readable.left, readable.right - 1,
                                         m_nearest);
            if (m_columns[i].w != 0 || m_columns[i].i0 != m_columns[0].i0 + i)
                m_identityColumns = false;
        }
        for (RowSlot& slot : m_rows)
            if (!m_identityColumns) slot.storage.resize(n);
        m_blended.resize(n);
    }

    void Draw(BlitMode mode) {
        const int n = m_visible.width();
        for (int y = m_visible.top; y < m_visible.bottom; ++y) {
            const Tap t = MapCoordinate(y, m_dest.top, Height(m_dest), m_source.top,
                                        Height(m_source), m_readable.top, m_readable.bottom - 1,
                                        m_nearest);
            const RowSlot& upper = ColumnsOf(t.i0, t.w != 0 ? t.i1 : -1);
            const uint32_t* row = upper.pixels;
            bool opaque = upper.opaque;
            if (t.w != 0) {
                const RowSlot& lower = ColumnsOf(t.i1, t.i0);
                if (!SameRows(upper, lower)) {
                    rows::Lerp(m_blended.data(), upper.pixels, lower.pixels, t.w, n);
                    row = m_blended.data();
                    opaque = opaque && lower.opaque;
                }
            }
            uint32_t* dst = m_canvas.row(y) + m_visible.left;
            if (opaque && mode.fade == 255) {
                CopyRow(dst, row, n);
            } else {
                PutRow(dst, row, n, mode);
            }
        }
    }

private:
    struct RowSlot {
        int sourceRow = -1;
        const uint32_t* pixels = nullptr;
        bool opaque = false;
        std::vector<uint32_t> storage;
    };

    // Source row `sy` resampled to the visible columns, keeping the cached row
    // `keepRow` (needed for the same output row). Two rows are kept, so each
    // source row is resampled about once per part.
    const RowSlot& ColumnsOf(int sy, int keepRow) {
        for (RowSlot& slot : m_rows)
            if (slot.sourceRow == sy) return slot;
        RowSlot& slot = m_rows[0].sourceRow == keepRow ? m_rows[1] : m_rows[0];
        const uint32_t* src = m_image.pixels.data() + static_cast<size_t>(sy) * m_image.width;
        const int n = static_cast<int>(m_columns.size());
        slot.sourceRow = sy;
        if (m_identityColumns) {
            slot.pixels = src + m_columns[0].i0;
        } else {
            for (int i = 0; i < n; ++i) {
                const Tap& c = m_columns[i];
                slot.storage[i] = Lerp(src[c.i0], src[c.i1], c.w);
            }
            slot.pixels = slot.storage.data();
        }
        slot.opaque = rows::AllOpaque(slot.pixels, n);
        m_pairUpper = -1;
        return slot;
    }

    // Whether two cached rows hold the same pixels (then blending them is a
    // no-op); worked out once per pair of source rows.
    bool SameRows(const RowSlot& upper, const RowSlot& lower) {
        if (m_pairUpper != upper.sourceRow || m_pairLower != lower.sourceRow) {
            m_pairUpper = upper.sourceRow;
            m_pairLower = lower.sourceRow;
            m_pairSame =
                std::memcmp(upper.pixels, lower.pixels, m_columns.size() * sizeof(uint32_t)) == 0;
        }
        return m_pairSame;
    }

    bool m_nearest;
    const Canvas& m_canvas;
    const ImageData& m_image;
    Rect m_visible, m_dest, m_source, m_readable;
    std::vector<Tap> m_columns;
    bool m_identityColumns = false;
    RowSlot m_rows[2];
    int m_pairUpper = -1, m_pairLower = -1;
    bool m_pairSame = false;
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
    const bool nearest = mode.replicate && Width(dest) % Width(source) == 0 &&
                         Height(dest) % Height(source) == 0;
    ScaledDrawer(canvas, image, dest, source, visible, readable, nearest).Draw(mode);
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
            rows::BlendPixel(dst, pixel, n);
        }
    }
}

}  // namespace kavo

/*
 * Draws, measures and sizes text from one TrueType font file, with no display or system font
 * service. Every public call first runs Impl::Load, which reads and parses the file once and
 * remembers whether that worked. Per-size metrics and rasterised glyphs are cached in the Impl,
 * keyed by the effective Face. DrawText turns UTF-16 into code points, splits lines, places each
 * line by the flags, shortens it with an ellipsis when asked, and blends glyph coverage into the
 * canvas inside the clip. SetFontPath swaps in a fresh Impl, which drops every cache and any
 * earlier load failure.
 */
#include "skin/text_headless.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "skin/file_read.h"
#include "skin/render_pixels.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace kavo {

namespace {

// Sizes are capped here, so the size fits in the bits GlyphKey gives it and one glyph bitmap stays
// bounded.
constexpr int kMaxFontSize = 512;
// Text is placed in rectangles cut to this far from the origin, and lines
// are measured up to this width: no canvas comes near either, and the sums
// of placement then stay within int.
constexpr int kMaxTextCoordinate = 1 << 24;
// Measure stops summing at this width, so a huge line neither overflows int nor has every glyph
// rasterised.
constexpr int64_t kMaxLineWidth = 1 << 26;
constexpr size_t kMaxFontFileBytes = 64u * 1024 * 1024;
constexpr char16_t kEllipsis[] = u"...";

// One rasterised glyph: 8-bit coverage rows of `width` bytes each, top row first; an empty glyph
// keeps its advance but has no coverage.
struct Glyph {
    int advance = 0;
    int left = 0;  // bitmap origin relative to the pen on the baseline
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;
};

// Per-pixel-size vertical metrics, rounded to whole pixels; `scale` turns font units into pixels.
struct Metrics {
    float scale = 0;
    int ascent = 0;
    int descent = 0;  // positive, below the baseline
};

// The effective face: size in pixels and synthetic styles.
struct Face {
    int size = HeadlessTextRenderer::kInterfaceFontSize;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// An empty face always gets the interface size, and a zero or negative size falls back to it too;
// for example, size 0 gives 12 and size 600 is cut to 512.
Face FaceOf(const FontSpec& font) {
    Face face;
    face.size = font.face.IsEmpty() ? HeadlessTextRenderer::kInterfaceFontSize : font.size;
    if (face.size <= 0) face.size = HeadlessTextRenderer::kInterfaceFontSize;
    face.size = std::min(face.size, kMaxFontSize);
    face.bold = font.bold;
    face.italic = font.italic;
    face.underline = font.underline;
    return face;
}

// Packs code point (bits 0-20), size (from bit 21) and the bold and italic bits into one key;
// underline is left out because it is drawn after the glyphs and does not change them.
uint64_t GlyphKey(const Face& face, uint32_t codepoint) {
    return uint64_t(codepoint) | (uint64_t(face.size) << 21) | (uint64_t(face.bold) << 40) |
           (uint64_t(face.italic) << 41);
}

// A valid surrogate pair becomes one code point, e.g. D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600; an unpaired surrogate becomes U+FFFD.
std::vector<uint32_t> Codepoints(std::u16string_view text) {
    std::vector<uint32_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Thickens coverage by one pixel to the right (the advance grows by one too).
void Embolden(Glyph& g) {
    // Each output pixel is the larger of itself and its left neighbour, e.g. a row 0,255,0 becomes
    // 0,255,255,0.
    if (g.width == 0) return;
    const int w = g.width + 1;
    std::vector<uint8_t> out(static_cast<size_t>(w) * g.height, 0);
    for (int y = 0; y < g.height; ++y) {
        const uint8_t* src = &g.coverage[static_cast<size_t>(y) * g.width];
        uint8_t* dst = &out[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            const uint8_t here = x < g.width ? src[x] : 0;
            const uint8_t left = x > 0 ? src[x - 1] : 0;
            dst[x] = std::max(here, left);
        }
    }
    g.coverage.swap(out);
    g.width = w;
}

// Slants coverage to the right by about a fifth of the height above the baseline.
void Slant(Glyph& g) {
    if (g.width == 0) return;
    // Rows above the baseline (negative top + row) shift right, rows below shift left; e.g. top
    // -10 and height 12 give 2 for row 0 and 0 for row 11, so the bitmap grows by 2.
    auto shiftOf = [&](int row) {
        return static_cast<int>(std::floor(-(g.top + row) * 0.2 + 0.5));
    };
    int minShift = shiftOf(g.height - 1), maxShift = shiftOf(0);
    const int w = g.width + maxShift - minShift;
    std::vector<uint8_t> out(static_cast<size_t>(w) * g.height, 0);
    for (int y = 0; y < g.height; ++y) {
        const int offset = shiftOf(y) - minShift;
        std::copy_n(&g.coverage[static_cast<size_t>(y) * g.width], g.width,
                    &out[static_cast<size_t>(y) * w + offset]);
    }
    g.coverage.swap(out);
    g.width = w;
    // Shifts are taken relative to the smallest one, so the bitmap's origin moves by that amount
    // to keep every row where its shift puts it.
    g.left += minShift;
}

}  // namespace

struct HeadlessTextRenderer::Impl {
    std::string path;
    // Unread becomes Ready or Failed on the first Load and never changes again for this Impl.
    enum class State { Unread, Ready, Failed } state = State::Unread;
    std::vector<uint8_t> fontBytes;
    stbtt_fontinfo info{};
    std::unordered_map<int, Metrics> metrics;
    std::unordered_map<uint64_t, Glyph> glyphs;

    bool Load() {
        if (state == State::Unread) state = ReadFont() ? State::Ready : State::Failed;
        return state == State::Ready;
    }

    bool ReadFont() {
        if (ReadWholeFile(path, kMaxFontFileBytes, fontBytes) != FileReadStatus::Ok ||
            fontBytes.empty())
            return false;
        // Index 0 takes the only font of a plain file or the first one of a collection; a negative
        // offset means the bytes are no font.
        const int offset = stbtt_GetFontOffsetForIndex(fontBytes.data(), 0);
        return offset >= 0 && stbtt_InitFont(&info, fontBytes.data(), offset) != 0;
    }

    const Metrics& MetricsOf(int size) {
        auto it = metrics.find(size);
        if (it != metrics.end()) return it->second;
        Metrics m;
        m.scale = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(size));
        int ascent = 0, descent = 0, gap = 0;
        stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
        m.ascent = static_cast<int>(std::lround(ascent * m.scale));
        // stb_truetype gives descent as a negative number; it is negated here to keep Metrics'
        // below-the-baseline value positive.
        m.descent = static_cast<int>(std::lround(-descent * m.scale));
        return metrics.emplace(size, m).first->second;
    }

    const Glyph& GlyphOf(const Face& face, uint32_t codepoint) {
        const uint64_t key = GlyphKey(face, codepoint);
        auto it = glyphs.find(key);
        if (it != glyphs.end()) return it->second;
        // Cached glyphs are never evicted, so references returned here stay valid while the map
        // grows, as unordered_map keeps element addresses on rehash.
        return glyphs.emplace(key, Rasterise(face, codepoint)).first->second;
    }

    Glyph Rasterise(const Face& face, uint32_t codepoint) {
        Glyph g;
        // Control characters, including CR and LF left in a one-line text, take no room and draw
        // nothing.
        if (codepoint < 32) return g;  // control characters take no room
        const float scale = MetricsOf(face.size).scale;
        const int index = stbtt_FindGlyphIndex(&info, static_cast<int>(codepoint));
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&info, index, &advance, &bearing);
        g.advance = static_cast<int>(std::lround(advance * scale));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(&info, index, scale, scale, &x0, &y0, &x1, &y1);
        if (x1 > x0 && y1 > y0) {
            g.left = x0;
            g.top = y0;
            g.width = x1 - x0;
            g.height = y1 - y0;
            g.coverage.assign(static_cast<size_t>(g.width) * g.height, 0);
            stbtt_MakeGlyphBitmap(&info, g.coverage.data(), g.width, g.height, g.width, scale,
                                  scale, index);
        }
        // Bold adds one to the advance even for a glyph with no coverage, such as a space, which
        // Embolden leaves as it is.
        if (face.bold) {
            Embolden(g);
            g.advance += 1;
        }
        if (face.italic) Slant(g);
        return g;
    }

    int Measure(const Face& face, const std::vector<uint32_t>& cps, size_t begin, size_t end) {
        // Summed wide and capped: a very long line must not overflow.
        int64_t width = 0;
        // The cap is checked before each glyph, so the sum may pass kMaxLineWidth by one advance
        // before it is cut back.
        for (size_t i = begin; i < end && width < kMaxLineWidth; ++i)
            width += GlyphOf(face, cps[i]).advance;
        return static_cast<int>(std::min<int64_t>(width, kMaxLineWidth));
    }

    // Draws one line with its pen starting at (x, baseline), inside `clip`.
    void DrawLine(const Canvas& canvas, const Face& face, const std::vector<uint32_t>& cps, int x,
                  int baseline, const Rect& clip, uint32_t colour) {
        const int start = x;
        for (uint32_t cp : cps) {
            // Once the pen is more than one font size past the clip's right edge, no later glyph
            // can reach into the clip.
            if (x - face.size > clip.right) break;  // the rest of the line is out of sight
            const Glyph& g = GlyphOf(face, cp);
            BlendCoverage(canvas, g, x + g.left, baseline + g.top, clip, colour);
            x += g.advance;
        }
        if (face.underline && x > start) {
            // The underline sits half the descent below the baseline and at least one row down,
            // e.g. descent 3 puts it at baseline + 1; it spans the pen's whole travel.
            const int y = baseline + std::max(1, MetricsOf(face.size).descent / 2);
            const Rect line = Rect{start, y, x, y + 1}.intersect(clip);
            for (int px = line.left; px < line.right && !line.empty(); ++px)
                canvas.row(y)[px] = colour;
        }
    }

    static void BlendCoverage(const Canvas& canvas, const Glyph& g, int left, int top,
                              const Rect& clip, uint32_t colour) {
        // Only the part of the glyph inside the clip is visited, so the coverage and canvas
        // indices below stay in range.
        const Rect box = Rect{left, top, left + g.width, top + g.height}.intersect(clip);
        for (int y = box.top; y < box.bottom; ++y) {
            // Indexed from the glyph's own row start: a pointer moved left of
            // the coverage buffer to index by canvas x would be undefined.
            const uint8_t* cov = &g.coverage[static_cast<size_t>(y - top) * g.width];
            uint32_t* row = canvas.row(y);
            for (int x = box.left; x < box.right; ++x) {
                const uint32_t c = cov[x - left];
                // Full coverage writes the opaque colour directly; partial coverage is scaled and
                // composited over the existing pixel, and zero leaves it untouched.
                if (c == 255) {
                    row[x] = colour;
                } else if (c != 0) {
                    row[x] = pixels::Over(pixels::Scale(colour, c), row[x]);
                }
            }
        }
    }
};

HeadlessTextRenderer::HeadlessTextRenderer(std::string fontPath) : m_impl(new Impl) {
    m_impl->path = std::move(fontPath);
}

HeadlessTextRenderer::~HeadlessTextRenderer() = default;

void HeadlessTextRenderer::SetFontPath(std::string fontPath) {
    // A new Impl clears the metrics and glyph caches and any failed load, so the new file is tried
    // at the next call.
    m_impl.reset(new Impl);
    m_impl->path = std::move(fontPath);
}

const std::string& HeadlessTextRenderer::GetFontPath() const {
    return m_impl->path;
}

// One font file serves every face, so availability depends only on whether that file loads.
bool HeadlessTextRenderer::IsAvailable(const FontSpec&) {
    return m_impl->Load();
}

int HeadlessTextRenderer::GetLineHeight(const FontSpec& font) {
    if (!m_impl->Load()) return 0;
    // Uses the logical size from FaceOf, with no canvas scale applied.
    const Metrics& m = m_impl->MetricsOf(FaceOf(font).size);
    return m.ascent + m.descent;
}

int HeadlessTextRenderer::MeasureText(const FontSpec& font, std::u16string_view text) {
    if (!m_impl->Load()) return 0;
    const std::vector<uint32_t> cps = Codepoints(text);
    return m_impl->Measure(FaceOf(font), cps, 0, cps.size());
}

namespace {

// Lines of the text: the whole text for one-line drawing, else split at
// line breaks (CR LF, LF or CR).
std::vector<std::vector<uint32_t>> SplitLines(const std::vector<uint32_t>& cps, bool singleLine) {
    // There is always at least one line, so empty text or a trailing break yields an empty last
    // line.
    std::vector<std::vector<uint32_t>> lines(1);
    for (size_t i = 0; i < cps.size(); ++i) {
        const uint32_t c = cps[i];
        if (!singleLine && (c == '\n' || c == '\r')) {
            // CR followed by LF counts as a single break.
            if (c == '\r' && i + 1 < cps.size() && cps[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back().push_back(c);
        }
    }
    return lines;
}

}  // namespace

void HeadlessTextRenderer::DrawText(Canvas& canvas, const FontSpec& font, const Rect& box,
                                    std::u16string_view text, uint32_t rgb, unsigned flags) {
    // On a scaled canvas the text is laid out again in device pixels with the
    // font at the scaled size, so glyphs are rasterised sharp, not enlarged.
    auto cut = [](int v) { return std::clamp(v, -kMaxTextCoordinate, kMaxTextCoordinate); };
    const Rect device = canvas.ToDevice(box);
    const Rect rect = {cut(device.left), cut(device.top), cut(device.right), cut(device.bottom)};
    // The clip is the canvas clip, the text rectangle and the canvas bounds together; glyphs are
    // never drawn outside it.
    const Rect clip = canvas.clip.intersect(rect).intersect(canvas.bounds());
    if (clip.empty() || text.empty() || !m_impl->Load()) return;
    Face face = FaceOf(font);
    // The face size is converted to device pixels and kept between 1 and the cap, so glyphs are
    // rasterised at the size they are shown.
    face.size = std::clamp(canvas.scale.ToDevice(face.size), 1, kMaxFontSize);
    const Metrics& m = m_impl->MetricsOf(face.size);
    const int lineHeight = m.ascent + m.descent;
    // The alpha byte of `rgb` is replaced with full opacity.
    const uint32_t colour = 0xFF000000u | (rgb & 0x00FFFFFFu);
    const bool singleLine = (flags & kTextSingleLine) != 0;
    std::vector<std::vector<uint32_t>> lines = SplitLines(Codepoints(text), singleLine);
    const std::vector<uint32_t> ellipsis = Codepoints(kEllipsis);

    int top = rect.top;
    if (singleLine && (flags & kTextVCenter)) top = rect.top + (rect.height() - lineHeight) / 2;
    if (singleLine && (flags & kTextBottom)) top = rect.bottom - lineHeight;
    for (std::vector<uint32_t>& line : lines) {
        // Lines starting at or below the clip's bottom edge cannot show; lines above the clip's
        // top are still drawn and cut off by the clip.
        if (top >= clip.bottom) break;
        int width = m_impl->Measure(face, line, 0, line.size());
        if ((flags & kTextEndEllipsis) && width > rect.width()) {
            const int room = rect.width() - m_impl->Measure(face, ellipsis, 0, ellipsis.size());
            size_t keep = 0;
            // `keep` ends at the first glyph whose advance goes past `room`; e.g. width 50,
            // ellipsis 12, advances of 10: 10, 20 and 30 fit, 40 does not, so three glyphs stay
            // and the new width is 42.
            for (int used = 0; keep < line.size(); ++keep) {
                used += m_impl->GlyphOf(face, line[keep]).advance;
                if (used > room) break;
            }
            line.resize(keep);
            line.insert(line.end(), ellipsis.begin(), ellipsis.end());
            width = m_impl->Measure(face, line, 0, line.size());
        }
        int left = rect.left;
        if (flags & kTextCenter) left = rect.left + (rect.width() - width) / 2;
        // Right alignment is applied after centring, so it wins when both are set; a line wider
        // than the rectangle starts left of it and is cut by the clip.
        if (flags & kTextRight) left = rect.right - width;
        m_impl->DrawLine(canvas, face, line, left, top + m.ascent, clip, colour);
        top += lineHeight;
    }
}

}  // namespace kavo

/*
 * Draws and measures the engine's text through GDI. Fonts are cached by face, size, bold,
 * underline and italic, and each is created on first request. Measuring selects the font into a
 * private memory DC. Drawing scales the rectangle and font size to device pixels, renders white
 * text into a 32-bit scratch DIB the size of the clipped target, and then blends the text colour
 * into the canvas pixel by pixel. The largest colour channel of each scratch pixel is used as its
 * coverage.
 */
#include "platform/win32/gdi_text.h"

#include <algorithm>

namespace kavo::win32 {

namespace {

std::u16string SystemMessageFace() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // The face is taken from the system's message font and falls back to Tahoma when the call
    // fails or the face is empty.
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) &&
        metrics.lfMessageFont.lfFaceName[0])
        return reinterpret_cast<const char16_t*>(metrics.lfMessageFont.lfFaceName);
    return u"Tahoma";
}

}  // namespace

UINT DrawTextFlagsFor(unsigned textFlags) {
    // DT_NOPREFIX is always set, so an ampersand is drawn as itself rather than underlining the
    // next character.
    UINT flags = DT_NOPREFIX;
    if (textFlags & kTextCenter) flags |= DT_CENTER;
    if (textFlags & kTextRight) flags |= DT_RIGHT;
    if (textFlags & kTextVCenter) flags |= DT_VCENTER;
    if (textFlags & kTextBottom) flags |= DT_BOTTOM;
    if (textFlags & kTextSingleLine) flags |= DT_SINGLELINE;
    if (textFlags & kTextEndEllipsis) flags |= DT_END_ELLIPSIS;
    return flags;
}

// Each channel, alpha included, is source × coverage + destination × (255 − coverage), divided by
// 255 and rounded by the +127. For a transparent pixel 0, rgb 0xFF0000 and coverage 128, alpha =
// (32640 + 127) / 255 = 128 and red = 128, giving 0x80800000, half-transparent premultiplied red.
uint32_t BlendCoverage(uint32_t pixel, uint32_t rgb, unsigned coverage) {
    // Zero coverage returns the pixel untouched; 255 replaces it with the opaque colour.
    if (coverage == 0) return pixel;
    const unsigned keep = 255 - coverage;
    auto channel = [&](int shift, unsigned source) {
        const unsigned d = (pixel >> shift) & 0xFF;
        return ((source * coverage + d * keep + 127) / 255) << shift;
    };
    return channel(24, 255) | channel(16, (rgb >> 16) & 0xFF) | channel(8, (rgb >> 8) & 0xFF) |
           channel(0, rgb & 0xFF);
}

GdiTextRenderer::GdiTextRenderer()
    : m_dc(::CreateCompatibleDC(nullptr)), m_defaultFace(SystemMessageFace()) {}

HFONT GdiTextRenderer::FontFor(const FontSpec& font) {
    const std::u16string face = font.face.IsEmpty() ? m_defaultFace : font.face.str();
    // The size in the key is the one asked for, so DrawText's scaled sizes get their own entries.
    FontKey key{face, font.size, font.bold, font.underline, font.italic};
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) return it->second.Get();
    // A negative height asks for the character height without internal leading.
    GdiFont created(::CreateFontW(-font.size, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, font.italic,
                                  font.underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                  DEFAULT_PITCH | FF_DONTCARE, Wide(face.c_str())));
    HFONT handle = created.Get();
    // A failed creation is not cached, so the next request tries again and gets null again.
    if (handle) m_fonts.emplace(std::move(key), std::move(created));
    return handle;
}

bool GdiTextRenderer::IsAvailable(const FontSpec& font) {
    return FontFor(font) != nullptr;
}

int GdiTextRenderer::GetLineHeight(const FontSpec& font) {
    HFONT handle = FontFor(font);
    // A missing font or DC gives 0 rather than a guessed height.
    if (!handle || !m_dc) return 0;
    SelectScope select(m_dc.Get(), handle);
    TEXTMETRICW metrics{};
    return ::GetTextMetricsW(m_dc.Get(), &metrics) ? metrics.tmHeight : 0;
}

int GdiTextRenderer::MeasureText(const FontSpec& font, std::u16string_view text) {
    HFONT handle = FontFor(font);
    // Empty text measures 0 without selecting the font.
    if (!handle || !m_dc || text.empty()) return 0;
    SelectScope select(m_dc.Get(), handle);
    SIZE size{};
    if (!::GetTextExtentPoint32W(m_dc.Get(), reinterpret_cast<const wchar_t*>(text.data()),
                                 static_cast<int>(text.size()), &size))
        return 0;
    return size.cx;
}

void GdiTextRenderer::DrawText(Canvas& canvas, const FontSpec& logicalFont, const Rect& logical,
                               std::u16string_view text, uint32_t rgb, unsigned flags) {
    // On a scaled canvas the text is set again in device pixels with the
    // font at the scaled height, so GDI rasterises it sharp.
    const Rect rect = canvas.ToDevice(logical);
    FontSpec font = logicalFont;
    font.size = canvas.scale.ToDevice(font.size);
    // The rectangle is clipped to the canvas clip and bounds for the scratch area, but the
    // unclipped rectangle still places the text.
    const Rect target = rect.intersect(canvas.clip).intersect(canvas.bounds());
    HFONT handle = FontFor(font);
    if (target.empty() || text.empty() || !handle || !canvas.pixels || !m_dc) return;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = target.width();
    // A negative height makes the DIB top-down, so row y of the bits is row target.top + y of the
    // canvas.
    info.bmiHeader.biHeight = -target.height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    GdiBitmap scratch(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!scratch || !bits) return;

    {
        // Both selections are undone when the block ends, before the bits are read.
        SelectScope selectBitmap(m_dc.Get(), scratch.Get());
        SelectScope selectFont(m_dc.Get(), handle);
        ::SetBkMode(m_dc.Get(), TRANSPARENT);
        ::SetTextColor(m_dc.Get(), RGB(255, 255, 255));
        // The place is moved into scratch coordinates. With rect.left 10 and target.left 30,
        // place.left is −20, so the part left of the clip falls outside the bitmap.
        RECT place = ToRect(rect.offset(-target.left, -target.top));
        ::DrawTextW(m_dc.Get(), reinterpret_cast<const wchar_t*>(text.data()),
                    static_cast<int>(text.size()), &place, DrawTextFlagsFor(flags));
        ::GdiFlush();
    }

    const auto* coverage = static_cast<const uint32_t*>(bits);
    for (int y = 0; y < target.height(); ++y) {
        uint32_t* row = canvas.row(target.top + y) + target.left;
        for (int x = 0; x < target.width(); ++x) {
            const uint32_t c = coverage[static_cast<size_t>(y) * target.width() + x];
            // The brightest channel counts as coverage, so a pixel lit in any one channel still
            // receives colour.
            const unsigned amount = std::max({(c >> 16) & 0xFFu, (c >> 8) & 0xFFu, c & 0xFFu});
            row[x] = BlendCoverage(row[x], rgb, amount);
        }
    }
}

}  // namespace kavo::win32

#pragma once

#include <map>
#include <tuple>

#include "platform/win32/handles.h"
#include "skin/text.h"

namespace kavo::win32 {

// Text for the engine through GDI. GDI draws without alpha, so text is drawn
// white on black into a scratch bitmap of the target area, and the result is
// used as coverage to blend the colour into the premultiplied canvas; drawn
// pixels get their alpha that way, also over transparent ones.
class GdiTextRenderer final : public ITextRenderer {
public:
    GdiTextRenderer();

    bool IsAvailable(const FontSpec& font) override;
    int GetLineHeight(const FontSpec& font) override;
    int MeasureText(const FontSpec& font, std::u16string_view text) override;
    void DrawText(Canvas& canvas, const FontSpec& font, const Rect& rect, std::u16string_view text,
                  uint32_t rgb, unsigned flags) override;

private:
    using FontKey = std::tuple<std::u16string, int, bool, bool, bool>;
    HFONT FontFor(const FontSpec& font);

    MemoryDc m_dc;
    std::map<FontKey, GdiFont> m_fonts;
    std::u16string m_defaultFace;
};

// DrawTextW flags for the engine's placement flags.
UINT DrawTextFlagsFor(unsigned textFlags);

// Blends `rgb` into premultiplied `pixel` with `coverage` (0-255).
uint32_t BlendCoverage(uint32_t pixel, uint32_t rgb, unsigned coverage);

}  // namespace kavo::win32

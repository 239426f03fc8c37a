#pragma once

#include <cstdint>
#include <string_view>

#include "skin/canvas.h"
#include "skin/wstring.h"

namespace kavo {

// Text placement flags (the set a label's or button's `align` produces).
// Left and top are the absence of the horizontal and vertical flags.
enum TextFlags : unsigned {
    kTextCenter = 1u << 0,       // horizontally centred
    kTextRight = 1u << 1,        // right aligned
    kTextVCenter = 1u << 2,      // vertically centred (one-line text only)
    kTextBottom = 1u << 3,       // bottom aligned (one-line text only)
    kTextSingleLine = 1u << 4,   // one line; otherwise breaks only at line breaks
    kTextEndEllipsis = 1u << 5,  // text that does not fit ends with an ellipsis
};

// A font as a layout declares it. An empty face means the system's default
// interface font.
struct FontSpec {
    WString face;
    int size = 12;  // character height in pixels, without internal leading
    bool bold = false;
    bool underline = false;
    bool italic = false;

    friend bool operator==(const FontSpec& a, const FontSpec& b) {
        return a.face == b.face && a.size == b.size && a.bold == b.bold &&
               a.underline == b.underline && a.italic == b.italic;
    }
};

// Text metrics and glyphs. Each platform supplies one; the engine ships a
// headless one so tools and tests render text without a display. Renderers
// cache whatever they need per FontSpec.
class ITextRenderer {
public:
    virtual ~ITextRenderer() = default;

    // False when the font cannot be created (a layout then skips that Font).
    virtual bool IsAvailable(const FontSpec& font) = 0;
    // Ascent plus descent in pixels.
    virtual int GetLineHeight(const FontSpec& font) = 0;
    // Advance width of one line of text in pixels.
    virtual int MeasureText(const FontSpec& font, std::u16string_view text) = 0;
    // Draws text opaque in `rgb` (0x00RRGGBB; alpha ignored) inside `rect`,
    // placed by `flags`, never outside canvas.clip.
    virtual void DrawText(Canvas& canvas, const FontSpec& font, const Rect& rect,
                          std::u16string_view text, uint32_t rgb, unsigned flags) = 0;
};

}  // namespace kavo

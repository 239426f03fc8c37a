#include "platform/fake/fake_text.h"

namespace kavo::fake {

namespace {

// Fixed metrics, no glyphs: every character is half the font size wide.
class FixedTextRenderer : public ITextRenderer {
public:
    bool IsAvailable(const FontSpec&) override { return true; }
    int GetLineHeight(const FontSpec& font) override { return font.size; }
    int MeasureText(const FontSpec& font, std::u16string_view text) override {
        return static_cast<int>(text.size()) * (font.size / 2);
    }
    void DrawText(Canvas&, const FontSpec&, const Rect&, std::u16string_view, uint32_t,
                  unsigned) override {}
};

}  // namespace

std::unique_ptr<ITextRenderer> MakeFakeTextRenderer() {
    return std::make_unique<FixedTextRenderer>();
}

}  // namespace kavo::fake

#pragma once

#include <memory>
#include <string>

#include "skin/text.h"

namespace kavo {

// Text without a display: every face name is drawn with one TrueType font
// file (the CJK font WenQuanYi Micro Hei by default), bold by emboldening the
// outlines' coverage, italic by slanting it. Output depends only on the font
// file and the input, so tools and tests can compare pixels.
class HeadlessTextRenderer : public ITextRenderer {
public:
    static constexpr const char* kDefaultFontPath =
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    // Character height used for the system's default interface font (a
    // FontSpec with an empty face), whatever size it asks for.
    static constexpr int kInterfaceFontSize = 12;

    explicit HeadlessTextRenderer(std::string fontPath = kDefaultFontPath);
    ~HeadlessTextRenderer() override;
    HeadlessTextRenderer(const HeadlessTextRenderer&) = delete;
    HeadlessTextRenderer& operator=(const HeadlessTextRenderer&) = delete;

    // Uses another font file from now on; the file is read at the next use.
    void SetFontPath(std::string fontPath);
    const std::string& GetFontPath() const;

    bool IsAvailable(const FontSpec& font) override;
    int GetLineHeight(const FontSpec& font) override;
    int MeasureText(const FontSpec& font, std::u16string_view text) override;
    void DrawText(Canvas& canvas, const FontSpec& font, const Rect& rect, std::u16string_view text,
                  uint32_t rgb, unsigned flags) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kavo

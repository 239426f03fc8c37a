#pragma once

#include "skin/control.h"
#include "skin/text.h"

namespace kavo {

// One line of text in a font of the window.
class LabelControl : public Control {
public:
    // Extra height over the font's line height when no height is fixed.
    static constexpr int kLabelExtraHeight = 4;

    explicit LabelControl(std::u16string_view className = u"Label");

    const AttributeTable<Control>& GetAttributes() const override;
    static const AttributeTable<Control>& Attributes();
    Size EstimateSize(Size available) override;

    unsigned GetTextStyle() const { return m_textStyle; }
    // Applies the words of an `align` value to the text style.
    void SetAlign(std::u16string_view value);
    int GetFont() const { return m_font; }  // -1: the window's default font
    void SetFont(int index);
    uint32_t GetTextColor() const { return m_textColor; }
    void SetTextColor(uint32_t argb);
    uint32_t GetDisabledTextColor() const { return m_disabledTextColor; }
    void SetDisabledTextColor(uint32_t argb);
    void SetTextPadding(const Rect& padding);

protected:
    void PaintText(Canvas& canvas, const Rect& paint) override;
    // The extra height of the size estimate.
    virtual int ExtraHeight() const { return kLabelExtraHeight; }
    // The colour the text is drawn in now (0x00RRGGBB); takes the window's
    // defaults for unset colours on first use.
    virtual uint32_t CurrentTextColor();
    // The drawing flags for the current text.
    virtual unsigned DrawFlags() const;
    const FontSpec& CurrentFont() const;

    unsigned m_textStyle;
    uint32_t m_textColor = 0;
    uint32_t m_disabledTextColor = 0;

private:
    int m_font = -1;
    Rect m_textPadding;
};

}  // namespace kavo

#include "skin/label.h"

#include <array>

#include "skin/attribute_values.h"
#include "skin/paint_manager.h"

namespace kavo {

namespace {

// Text effects of richer renderers: recognised so they stop here, no effect.
constexpr std::array<std::u16string_view, 17> kIgnoredLabelAttributes = {
    u"showhtml",         u"enabledeffect",  u"rhaa",          u"transshadow",   u"transtext",
    u"transshadow1",     u"transtext1",     u"gradientangle", u"enabledstroke", u"enabledshadow",
    u"transstroke",      u"gradientlength", u"shadowoffset",  u"textcolor1",    u"textshadowcolora",
    u"textshadowcolorb", u"strokecolor",
};

bool IsIgnoredLabelAttribute(std::u16string_view name) {
    for (auto n : kIgnoredLabelAttributes) {
        if (n == name) return true;
    }
    return false;
}

bool Contains(std::u16string_view text, std::u16string_view word) {
    return text.find(word) != std::u16string_view::npos;
}

}  // namespace

LabelControl::LabelControl(std::u16string_view className)
    : Control(className), m_textStyle(kTextVCenter) {}

void LabelControl::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (name == u"align") {
        SetAlign(value);
    } else if (name == u"endellipsis") {
        if (attr::ParseBool(value)) {
            m_textStyle |= kTextEndEllipsis;
        } else {
            m_textStyle &= ~kTextEndEllipsis;
        }
        Invalidate();
    } else if (name == u"font") {
        SetFont(attr::ParseInt(value));
    } else if (name == u"textcolor") {
        SetTextColor(attr::ParseColor(value));
    } else if (name == u"disabledtextcolor") {
        SetDisabledTextColor(attr::ParseColor(value));
    } else if (name == u"textpadding") {
        SetTextPadding(attr::ParseRect(value));
    } else if (!IsIgnoredLabelAttribute(name)) {
        Control::SetAttribute(name, value);
    }
}

// Each word found changes the flags, in this order; the search is by
// substring, so "vcenter" also counts as "center".
void LabelControl::SetAlign(std::u16string_view value) {
    unsigned s = m_textStyle;
    if (Contains(value, u"left")) s &= ~(kTextCenter | kTextRight | kTextVCenter | kTextSingleLine);
    if (Contains(value, u"center")) s = (s & ~kTextRight) | kTextCenter;
    if (Contains(value, u"right")) {
        s = (s & ~(kTextCenter | kTextVCenter | kTextSingleLine)) | kTextRight;
    }
    if (Contains(value, u"top")) s = (s & ~(kTextVCenter | kTextBottom)) | kTextSingleLine;
    if (Contains(value, u"vcenter")) {
        s = (s & ~kTextBottom) | kTextCenter | kTextVCenter | kTextSingleLine;
    }
    if (Contains(value, u"bottom")) s = (s & ~kTextVCenter) | kTextBottom | kTextSingleLine;
    m_textStyle = s;
    Invalidate();
}

void LabelControl::SetFont(int index) {
    if (m_font == index) return;
    m_font = index;
    Invalidate();
}

void LabelControl::SetTextColor(uint32_t argb) {
    m_textColor = argb;
    Invalidate();
}

void LabelControl::SetDisabledTextColor(uint32_t argb) {
    m_disabledTextColor = argb;
    Invalidate();
}

void LabelControl::SetTextPadding(const Rect& padding) {
    m_textPadding = padding;
    Invalidate();
}

Size LabelControl::EstimateSize(Size available) {
    (void)available;
    if (GetFixedHeight() != 0) return {GetFixedWidth(), GetFixedHeight()};
    int line = m_manager ? m_manager->GetLineHeight(m_font) : 0;
    return {GetFixedWidth(), line + ExtraHeight()};
}

const FontSpec& LabelControl::CurrentFont() const {
    static const FontSpec kNoManagerFont;
    return m_manager ? m_manager->GetFont(m_font) : kNoManagerFont;
}

uint32_t LabelControl::CurrentTextColor() {
    if (m_manager) {
        if (m_textColor == 0) m_textColor = m_manager->GetDefaultFontColor();
        if (m_disabledTextColor == 0) m_disabledTextColor = m_manager->GetDefaultDisabledColor();
    }
    return IsEnabled() ? m_textColor : m_disabledTextColor;
}

unsigned LabelControl::DrawFlags() const {
    return m_textStyle | kTextSingleLine;
}

void LabelControl::PaintText(Canvas& canvas, const Rect& paint) {
    (void)paint;
    if (GetText().IsEmpty() || !m_manager) return;
    ITextRenderer* renderer = m_manager->GetTextRenderer();
    if (!renderer) return;
    const Rect& item = GetPos();
    Rect rc{attr::Saturate(static_cast<int64_t>(item.left) + m_textPadding.left),
            attr::Saturate(static_cast<int64_t>(item.top) + m_textPadding.top),
            attr::Saturate(static_cast<int64_t>(item.right) - m_textPadding.right),
            attr::Saturate(static_cast<int64_t>(item.bottom) - m_textPadding.bottom)};
    if (rc.empty()) return;
    unsigned flags = DrawFlags();
    // Vertical placement applies to one-line text only.
    if (!(flags & kTextSingleLine)) flags &= ~(kTextVCenter | kTextBottom);
    uint32_t rgb = CurrentTextColor() & 0x00FFFFFFu;
    renderer->DrawText(canvas, CurrentFont(), rc, GetText().view(), rgb, flags);
}

}  // namespace kavo

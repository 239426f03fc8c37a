/*
 * Draws one line of text for a control. LabelControl keeps a text style bitset, a font index, two
 * colours and a padding; layout values set them through its attribute table, and each setter
 * invalidates the control so it repaints. PaintText shrinks the control's position by the padding,
 * picks the enabled or disabled colour, and hands the text and style flags to the window's text
 * renderer. EstimateSize reports the fixed size, or the font's line height plus ExtraHeight when
 * no height is fixed. Subclasses can change the extra height, the colour choice and the drawing
 * flags through the virtual hooks.
 */
#include "skin/label.h"

#include "skin/attribute_values.h"
#include "skin/paint_manager.h"

namespace kavo {

namespace {

// A plain substring search, so a word inside a longer word also matches.
bool Contains(std::u16string_view text, std::u16string_view word) {
    return text.find(word) != std::u16string_view::npos;
}

}  // namespace

LabelControl::LabelControl(std::u16string_view className)
    : Control(className), m_textStyle(kTextVCenter) {}

// The text effects of richer renderers (showhtml to strokecolor) are
// recognised so that they stop here, and have no effect.
const AttributeTable<Control>& LabelControl::Attributes() {
    using K = AttributeKind;
    using V = std::u16string_view;
    // Built once on first call. The table is made from these rows together with Control's own
    // table, so a label also takes the attributes every control has. Rows with a null setter name
    // an attribute without doing anything with its value.
    static const AttributeRow<LabelControl> kRows[] = {
        {u"align", K::Align, [](LabelControl& c, V v) { c.SetAlign(v); }},
        {u"endellipsis", K::Bool,
         [](LabelControl& c, V v) {
             // A false value clears only the ellipsis bit and leaves the rest of the style as it
             // was.
             if (attr::ParseBool(v)) {
                 c.m_textStyle |= kTextEndEllipsis;
             } else {
                 c.m_textStyle &= ~kTextEndEllipsis;
             }
             c.Invalidate();
         }},
        {u"font", K::Int, [](LabelControl& c, V v) { c.SetFont(attr::ParseInt(v)); }},
        {u"textcolor", K::Color, [](LabelControl& c, V v) { c.SetTextColor(attr::ParseColor(v)); }},
        {u"disabledtextcolor", K::Color,
         [](LabelControl& c, V v) { c.SetDisabledTextColor(attr::ParseColor(v)); }},
        {u"textpadding", K::Quad,
         [](LabelControl& c, V v) { c.SetTextPadding(attr::ParseRect(v)); }},
        {u"showhtml", K::Unused, nullptr},
        {u"enabledeffect", K::Unused, nullptr},
        {u"rhaa", K::Unused, nullptr},
        {u"transshadow", K::Unused, nullptr},
        {u"transtext", K::Unused, nullptr},
        {u"transshadow1", K::Unused, nullptr},
        {u"transtext1", K::Unused, nullptr},
        {u"gradientangle", K::Unused, nullptr},
        {u"enabledstroke", K::Unused, nullptr},
        {u"enabledshadow", K::Unused, nullptr},
        {u"transstroke", K::Unused, nullptr},
        {u"gradientlength", K::Unused, nullptr},
        {u"shadowoffset", K::Unused, nullptr},
        {u"textcolor1", K::Unused, nullptr},
        {u"textshadowcolora", K::Unused, nullptr},
        {u"textshadowcolorb", K::Unused, nullptr},
        {u"strokecolor", K::Unused, nullptr},
    };
    static const AttributeTable<Control> kTable(kRows, &Control::Attributes());
    return kTable;
}

const AttributeTable<Control>& LabelControl::GetAttributes() const {
    return Attributes();
}

// Each word found changes the flags, in this order; the search is by
// substring, so "vcenter" also counts as "center".
void LabelControl::SetAlign(std::u16string_view value) {
    // Works on a copy, and stores it with a single invalidate at the end. Example: "right bottom"
    // first clears center, vcenter and single-line and sets right, then clears vcenter and sets
    // bottom and single-line.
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
    // An unchanged index returns early, so it causes no repaint.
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
    // A non-zero fixed height wins outright, and the fixed width is returned as it is.
    if (GetFixedHeight() != 0) return {GetFixedWidth(), GetFixedHeight()};
    // Without a manager the line height counts as 0, so the estimate is just the extra height.
    // With a 16-pixel line and the default extra of 4, the height is 20.
    int line = m_manager ? m_manager->GetLineHeight(m_font) : 0;
    return {GetFixedWidth(), line + ExtraHeight()};
}

const FontSpec& LabelControl::CurrentFont() const {
    // A default FontSpec is kept for controls that have no manager yet, so callers always get a
    // valid reference.
    static const FontSpec kNoManagerFont;
    return m_manager ? m_manager->GetFont(m_font) : kNoManagerFont;
}

uint32_t LabelControl::CurrentTextColor() {
    if (m_manager) {
        // 0 means unset, so a colour set to 0 is also replaced. The defaults are written into the
        // fields once, and later changes to the window's defaults do not reach this label.
        if (m_textColor == 0) m_textColor = m_manager->GetDefaultFontColor();
        if (m_disabledTextColor == 0) m_disabledTextColor = m_manager->GetDefaultDisabledColor();
    }
    return IsEnabled() ? m_textColor : m_disabledTextColor;
}

unsigned LabelControl::DrawFlags() const {
    // Single-line is always added here. The check in PaintText only matters for subclasses that
    // override this.
    return m_textStyle | kTextSingleLine;
}

void LabelControl::PaintText(Canvas& canvas, const Rect& paint) {
    (void)paint;
    // Nothing is drawn for empty text, when the control has no manager, or when the manager has no
    // renderer.
    if (GetText().IsEmpty() || !m_manager) return;
    ITextRenderer* renderer = m_manager->GetTextRenderer();
    if (!renderer) return;
    const Rect& item = GetPos();
    // The sums are done in 64 bits and saturated back to int, so a large padding cannot wrap
    // around. Padding bigger than the control leaves an empty rectangle, and painting stops.
    Rect rc{attr::Saturate(static_cast<int64_t>(item.left) + m_textPadding.left),
            attr::Saturate(static_cast<int64_t>(item.top) + m_textPadding.top),
            attr::Saturate(static_cast<int64_t>(item.right) - m_textPadding.right),
            attr::Saturate(static_cast<int64_t>(item.bottom) - m_textPadding.bottom)};
    if (rc.empty()) return;
    unsigned flags = DrawFlags();
    // Vertical placement applies to one-line text only.
    if (!(flags & kTextSingleLine)) flags &= ~(kTextVCenter | kTextBottom);
    // The alpha byte is dropped, so the renderer gets only 0x00RRGGBB.
    uint32_t rgb = CurrentTextColor() & 0x00FFFFFFu;
    renderer->DrawText(canvas, CurrentFont(), rc, GetText().view(), rgb, flags);
}

}  // namespace kavo

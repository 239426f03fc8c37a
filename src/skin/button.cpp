/*
 * A label that tracks pointer and keyboard input in its hot, pushed and captured flags. It
 * repaints on each change of them and sends "click" through the paint manager. DoEvent drives the
 * flags and Activate sends the notification. PaintStatusImage and CurrentTextColor turn the flags
 * into the image and text colour drawn. The attribute table adds image descriptions and state
 * colours on top of the label's table.
 */
#include "skin/button.h"

#include "skin/attribute_values.h"
#include "skin/keys.h"
#include "skin/paint_manager.h"
#include "skin/render.h"

namespace kavo {

ButtonControl::ButtonControl(std::u16string_view className) : LabelControl(className) {
    // Centred on both axes on a single line. DrawFlags passes this style on unchanged.
    m_textStyle = kTextCenter | kTextVCenter | kTextSingleLine;
}

const AttributeTable<Control>& ButtonControl::Attributes() {
    using K = AttributeKind;
    using V = std::u16string_view;
    // The images without a setter of their own repaint when they change,
    // as the others do through theirs.
    static const AttributeRow<ButtonControl> kRows[] = {
        {u"normalimage", K::Image, [](ButtonControl& c, V v) { c.SetNormalImage(WString(v)); }},
        {u"hotimage", K::Image, [](ButtonControl& c, V v) { c.SetHotImage(WString(v)); }},
        {u"pushedimage", K::Image, [](ButtonControl& c, V v) { c.SetPushedImage(WString(v)); }},
        {u"focusedimage", K::Image,
         [](ButtonControl& c, V v) {
             c.m_focusedImage = WString(v);
             c.Invalidate();
         }},
        {u"disabledimage", K::Image,
         [](ButtonControl& c, V v) {
             c.m_disabledImage = WString(v);
             c.Invalidate();
         }},
        {u"foreimage", K::Image,
         [](ButtonControl& c, V v) {
             c.m_foreImage = WString(v);
             c.Invalidate();
         }},
        {u"hotforeimage", K::Image,
         [](ButtonControl& c, V v) {
             c.m_hotForeImage = WString(v);
             c.Invalidate();
         }},
        {u"hotbkcolor", K::Color,
         [](ButtonControl& c, V v) { c.m_hotBkColor = attr::ParseColor(v); }},
        {u"hottextcolor", K::Color,
         [](ButtonControl& c, V v) { c.m_hotTextColor = attr::ParseColor(v); }},
        {u"pushedtextcolor", K::Color,
         [](ButtonControl& c, V v) { c.m_pushedTextColor = attr::ParseColor(v); }},
        {u"focusedtextcolor", K::Color,
         [](ButtonControl& c, V v) { c.m_focusedTextColor = attr::ParseColor(v); }},
    };
    // Chained to the label's table, so label attributes still apply and a button row of the same
    // name takes precedence.
    static const AttributeTable<Control> kTable(kRows, &LabelControl::Attributes());
    return kTable;
}

const AttributeTable<Control>& ButtonControl::GetAttributes() const {
    return Attributes();
}

void ButtonControl::SetNormalImage(const WString& description) {
    if (m_normalImage == description) return;
    m_normalImage = description;
    Invalidate();
}

void ButtonControl::SetHotImage(const WString& description) {
    if (m_hotImage == description) return;
    m_hotImage = description;
    Invalidate();
}

void ButtonControl::SetPushedImage(const WString& description) {
    if (m_pushedImage == description) return;
    m_pushedImage = description;
    Invalidate();
}

void ButtonControl::SetHot(bool hot) {
    // Unchanged values return early, so repeated enter or move events cause no repaint.
    if (m_hot == hot) return;
    m_hot = hot;
    Invalidate();
}

void ButtonControl::SetPushed(bool pushed) {
    if (m_pushed == pushed) return;
    m_pushed = pushed;
    Invalidate();
}

void ButtonControl::ClearPointerState() {
    // The capture is dropped before the flags are cleared, so a MouseMove arriving afterwards
    // cannot set them again.
    m_captured = false;
    SetPushed(false);
    SetHot(false);
}

void ButtonControl::SetEnabled(bool enabled) {
    // Cleared before the base call, so a press in progress cannot be completed by a ButtonUp after
    // the button is enabled again.
    if (!enabled) ClearPointerState();
    LabelControl::SetEnabled(enabled);
}

void ButtonControl::SetVisible(bool visible) {
    if (!visible) ClearPointerState();
    LabelControl::SetVisible(visible);
}

void ButtonControl::DoEvent(const ControlEvent& event) {
    // Focus changes reach the label even while the button is disabled; every other event is
    // ignored then.
    if (event.type == ControlEventType::SetFocus || event.type == ControlEventType::KillFocus) {
        LabelControl::DoEvent(event);
        return;
    }
    if (!IsEnabled()) return;
    // Whether the pointer is inside is decided by where it is at each event. A release outside the
    // rectangle therefore ends the press without a click, even if the press began inside.
    const bool inside = GetPos().contains(event.pt);
    switch (event.type) {
        case ControlEventType::MouseEnter:
            SetHot(true);
            break;
        case ControlEventType::MouseLeave:
            // Without a press this is the pointer going away; during a
            // press it means the capture was lost: the press is abandoned.
            ClearPointerState();
            break;
        case ControlEventType::ButtonDown:
        case ControlEventType::DblClick:
            // A press outside the rectangle starts no capture, so its release sends nothing.
            if (inside) {
                m_captured = true;
                SetPushed(true);
                SetHot(true);
            }
            break;
        case ControlEventType::MouseMove:
            if (m_captured) {
                SetPushed(inside);
                SetHot(inside);
            }
            break;
        case ControlEventType::ButtonUp:
            if (m_captured) {
                m_captured = false;
                SetPushed(false);
                SetHot(inside);
                // Last: the receiver may hide or disable this button.
                if (inside) Activate();
            }
            break;
        case ControlEventType::KeyDown:
            // Keys need neither capture nor hot state. Activate still refuses when the button is
            // hidden or disabled.
            if (event.key == kVkSpace || event.key == kVkReturn) Activate();
            break;
        default:
            break;
    }
}

bool ButtonControl::Activate() {
    // Returns false without notifying when hidden or disabled. It returns true even when there is
    // no manager to send to.
    if (!IsVisible() || !IsEnabled()) return false;
    if (m_manager) m_manager->SendNotify(this, u"click");
    return true;
}

// The first state that holds picks its image; without that image the
// button shows its normal image (so a pushed button without a pushed image
// is drawn normal even while hot).
void ButtonControl::PaintStatusImage(Canvas& canvas, const Rect& paint) {
    const WString* image = &m_normalImage;
    bool hotImageChosen = false;
    if (!IsEnabled()) {
        if (!m_disabledImage.IsEmpty()) image = &m_disabledImage;
    } else if (m_pushed) {
        if (!m_pushedImage.IsEmpty()) image = &m_pushedImage;
    } else if (m_hot) {
        if (!m_hotImage.IsEmpty()) {
            image = &m_hotImage;
            hotImageChosen = true;
        } else if (m_hotBkColor != 0) {
            RenderEngine::DrawColor(canvas, GetPos().intersect(paint), m_hotBkColor);
            return;
        }
    } else if (IsFocused()) {
        if (!m_focusedImage.IsEmpty()) image = &m_focusedImage;
    }
    if (!image->IsEmpty()) DrawImage(canvas, paint, *image);

    // The hot fore image replaces the fore image only when the hot state image was picked. A hot
    // button falling back to its normal image keeps the plain fore image.
    const WString& fore =
        (hotImageChosen && !m_hotForeImage.IsEmpty()) ? m_hotForeImage : m_foreImage;
    if (!fore.IsEmpty()) DrawImage(canvas, paint, fore);
}

uint32_t ButtonControl::CurrentTextColor() {
    // Pushed takes precedence over hot, and hot over focused. Each applies only when its colour is
    // non-zero, so 0 means unset and the label's colour is used.
    uint32_t base = LabelControl::CurrentTextColor();
    if (m_pushed && m_pushedTextColor != 0) return m_pushedTextColor;
    if (m_hot && m_hotTextColor != 0) return m_hotTextColor;
    if (IsFocused() && m_focusedTextColor != 0) return m_focusedTextColor;
    return base;
}

}  // namespace kavo

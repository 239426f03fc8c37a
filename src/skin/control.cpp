/*
 * Implements the base control's behaviour that every subclass builds on. Attributes arrive as
 * name/value text, go through the class's attribute table to a row's handler, and most handlers
 * call a setter. Placement setters mark the parent (or the root itself) for layout through
 * NeedParentUpdate and the manager, and the container later calls SetPos, which ends in PlaceSelf.
 * Visibility, enable and focus changes keep the manager's focus off hidden or disabled controls.
 * DoPaint clips to the dirty area and then runs the virtual paint steps in a fixed order, so later
 * steps draw over earlier ones.
 */
#include "skin/control.h"

#include <algorithm>

#include "skin/attribute_values.h"
#include "skin/container.h"
#include "skin/paint_manager.h"
#include "skin/render.h"

namespace kavo {

Control::Control(std::u16string_view className) : m_className(className) {}

Control::~Control() {
    // Only a control that is still attached to a manager hands itself to ReapObjects; a detached
    // control skips the call.
    if (m_manager) m_manager->ReapObjects(this);
}

Control* Control::GetParent() const {
    return m_parent;
}

void Control::SetManager(PaintManager* manager, ContainerControl* parent) {
    m_manager = manager;
    m_parent = parent;
}

void Control::SetName(const WString& name) {
    m_name = name;
}

void Control::SetText(const WString& text) {
    // Setting the same text again returns early, so there is no repaint.
    if (m_text == text) return;
    m_text = text;
    Invalidate();
}

// ---------------------------------------------------------------- attributes

// The base of every class's chain. colorhsl, borderstyle, menu and
// virtualwnd are recognised and have no effect.
const AttributeTable<Control>& Control::Attributes() {
    using K = AttributeKind;
    using V = std::u16string_view;
    // Built once on the first call and shared by all controls. Rows with a null handler are
    // matched by name and do nothing.
    static const AttributeRow<Control> kRows[] = {
        {u"pos", K::Quad, [](Control& c, V v) { c.SetPosAttribute(v); }},
        {u"relativepos", K::Quad,
         [](Control& c, V v) {
             // The four parsed numbers map in order to moveX, moveY, zoomX and zoomY. For example,
             // "10,20,50,50" gives a move of 10,20 and a zoom of 50,50.
             Rect r = attr::ParseRect(v);
             c.SetRelativePos(r.left, r.top, r.right, r.bottom);
         }},
        {u"padding", K::Quad, [](Control& c, V v) { c.SetPadding(attr::ParseRect(v)); }},
        {u"bkcolor", K::BkColor,
         [](Control& c, V v) { c.SetBkColor(attr::ParseColorSkippingSpaces(v)); }},
        {u"bkcolor1", K::BkColor,
         [](Control& c, V v) { c.SetBkColor(attr::ParseColorSkippingSpaces(v)); }},
        {u"bkcolor2", K::BkColor,
         [](Control& c, V v) {
             // These fields are written directly rather than through a setter, so the repaint must
             // be asked for here. Both bkcolor and bkcolor1 go through SetBkColor, so whichever is
             // applied last wins.
             c.m_bkColor2 = attr::ParseColorSkippingSpaces(v);
             c.Invalidate();
         }},
        {u"bkcolor3", K::BkColor,
         [](Control& c, V v) {
             c.m_bkColor3 = attr::ParseColorSkippingSpaces(v);
             c.Invalidate();
         }},
        {u"bordercolor", K::Color,
         [](Control& c, V v) {
             c.m_borderColor = attr::ParseColor(v);
             c.Invalidate();
         }},
        {u"focusbordercolor", K::Color,
         [](Control& c, V v) {
             c.m_focusBorderColor = attr::ParseColor(v);
             c.Invalidate();
         }},
        {u"colorhsl", K::Unused, nullptr},
        {u"bordersize", K::IntOrQuad, [](Control& c, V v) { c.SetBorderSizeAttribute(v); }},
        {u"leftbordersize", K::Int,
         [](Control& c, V v) { c.m_sideBorders.left = attr::ParseInt(v); }},
        {u"topbordersize", K::Int,
         [](Control& c, V v) { c.m_sideBorders.top = attr::ParseInt(v); }},
        {u"rightbordersize", K::Int,
         [](Control& c, V v) { c.m_sideBorders.right = attr::ParseInt(v); }},
        {u"bottombordersize", K::Int,
         [](Control& c, V v) { c.m_sideBorders.bottom = attr::ParseInt(v); }},
        {u"borderstyle", K::Unused, nullptr},
        {u"borderround", K::Pair, [](Control& c, V v) { c.m_borderRound = attr::ParseSize(v); }},
        {u"bkimage", K::Image, [](Control& c, V v) { c.SetBkImage(WString(v)); }},
        {u"width", K::Length, [](Control& c, V v) { c.SetFixedWidth(attr::ParseInt(v)); }},
        {u"height", K::Length, [](Control& c, V v) { c.SetFixedHeight(attr::ParseInt(v)); }},
        {u"minwidth", K::Length, [](Control& c, V v) { c.SetMinWidth(attr::ParseInt(v)); }},
        {u"minheight", K::Length, [](Control& c, V v) { c.SetMinHeight(attr::ParseInt(v)); }},
        {u"maxwidth", K::Length, [](Control& c, V v) { c.SetMaxWidth(attr::ParseInt(v)); }},
        {u"maxheight", K::Length, [](Control& c, V v) { c.SetMaxHeight(attr::ParseInt(v)); }},
        {u"name", K::Text, [](Control& c, V v) { c.SetName(WString(v)); }},
        {u"text", K::Text, [](Control& c, V v) { c.SetText(WString(v)); }},
        {u"tooltip", K::Text, [](Control& c, V v) { c.m_toolTip = WString(v); }},
        {u"userdata", K::Text, [](Control& c, V v) { c.m_userData = WString(v); }},
        {u"enabled", K::Bool, [](Control& c, V v) { c.SetEnabled(attr::ParseBool(v)); }},
        {u"mouse", K::Bool, [](Control& c, V v) { c.m_mouseEnabled = attr::ParseBool(v); }},
        {u"keyboard", K::Bool, [](Control& c, V v) { c.m_keyboardEnabled = attr::ParseBool(v); }},
        {u"visible", K::Bool, [](Control& c, V v) { c.SetVisible(attr::ParseBool(v)); }},
        {u"float", K::Bool, [](Control& c, V v) { c.SetFloat(attr::ParseBool(v)); }},
        {u"shortcut", K::Text, [](Control& c, V v) { c.m_shortcut = v.empty() ? 0 : v[0]; }},
        {u"menu", K::Unused, nullptr},
        {u"virtualwnd", K::Unused, nullptr},
    };
    static const AttributeTable<Control> kTable(kRows);
    return kTable;
}

// Virtual, so SetAttribute starts from the most derived class's table.
const AttributeTable<Control>& Control::GetAttributes() const {
    return Attributes();
}

void Control::SetAttribute(std::u16string_view name, std::u16string_view value) {
    GetAttributes().Apply(*this, name, value);
}

// pos: l, t, r, b. The anchor is the left (top) edge unless it is negative,
// then the right (bottom) edge; the size is kept only when not negative.
void Control::SetPosAttribute(std::u16string_view value) {
    // For example, "10,20,110,70" gives the position 10,20 and a size of 100x50. "-50,5,-10,25"
    // anchors x at -10 and gives a width of -10 - -50 = 40. The subtraction is done in 64 bits and
    // saturated. A negative result such as "50,0,10,0" is dropped by StoreLength, so the old width
    // stays.
    Rect r = attr::ParseRect(value);
    SetFixedXY({r.left >= 0 ? r.left : r.right, r.top >= 0 ? r.top : r.bottom});
    SetFixedWidth(attr::Saturate(static_cast<int64_t>(r.right) - r.left));
    SetFixedHeight(attr::Saturate(static_cast<int64_t>(r.bottom) - r.top));
}

// A comma makes the value a quadruple of per-side widths; a single number is
// the border width and clears the per-side widths.
void Control::SetBorderSizeAttribute(std::u16string_view value) {
    // "2,0,2,0" sets only the per-side widths and leaves m_borderSize as it was. PaintBorder uses
    // the sides only while m_borderSize is 0, whereas "3" sets the width and zeroes the sides.
    if (value.find(u',') != std::u16string_view::npos) {
        m_sideBorders = attr::ParseRect(value);
    } else {
        m_borderSize = attr::ParseInt(value);
        m_sideBorders = {};
    }
    Invalidate();
}

void Control::ApplyAttributeList(std::u16string_view list) {
    attr::ReadAttributeList(list, [this](std::u16string_view name, std::u16string_view value) {
        SetAttribute(name, value);
    });
}

// ----------------------------------------------------------------- placement

void Control::PlaceSelf(const Rect& rect) {
    // An inverted rectangle collapses to zero width or height, so width() and height() never go
    // negative.
    Rect r = rect;
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    Rect old = m_item;
    m_item = r;
    // Both the vacated area and the new area are repainted.
    InvalidateRect(old.unite(r));
    // A floating child writes its placed rectangle back as its fixed position, keeping the edge
    // that the old sign chose. With the parent at 100..300, r.left 120 and cx >= 0, cx becomes 20.
    // If cx was -30 and r.right is 260, cx becomes 260 - 300 = -40.
    if (m_float && m_parent) {
        const Rect& p = m_parent->GetPos();
        m_fixedXY.cx = m_fixedXY.cx >= 0 ? r.left - p.left : r.right - p.right;
        m_fixedXY.cy = m_fixedXY.cy >= 0 ? r.top - p.top : r.bottom - p.bottom;
        m_fixedWidth = r.width();
        m_fixedHeight = r.height();
    }
    m_needLayout = false;
}

void Control::SetPos(const Rect& rect) {
    PlaceSelf(rect);
}

Size Control::EstimateSize(Size available) {
    (void)available;
    // The base ignores the available space and reports its fixed size, 0x0 unless one was set.
    return {m_fixedWidth, m_fixedHeight};
}

void Control::SetVisible(bool visible) {
    if (m_visible == visible) return;
    // `was` is the effective visibility, own flag and inherited flag together. The repaint happens
    // before hiding while the item is still drawn. Only a change in effective visibility marks the
    // parent or drops the focus.
    bool was = IsVisible();
    if (was) Invalidate();
    m_visible = visible;
    if (IsVisible() != was) {
        NeedParentUpdate();
        if (!IsVisible() && m_manager && m_manager->GetFocus() == this)
            m_manager->SetFocus(nullptr);
    }
}

void Control::SetInternVisible(bool visible) {
    // Unlike SetVisible, this marks nothing for layout and only takes the focus away when the
    // control ends up hidden.
    m_internVisible = visible;
    if (!IsVisible() && m_manager && m_manager->GetFocus() == this) m_manager->SetFocus(nullptr);
}

void Control::SetFloat(bool floating) {
    if (m_float == floating) return;
    m_float = floating;
    NeedParentUpdate();
}

void Control::SetFixedXY(Size xy) {
    m_fixedXY = xy;
    // A floating control's fixed position does not mark the parent.
    if (!m_float) NeedParentUpdate();
}

// The size setters ignore negative values and, for a control in the flow,
// mark the parent when the value changes.
static bool StoreLength(int& field, int value) {
    // Negative or unchanged values are ignored, and the return value tells the caller whether to
    // mark the parent. Min and max are not checked against each other.
    if (value < 0 || field == value) return false;
    field = value;
    return true;
}

void Control::SetFixedWidth(int width) {
    if (StoreLength(m_fixedWidth, width) && !m_float) NeedParentUpdate();
}
void Control::SetFixedHeight(int height) {
    if (StoreLength(m_fixedHeight, height) && !m_float) NeedParentUpdate();
}
void Control::SetMinWidth(int width) {
    if (StoreLength(m_minWidth, width) && !m_float) NeedParentUpdate();
}
void Control::SetMaxWidth(int width) {
    if (StoreLength(m_maxWidth, width) && !m_float) NeedParentUpdate();
}
void Control::SetMinHeight(int height) {
    if (StoreLength(m_minHeight, height) && !m_float) NeedParentUpdate();
}
void Control::SetMaxHeight(int height) {
    if (StoreLength(m_maxHeight, height) && !m_float) NeedParentUpdate();
}

void Control::SetPadding(const Rect& padding) {
    if (m_padding == padding) return;
    m_padding = padding;
    if (!m_float) NeedParentUpdate();
}

void Control::SetRelativePos(int moveX, int moveY, int zoomX, int zoomY) {
    m_relativePos.enabled = true;
    m_relativePos.moveX = moveX;
    m_relativePos.moveY = moveY;
    m_relativePos.zoomX = zoomX;
    m_relativePos.zoomY = zoomY;
    m_relativePos.recordedParent = {};
    if (!m_float) NeedParentUpdate();
}

int Control::ClampWidth(int width) const {
    // Max is applied second, so it wins. With min 50 and max 30, a width of 10 becomes 50 and then
    // 30.
    if (width < m_minWidth) width = m_minWidth;
    if (width > m_maxWidth) width = m_maxWidth;
    return width;
}

int Control::ClampHeight(int height) const {
    if (height < m_minHeight) height = m_minHeight;
    if (height > m_maxHeight) height = m_maxHeight;
    return height;
}

void Control::NeedUpdate() {
    // A hidden control does not take the layout mark, and neither does its manager.
    if (!IsVisible()) return;
    m_needLayout = true;
    Invalidate();
    if (m_manager) m_manager->NeedUpdate();
}

void Control::NeedParentUpdate() {
    // A control with no parent is the root, so it marks itself.
    if (m_parent) {
        m_parent->NeedUpdate();
    } else {
        NeedUpdate();
    }
}

void Control::Invalidate() {
    if (IsVisible()) InvalidateRect(m_item);
}

void Control::InvalidateRect(const Rect& rect) {
    // An empty rectangle or a missing manager asks for no repaint.
    if (m_manager && !rect.empty()) m_manager->Invalidate(rect);
}

// ---------------------------------------------------------------- appearance

void Control::SetBkColor(uint32_t argb) {
    if (m_bkColor == argb) return;
    m_bkColor = argb;
    Invalidate();
}

void Control::SetBkImage(const WString& description) {
    if (m_bkImage == description) return;
    m_bkImage = description;
    Invalidate();
}

void Control::SetEnabled(bool enabled) {
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    // Disabling the focused control clears the manager's focus.
    if (!enabled && m_manager && m_manager->GetFocus() == this) m_manager->SetFocus(nullptr);
    Invalidate();
}

void Control::SetFocus() {
    if (m_manager) m_manager->SetFocus(this);
}

void Control::DoEvent(const ControlEvent& event) {
    // The focus flag changes the colour that PaintBorder picks, so each focus change repaints.
    if (event.type == ControlEventType::SetFocus) {
        m_focused = true;
        Invalidate();
    } else if (event.type == ControlEventType::KillFocus) {
        m_focused = false;
        Invalidate();
    }
}

bool Control::Activate() {
    // The base has no action of its own; it only reports whether one could happen.
    return IsVisible() && IsEnabled();
}

Control* Control::FindControlAt(Point pt) {
    // Hidden, mouse-disabled or missed controls return null; the base has no children, so a hit
    // returns itself.
    if (!IsVisible() || !m_mouseEnabled || !m_item.contains(pt)) return nullptr;
    return this;
}

// ------------------------------------------------------------------ painting

void Control::DoPaint(Canvas& canvas, const Rect& paint) {
    // Nothing is drawn when the dirty area misses the item or when the clip the canvas ends up
    // with is empty.
    Rect area = paint.intersect(m_item);
    if (area.empty()) return;
    ClipScope clip(canvas, area);
    if (canvas.clip.empty()) return;
    PaintBkColor(canvas, area);
    PaintBkImage(canvas, area);
    PaintStatusImage(canvas, area);
    PaintText(canvas, area);
    PaintBorder(canvas, area);
}

void Control::PaintBkColor(Canvas& canvas, const Rect& paint) {
    (void)paint;
    // A nonzero bkcolor2 selects a gradient, and 0 counts as unset for every colour here. With
    // bkcolor3, the item splits at its middle: top 0 and bottom 101 give a middle of 50, with the
    // sum taken in 64 bits. The whole item is drawn and the clip set in DoPaint limits it.
    if (m_bkColor2 != 0) {
        if (m_bkColor3 != 0) {
            int middle = attr::Saturate((static_cast<int64_t>(m_item.top) + m_item.bottom) / 2);
            RenderEngine::DrawGradient(canvas, {m_item.left, m_item.top, m_item.right, middle},
                                       m_bkColor, m_bkColor2);
            RenderEngine::DrawGradient(canvas, {m_item.left, middle, m_item.right, m_item.bottom},
                                       m_bkColor2, m_bkColor3);
        } else {
            RenderEngine::DrawGradient(canvas, m_item, m_bkColor, m_bkColor2);
        }
    } else if (m_bkColor != 0) {
        RenderEngine::DrawColor(canvas, m_item, m_bkColor);
    }
}

void Control::PaintBkImage(Canvas& canvas, const Rect& paint) {
    if (!m_bkImage.IsEmpty()) DrawImage(canvas, paint, m_bkImage);
}

void Control::PaintStatusImage(Canvas& canvas, const Rect& paint) {
    (void)canvas;
    (void)paint;
}

void Control::PaintText(Canvas& canvas, const Rect& paint) {
    (void)canvas;
    (void)paint;
}

// A plain inset frame: the border width on every side, or the per-side
// widths when no border width is set.
void Control::PaintBorder(Canvas& canvas, const Rect& paint) {
    (void)paint;
    // The focus colour is used only when the control is focused and that colour is set; with a
    // resulting colour of 0, no border is drawn.
    uint32_t color = (m_focused && m_focusBorderColor != 0) ? m_focusBorderColor : m_borderColor;
    if (color == 0) return;
    // A positive border width overrides the per-side widths on all four sides.
    Rect widths = m_borderSize > 0 ? Rect{m_borderSize, m_borderSize, m_borderSize, m_borderSize}
                                   : m_sideBorders;
    const Rect& r = m_item;
    // No side is wider than the control, so the edges below stay in range.
    widths.left = std::min(widths.left, r.width());
    widths.right = std::min(widths.right, r.width());
    widths.top = std::min(widths.top, r.height());
    widths.bottom = std::min(widths.bottom, r.height());
    auto fill = [&](int l, int t, int rr, int b) {
        Rect part{l, t, rr, b};
        if (!part.empty()) RenderEngine::DrawColor(canvas, part, color);
    };
    // The left and right bands take the full height, and the top and bottom bands fill only
    // between them, so corners are drawn once. For item 0,0,100,40 with width 2, the top band is
    // 2..98 by 0..2. When the sides together exceed the width, the top and bottom parts are empty
    // and skipped.
    if (widths.left > 0) fill(r.left, r.top, r.left + widths.left, r.bottom);
    if (widths.right > 0) fill(r.right - widths.right, r.top, r.right, r.bottom);
    if (widths.top > 0)
        fill(r.left + widths.left, r.top, r.right - widths.right, r.top + widths.top);
    if (widths.bottom > 0) {
        fill(r.left + widths.left, r.bottom - widths.bottom, r.right - widths.right, r.bottom);
    }
}

bool Control::DrawImage(Canvas& canvas, const Rect& paint, std::u16string_view description) {
    // The item rectangle is passed as the destination and the dirty area as the limit; the result
    // is the manager's answer.
    if (!m_manager || description.empty()) return false;
    return m_manager->DrawImage(canvas, m_item, paint, description);
}

}  // namespace kavo

/*
 * A control that owns its children and places, paints, hit-tests and shows them inside its
 * rectangle minus the inset. A plain container gives every non-floating child the whole content
 * rectangle. The vertical and horizontal layouts replace PlaceChildren with StackChildren, which
 * lines children up along one axis. Floating children are placed by their fixed offset from the
 * container's edges in every layout. Manager and visibility changes are passed down to each child,
 * and coordinate sums are done in 64 bits and saturated to int.
 */
#include "skin/container.h"

#include <algorithm>

#include "skin/attribute_values.h"
#include "skin/paint_manager.h"

namespace kavo {

ContainerControl::ContainerControl(std::u16string_view className) : Control(className) {}

ContainerControl::~ContainerControl() {
    RemoveAll();
}

// The scroll bar attributes are recognised: overflowing layouts are
// clipped, never scrolled.
const AttributeTable<Control>& ContainerControl::Attributes() {
    using K = AttributeKind;
    using V = std::u16string_view;
    static const AttributeRow<ContainerControl> kRows[] = {
        {u"inset", K::Quad, [](ContainerControl& c, V v) { c.SetInset(attr::ParseRect(v)); }},
        {u"childpadding", K::Int,
         [](ContainerControl& c, V v) { c.SetChildPadding(attr::ParseInt(v)); }},
        {u"mousechild", K::Bool,
         [](ContainerControl& c, V v) { c.m_mouseChild = attr::ParseBool(v); }},
        {u"vscrollbar", K::Unused, nullptr},
        {u"hscrollbar", K::Unused, nullptr},
        {u"vscrollbarstyle", K::Unused, nullptr},
        {u"hscrollbarstyle", K::Unused, nullptr},
    };
    static const AttributeTable<Control> kTable(kRows, &Control::Attributes());
    return kTable;
}

const AttributeTable<Control>& ContainerControl::GetAttributes() const {
    return Attributes();
}

bool ContainerControl::Add(std::unique_ptr<Control> child) {
    if (!child) return false;
    // The child is bound to the manager and to this container's visibility before it joins the
    // list.
    child->SetManager(m_manager, this);
    child->SetInternVisible(IsVisible());
    m_items.push_back(std::move(child));
    NeedUpdate();
    return true;
}

bool ContainerControl::Remove(Control* child) {
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [child](const std::unique_ptr<Control>& c) { return c.get() == child; });
    if (it == m_items.end()) return false;
    // Moved out before the erase, so the child is destroyed only after it has left the list, as in
    // RemoveAll.
    std::unique_ptr<Control> removed = std::move(*it);
    m_items.erase(it);
    NeedUpdate();
    return true;
}

void ContainerControl::RemoveAll() {
    // Children are deleted last-first, each after it left the list, so a
    // child's destructor never sees a half-removed sibling.
    while (!m_items.empty()) {
        std::unique_ptr<Control> last = std::move(m_items.back());
        m_items.pop_back();
    }
}

Control* ContainerControl::GetItemAt(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

int ContainerControl::GetItemIndex(const Control* child) const {
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == child) return static_cast<int>(i);
    }
    return -1;
}

void ContainerControl::SetInset(const Rect& inset) {
    if (m_inset == inset) return;
    m_inset = inset;
    NeedUpdate();
}

void ContainerControl::SetChildPadding(int padding) {
    if (m_childPadding == padding) return;
    m_childPadding = padding;
    NeedUpdate();
}

Rect ContainerControl::GetContentRect() const {
    const Rect& r = GetPos();
    // Example: position (0,0,100,50) with inset (5,5,5,5) gives (5,5,95,45). An inset wider than
    // the rectangle leaves right less than left, and that is not corrected here.
    return {attr::Saturate(static_cast<int64_t>(r.left) + m_inset.left),
            attr::Saturate(static_cast<int64_t>(r.top) + m_inset.top),
            attr::Saturate(static_cast<int64_t>(r.right) - m_inset.right),
            attr::Saturate(static_cast<int64_t>(r.bottom) - m_inset.bottom)};
}

void ContainerControl::SetManager(PaintManager* manager, ContainerControl* parent) {
    Control::SetManager(manager, parent);
    // Children are rebound with this container as parent. A child container does the same for its
    // own children, so the change reaches every descendant.
    for (auto& child : m_items) child->SetManager(manager, this);
}

void ContainerControl::SetVisible(bool visible) {
    Control::SetVisible(visible);
    PropagateVisibility();
}

void ContainerControl::SetInternVisible(bool visible) {
    Control::SetInternVisible(visible);
    PropagateVisibility();
}

void ContainerControl::PropagateVisibility() {
    // Each child receives this container's IsVisible result, not the value just passed in. A child
    // container passes its own result on in turn.
    bool visible = IsVisible();
    for (auto& child : m_items) child->SetInternVisible(visible);
}

void ContainerControl::SetPos(const Rect& rect) {
    PlaceSelf(rect);
    // PlaceChildren reads the new position through GetContentRect, so the container is placed
    // before its children.
    if (!m_items.empty()) PlaceChildren();
}

void ContainerControl::PlaceChildren() {
    Rect content = GetContentRect();
    for (auto& child : m_items) {
        if (!child->IsVisible()) continue;
        if (child->IsFloat()) {
            PlaceFloatingChild(*child);
        } else {
            child->SetPos(content);
        }
    }
}

void ContainerControl::PlaceFloatingChild(Control& child) {
    const Rect& p = GetPos();
    Size xy = child.GetFixedXY();
    int64_t w = child.GetFixedWidth();
    int64_t h = child.GetFixedHeight();
    int64_t left, top, right, bottom;
    // A non-negative offset counts from the left or top edge, a negative one back from the right
    // or bottom. Example: parent (0,0,200,100), fixed xy (-30,10), width 20 gives right 170 and
    // left 150.
    if (xy.cx >= 0) {
        left = static_cast<int64_t>(p.left) + xy.cx;
        right = left + w;
    } else {
        right = static_cast<int64_t>(p.right) + xy.cx;
        left = right - w;
    }
    if (xy.cy >= 0) {
        top = static_cast<int64_t>(p.top) + xy.cy;
        bottom = top + h;
    } else {
        bottom = static_cast<int64_t>(p.bottom) + xy.cy;
        top = bottom - h;
    }
    const RelativePos& rel = child.GetRelativePos();
    if (rel.enabled) {
        // A recorded width of 0 means no size was recorded yet. The first placement then uses the
        // plain offsets and only records the size.
        if (rel.recordedParent.cx != 0) {
            // Example: the parent grew from 200 to 300 wide, with moveX 50 and zoomX 100. Then dx
            // is 100, left moves by 50 and the width grows by 100.
            int64_t dx = static_cast<int64_t>(p.width()) - rel.recordedParent.cx;
            int64_t dy = static_cast<int64_t>(p.height()) - rel.recordedParent.cy;
            left += dx * rel.moveX / 100;
            top += dy * rel.moveY / 100;
            right = left + w + dx * rel.zoomX / 100;
            bottom = top + h + dy * rel.zoomY / 100;
        }
        child.RecordParentSize({p.width(), p.height()});
    }
    child.SetPos(
        {attr::Saturate(left), attr::Saturate(top), attr::Saturate(right), attr::Saturate(bottom)});
}

Control* ContainerControl::FindControlAt(Point pt) {
    // Points outside the container are rejected before any child is tested. So a floating child
    // sticking out of its parent cannot be hit outside the parent.
    if (!IsVisible() || !GetPos().contains(pt)) return nullptr;
    if (m_mouseChild) {
        Rect content = GetContentRect();
        // Children are tested last-first, the reverse of paint order, so the child drawn on top
        // wins.
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
            Control* child = it->get();
            // Non-floating children are only hit inside the content rectangle; floating ones
            // anywhere in the container.
            if (!child->IsFloat() && !content.contains(pt)) continue;
            if (Control* hit = child->FindControlAt(pt)) return hit;
        }
    }
    // Without a hit child, a mouse-disabled container returns null rather than itself.
    return IsMouseEnabled() ? this : nullptr;
}

void ContainerControl::DoPaint(Canvas& canvas, const Rect& paint) {
    Rect area = paint.intersect(GetPos());
    if (area.empty()) return;
    // The clip stays narrowed to this container for the whole loop. An empty device clip, such as
    // an area outside the current clip, ends painting here.
    ClipScope clip(canvas, area);
    if (canvas.clip.empty()) return;
    Control::DoPaint(canvas, area);
    if (m_items.empty()) return;
    Rect content = GetContentRect();
    Rect contentArea = area.intersect(content);
    for (auto& child : m_items) {
        if (!child->IsVisible()) continue;
        if (child->IsFloat()) {
            // Floating children are clipped only to the container's area, so they may draw over
            // the inset.
            if (child->GetPos().intersects(area)) child->DoPaint(canvas, area);
        } else if (!contentArea.empty() && child->GetPos().intersects(contentArea)) {
            // Stacked children are clipped to the content area, so the inset stays free of them.
            ClipScope childClip(canvas, contentArea);
            child->DoPaint(canvas, contentArea);
        }
    }
}

// ------------------------------------------------- vertical and horizontal

namespace {

// The counted children's demand along the layout's axis: fixed space F
// (clamped estimates, paddings, child padding) and the number of flexible
// children k.
struct AxisDemand {
    int64_t fixed = 0;
    int flexible = 0;
};

int64_t ShareOf(int64_t available, const AxisDemand& demand) {
    if (demand.flexible == 0) return 0;
    // Example: 300 available, fixed 120 and 2 flexible children give each a share of 90. When
    // fixed exceeds available, the share is 0.
    int64_t share = (available - demand.fixed) / demand.flexible;
    return share < 0 ? 0 : share;
}

int ClampToInt(int64_t v) {
    return attr::Saturate(v);
}

int SpanOf(int from, int to) {
    // The difference is taken in 64 bits, so a span across the whole int range saturates instead
    // of overflowing.
    return ClampToInt(static_cast<int64_t>(to) - from);
}

// A child seen along a stacking axis: "main" runs the way children are
// stacked (down for a vertical layout, right for a horizontal one), "cross"
// the other way.
struct Axis {
    bool vertical;

    int Main(Size s) const { return vertical ? s.cy : s.cx; }
    Size Make(int main, int cross) const {
        return vertical ? Size{cross, main} : Size{main, cross};
    }
    int Lead(const Rect& r) const { return vertical ? r.top : r.left; }
    int Trail(const Rect& r) const { return vertical ? r.bottom : r.right; }
    int CrossLead(const Rect& r) const { return vertical ? r.left : r.top; }
    int CrossTrail(const Rect& r) const { return vertical ? r.right : r.bottom; }
    int ClampMain(const Control& c, int v) const {
        return vertical ? c.ClampHeight(v) : c.ClampWidth(v);
    }
    int ClampCross(const Control& c, int v) const {
        return vertical ? c.ClampWidth(v) : c.ClampHeight(v);
    }
    int FixedCross(const Control& c) const {
        return vertical ? c.GetFixedWidth() : c.GetFixedHeight();
    }
    // Each coordinate is saturated on its own, so a rectangle running past the int range is cut at
    // the limit instead of wrapping.
    Rect MakeRect(int64_t main0, int64_t main1, int64_t cross0, int64_t cross1) const {
        return vertical ? Rect{ClampToInt(cross0), ClampToInt(main0), ClampToInt(cross1),
                               ClampToInt(main1)}
                        : Rect{ClampToInt(main0), ClampToInt(cross0), ClampToInt(main1),
                               ClampToInt(cross1)};
    }
};

}  // namespace

// Children take their estimated size along the axis, flexible ones (estimate
// 0) share what is left and the last of them takes the rest; across the axis
// they fill the content unless fixed. A child's placed rectangle includes its
// trailing padding along the axis.
void ContainerControl::StackChildren(bool vertical) {
    const Axis axis{vertical};
    const Rect content = GetContentRect();
    const Size available = {SpanOf(content.left, content.right),
                            SpanOf(content.top, content.bottom)};
    const int main0 = axis.Main(available);
    const int cross0 = vertical ? available.cx : available.cy;
    const int gap = GetChildPadding();

    AxisDemand demand;
    int counted = 0;
    for (auto& child : m_items) {
        if (!child->IsVisible() || child->IsFloat()) continue;
        ++counted;
        // This pass estimates against the whole content size. A zero estimate along the axis marks
        // the child flexible.
        const int estimate = axis.Main(child->EstimateSize(available));
        if (estimate == 0) {
            ++demand.flexible;
        } else {
            demand.fixed += axis.ClampMain(*child, estimate);
        }
        const Rect pad = child->GetPadding();
        demand.fixed += static_cast<int64_t>(axis.Lead(pad)) + axis.Trail(pad);
    }
    // Child padding goes only between counted children, so 3 children give 2 gaps.
    if (counted > 0) demand.fixed += static_cast<int64_t>(gap) * (counted - 1);
    const int64_t share = ShareOf(main0, demand);

    int64_t pos = axis.Lead(content);
    int64_t remaining = main0;
    int64_t fixedLeft = demand.fixed;
    int flexibleSeen = 0;
    for (auto& child : m_items) {
        // Hidden children are skipped as in the first pass. Floating ones are not counted there
        // and are placed here by their offsets.
        if (!child->IsVisible()) continue;
        if (child->IsFloat()) {
            PlaceFloatingChild(*child);
            continue;
        }
        const Rect pad = child->GetPadding();
        remaining -= axis.Lead(pad);
        // The estimate is asked again, against the space still left along the axis and the full
        // cross size. Whether this child is flexible is decided by this answer.
        const int estimate =
            axis.Main(child->EstimateSize(axis.Make(ClampToInt(remaining), cross0)));
        int size;
        if (estimate == 0) {
            ++flexibleSeen;
            int64_t flexible = share;
            // The last flexible child takes what is still unclaimed instead of the share, which
            // absorbs the remainder of the division. Example with no paddings, child padding or
            // fixed children: 301 for 3 flexible children gives 100, 100 and 101.
            if (flexibleSeen == demand.flexible) {
                flexible = remaining - axis.Trail(pad) - fixedLeft;
                if (flexible < 0) flexible = 0;
            }
            size = axis.ClampMain(*child, ClampToInt(flexible));
        } else {
            size = axis.ClampMain(*child, estimate);
            fixedLeft -= size;
        }
        // A fixed cross size takes precedence. A value of 0 means filling the content across the
        // axis minus the cross paddings, never below 0.
        int64_t across = axis.FixedCross(*child);
        if (across == 0)
            across = static_cast<int64_t>(cross0) - axis.CrossLead(pad) - axis.CrossTrail(pad);
        if (across < 0) across = 0;
        const int crossSize = axis.ClampCross(*child, ClampToInt(across));

        const int64_t mainStart = pos + axis.Lead(pad);
        const int64_t crossStart =
            static_cast<int64_t>(axis.CrossLead(content)) + axis.CrossLead(pad);
        // Example, vertical: pos 10, top padding 4, size 30, bottom padding 6. The child spans 14
        // to 50, and the next one starts at 50 plus the child padding.
        child->SetPos(axis.MakeRect(mainStart, mainStart + size + axis.Trail(pad), crossStart,
                                    crossStart + crossSize));
        pos += static_cast<int64_t>(axis.Lead(pad)) + size + axis.Trail(pad) + gap;
        // Here remaining loses the size, the trailing padding and the gap. The leading padding was
        // taken off at the top of the loop.
        remaining -= static_cast<int64_t>(size) + axis.Trail(pad) + gap;
    }
}

VerticalLayoutControl::VerticalLayoutControl(std::u16string_view className)
    : ContainerControl(className) {}

// The separator attributes are recognised and have no effect.
const AttributeTable<Control>& VerticalLayoutControl::Attributes() {
    static const AttributeRow<VerticalLayoutControl> kRows[] = {
        {u"sepheight", AttributeKind::Unused, nullptr},
        {u"sepimm", AttributeKind::Unused, nullptr},
    };
    static const AttributeTable<Control> kTable(kRows, &ContainerControl::Attributes());
    return kTable;
}

const AttributeTable<Control>& VerticalLayoutControl::GetAttributes() const {
    return Attributes();
}

void VerticalLayoutControl::PlaceChildren() {
    // Reached when SetPos places the children; the horizontal layout differs only by passing
    // false.
    StackChildren(true);
}

HorizontalLayoutControl::HorizontalLayoutControl(std::u16string_view className)
    : ContainerControl(className) {}

const AttributeTable<Control>& HorizontalLayoutControl::Attributes() {
    static const AttributeRow<HorizontalLayoutControl> kRows[] = {
        {u"sepwidth", AttributeKind::Unused, nullptr},
        {u"sepimm", AttributeKind::Unused, nullptr},
    };
    static const AttributeTable<Control> kTable(kRows, &ContainerControl::Attributes());
    return kTable;
}

const AttributeTable<Control>& HorizontalLayoutControl::GetAttributes() const {
    return Attributes();
}

void HorizontalLayoutControl::PlaceChildren() {
    StackChildren(false);
}

}  // namespace kavo

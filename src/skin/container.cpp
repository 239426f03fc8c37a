#include "skin/container.h"

#include <algorithm>

#include "skin/attribute_values.h"
#include "skin/paint_manager.h"

namespace kavo {

ContainerControl::ContainerControl(std::u16string_view className) : Control(className) {}

ContainerControl::~ContainerControl() {
    RemoveAll();
}

void ContainerControl::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (name == u"inset") {
        SetInset(attr::ParseRect(value));
    } else if (name == u"childpadding") {
        SetChildPadding(attr::ParseInt(value));
    } else if (name == u"mousechild") {
        m_mouseChild = attr::ParseBool(value);
    } else if (name == u"vscrollbar" || name == u"hscrollbar" || name == u"vscrollbarstyle" ||
               name == u"hscrollbarstyle") {
        // Recognised; overflowing layouts are clipped, never scrolled.
    } else {
        Control::SetAttribute(name, value);
    }
}

bool ContainerControl::Add(std::unique_ptr<Control> child) {
    if (!child) return false;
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
    return {attr::Saturate(static_cast<int64_t>(r.left) + m_inset.left),
            attr::Saturate(static_cast<int64_t>(r.top) + m_inset.top),
            attr::Saturate(static_cast<int64_t>(r.right) - m_inset.right),
            attr::Saturate(static_cast<int64_t>(r.bottom) - m_inset.bottom)};
}

void ContainerControl::SetManager(PaintManager* manager, ContainerControl* parent) {
    Control::SetManager(manager, parent);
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
    bool visible = IsVisible();
    for (auto& child : m_items) child->SetInternVisible(visible);
}

void ContainerControl::SetPos(const Rect& rect) {
    PlaceSelf(rect);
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
        if (rel.recordedParent.cx != 0) {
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
    if (!IsVisible() || !GetPos().contains(pt)) return nullptr;
    if (m_mouseChild) {
        Rect content = GetContentRect();
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
            Control* child = it->get();
            if (!child->IsFloat() && !content.contains(pt)) continue;
            if (Control* hit = child->FindControlAt(pt)) return hit;
        }
    }
    return IsMouseEnabled() ? this : nullptr;
}

void ContainerControl::DoPaint(Canvas& canvas, const Rect& paint) {
    Rect area = paint.intersect(GetPos());
    if (area.empty()) return;
    ClipScope clip(canvas, area);
    if (canvas.clip.empty()) return;
    Control::DoPaint(canvas, area);
    if (m_items.empty()) return;
    Rect content = GetContentRect();
    Rect contentArea = area.intersect(content);
    for (auto& child : m_items) {
        if (!child->IsVisible()) continue;
        if (child->IsFloat()) {
            if (child->GetPos().intersects(area)) child->DoPaint(canvas, area);
        } else if (!contentArea.empty() && child->GetPos().intersects(contentArea)) {
            ClipScope childClip(canvas, contentArea);
            child->DoPaint(canvas, contentArea);
        }
    }
}

// --------------------------------------------------------- vertical layout

VerticalLayoutControl::VerticalLayoutControl(std::u16string_view className)
    : ContainerControl(className) {}

void VerticalLayoutControl::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (name == u"sepheight" || name == u"sepimm") return;  // recognised, no effect
    ContainerControl::SetAttribute(name, value);
}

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
    int64_t share = (available - demand.fixed) / demand.flexible;
    return share < 0 ? 0 : share;
}

int ClampToInt(int64_t v) {
    return attr::Saturate(v);
}

int SpanOf(int from, int to) {
    return ClampToInt(static_cast<int64_t>(to) - from);
}

}  // namespace

void VerticalLayoutControl::PlaceChildren() {
    Rect content = GetContentRect();
    const int w0 = SpanOf(content.left, content.right);
    const int h0 = SpanOf(content.top, content.bottom);
    const int gap = GetChildPadding();

    AxisDemand demand;
    int counted = 0;
    for (auto& child : m_items) {
        if (!child->IsVisible() || child->IsFloat()) continue;
        ++counted;
        Size est = child->EstimateSize({w0, h0});
        if (est.cy == 0) {
            ++demand.flexible;
        } else {
            demand.fixed += child->ClampHeight(est.cy);
        }
        demand.fixed += static_cast<int64_t>(child->GetPadding().top) + child->GetPadding().bottom;
    }
    if (counted > 0) demand.fixed += static_cast<int64_t>(gap) * (counted - 1);
    const int64_t share = ShareOf(h0, demand);

    int64_t y = content.top;
    int64_t remaining = h0;
    int64_t fixedLeft = demand.fixed;
    int flexibleSeen = 0;
    for (auto& child : m_items) {
        if (!child->IsVisible()) continue;
        if (child->IsFloat()) {
            PlaceFloatingChild(*child);
            continue;
        }
        const Rect pad = child->GetPadding();
        remaining -= pad.top;
        Size est = child->EstimateSize({w0, ClampToInt(remaining)});
        int h;
        if (est.cy == 0) {
            ++flexibleSeen;
            int64_t hh = share;
            if (flexibleSeen == demand.flexible) {
                hh = remaining - pad.bottom - fixedLeft;
                if (hh < 0) hh = 0;
            }
            h = child->ClampHeight(ClampToInt(hh));
        } else {
            h = child->ClampHeight(est.cy);
            fixedLeft -= h;
        }
        int64_t w = child->GetFixedWidth();
        if (w == 0) w = static_cast<int64_t>(w0) - pad.left - pad.right;
        if (w < 0) w = 0;
        int cw = child->ClampWidth(ClampToInt(w));

        int64_t left = static_cast<int64_t>(content.left) + pad.left;
        int64_t top = y + pad.top;
        child->SetPos({ClampToInt(left), ClampToInt(top), ClampToInt(left + cw),
                       ClampToInt(top + h + pad.bottom)});
        y += static_cast<int64_t>(pad.top) + h + pad.bottom + gap;
        remaining -= static_cast<int64_t>(h) + pad.bottom + gap;
    }
}

// ------------------------------------------------------- horizontal layout

HorizontalLayoutControl::HorizontalLayoutControl(std::u16string_view className)
    : ContainerControl(className) {}

void HorizontalLayoutControl::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (name == u"sepwidth" || name == u"sepimm") return;  // recognised, no effect
    ContainerControl::SetAttribute(name, value);
}

void HorizontalLayoutControl::PlaceChildren() {
    Rect content = GetContentRect();
    const int w0 = SpanOf(content.left, content.right);
    const int h0 = SpanOf(content.top, content.bottom);
    const int gap = GetChildPadding();

    AxisDemand demand;
    int counted = 0;
    for (auto& child : m_items) {
        if (!child->IsVisible() || child->IsFloat()) continue;
        ++counted;
        Size est = child->EstimateSize({w0, h0});
        if (est.cx == 0) {
            ++demand.flexible;
        } else {
            demand.fixed += child->ClampWidth(est.cx);
        }
        demand.fixed += static_cast<int64_t>(child->GetPadding().left) + child->GetPadding().right;
    }
    if (counted > 0) demand.fixed += static_cast<int64_t>(gap) * (counted - 1);
    const int64_t share = ShareOf(w0, demand);

    int64_t x = content.left;
    int64_t remaining = w0;
    int64_t fixedLeft = demand.fixed;
    int flexibleSeen = 0;
    for (auto& child : m_items) {
        if (!child->IsVisible()) continue;
        if (child->IsFloat()) {
            PlaceFloatingChild(*child);
            continue;
        }
        const Rect pad = child->GetPadding();
        remaining -= pad.left;
        Size est = child->EstimateSize({ClampToInt(remaining), h0});
        int w;
        if (est.cx == 0) {
            ++flexibleSeen;
            int64_t ww = share;
            if (flexibleSeen == demand.flexible) {
                ww = remaining - pad.right - fixedLeft;
                if (ww < 0) ww = 0;
            }
            w = child->ClampWidth(ClampToInt(ww));
        } else {
            w = child->ClampWidth(est.cx);
            fixedLeft -= w;
        }
        int64_t h = child->GetFixedHeight();
        if (h == 0) h = static_cast<int64_t>(h0) - pad.top - pad.bottom;
        if (h < 0) h = 0;
        int ch = child->ClampHeight(ClampToInt(h));

        int64_t left = x + pad.left;
        int64_t top = static_cast<int64_t>(content.top) + pad.top;
        child->SetPos({ClampToInt(left), ClampToInt(top), ClampToInt(left + w + pad.right),
                       ClampToInt(top + ch)});
        x += static_cast<int64_t>(pad.left) + w + pad.right + gap;
        remaining -= static_cast<int64_t>(w) + pad.right + gap;
    }
}

}  // namespace kavo

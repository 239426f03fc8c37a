#pragma once

#include <memory>
#include <vector>

#include "skin/control.h"

namespace kavo {

// A control with children. The plain container lays every child over its
// whole content rectangle (children overlap); the vertical and horizontal
// layouts stack them. Children are owned and deleted with the container.
class ContainerControl : public Control {
public:
    explicit ContainerControl(std::u16string_view className = u"Container");
    ~ContainerControl() override;

    ContainerControl* AsContainer() override { return this; }
    const AttributeTable<Control>& GetAttributes() const override;
    static const AttributeTable<Control>& Attributes();

    // Takes the child; false (and the child deleted) when it is null.
    bool Add(std::unique_ptr<Control> child);
    // Removes and deletes a child; false when it is not a child.
    bool Remove(Control* child);
    void RemoveAll();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    Control* GetItemAt(int index) const;
    int GetItemIndex(const Control* child) const;

    void SetInset(const Rect& inset);
    int GetChildPadding() const { return m_childPadding; }
    void SetChildPadding(int padding);
    // The item rectangle with the inset taken off.
    Rect GetContentRect() const;

    void SetManager(PaintManager* manager, ContainerControl* parent) override;
    void SetVisible(bool visible) override;
    void SetInternVisible(bool visible) override;
    void SetPos(const Rect& rect) override;
    Control* FindControlAt(Point pt) override;
    void DoPaint(Canvas& canvas, const Rect& paint) override;

protected:
    // Places a floating child by its fixed position relative to the item
    // rectangle (anchored to the right or bottom edge when negative).
    void PlaceFloatingChild(Control& child);
    // Lays out the children inside the content rectangle; the plain
    // container overlaps them.
    virtual void PlaceChildren();
    // Stacks the children down (vertical) or to the right.
    void StackChildren(bool vertical);

    std::vector<std::unique_ptr<Control>> m_items;

private:
    void PropagateVisibility();

    Rect m_inset;
    int m_childPadding = 0;
    bool m_mouseChild = true;
};

// Children stacked from top to bottom.
class VerticalLayoutControl : public ContainerControl {
public:
    explicit VerticalLayoutControl(std::u16string_view className = u"VerticalLayout");
    const AttributeTable<Control>& GetAttributes() const override;
    static const AttributeTable<Control>& Attributes();

protected:
    void PlaceChildren() override;
};

// Children placed from left to right.
class HorizontalLayoutControl : public ContainerControl {
public:
    explicit HorizontalLayoutControl(std::u16string_view className = u"HorizontalLayout");
    const AttributeTable<Control>& GetAttributes() const override;
    static const AttributeTable<Control>& Attributes();

protected:
    void PlaceChildren() override;
};

}  // namespace kavo

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "skin/attribute_table.h"
#include "skin/canvas.h"
#include "skin/geometry.h"
#include "skin/ui_event.h"
#include "skin/wstring.h"

namespace kavo {

class PaintManager;
class ContainerControl;

// Floating controls may follow their container's size by percentages.
struct RelativePos {
    bool enabled = false;
    Size recordedParent;  // container size when last placed; 0 x 0 until then
    int moveX = 0, moveY = 0, zoomX = 0, zoomY = 0;
};

// The base of every control: name, text, placement properties, background
// and border, and the attribute chain's last link.
//
// Placement properties feed the containers' rules; the setters mark the
// parent for layout, which runs at the window's next paint. A control belongs
// to its parent container (which deletes it) or, as the root, to its manager.
class Control {
public:
    static constexpr int kDefaultMaxSize = 9999;

    explicit Control(std::u16string_view className = u"Control");
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // The element kind that created the control ("Button", "Label", ...).
    std::u16string_view GetClass() const { return m_className; }
    virtual ContainerControl* AsContainer() { return nullptr; }

    // Applies one attribute through the class's table: names the class does
    // not know go to its base class's table, and names nobody knows are
    // ignored.
    void SetAttribute(std::u16string_view name, std::u16string_view value);
    // The attribute table of this control's class; every class with
    // attributes of its own has a static Attributes() chained to its base's.
    virtual const AttributeTable<Control>& GetAttributes() const;
    static const AttributeTable<Control>& Attributes();
    // Applies a Default list: name="value" pairs separated by single spaces,
    // stopping at the first malformed pair.
    void ApplyAttributeList(std::u16string_view list);

    // Tree and manager.
    Control* GetParent() const;
    PaintManager* GetManager() const { return m_manager; }
    // Sets the manager and parent of this control (and, for containers, of
    // the whole subtree).
    virtual void SetManager(PaintManager* manager, ContainerControl* parent);

    const WString& GetName() const { return m_name; }
    void SetName(const WString& name);
    const WString& GetText() const { return m_text; }
    virtual void SetText(const WString& text);
    char16_t GetShortcut() const { return m_shortcut; }

    // Placement (see the containers for the rules).
    const Rect& GetPos() const { return m_item; }
    virtual void SetPos(const Rect& rect);
    virtual Size EstimateSize(Size available);

    bool IsVisible() const { return m_visible && m_internVisible; }
    bool IsOwnVisible() const { return m_visible; }
    virtual void SetVisible(bool visible);
    // Inherited visibility, set by the parent container.
    virtual void SetInternVisible(bool visible);
    bool IsFloat() const { return m_float; }
    void SetFloat(bool floating);

    Size GetFixedXY() const { return m_fixedXY; }
    void SetFixedXY(Size xy);
    int GetFixedWidth() const { return m_fixedWidth; }
    void SetFixedWidth(int width);
    int GetFixedHeight() const { return m_fixedHeight; }
    void SetFixedHeight(int height);
    int GetMinWidth() const { return m_minWidth; }
    void SetMinWidth(int width);
    void SetMaxWidth(int width);
    void SetMinHeight(int height);
    int GetMaxHeight() const { return m_maxHeight; }
    void SetMaxHeight(int height);
    const Rect& GetPadding() const { return m_padding; }
    void SetPadding(const Rect& padding);
    const RelativePos& GetRelativePos() const { return m_relativePos; }
    void SetRelativePos(int moveX, int moveY, int zoomX, int zoomY);
    // The container records its size here when it places this control.
    void RecordParentSize(Size size) { m_relativePos.recordedParent = size; }

    // Clamps a length to this control's min and max (max wins).
    int ClampWidth(int width) const;
    int ClampHeight(int height) const;

    // Layout marks. NeedUpdate marks this control; NeedParentUpdate marks the
    // parent (or this control when it has none).
    bool NeedsLayout() const { return m_needLayout; }
    void NeedUpdate();
    void NeedParentUpdate();
    // Repaints the item rectangle.
    void Invalidate();

    // Appearance.
    uint32_t GetBkColor() const { return m_bkColor; }
    void SetBkColor(uint32_t argb);
    uint32_t GetBkColor2() const { return m_bkColor2; }
    const WString& GetBkImage() const { return m_bkImage; }
    void SetBkImage(const WString& description);
    int GetBorderSize() const { return m_borderSize; }
    const Rect& GetSideBorderSize() const { return m_sideBorders; }

    // Input state.
    bool IsEnabled() const { return m_enabled; }
    virtual void SetEnabled(bool enabled);
    bool IsMouseEnabled() const { return m_mouseEnabled; }
    bool IsKeyboardEnabled() const { return m_keyboardEnabled; }
    bool IsFocused() const { return m_focused; }
    // Whether a click or Tab may give this control the keyboard focus.
    virtual bool AcceptsFocus() const { return false; }
    // Asks the manager to give this control the keyboard focus.
    void SetFocus();
    virtual CursorKind GetCursor() const { return CursorKind::Arrow; }
    // Input from the manager. The base keeps the focus flag and repaints.
    virtual void DoEvent(const ControlEvent& event);
    // The control's action (a button's click). False when nothing happened.
    virtual bool Activate();

    // The topmost visible control under `pt` in this subtree, or null.
    virtual Control* FindControlAt(Point pt);

    // Painting: bkcolor (or gradient), bkimage, state image, text, border.
    virtual void DoPaint(Canvas& canvas, const Rect& paint);

protected:
    virtual void PaintBkColor(Canvas& canvas, const Rect& paint);
    virtual void PaintBkImage(Canvas& canvas, const Rect& paint);
    virtual void PaintStatusImage(Canvas& canvas, const Rect& paint);
    virtual void PaintText(Canvas& canvas, const Rect& paint);
    virtual void PaintBorder(Canvas& canvas, const Rect& paint);
    // Draws an image description into the item rectangle; false when
    // nothing was drawn (no manager, empty description, image missing).
    bool DrawImage(Canvas& canvas, const Rect& paint, std::u16string_view description);

    // Base placement steps 1 to 4; containers and hosts go on from here.
    void PlaceSelf(const Rect& rect);

    std::u16string_view m_className;
    PaintManager* m_manager = nullptr;
    ContainerControl* m_parent = nullptr;

private:
    void SetPosAttribute(std::u16string_view value);
    void SetBorderSizeAttribute(std::u16string_view value);
    void InvalidateRect(const Rect& rect);

    WString m_name;
    WString m_text;
    WString m_toolTip;
    WString m_userData;
    char16_t m_shortcut = 0;

    Rect m_item;
    bool m_needLayout = true;
    bool m_visible = true;
    bool m_internVisible = true;
    bool m_float = false;
    Size m_fixedXY;
    int m_fixedWidth = 0;
    int m_fixedHeight = 0;
    int m_minWidth = 0;
    int m_minHeight = 0;
    int m_maxWidth = kDefaultMaxSize;
    int m_maxHeight = kDefaultMaxSize;
    Rect m_padding;
    RelativePos m_relativePos;

    uint32_t m_bkColor = 0;
    uint32_t m_bkColor2 = 0;
    uint32_t m_bkColor3 = 0;
    uint32_t m_borderColor = 0;
    uint32_t m_focusBorderColor = 0;
    int m_borderSize = 0;
    Rect m_sideBorders;
    Size m_borderRound;
    WString m_bkImage;

    bool m_enabled = true;
    bool m_mouseEnabled = true;
    bool m_keyboardEnabled = true;
    bool m_focused = false;
};

}  // namespace kavo

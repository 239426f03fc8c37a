#pragma once

#include "skin/label.h"

namespace kavo {

// A label with state images that sends "click".
//
// State machine (all flags clear when built; only an enabled button reacts):
//
//   event                      | hot        | pushed            | captured | click
//   ---------------------------+------------+-------------------+----------+------------------
//   pointer enters             | set        |                   |          |
//   pointer leaves (no press)  | clear      |                   |          |
//   button down / double-click | set        | set               | set      |
//   move while captured        | = inside   | = inside          |          |
//   button up while captured   | = inside   | clear             | clear    | if inside
//   Space / Enter when focused |            |                   |          | yes
//   disabled                   | clear      | clear (focus too) | clear    | never
//
// Every change of hot or pushed repaints the button; "click" is only sent
// while the button is visible and enabled.
class ButtonControl : public LabelControl {
public:
    static constexpr int kButtonExtraHeight = 8;

    explicit ButtonControl(std::u16string_view className = u"Button");

    const AttributeTable<Control>& GetAttributes() const override;
    static const AttributeTable<Control>& Attributes();
    void SetEnabled(bool enabled) override;
    void SetVisible(bool visible) override;
    bool AcceptsFocus() const override { return IsKeyboardEnabled(); }
    CursorKind GetCursor() const override { return CursorKind::Hand; }
    void DoEvent(const ControlEvent& event) override;
    bool Activate() override;

    bool IsHot() const { return m_hot; }
    bool IsPushed() const { return m_pushed; }
    bool IsCaptured() const { return m_captured; }

    void SetNormalImage(const WString& description);
    void SetHotImage(const WString& description);
    void SetPushedImage(const WString& description);

protected:
    void PaintStatusImage(Canvas& canvas, const Rect& paint) override;
    int ExtraHeight() const override { return kButtonExtraHeight; }
    uint32_t CurrentTextColor() override;
    // Unlike a label, a button breaks lines when `align` takes away the
    // one-line flag.
    unsigned DrawFlags() const override { return m_textStyle; }

private:
    void SetHot(bool hot);
    void SetPushed(bool pushed);
    void ClearPointerState();

    bool m_hot = false;
    bool m_pushed = false;
    bool m_captured = false;

    WString m_normalImage;
    WString m_hotImage;
    WString m_pushedImage;
    WString m_focusedImage;
    WString m_disabledImage;
    WString m_foreImage;
    WString m_hotForeImage;
    uint32_t m_hotBkColor = 0;
    uint32_t m_hotTextColor = 0;
    uint32_t m_pushedTextColor = 0;
    uint32_t m_focusedTextColor = 0;
};

}  // namespace kavo

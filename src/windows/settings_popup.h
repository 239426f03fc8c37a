#pragma once

#include "kit/skin_window.h"
#include "windows/window_count.h"

namespace kavo {

// The drop-down of three picture buttons below the game window's settings
// button: full screen, start with the system, clear the browser cache. It
// hides after an action and whenever it loses the keyboard focus.
class ColorSkinWindow : public SkinWindow {
public:
    // Creates the popup owned by `parentWnd`, its top-left corner at the
    // anchor's right and top, shown and activated.
    ColorSkinWindow(WindowHandle parentWnd, const Rect& anchor);

    // `*slot` (the owner's pointer to this popup) is cleared when the popup
    // ends, so the owner never uses an ended popup.
    void ClearOnEnd(ColorSkinWindow** slot) { m_ppOwnerSlot = slot; }

    void Notify(Notification& notification) override;

protected:
    const char16_t* GetWndClassName() const override { return u"ColorSkinWindow"; }
    WString GetSkinDir() override { return u".\\"; }
    WString GetLayoutFile() override { return u"setWnd.xml"; }

    void InitWindow() override;
    intptr_t OnKillFocus(uint32_t message, uintptr_t wParam, intptr_t lParam,
                         bool& handled) override;
    void OnFinalMessage(WindowHandle window) override;

private:
    ~ColorSkinWindow() override = default;

    void Hide() { ShowWindow(false, true); }

    Rect m_rcAnchor;
    WindowHandle m_hParentWnd = nullptr;
    ColorSkinWindow** m_ppOwnerSlot = nullptr;
    WindowObjectCount m_objectCount;
};

}  // namespace kavo

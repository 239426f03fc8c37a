/*
 * Implements the settings popup, a tool window that creates and shows itself when constructed,
 * positions itself at its anchor, hides whenever it loses focus and deletes itself when its window
 * ends.
 */
#include "windows/settings_popup.h"

#include "skin/control.h"
#include "skin/wstring.h"
#include "windows/settings_actions.h"

namespace kavo {

ColorSkinWindow::ColorSkinWindow(WindowHandle parentWnd, const Rect& anchor)
    : m_rcAnchor(anchor), m_hParentWnd(parentWnd) {
    Create(parentWnd, u"colorskin", kWsPopup, kWsExToolWindow, 0, 0, kCwUseDefault, kCwUseDefault,
           0);
    ShowWindow(true, true);
}

void ColorSkinWindow::InitWindow() {
    const Size size = m_PaintManager.GetInitSize();
    GetPlatform().MoveNativeWindow(GetHWND(), m_rcAnchor.right, m_rcAnchor.top, size.cx, size.cy,
                                   false);
}

void ColorSkinWindow::OnFinalMessage(WindowHandle window) {
    SkinWindow::OnFinalMessage(window);
    // The owner's slot is cleared only if it still points at this popup, so a slot that already
    // holds a newer popup is left alone.
    if (m_ppOwnerSlot && *m_ppOwnerSlot == this) *m_ppOwnerSlot = nullptr;
    delete this;
}

intptr_t ColorSkinWindow::OnKillFocus(uint32_t, uintptr_t, intptr_t, bool& handled) {
    Hide();
    handled = true;
    return 0;
}

void ColorSkinWindow::Notify(Notification& notification) {
    if (!EqualsIgnoringAsciiCase(notification.type.view(), u"click")) return;
    const WString name = notification.sender ? notification.sender->GetName() : WString();
    Platform& platform = GetPlatform();
    if (name == u"quanping") {
        ToggleFullScreen(platform, m_hParentWnd);
        Hide();
    } else if (name == u"kaijiqidong") {
        // Stays open when registering fails, so the choice can be tried again; every other click,
        // whether or not its name is matched, hides the popup.
        if (RegisterStartWithSystem(platform)) Hide();
    } else if (name == u"qinglihuancun") {
        platform.CleanBrowserCache();
        Hide();
    } else {
        Hide();
    }
}

}  // namespace kavo

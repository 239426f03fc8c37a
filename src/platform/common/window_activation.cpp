// Activation, keyboard focus, mouse capture and the routing of mouse input.

#include "platform/common/window_model.h"

namespace kavo {

// ---- Activation, focus, capture ----------------------------------------------------

void WindowModel::ActivateWindow(WindowHandle window, Activation how) {
    // Activation works on top-level windows: activating a child activates its top-level ancestor.
    // An already active target returns at once, so no messages repeat.
    WindowHandle top = TopLevelOf(window);
    WindowRecord* w = FindAliveRecord(top);
    if (!w || w->destroying) return;
    if (top == m_active) return;
    // The flag passed here is false only for kBySystem.
    RequestNativeActivation(*w, how != Activation::kBySystem);
    WindowHandle previous = m_active;
    // m_active is cleared before the old window hears of its deactivation. During its
    // WM_NCACTIVATE and WM_ACTIVATE, handlers therefore see no active window.
    m_active = nullptr;
    if (WindowRecord* p = FindAliveRecord(previous)) {
        Deliver(*p, kWmNcActivate, 0, 0);
        // Every Deliver runs handler code that may destroy windows, so the record is looked up
        // again before each further message.
        if ((p = FindAliveRecord(previous)) != nullptr)
            Deliver(*p, kWmActivate, kWaInactive, reinterpret_cast<intptr_t>(top));
    }
    // Focus inside another top-level window is lost with a WM_KILLFOCUS whose wParam is 0; focus
    // already inside `top` is kept.
    if (m_focus && TopLevelOf(m_focus) != top) {
        WindowHandle old = m_focus;
        m_focus = nullptr;
        if (WindowRecord* f = FindAliveRecord(old)) Deliver(*f, kWmKillFocus, 0, 0);
    }
    // A handler of the deactivation may have destroyed `top` or started destroying it; then
    // nothing becomes active.
    if ((w = FindAliveRecord(top)) == nullptr || w->destroying) return;
    m_active = top;
    RaiseActivated(top);
    if ((w = FindAliveRecord(top)) == nullptr) return;
    Deliver(*w, kWmNcActivate, 1, 0);
    // If a WM_NCACTIVATE handler activated some other window, WM_ACTIVATE is skipped. Its lParam
    // names the previously active window, or null when there was none.
    if ((w = FindAliveRecord(top)) != nullptr && m_active == top)
        Deliver(*w, kWmActivate, how == Activation::kByMouse ? kWaClickActive : kWaActive,
                reinterpret_cast<intptr_t>(previous));
}

void WindowModel::Deactivate(WindowHandle window) {
    // Only the active window can be deactivated. No other window becomes active in its place.
    if (m_active != window) return;
    m_active = nullptr;
    if (WindowRecord* p = FindAliveRecord(window)) {
        Deliver(*p, kWmNcActivate, 0, 0);
        if ((p = FindAliveRecord(window)) != nullptr) Deliver(*p, kWmActivate, kWaInactive, 0);
    }
    if (m_focus && TopLevelOf(m_focus) == window) {
        WindowHandle old = m_focus;
        m_focus = nullptr;
        if (WindowRecord* f = FindAliveRecord(old)) Deliver(*f, kWmKillFocus, 0, 0);
    }
}

void WindowModel::MoveFocus(WindowHandle to) {
    // m_focus changes before the messages go out, so handlers already see the new focus.
    // WM_SETFOCUS is sent only if the WM_KILLFOCUS handler left the focus on `to`.
    if (m_focus == to) return;
    WindowHandle old = m_focus;
    m_focus = to;
    if (WindowRecord* f = FindAliveRecord(old))
        Deliver(*f, kWmKillFocus, reinterpret_cast<uintptr_t>(to), 0);
    if (m_focus == to)
        if (WindowRecord* f = FindAliveRecord(to))
            Deliver(*f, kWmSetFocus, reinterpret_cast<uintptr_t>(old), 0);
}

WindowHandle WindowModel::SetFocusWindow(WindowHandle window) {
    // A null window removes focus and returns the window that had it.
    if (!window) {
        WindowHandle old = m_focus;
        m_focus = nullptr;
        if (WindowRecord* f = FindAliveRecord(old)) Deliver(*f, kWmKillFocus, 0, 0);
        return old;
    }
    WindowRecord* w = FindAliveRecord(window);
    if (!w || w->destroying) return nullptr;
    WindowHandle top = TopLevelOf(window);
    // Focusing a window in an inactive top-level activates that top-level first. The default
    // WM_ACTIVATE processing may then focus the top-level itself, before `window` takes the focus
    // below.
    if (top != m_active) ActivateWindow(top, Activation::kByProgram);
    if ((w = FindAliveRecord(window)) == nullptr) return nullptr;
    // Read after activation, so this may be the window that activation focused rather than the one
    // focused on entry.
    WindowHandle old = m_focus;
    FocusNatively(*w);
    MoveFocus(window);
    return old;
}

WindowHandle WindowModel::SetCaptureWindow(WindowHandle window) {
    WindowHandle old = m_capture;
    // A dead window is ignored and the capture stays unchanged, but the previous holder is still
    // returned.
    if (FindAliveRecord(window)) m_capture = window;
    return old;
}

bool WindowModel::ReleaseCaptureWindow() {
    WindowHandle old = m_capture;
    m_capture = nullptr;
    // WM_CAPTURECHANGED goes only to a previous holder that is still alive; the result is true in
    // every case.
    if (WindowRecord* c = FindAliveRecord(old)) Deliver(*c, kWmCaptureChanged, 0, 0);
    return true;
}

void WindowModel::TrackMouseLeave(WindowHandle window) {
    // Only one window is tracked at a time; a later call replaces the earlier one without sending
    // it a WM_MOUSELEAVE.
    if (FindAliveRecord(window)) m_trackLeave = window;
}

// ---- Mouse routing ---------------------------------------------------------------

void WindowModel::RouteMouse(WindowHandle window, uint32_t clientMessage, uint32_t ncMessage,
                             Point client, Point screen, uintptr_t keys) {
    if (WindowHandle capture = GetCaptureWindow()) {
        // A captured mouse reports to the capturing window, in its client
        // coordinates, with no hit test.
        Point c = screen;
        ScreenToClient(capture, c);
        DispatchMouse({capture, clientMessage, keys, LParamFromPoint(c)});
        return;
    }
    // Without capture, the hit test decides between client and non-client input. WM_SETCURSOR then
    // carries the hit in its low word and the mouse message in its high word.
    intptr_t hit = SendWindowMessage(window, kWmNcHitTest, 0, LParamFromPoint(screen));
    if (!FindAliveRecord(window)) return;
    SendWindowMessage(window, kWmSetCursor, reinterpret_cast<uintptr_t>(window),
                      MakeLParam(static_cast<int>(hit), static_cast<int>(clientMessage)));
    if (!FindAliveRecord(window)) return;
    // A leave is queued (posted, not sent) once the mouse is over another window or outside the
    // tracked window's client area. Tracking ends after that one leave.
    if (m_trackLeave && (m_trackLeave != window || hit != kHtClient)) {
        WindowHandle left = m_trackLeave;
        m_trackLeave = nullptr;
        if (FindAliveRecord(left)) m_queue.push_back({left, kWmMouseLeave, 0, 0});
    }
    // Only left down, right down and left double-click can activate; any other mouse message
    // passes straight through.
    bool down = clientMessage == kWmLButtonDown || clientMessage == kWmRButtonDown ||
                clientMessage == kWmLButtonDblClk;
    if (down) {
        WindowHandle top = TopLevelOf(window);
        if (top != m_active) {
            intptr_t answer = SendWindowMessage(
                window, kWmMouseActivate, reinterpret_cast<uintptr_t>(top),
                MakeLParam(static_cast<int>(hit), static_cast<int>(clientMessage)));
            // MA_NOACTIVATE keeps the current activation but still delivers the click;
            // MA_NOACTIVATEANDEAT also drops the click.
            if (answer != kMaNoActivate && answer != kMaNoActivateAndEat)
                ActivateWindow(top, Activation::kByMouse);
            if (answer == kMaNoActivateAndEat) return;
        }
    }
    if (!FindAliveRecord(window)) return;
    // Client hits go out with client coordinates. Other hits go out as the non-client message,
    // with the hit code in wParam and screen coordinates; when ncMessage is 0 that input is
    // dropped.
    if (hit == kHtClient)
        DispatchMouse({window, clientMessage, keys, LParamFromPoint(client)});
    else if (ncMessage)
        DispatchMouse({window, ncMessage, static_cast<uintptr_t>(hit), LParamFromPoint(screen)});
}

}  // namespace kavo

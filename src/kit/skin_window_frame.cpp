// What a system frame would do for a frameless skinned window: non-client
// answers, hit testing from the layout's sizebox and caption, the rounded
// region, size limits and the system close command.

#include "kit/skin_window.h"
#include "skin/wstring.h"

namespace kavo {

namespace {

// Controls that take the mouse themselves: pressing on them never drags.
bool IsClickableClass(std::u16string_view name) {
    // Matching ignores ASCII case, so "button" and "TEXT" count too.
    return EqualsIgnoringAsciiCase(name, u"Button") || EqualsIgnoringAsciiCase(name, u"Option") ||
           EqualsIgnoringAsciiCase(name, u"Text");
}

// The work area of the window's monitor, relative to the monitor's origin.
Rect MonitorRelativeWorkArea(WindowHandle window) {
    MonitorInfo info = GetPlatform().GetMonitorInfoNear(window);
    // Example: a monitor at left 1920 with a work area from 1920,0 to 3840,1040 gives 0,0 to
    // 1920,1040.
    return info.workArea.offset(-info.monitor.left, -info.monitor.top);
}

}  // namespace

// Only a minimized window leaves the message to the later stages, and their answer replaces this
// one.
intptr_t SkinWindow::OnNcActivate(uint32_t, uintptr_t wParam, intptr_t, bool& handled) {
    if (GetPlatform().IsMinimized(m_hWnd)) handled = false;
    return wParam == 0 ? 1 : 0;
}

// When the proposed rectangle is left as it is, the whole window becomes client area. Only a
// maximized window is cut to its monitor's work area size, keeping its left and top.
intptr_t SkinWindow::OnNcCalcSize(uint32_t, uintptr_t wParam, intptr_t lParam, bool&) {
    Rect* proposed = wParam ? &reinterpret_cast<NcCalcSizeParams*>(lParam)->rects[0]
                            : reinterpret_cast<Rect*>(lParam);
    if (GetPlatform().IsMaximized(m_hWnd)) {
        Rect work = MonitorRelativeWorkArea(m_hWnd);
        proposed->right = proposed->left + work.width();
        proposed->bottom = proposed->top + work.height();
        return kWvrHRedraw | kWvrVRedraw;
    }
    return 0;
}

// No frame is drawn, and erasing is reported as done, because the skin paints the whole window.
intptr_t SkinWindow::OnNcPaint(uint32_t, uintptr_t, intptr_t, bool&) {
    return 0;
}

intptr_t SkinWindow::OnErasebkgnd(uint32_t, uintptr_t, intptr_t, bool&) {
    return 1;
}

// Borders come from the sizebox, and the top and bottom rows are tested first so corners win. With
// a sizebox of 4 and an 800 by 600 client, (2,2) is top-left, (400,597) is bottom and (797,300) is
// right. A maximized window has no borders.
intptr_t SkinWindow::OnNcHitTest(uint32_t, uintptr_t, intptr_t lParam, bool&) {
    Platform& platform = GetPlatform();
    Point pt = PointFromLParam(lParam);
    platform.ScreenToClient(m_hWnd, pt);
    Rect client;
    platform.GetClientRectangle(m_hWnd, client);
    const int width = client.width();

    if (!platform.IsMaximized(m_hWnd)) {
        const Rect& box = m_PaintManager.GetSizeBox();
        if (pt.y < client.top + box.top) {
            if (pt.x < client.left + box.left) return kHtTopLeft;
            if (pt.x > client.right - box.right) return kHtTopRight;
            return kHtTop;
        }
        if (pt.y > client.bottom - box.bottom) {
            if (pt.x < client.left + box.left) return kHtBottomLeft;
            if (pt.x > client.right - box.right) return kHtBottomRight;
            return kHtBottom;
        }
        if (pt.x < client.left + box.left) return kHtLeft;
        if (pt.x > client.right - box.right) return kHtRight;
    }

    const Rect& caption = m_PaintManager.GetCaptionRect();
    // Caption left and right are margins from the sides, while top and bottom are rows. A point
    // inside drags the window only over a control that is not a button, option or text.
    if (pt.x >= client.left + caption.left && pt.x < width - caption.right && pt.y >= caption.top &&
        pt.y < caption.bottom) {
        Control* control = m_PaintManager.FindControlAt(pt);
        if (control && !IsClickableClass(control->GetClass())) return kHtCaption;
    }
    return kHtClient;
}

// A maximized window fills the work area, and the minimum size comes from the layout. handled
// stays false, so default processing still runs.
intptr_t SkinWindow::OnGetMinMaxInfo(uint32_t, uintptr_t, intptr_t lParam, bool& handled) {
    auto* info = reinterpret_cast<MinMaxInfo*>(lParam);
    Rect work = MonitorRelativeWorkArea(m_hWnd);
    info->maxPosition = {work.left, work.top};
    info->maxTrackSize = {work.width(), work.height()};
    Size minimum = m_PaintManager.GetMinInfo();
    info->minTrackSize = {minimum.cx, minimum.cy};
    handled = false;
    return 0;
}

// The region is one pixel larger than the window each way, and none is set without a round corner.
// handled stays false, so the manager also learns the new size.
intptr_t SkinWindow::OnSize(uint32_t, uintptr_t, intptr_t, bool& handled) {
    Platform& platform = GetPlatform();
    Size corner = m_PaintManager.GetRoundCorner();
    if (!platform.IsMinimized(m_hWnd) && (corner.cx != 0 || corner.cy != 0)) {
        Rect window;
        platform.GetWindowRectangle(m_hWnd, window);
        Rect region{0, 0, window.width() + 1, window.height() + 1};
        platform.SetRoundRegion(m_hWnd, region, corner.cx, corner.cy, true);
    }
    handled = false;
    return 0;
}

// Close is routed through the close message, synchronously, so OnClose and the stages after it
// decide. Every other command gets default processing.
intptr_t SkinWindow::OnSysCommand(uint32_t message, uintptr_t wParam, intptr_t lParam, bool&) {
    if (wParam == kScClose) {
        SendMessageW(kWmClose, 0, 0);
        return 0;
    }
    return GetPlatform().DefaultWindowProc(m_hWnd, message, wParam, lParam);
}

}  // namespace kavo

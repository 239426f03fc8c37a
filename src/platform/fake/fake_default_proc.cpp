// The system's move and size loop as the fake imitates it.

#include <algorithm>

#include "platform/fake/fake_platform.h"

namespace kavo::fake {

// A caption hit moves the window and any other code sizes it. The start cursor position and
// rectangle are captured so every later move is computed from the drag's start, not step by step.
void FakePlatform::BeginSystemDrag(WindowRecord& w, intptr_t hit) {
    // A maximised or minimised window can be neither moved nor sized.
    if (w.maximized() || w.minimized()) return;
    Log(hit == kHtCaption ? "BeginMoveDrag" : "BeginSizeDrag", w.handle, {hit});
    m_drag = {w.handle, hit, m_cursorPos, w.rect};
    Deliver(w, kWmEnterSizeMove, 0, 0);
}

void FakePlatform::ContinueDrag(Point screen) {
    // If the window died during the drag, the drag is dropped without further messages.
    FakeWindow* w = FindAlive(m_drag.window);
    if (!w) {
        m_drag = {};
        return;
    }
    // Offsets are from the drag's start point, not from the previous move.
    int dx = screen.x - m_drag.start.x, dy = screen.y - m_drag.start.y;
    Rect r = m_drag.startRect;
    intptr_t hit = m_drag.hit;
    if (hit == kHtCaption) {
        r = r.offset(dx, dy);
        SetWindowPosition(w->handle, nullptr, r.left, r.top, 0, 0,
                          kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
        return;
    }
    bool left = hit == kHtLeft || hit == kHtTopLeft || hit == kHtBottomLeft;
    bool right = hit == kHtRight || hit == kHtTopRight || hit == kHtBottomRight;
    bool top = hit == kHtTop || hit == kHtTopLeft || hit == kHtTopRight;
    bool bottom = hit == kHtBottom || hit == kHtBottomLeft || hit == kHtBottomRight;
    MinMaxInfo mmi = QueryMinMax(*w);
    auto clamp = [](int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); };
    // Each edge derives a size from the start rectangle, clamps it to the track limits and keeps
    // the opposite edge fixed: start width 300 and dx = -50 on the left edge give 350, clamped,
    // then left = right - 350.
    if (left) r.left = r.right - clamp(r.width() - dx, mmi.minTrackSize.x, mmi.maxTrackSize.x);
    if (right) r.right = r.left + clamp(r.width() + dx, mmi.minTrackSize.x, mmi.maxTrackSize.x);
    if (top) r.top = r.bottom - clamp(r.height() - dy, mmi.minTrackSize.y, mmi.maxTrackSize.y);
    if (bottom) r.bottom = r.top + clamp(r.height() + dy, mmi.minTrackSize.y, mmi.maxTrackSize.y);
    // Rechecked after QueryMinMax, in case the window died meanwhile.
    if (FindAlive(m_drag.window))
        SetWindowPosition(m_drag.window, nullptr, r.left, r.top, r.width(), r.height(),
                          kSwpNoZOrder | kSwpNoActivate);
}

void FakePlatform::EndDrag() {
    WindowHandle window = m_drag.window;
    // Cleared before WM_EXITSIZEMOVE, so its handler sees no drag in progress.
    m_drag = {};
    Log("EndDrag", window);
    if (FakeWindow* w = FindAlive(window)) Deliver(*w, kWmExitSizeMove, 0, 0, false);
}

}  // namespace kavo::fake

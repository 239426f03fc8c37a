// Showing, hiding, minimising, maximising, restoring and placing windows.

#include "platform/common/window_model.h"

#include <algorithm>

namespace kavo {

// ---- Visibility ------------------------------------------------------------------

void WindowModel::SetVisible(WindowRecord& w, bool visible) {
    // The state is unchanged, but the native side is still synced, since the screen may differ
    // from the record.
    if (w.visible == visible) {
        SyncNativeVisibility(w);
        return;
    }
    WindowHandle handle = w.handle;
    w.visible = visible;
    if (visible) {
        // kWsVisible follows the flag, so GetWindowField reports the same visibility.
        w.style |= kWsVisible;
        SyncNativeVisibility(w);
        // The whole client area is invalidated so the window paints once it is shown.
        InvalidateRectangle(handle, nullptr);
        return;
    }
    w.style &= ~kWsVisible;
    SyncNativeVisibility(w);
    // Only a top-level window can be active, so the platform hears when the active one is hidden;
    // then any focus inside the hidden subtree is dropped.
    if (!w.isChild() && m_active == handle) ActiveWindowGone(handle);
    DropFocusWithin(handle);
}

bool WindowModel::ShowNativeWindow(WindowHandle window, int command) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return false;
    bool was = w->visible;
    bool top = !w->isChild();
    // Each step can run a window procedure that destroys the window, so the record is looked up
    // again after each delivery.
    auto show = [&](bool activate) {
        WindowRecord* fw = FindAliveRecord(window);
        if (!fw) return;
        PrepareShow(*fw, activate);
        // WM_SHOWWINDOW is sent only when the window goes from hidden to shown; a window that is
        // already visible is just synced.
        if (!fw->visible) {
            Deliver(*fw, kWmShowWindow, 1, 0);
            if ((fw = FindAliveRecord(window)) == nullptr) return;
            SetVisible(*fw, true);
        } else {
            SyncNativeVisibility(*fw);
        }
        if ((fw = FindAliveRecord(window)) == nullptr) return;
        // A child is never reported as being activated.
        FinishShow(*fw, activate && top);
        if (top && activate) ActivateWindow(window, Activation::kByProgram);
    };
    switch (command) {
        case kSwHide:
            // Hiding a window that is already hidden sends nothing.
            if (!was) return false;
            Deliver(*w, kWmShowWindow, 0, 0);
            if ((w = FindAliveRecord(window)) != nullptr) SetVisible(*w, false);
            return was;
        case kSwShowNormal:
        case kSwRestore:
        case kSwShowNoActivate:
            // These commands first bring a minimised or maximised window back to its restore
            // rectangle.
            if (w->minimized() || w->maximized()) Restore(*w);
            show(command != kSwShowNoActivate);
            return was;
        case kSwShow:
            show(true);
            return was;
        case kSwShowNa:
            show(false);
            return was;
        case kSwShowMaximized:
            Maximize(*w);
            show(true);
            return was;
        case kSwMinimize:
        case kSwShowMinNoActive:
        case kSwShowMinimized:
            Minimize(*w);
            // Only kSwShowMinimized activates; kSwMinimize also tells the platform the active
            // window has left.
            show(command == kSwShowMinimized);
            if (command == kSwMinimize && m_active == window) ActiveWindowGone(window);
            return was;
        default:
            show(true);
            return was;
    }
}

// ---- Placement -------------------------------------------------------------------

MinMaxInfo WindowModel::QueryMinMax(WindowRecord& w) {
    MonitorInfo mon = GetMonitorInfoNear(w.handle);
    Rect f = FrameInsets(w.style, w.exStyle);
    // Only a window with all of kWsCaption's bits maximises into the work area; any other window
    // covers the whole monitor.
    bool captioned = (w.style & kWsCaption) == kWsCaption;
    Rect area = captioned ? mon.workArea : mon.monitor;
    MinMaxInfo mmi;
    // The frame is added so the client area fills the area. Example: a 1920x1040 work area at the
    // monitor origin with an 8-pixel frame on every side gives 1936x1056 at (-8,-8).
    mmi.maxSize = {area.width() + f.left + f.right, area.height() + f.left + f.right};
    mmi.maxPosition = {area.left - mon.monitor.left - f.left, area.top - mon.monitor.top - f.left};
    // The platform sets the track limits first; then the window procedure may edit all of them
    // through WM_GETMINMAXINFO.
    SetTrackLimits(mmi, mon, f);
    WindowHandle handle = w.handle;
    if (WindowRecord* fw = FindAliveRecord(handle))
        Deliver(*fw, kWmGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&mmi));
    return mmi;
}

void WindowModel::Maximize(WindowRecord& w) {
    WindowHandle handle = w.handle;
    if (w.maximized() && !w.minimized()) return;
    // The restore rectangle is saved only from the normal state; a minimised window keeps the one
    // saved when it was minimised.
    if (!w.minimized()) w.restoreRect = w.rect;
    bool wasMinimized = w.minimized();
    MinMaxInfo mmi = QueryMinMax(w);
    WindowRecord* fw = FindAliveRecord(handle);
    if (!fw) return;
    MonitorInfo mon = GetMonitorInfoNear(handle);
    // The size is capped by maxTrackSize; maxPosition is relative to the monitor, so the monitor's
    // corner is added back.
    int cx = std::min(mmi.maxSize.x, mmi.maxTrackSize.x);
    int cy = std::min(mmi.maxSize.y, mmi.maxTrackSize.y);
    int x = mon.monitor.left + mmi.maxPosition.x;
    int y = mon.monitor.top + mmi.maxPosition.y;
    // The flags change before the placement, so handlers of the position messages and ClientArea
    // already see the maximised state.
    fw->style = (fw->style & ~kWsMinimize) | kWsMaximize;
    fw->restoreToMaximized = false;
    if (wasMinimized) SetNativeIconic(*fw, false);
    ApplyPlacement(*fw, {x, y, x + cx, y + cy}, kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
    if (wasMinimized) IconicChanged(handle);
}

void WindowModel::Minimize(WindowRecord& w) {
    // Where Windows parks a minimised window, and the size it gives it.
    constexpr int kMinimizedPos = -32000;
    if (w.minimized()) return;
    WindowHandle handle = w.handle;
    if (!w.maximized()) w.restoreRect = w.rect;
    // Remembers whether the window was maximised, so Restore can bring it back maximised.
    w.restoreToMaximized = w.maximized();
    w.style = (w.style & ~kWsMaximize) | kWsMinimize;
    SetNativeIconic(w, true);
    ApplyPlacement(w, {kMinimizedPos, kMinimizedPos, kMinimizedPos + 160, kMinimizedPos + 28},
                   kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
    IconicChanged(handle);
}

void WindowModel::Restore(WindowRecord& w) {
    WindowHandle handle = w.handle;
    bool wasMinimized = w.minimized();
    if (wasMinimized) SetNativeIconic(w, false);
    if (wasMinimized && w.restoreToMaximized) {
        w.style &= ~kWsMinimize;
        // After WS_MINIMIZE is cleared, Maximize no longer sees a minimised window, so the iconic
        // change is reported here instead.
        Maximize(w);
        IconicChanged(handle);
        return;
    }
    w.style &= ~(kWsMinimize | kWsMaximize);
    w.restoreToMaximized = false;
    // Goes back to the rectangle saved before minimising or maximising.
    ApplyPlacement(w, w.restoreRect, kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
    if (wasMinimized) IconicChanged(handle);
}

void WindowModel::ApplyPlacement(WindowRecord& w, const Rect& target, unsigned flags) {
    WindowHandle handle = w.handle;
    WindowPos pos{handle, nullptr, target.left, target.top, target.width(), target.height(), flags};
    // The procedure may edit `pos` during WM_WINDOWPOSCHANGING; the new rectangle is built from
    // the edited values.
    Deliver(w, kWmWindowPosChanging, 0, reinterpret_cast<intptr_t>(&pos));
    WindowRecord* fw = FindAliveRecord(handle);
    if (!fw) return;
    Rect old = fw->rect;
    Rect oldClient = ClientArea(*fw);
    // The old client origin is kept so it can be compared after the platform has placed the
    // window.
    Point oldClientOrigin{old.left + oldClient.left, old.top + oldClient.top};
    Rect next = old;
    if (!(pos.flags & kSwpNoMove)) next = next.offset(pos.x - old.left, pos.y - old.top);
    if (!(pos.flags & kSwpNoSize)) {
        // A negative size is clamped to 0, so the rectangle never turns over.
        next.right = next.left + std::max(pos.cx, 0);
        next.bottom = next.top + std::max(pos.cy, 0);
    }
    fw->rect = next;
    PlaceNatively(*fw, old, pos.flags);
    if ((fw = FindAliveRecord(handle)) == nullptr) return;
    Rect client = ClientArea(*fw);
    Point clientOrigin{fw->rect.left + client.left, fw->rect.top + client.top};
    bool clientMoved = !(clientOrigin == oldClientOrigin);
    bool clientSized = client.width() != oldClient.width() || client.height() != oldClient.height();
    // Repaints only when the client size changed, the record is visible and kSwpNoRedraw is not
    // set.
    if (clientSized && fw->visible && !(pos.flags & kSwpNoRedraw))
        InvalidateRectangle(handle, nullptr);
    WindowPos changed = pos;
    // The rectangle is reported as it stands after PlaceNatively, which may have changed it.
    changed.x = fw->rect.left;
    changed.y = fw->rect.top;
    changed.cx = fw->rect.width();
    changed.cy = fw->rect.height();
    if (!clientMoved) changed.flags |= kSwpNoClientMove;
    // A frame change on a minimised window is always reported as a client size change.
    if (!clientSized && !(pos.flags & kSwpFrameChanged && fw->minimized()))
        changed.flags |= kSwpNoClientSize;
    Deliver(*fw, kWmWindowPosChanged, 0, reinterpret_cast<intptr_t>(&changed));
}

Rect WindowModel::PlacementTarget(const WindowRecord& w, int x, int y, int cx, int cy,
                                  unsigned flags) {
    Rect target = w.rect;
    // Works the same way as ApplyPlacement. Example: rect {10,20,110,220} with kSwpNoSize and
    // x=50, y=60 becomes {50,60,150,260}.
    if (!(flags & kSwpNoMove)) target = target.offset(x - target.left, y - target.top);
    if (!(flags & kSwpNoSize)) {
        target.right = target.left + std::max(cx, 0);
        target.bottom = target.top + std::max(cy, 0);
    }
    return target;
}

bool WindowModel::ApplyShowHideFlags(WindowHandle window, unsigned flags) {
    WindowRecord* w = FindAliveRecord(window);
    // Showing comes before hiding, and the record is looked up again in between, because
    // SetVisible can run procedures.
    if (w && (flags & kSwpShowWindow) && !w->visible) SetVisible(*w, true);
    if ((w = FindAliveRecord(window)) == nullptr) return false;
    if ((flags & kSwpHideWindow) && w->visible) SetVisible(*w, false);
    return FindAliveRecord(window) != nullptr;
}

bool WindowModel::MoveNativeWindow(WindowHandle window, int x, int y, int cx, int cy,
                                   bool repaint) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return false;
    // MoveWindow never changes the z-order or activation; repaint false adds kSwpNoRedraw, so a
    // resize does not invalidate the window.
    ApplyPlacement(*w, {x, y, x + std::max(cx, 0), y + std::max(cy, 0)},
                   kSwpNoZOrder | kSwpNoActivate | (repaint ? 0u : kSwpNoRedraw));
    return true;
}

}  // namespace kavo

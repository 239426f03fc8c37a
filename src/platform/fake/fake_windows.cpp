// Window records of the fake platform: creation, destruction, placement,
// visibility, activation and focus, imitating what Windows does for the
// messages the kit relies on.

#include <algorithm>

#include "platform/fake/fake_platform.h"

namespace kavo::fake {

// Reads through Find rather than FindAlive, so a caller can still read a window whose alive flag
// ReleaseRecord has cleared.
const FakeWindow* FakePlatform::Window(WindowHandle window) const {
    return Find(window);
}

// Collects the handles of records whose alive flag is set, in the order Records yields them.
std::vector<WindowHandle> FakePlatform::LiveWindows() const {
    std::vector<WindowHandle> out;
    for (const auto& entry : Records())
        if (entry.second->alive) out.push_back(entry.second->handle);
    return out;
}

// An empty text matches any title. The first live record of that class, in Records order, wins,
// and null is returned when none matches.
WindowHandle FakePlatform::FindWindowByClass(const WString& className, const WString& text) const {
    for (const auto& entry : Records()) {
        const WindowRecord& w = *entry.second;
        if (w.alive && w.className == className && (text.IsEmpty() || w.text == text))
            return w.handle;
    }
    return nullptr;
}

// Every record here comes from NewRecord as a FakeWindow, which is what makes this downcast hold.
Rect FakePlatform::ClientArea(const WindowRecord& w) const {
    return static_cast<const FakeWindow&>(w).client;
}

void FakePlatform::NoteDelivery(const WindowRecord& w, uint32_t message, uintptr_t wParam,
                                intptr_t lParam, bool posted) {
    m_delivered.push_back({w.handle, message, wParam, lParam, posted});
}

// Frame metrics: a thick frame is 4 pixels, a thin or dialog frame 1, and a full caption adds 20
// at the top. For a thick-framed, captioned style the insets are {4, 24, 4, 4}. The extended style
// is ignored.
Rect FakePlatform::FrameInsets(uint32_t style, uint32_t /*exStyle*/) const {
    int border = 0;
    if (style & kWsThickFrame)
        border = 4;
    else if (style & (kWsBorder | kWsDlgFrame))
        border = 1;
    // Every bit of kWsCaption must be set, not just one of them.
    int caption = (style & kWsCaption) == kWsCaption ? 20 : 0;
    return {border, border + caption, border, border};
}

Rect FakePlatform::ScreenRect(WindowHandle window) const {
    const FakeWindow* w = Find(window);
    return w ? ScreenRectOf(*w) : Rect{};
}

ClassRegistration FakePlatform::RegisterWindowClass(const WindowClassInfo& info) {
    Log("RegisterWindowClass", nullptr, {static_cast<intptr_t>(info.style)}, info.name);
    return WindowModel::RegisterWindowClass(info);
}

// The call is logged with parent, styles, position, size and "class|title" before the model
// creates the window, so the log shows it even when creation fails.
WindowHandle FakePlatform::CreateNativeWindow(const WindowCreateInfo& info) {
    Log("CreateWindow", info.parent,
        {static_cast<intptr_t>(info.style), static_cast<intptr_t>(info.exStyle), info.x, info.y,
         info.cx, info.cy},
        info.className + u"|" + info.text);
    return WindowModel::CreateNativeWindow(info);
}

// Builds the FakeWindow subtype that the downcasts in this file rely on, keeping the menu from the
// create info.
std::unique_ptr<WindowRecord> FakePlatform::NewRecord(const WindowCreateInfo& info) {
    auto record = std::make_unique<FakeWindow>();
    record->menu = info.menu;
    return record;
}

// A new top-level window goes to the front of the z-order; child windows are never put in it.
void FakePlatform::BuildNative(WindowRecord& w) {
    if (!w.isChild()) m_zOrder.insert(m_zOrder.begin(), w.handle);
}

void FakePlatform::StoreClientArea(WindowRecord& w, const Rect& client) {
    static_cast<FakeWindow&>(w).client = client;
}

bool FakePlatform::DestroyNativeWindow(WindowHandle window) {
    Log("DestroyWindow", window);
    return WindowModel::DestroyNativeWindow(window);
}

void FakePlatform::ReleaseRecord(WindowHandle window) {
    // The record stays for the tests to read; its handle is never reused.
    FakeWindow* w = Find(window);
    w->alive = false;
    w->visible = false;
    // Timers and the pending paint are cleared so a dead record holds none of them.
    w->timers.clear();
    w->needsPaint = false;
    RemoveFromZOrder(window);
}

// Destroys live top-level windows whose owner is not alive, and repeats the scan after any pass
// that destroyed one, because an owned window qualifies only once its owner is dead. The loop ends
// after a pass that destroys nothing.
void FakePlatform::DestroyAllWindows() {
    for (bool again = true; again;) {
        again = false;
        for (const auto& entry : Records()) {
            FakeWindow& w = Of(entry.second);
            if (w.alive && !w.destroying && !w.isChild() && !FindAlive(w.owner)) {
                DestroyNativeWindow(w.handle);
                again = true;
            }
        }
    }
}

intptr_t FakePlatform::SetWindowField(WindowHandle window, int index, intptr_t value) {
    Log("SetWindowField", window, {index, value});
    return WindowModel::SetWindowField(window, index, value);
}

bool FakePlatform::SetWindowTitle(WindowHandle window, const WString& text) {
    Log("SetWindowText", window, {}, text);
    return WindowModel::SetWindowTitle(window, text);
}

void FakePlatform::SetWindowIcon(WindowHandle window, uintptr_t kind, IconHandle icon) {
    Log("SetWindowIcon", window, {static_cast<intptr_t>(kind), reinterpret_cast<intptr_t>(icon)});
    WindowModel::SetWindowIcon(window, kind, icon);
}

bool FakePlatform::ShowNativeWindow(WindowHandle window, int command) {
    Log("ShowWindow", window, {command});
    return WindowModel::ShowNativeWindow(window, command);
}

// The minimum track size is fixed at 136x39. The maximum is the monitor size plus twice the left
// frame inset plus 24, e.g. a 1920-wide monitor and a 4-pixel frame give 1920 + 8 + 24 = 1952.
void FakePlatform::SetTrackLimits(MinMaxInfo& mmi, const MonitorInfo& mon, const Rect& f) const {
    mmi.minTrackSize = {136, 39};
    mmi.maxTrackSize = {mon.monitor.width() + 2 * f.left + 24,
                        mon.monitor.height() + 2 * f.left + 24};
}

// The client area is recomputed only when the size changes or the frame-changed flag is given; a
// pure move keeps it.
void FakePlatform::PlaceNatively(WindowRecord& w, const Rect& old, unsigned flags) {
    bool sized = w.rect.width() != old.width() || w.rect.height() != old.height();
    if (sized || (flags & kSwpFrameChanged)) RecalcClient(static_cast<FakeWindow&>(w), old);
}

// A minimised window gets an empty client area. Otherwise the window receives WM_NCCALCSIZE with
// its new rect, its old rect and its old client rect in screen terms. The first rect it hands
// back, made relative to the window, becomes the client area.
void FakePlatform::RecalcClient(FakeWindow& w, const Rect& oldRect) {
    if (w.minimized()) {
        w.client = {};
        return;
    }
    WindowHandle handle = w.handle;
    NcCalcSizeParams params;
    params.rects[0] = w.rect;
    params.rects[1] = oldRect;
    params.rects[2] = w.client.offset(oldRect.left, oldRect.top);
    // The handler may destroy the window, so the record is looked up again by handle before it is
    // written.
    Deliver(w, kWmNcCalcSize, 1, reinterpret_cast<intptr_t>(&params));
    if (FakeWindow* fw = FindAlive(handle)) {
        Rect c = params.rects[0].offset(-fw->rect.left, -fw->rect.top);
        // A handler that returns an inverted rect gets one of zero width or height instead.
        if (c.right < c.left) c.right = c.left;
        if (c.bottom < c.top) c.bottom = c.top;
        fw->client = c;
    }
}

// Order of steps: placement, then z-order for a top-level window unless no-z-order is set, then
// the show and hide flags, then activation of a visible top-level window unless no-activate is
// set. After placement the window is looked up again, and a window destroyed on the way still
// reports success.
bool FakePlatform::SetWindowPosition(WindowHandle window, WindowHandle insertAfter, int x, int y,
                                     int cx, int cy, unsigned flags) {
    Log("SetWindowPos", window,
        {reinterpret_cast<intptr_t>(insertAfter), x, y, cx, cy, static_cast<intptr_t>(flags)});
    FakeWindow* w = FindAlive(window);
    if (!w) return false;
    ApplyPlacement(*w, PlacementTarget(*w, x, y, cx, cy, flags), flags);
    if ((w = FindAlive(window)) == nullptr) return true;
    bool top = !w->isChild();
    if (top && !(flags & kSwpNoZOrder)) PlaceInZOrder(window, insertAfter);
    if (!ApplyShowHideFlags(window, flags)) return true;
    if (top && FindAlive(window)->visible && !(flags & kSwpNoActivate))
        ActivateWindow(window, Activation::kByProgram);
    return true;
}

// Bottom appends the window. Top, topmost, not-topmost or an insertAfter that is not alive bring
// it to the front along with its owned windows. Otherwise it goes just after insertAfter, or at
// the end when insertAfter is not in the list.
void FakePlatform::PlaceInZOrder(WindowHandle window, WindowHandle insertAfter) {
    if (insertAfter == kHwndBottom) {
        RemoveFromZOrder(window);
        m_zOrder.push_back(window);
    } else if (insertAfter == kHwndTop || insertAfter == kHwndTopmost ||
               insertAfter == kHwndNoTopmost || !FindAlive(insertAfter)) {
        BringToTop(window);
    } else {
        RemoveFromZOrder(window);
        auto it = std::find(m_zOrder.begin(), m_zOrder.end(), insertAfter);
        m_zOrder.insert(it == m_zOrder.end() ? it : it + 1, window);
    }
}

bool FakePlatform::MoveNativeWindow(WindowHandle window, int x, int y, int cx, int cy,
                                    bool repaint) {
    Log("MoveWindow", window, {x, y, cx, cy, repaint ? 1 : 0});
    return WindowModel::MoveNativeWindow(window, x, y, cx, cy, repaint);
}

// Grows a client rect by the frame insets, plus 20 at the top for a menu. For example, a client
// rect of {0, 0, 100, 100} with a thick frame, a caption and no menu becomes {-4, -24, 104, 104}.
// The result is always true.
bool FakePlatform::AdjustWindowRectangle(Rect& rect, uint32_t style, bool hasMenu,
                                         uint32_t exStyle) {
    Rect f = FrameInsets(style, exStyle);
    rect.left -= f.left;
    rect.top -= f.top + (hasMenu ? 20 : 0);
    rect.right += f.right;
    rect.bottom += f.bottom;
    return true;
}

// Recursive: each owned top-level window is then moved to the front in turn, which leaves the
// owned windows ahead of their owner.
void FakePlatform::BringToTop(WindowHandle window) {
    RemoveFromZOrder(window);
    m_zOrder.insert(m_zOrder.begin(), window);
    // Owned windows stay above their owner.
    for (const auto& entry : Records()) {
        FakeWindow& o = Of(entry.second);
        if (o.alive && !o.isChild() && o.owner == window) BringToTop(o.handle);
    }
}

void FakePlatform::RemoveFromZOrder(WindowHandle window) {
    m_zOrder.erase(std::remove(m_zOrder.begin(), m_zOrder.end(), window), m_zOrder.end());
}

// Chooses the window that takes activation from `window`: its owner when usable, else the
// frontmost usable window in z-order. Usable means alive, not `window`, not being destroyed,
// visible, not minimised and top-level.
void FakePlatform::ActivateNextAfter(WindowHandle window) {
    auto usable = [&](WindowHandle h) {
        FakeWindow* c = FindAlive(h);
        return c && h != window && !c->destroying && c->visible && !c->minimized() && !c->isChild();
    };
    WindowHandle next = nullptr;
    if (FakeWindow* w = Find(window); w && usable(w->owner)) next = w->owner;
    if (!next)
        for (WindowHandle h : m_zOrder)
            if (usable(h)) {
                next = h;
                break;
            }
    if (next) {
        ActivateWindow(next, Activation::kByProgram);
        return;
    }
    // Nothing left to activate: the window just loses activation.
    Deactivate(window);
}

WindowHandle FakePlatform::SetFocusWindow(WindowHandle window) {
    Log("SetFocus", window);
    return WindowModel::SetFocusWindow(window);
}

WindowHandle FakePlatform::SetCaptureWindow(WindowHandle window) {
    Log("SetCapture", window);
    return WindowModel::SetCaptureWindow(window);
}

bool FakePlatform::ReleaseCaptureWindow() {
    // Logs the window that held the capture before the model releases it.
    Log("ReleaseCapture", m_capture);
    return WindowModel::ReleaseCaptureWindow();
}

void FakePlatform::SetCursorShape(CursorShape shape) {
    Log("SetCursor", nullptr, {static_cast<intptr_t>(shape)});
    m_cursor = shape;
}

// Returns the stored m_cursorPos without any query.
Point FakePlatform::GetCursorPosition() {
    return m_cursorPos;
}

}  // namespace kavo::fake

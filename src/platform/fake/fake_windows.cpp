// Window records of the fake platform: creation, destruction, placement,
// visibility, activation and focus, imitating what Windows does for the
// messages the kit relies on.

#include <algorithm>

#include "platform/fake/fake_platform.h"

namespace kavo::fake {

namespace {

constexpr uintptr_t kHandleStep = 16;
// Internal SetWindowPos flags Windows adds to WM_WINDOWPOSCHANGED.
constexpr unsigned kSwpNoClientSize = 0x0800;
constexpr unsigned kSwpNoClientMove = 0x1000;
constexpr int kMinimizedPos = -32000;

WindowHandle HandleOf(size_t index) {
    return reinterpret_cast<WindowHandle>((index + 1) * kHandleStep);
}

}  // namespace

FakeWindow* FakePlatform::Find(WindowHandle window) {
    auto value = reinterpret_cast<uintptr_t>(window);
    if (value == 0 || value % kHandleStep != 0) return nullptr;
    size_t index = value / kHandleStep - 1;
    return index < m_windows.size() ? m_windows[index].get() : nullptr;
}

const FakeWindow* FakePlatform::Find(WindowHandle window) const {
    return const_cast<FakePlatform*>(this)->Find(window);
}

FakeWindow* FakePlatform::FindAlive(WindowHandle window) {
    FakeWindow* w = Find(window);
    return w && w->alive ? w : nullptr;
}

const FakeWindow* FakePlatform::Window(WindowHandle window) const {
    return Find(window);
}

std::vector<WindowHandle> FakePlatform::LiveWindows() const {
    std::vector<WindowHandle> out;
    for (const auto& w : m_windows)
        if (w->alive) out.push_back(w->handle);
    return out;
}

WindowHandle FakePlatform::FindWindowByClass(const WString& className, const WString& text) const {
    for (const auto& w : m_windows)
        if (w->alive && w->className == className && (text.IsEmpty() || w->text == text))
            return w->handle;
    return nullptr;
}

intptr_t FakePlatform::Deliver(FakeWindow& w, uint32_t message, uintptr_t wParam, intptr_t lParam,
                               bool posted) {
    m_delivered.push_back({w.handle, message, wParam, lParam, posted});
    if (w.procedure) return w.procedure(w.handle, message, wParam, lParam);
    return DefaultWindowProc(w.handle, message, wParam, lParam);
}

WindowHandle FakePlatform::TopLevelOf(WindowHandle window) const {
    const FakeWindow* w = Find(window);
    while (w && w->isChild() && w->parent) w = Find(w->parent);
    return w ? w->handle : nullptr;
}

Rect FakePlatform::FrameInsets(uint32_t style, uint32_t /*exStyle*/) const {
    int border = 0;
    if (style & kWsThickFrame)
        border = 4;
    else if (style & (kWsBorder | kWsDlgFrame))
        border = 1;
    int caption = (style & kWsCaption) == kWsCaption ? 20 : 0;
    return {border, border + caption, border, border};
}

Point FakePlatform::ClientOriginOnScreen(const FakeWindow& w) const {
    Point p{w.rect.left + w.client.left, w.rect.top + w.client.top};
    if (w.isChild()) {
        if (const FakeWindow* parent = Find(w.parent)) {
            Point o = ClientOriginOnScreen(*parent);
            p.x += o.x;
            p.y += o.y;
        }
    }
    return p;
}

Rect FakePlatform::ScreenRect(WindowHandle window) const {
    const FakeWindow* w = Find(window);
    if (!w) return {};
    Rect r = w->rect;
    if (w->isChild()) {
        if (const FakeWindow* parent = Find(w->parent)) {
            Point o = ClientOriginOnScreen(*parent);
            r = r.offset(o.x, o.y);
        }
    }
    return r;
}

ClassRegistration FakePlatform::RegisterWindowClass(const WindowClassInfo& info) {
    Log("RegisterWindowClass", nullptr, {static_cast<intptr_t>(info.style)}, info.name);
    if (info.name.IsEmpty()) return ClassRegistration::kFailed;
    auto it = m_classes.find(info.name.str());
    if (it != m_classes.end()) return ClassRegistration::kAlreadyRegistered;
    m_classes[info.name.str()] = {info};
    return ClassRegistration::kRegistered;
}

WindowHandle FakePlatform::CreateNativeWindow(const WindowCreateInfo& info) {
    Log("CreateWindow", info.parent,
        {static_cast<intptr_t>(info.style), static_cast<intptr_t>(info.exStyle), info.x, info.y,
         info.cx, info.cy},
        info.className + u"|" + info.text);
    auto cls = m_classes.find(info.className.str());
    if (cls == m_classes.end()) return nullptr;
    bool child = (info.style & kWsChild) != 0;
    if (child && !FindAlive(info.parent)) return nullptr;

    auto record = std::make_unique<FakeWindow>();
    FakeWindow& w = *record;
    w.handle = HandleOf(m_windows.size());
    w.className = info.className;
    w.procedure = cls->second.info.procedure;
    w.classStyle = cls->second.info.style;
    w.text = info.text;
    w.style = info.style & ~kWsVisible;  // shown after WM_CREATE
    w.exStyle = info.exStyle;
    w.menu = info.menu;
    if (child)
        w.parent = info.parent;
    else
        w.owner = info.parent ? TopLevelOf(info.parent) : nullptr;

    int x = info.x, y = info.y, cx = info.cx, cy = info.cy;
    bool overlapped = !child && !(info.style & kWsPopup);
    if (x == kCwUseDefault) x = y = overlapped ? 26 : 0;
    if (cx == kCwUseDefault) {
        cx = overlapped ? 640 : 0;
        cy = overlapped ? 480 : 0;
    }
    w.rect = {x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
    w.restoreRect = w.rect;
    WindowHandle handle = w.handle;
    m_windows.push_back(std::move(record));
    if (!child) m_zOrder.insert(m_zOrder.begin(), handle);

    CreateStruct cs;
    cs.createParams = info.createParams;
    cs.menu = info.menu;
    cs.parent = info.parent;
    cs.x = x;
    cs.y = y;
    cs.cx = cx;
    cs.cy = cy;
    cs.style = info.style;
    cs.exStyle = info.exStyle;
    cs.name = info.text;
    cs.className = info.className;

    if (!child) {
        MinMaxInfo mmi = QueryMinMax(*Find(handle));
        (void)mmi;
    }
    if (Deliver(*Find(handle), kWmNcCreate, 0, reinterpret_cast<intptr_t>(&cs), false) == 0) {
        SendNcDestroy(*Find(handle));
        return nullptr;
    }
    if (FakeWindow* fw = FindAlive(handle)) {
        Rect r = fw->rect;
        Deliver(*fw, kWmNcCalcSize, 0, reinterpret_cast<intptr_t>(&r), false);
        fw->client = r.offset(-fw->rect.left, -fw->rect.top);
    }
    FakeWindow* fw = FindAlive(handle);
    if (!fw) return nullptr;
    if (Deliver(*fw, kWmCreate, 0, reinterpret_cast<intptr_t>(&cs), false) == -1) {
        DestroyNativeWindow(handle);
        return nullptr;
    }
    fw = FindAlive(handle);
    if (!fw || fw->destroying) return nullptr;
    // Windows sends these after WM_CREATE, whatever happened during it.
    Deliver(*fw, kWmSize, kSizeRestored, MakeLParam(fw->client.width(), fw->client.height()),
            false);
    if ((fw = FindAlive(handle)) == nullptr) return nullptr;
    Deliver(*fw, kWmMove, 0,
            MakeLParam(fw->rect.left + fw->client.left, fw->rect.top + fw->client.top), false);
    if ((fw = FindAlive(handle)) == nullptr) return nullptr;
    if (info.style & kWsVisible) {
        if (child) {
            SetVisible(*fw, true);
        } else {
            ShowNativeWindow(handle, (info.style & kWsMaximize) ? kSwShowMaximized : kSwShow);
        }
    }
    return FindAlive(handle) ? handle : nullptr;
}

bool FakePlatform::IsWindowAlive(WindowHandle window) {
    return FindAlive(window) != nullptr;
}

bool FakePlatform::DestroyNativeWindow(WindowHandle window) {
    Log("DestroyWindow", window);
    FakeWindow* w = FindAlive(window);
    if (!w || w->destroying) return false;
    DestroyTree(*w);
    return true;
}

void FakePlatform::DestroyTree(FakeWindow& start) {
    WindowHandle handle = start.handle;
    start.destroying = true;
    if (start.visible) {
        start.visible = false;
        start.style &= ~kWsVisible;
    }
    if (!start.isChild()) {
        if (m_active == handle) ActivateNextAfter(handle);
        // Owned windows go first.
        for (size_t i = 0; i < m_windows.size(); ++i) {
            FakeWindow& o = *m_windows[i];
            if (o.alive && !o.destroying && !o.isChild() && o.owner == handle) DestroyTree(o);
        }
    }
    if (m_capture && (m_capture == handle || TopLevelOf(m_capture) == handle)) {
        WindowHandle old = m_capture;
        m_capture = nullptr;
        if (FakeWindow* c = FindAlive(old)) Deliver(*c, kWmCaptureChanged, 0, 0, false);
    }
    auto inTree = [&](WindowHandle h) {
        for (const FakeWindow* f = Find(h); f; f = f->isChild() ? Find(f->parent) : nullptr)
            if (f->handle == handle) return true;
        return false;
    };
    if (m_focus && inTree(m_focus)) {
        WindowHandle old = m_focus;
        m_focus = nullptr;
        if (FakeWindow* f = FindAlive(old)) Deliver(*f, kWmKillFocus, 0, 0, false);
    }
    if (FakeWindow* w = FindAlive(handle)) SendDestroy(*w);
    if (FakeWindow* w = FindAlive(handle)) SendNcDestroy(*w);
    if (m_active == handle) m_active = nullptr;
    if (m_trackLeave && !FindAlive(m_trackLeave)) m_trackLeave = nullptr;
}

void FakePlatform::SendDestroy(FakeWindow& w) {
    WindowHandle handle = w.handle;
    w.destroying = true;
    Deliver(w, kWmDestroy, 0, 0, false);
    for (size_t i = 0; i < m_windows.size(); ++i) {
        FakeWindow& c = *m_windows[i];
        if (c.alive && c.isChild() && c.parent == handle) SendDestroy(c);
    }
}

void FakePlatform::SendNcDestroy(FakeWindow& w) {
    WindowHandle handle = w.handle;
    w.destroying = true;
    for (size_t i = 0; i < m_windows.size(); ++i) {
        FakeWindow& c = *m_windows[i];
        if (c.alive && c.isChild() && c.parent == handle) SendNcDestroy(c);
    }
    if (FakeWindow* fw = FindAlive(handle)) {
        Deliver(*fw, kWmNcDestroy, 0, 0, false);
        fw = Find(handle);
        fw->alive = false;
        fw->visible = false;
        fw->timers.clear();
        fw->needsPaint = false;
        RemoveFromZOrder(handle);
        if (m_focus == handle) m_focus = nullptr;
        if (m_capture == handle) m_capture = nullptr;
        if (m_active == handle) m_active = nullptr;
    }
}

void FakePlatform::DestroyAllWindows() {
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < m_windows.size(); ++i) {
            FakeWindow& w = *m_windows[i];
            if (w.alive && !w.destroying && !w.isChild() && !FindAlive(w.owner)) {
                DestroyNativeWindow(w.handle);
                again = true;
            }
        }
    }
}

intptr_t FakePlatform::GetWindowField(WindowHandle window, int index) {
    FakeWindow* w = FindAlive(window);
    if (!w) return 0;
    switch (index) {
        case kGwlStyle:
            return static_cast<intptr_t>(w->style);
        case kGwlExStyle:
            return static_cast<intptr_t>(w->exStyle);
        case kGwlpUserData:
            return w->userData;
        default:
            return 0;
    }
}

intptr_t FakePlatform::SetWindowField(WindowHandle window, int index, intptr_t value) {
    Log("SetWindowField", window, {index, value});
    FakeWindow* w = FindAlive(window);
    if (!w) return 0;
    switch (index) {
        case kGwlStyle: {
            intptr_t old = static_cast<intptr_t>(w->style);
            w->style = static_cast<uint32_t>(value);
            w->visible = (w->style & kWsVisible) != 0;
            return old;
        }
        case kGwlExStyle: {
            intptr_t old = static_cast<intptr_t>(w->exStyle);
            w->exStyle = static_cast<uint32_t>(value);
            return old;
        }
        case kGwlpUserData: {
            intptr_t old = w->userData;
            w->userData = value;
            return old;
        }
        default:
            return 0;
    }
}

bool FakePlatform::SetWindowTitle(WindowHandle window, const WString& text) {
    Log("SetWindowText", window, {}, text);
    FakeWindow* w = FindAlive(window);
    if (!w) return false;
    w->text = text;
    return true;
}

WString FakePlatform::GetWindowTitle(WindowHandle window) {
    FakeWindow* w = FindAlive(window);
    return w ? w->text : WString();
}

void FakePlatform::SetWindowIcon(WindowHandle window, uintptr_t kind, IconHandle icon) {
    Log("SetWindowIcon", window, {static_cast<intptr_t>(kind), reinterpret_cast<intptr_t>(icon)});
    FakeWindow* w = FindAlive(window);
    if (!w) return;
    (kind == kIconBig ? w->bigIcon : w->smallIcon) = icon;
}

bool FakePlatform::IsWindowShown(WindowHandle window) {
    // IsWindowVisible: the window and all its parents.
    for (FakeWindow* w = FindAlive(window); w; w = w->isChild() ? FindAlive(w->parent) : nullptr) {
        if (!w->visible) return false;
        if (!w->isChild()) return true;
    }
    return false;
}

bool FakePlatform::IsMinimized(WindowHandle window) {
    FakeWindow* w = FindAlive(window);
    return w && w->minimized();
}

bool FakePlatform::IsMaximized(WindowHandle window) {
    FakeWindow* w = FindAlive(window);
    return w && w->maximized();
}

void FakePlatform::SetVisible(FakeWindow& w, bool visible) {
    if (w.visible == visible) return;
    WindowHandle handle = w.handle;
    w.visible = visible;
    if (visible) {
        w.style |= kWsVisible;
        InvalidateRectangle(handle, nullptr);
        return;
    }
    w.style &= ~kWsVisible;
    if (!w.isChild() && m_active == handle) ActivateNextAfter(handle);
    if (m_focus) {
        for (FakeWindow* f = FindAlive(m_focus); f;
             f = f->isChild() ? FindAlive(f->parent) : nullptr) {
            if (f->handle == handle) {
                WindowHandle old = m_focus;
                m_focus = nullptr;
                if (FakeWindow* o = FindAlive(old)) Deliver(*o, kWmKillFocus, 0, 0, false);
                break;
            }
        }
    }
}

bool FakePlatform::ShowNativeWindow(WindowHandle window, int command) {
    Log("ShowWindow", window, {command});
    FakeWindow* w = FindAlive(window);
    if (!w) return false;
    bool was = w->visible;
    bool top = !w->isChild();
    auto show = [&](bool activate) {
        FakeWindow* fw = FindAlive(window);
        if (!fw) return;
        if (!fw->visible) {
            Deliver(*fw, kWmShowWindow, 1, 0, false);
            if ((fw = FindAlive(window)) == nullptr) return;
            SetVisible(*fw, true);
        }
        if (top && activate) ActivateWindow(window, false);
    };
    switch (command) {
        case kSwHide:
            if (!was) return false;
            Deliver(*w, kWmShowWindow, 0, 0, false);
            if ((w = FindAlive(window)) != nullptr) SetVisible(*w, false);
            return was;
        case kSwShowNormal:
        case kSwRestore:
        case kSwShowNoActivate:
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
            show(command == kSwShowMinimized);
            if (command == kSwMinimize && m_active == window) ActivateNextAfter(window);
            return was;
        default:
            show(true);
            return was;
    }
}

MinMaxInfo FakePlatform::QueryMinMax(FakeWindow& w) {
    MonitorInfo mon = GetMonitorInfoNear(w.handle);
    Rect f = FrameInsets(w.style, w.exStyle);
    bool captioned = (w.style & kWsCaption) == kWsCaption;
    Rect area = captioned ? mon.workArea : mon.monitor;
    MinMaxInfo mmi;
    mmi.maxSize = {area.width() + f.left + f.right, area.height() + f.left + f.right};
    mmi.maxPosition = {area.left - mon.monitor.left - f.left, area.top - mon.monitor.top - f.left};
    mmi.minTrackSize = {136, 39};
    mmi.maxTrackSize = {mon.monitor.width() + 2 * f.left + 24,
                        mon.monitor.height() + 2 * f.left + 24};
    if (FakeWindow* fw = FindAlive(w.handle))
        Deliver(*fw, kWmGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&mmi), false);
    return mmi;
}

void FakePlatform::Maximize(FakeWindow& w) {
    WindowHandle handle = w.handle;
    if (w.maximized() && !w.minimized()) return;
    if (!w.minimized()) w.restoreRect = w.rect;
    MinMaxInfo mmi = QueryMinMax(w);
    FakeWindow* fw = FindAlive(handle);
    if (!fw) return;
    MonitorInfo mon = GetMonitorInfoNear(handle);
    int cx = std::min(mmi.maxSize.x, mmi.maxTrackSize.x);
    int cy = std::min(mmi.maxSize.y, mmi.maxTrackSize.y);
    int x = mon.monitor.left + mmi.maxPosition.x;
    int y = mon.monitor.top + mmi.maxPosition.y;
    fw->style = (fw->style & ~kWsMinimize) | kWsMaximize;
    fw->restoreToMaximized = false;
    ApplyPlacement(*fw, {x, y, x + cx, y + cy}, kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
}

void FakePlatform::Minimize(FakeWindow& w) {
    if (w.minimized()) return;
    if (!w.maximized()) w.restoreRect = w.rect;
    w.restoreToMaximized = w.maximized();
    w.style = (w.style & ~kWsMaximize) | kWsMinimize;
    ApplyPlacement(w, {kMinimizedPos, kMinimizedPos, kMinimizedPos + 160, kMinimizedPos + 28},
                   kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
}

void FakePlatform::Restore(FakeWindow& w) {
    if (w.minimized() && w.restoreToMaximized) {
        w.style &= ~kWsMinimize;
        Maximize(w);
        return;
    }
    w.style &= ~(kWsMinimize | kWsMaximize);
    w.restoreToMaximized = false;
    ApplyPlacement(w, w.restoreRect, kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
}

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
    Deliver(w, kWmNcCalcSize, 1, reinterpret_cast<intptr_t>(&params), false);
    if (FakeWindow* fw = FindAlive(handle)) {
        Rect c = params.rects[0].offset(-fw->rect.left, -fw->rect.top);
        if (c.right < c.left) c.right = c.left;
        if (c.bottom < c.top) c.bottom = c.top;
        fw->client = c;
    }
}

void FakePlatform::ApplyPlacement(FakeWindow& w, const Rect& target, unsigned flags) {
    WindowHandle handle = w.handle;
    WindowPos pos{handle, nullptr, target.left, target.top, target.width(), target.height(), flags};
    Deliver(w, kWmWindowPosChanging, 0, reinterpret_cast<intptr_t>(&pos), false);
    FakeWindow* fw = FindAlive(handle);
    if (!fw) return;
    Rect old = fw->rect;
    Point oldClientOrigin{old.left + fw->client.left, old.top + fw->client.top};
    Size oldClient{fw->client.width(), fw->client.height()};
    Rect next = old;
    if (!(pos.flags & kSwpNoMove)) next = next.offset(pos.x - old.left, pos.y - old.top);
    if (!(pos.flags & kSwpNoSize)) {
        next.right = next.left + std::max(pos.cx, 0);
        next.bottom = next.top + std::max(pos.cy, 0);
    }
    fw->rect = next;
    bool sized = next.width() != old.width() || next.height() != old.height();
    if (sized || (pos.flags & kSwpFrameChanged)) RecalcClient(*fw, old);
    if ((fw = FindAlive(handle)) == nullptr) return;
    Point clientOrigin{fw->rect.left + fw->client.left, fw->rect.top + fw->client.top};
    bool clientMoved = !(clientOrigin == oldClientOrigin);
    bool clientSized = !(Size{fw->client.width(), fw->client.height()} == oldClient);
    if (clientSized && fw->visible && !(pos.flags & kSwpNoRedraw))
        InvalidateRectangle(handle, nullptr);
    WindowPos changed = pos;
    changed.x = fw->rect.left;
    changed.y = fw->rect.top;
    changed.cx = fw->rect.width();
    changed.cy = fw->rect.height();
    if (!clientMoved) changed.flags |= kSwpNoClientMove;
    if (!clientSized && !(pos.flags & kSwpFrameChanged && fw->minimized()))
        changed.flags |= kSwpNoClientSize;
    Deliver(*fw, kWmWindowPosChanged, 0, reinterpret_cast<intptr_t>(&changed), false);
}

bool FakePlatform::SetWindowPosition(WindowHandle window, WindowHandle insertAfter, int x, int y,
                                     int cx, int cy, unsigned flags) {
    Log("SetWindowPos", window,
        {reinterpret_cast<intptr_t>(insertAfter), x, y, cx, cy, static_cast<intptr_t>(flags)});
    FakeWindow* w = FindAlive(window);
    if (!w) return false;
    Rect target = w->rect;
    if (!(flags & kSwpNoMove)) target = target.offset(x - target.left, y - target.top);
    if (!(flags & kSwpNoSize)) {
        target.right = target.left + std::max(cx, 0);
        target.bottom = target.top + std::max(cy, 0);
    }
    ApplyPlacement(*w, target, flags);
    if ((w = FindAlive(window)) == nullptr) return true;
    bool top = !w->isChild();
    if (top && !(flags & kSwpNoZOrder)) {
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
    if ((flags & kSwpShowWindow) && !w->visible) SetVisible(*w, true);
    if ((w = FindAlive(window)) == nullptr) return true;
    if ((flags & kSwpHideWindow) && w->visible) SetVisible(*w, false);
    if ((w = FindAlive(window)) == nullptr) return true;
    if (top && w->visible && !(flags & kSwpNoActivate)) ActivateWindow(window, false);
    return true;
}

bool FakePlatform::MoveNativeWindow(WindowHandle window, int x, int y, int cx, int cy,
                                    bool repaint) {
    Log("MoveWindow", window, {x, y, cx, cy, repaint ? 1 : 0});
    FakeWindow* w = FindAlive(window);
    if (!w) return false;
    ApplyPlacement(*w, {x, y, x + std::max(cx, 0), y + std::max(cy, 0)},
                   kSwpNoZOrder | kSwpNoActivate | (repaint ? 0u : kSwpNoRedraw));
    return true;
}

bool FakePlatform::GetWindowRectangle(WindowHandle window, Rect& rect) {
    if (!FindAlive(window)) return false;
    rect = ScreenRect(window);
    return true;
}

bool FakePlatform::GetClientRectangle(WindowHandle window, Rect& rect) {
    FakeWindow* w = FindAlive(window);
    if (!w) return false;
    rect = {0, 0, w->client.width(), w->client.height()};
    return true;
}

bool FakePlatform::ClientToScreen(WindowHandle window, Point& point) {
    FakeWindow* w = FindAlive(window);
    if (!w) return false;
    Point o = ClientOriginOnScreen(*w);
    point.x += o.x;
    point.y += o.y;
    return true;
}

bool FakePlatform::ScreenToClient(WindowHandle window, Point& point) {
    FakeWindow* w = FindAlive(window);
    if (!w) return false;
    Point o = ClientOriginOnScreen(*w);
    point.x -= o.x;
    point.y -= o.y;
    return true;
}

bool FakePlatform::AdjustWindowRectangle(Rect& rect, uint32_t style, bool hasMenu,
                                         uint32_t exStyle) {
    Rect f = FrameInsets(style, exStyle);
    rect.left -= f.left;
    rect.top -= f.top + (hasMenu ? 20 : 0);
    rect.right += f.right;
    rect.bottom += f.bottom;
    return true;
}

WindowHandle FakePlatform::GetParentWindow(WindowHandle window) {
    FakeWindow* w = FindAlive(window);
    if (!w) return nullptr;
    return w->isChild() ? w->parent : (FindAlive(w->owner) ? w->owner : nullptr);
}

WindowHandle FakePlatform::GetOwnerWindow(WindowHandle window) {
    FakeWindow* w = FindAlive(window);
    if (!w || w->isChild()) return nullptr;
    return FindAlive(w->owner) ? w->owner : nullptr;
}

void FakePlatform::BringToTop(WindowHandle window) {
    RemoveFromZOrder(window);
    m_zOrder.insert(m_zOrder.begin(), window);
    // Owned windows stay above their owner.
    for (size_t i = 0; i < m_windows.size(); ++i) {
        FakeWindow& o = *m_windows[i];
        if (o.alive && !o.isChild() && o.owner == window) BringToTop(o.handle);
    }
}

void FakePlatform::RemoveFromZOrder(WindowHandle window) {
    m_zOrder.erase(std::remove(m_zOrder.begin(), m_zOrder.end(), window), m_zOrder.end());
}

void FakePlatform::ActivateWindow(WindowHandle window, bool byMouse) {
    WindowHandle top = TopLevelOf(window);
    if (top == m_active) return;
    FakeWindow* w = FindAlive(top);
    if (top && (!w || w->destroying)) return;
    WindowHandle previous = m_active;
    m_active = nullptr;
    if (FakeWindow* p = FindAlive(previous)) {
        Deliver(*p, kWmNcActivate, 0, 0, false);
        if ((p = FindAlive(previous)) != nullptr)
            Deliver(*p, kWmActivate, kWaInactive, reinterpret_cast<intptr_t>(top), false);
    }
    if (m_focus && TopLevelOf(m_focus) != top) {
        WindowHandle old = m_focus;
        m_focus = nullptr;
        if (FakeWindow* f = FindAlive(old)) Deliver(*f, kWmKillFocus, 0, 0, false);
    }
    if (!top || (w = FindAlive(top)) == nullptr || w->destroying) return;
    m_active = top;
    BringToTop(top);
    Deliver(*w, kWmNcActivate, 1, 0, false);
    if ((w = FindAlive(top)) != nullptr && m_active == top)
        Deliver(*w, kWmActivate, byMouse ? kWaClickActive : kWaActive,
                reinterpret_cast<intptr_t>(previous), false);
}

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
        ActivateWindow(next, false);
        return;
    }
    // Nothing left to activate: the window just loses activation.
    if (m_active == window) {
        m_active = nullptr;
        if (FakeWindow* p = FindAlive(window)) {
            Deliver(*p, kWmNcActivate, 0, 0, false);
            if ((p = FindAlive(window)) != nullptr) Deliver(*p, kWmActivate, kWaInactive, 0, false);
        }
        if (m_focus && TopLevelOf(m_focus) == window) {
            WindowHandle old = m_focus;
            m_focus = nullptr;
            if (FakeWindow* f = FindAlive(old)) Deliver(*f, kWmKillFocus, 0, 0, false);
        }
    }
}

WindowHandle FakePlatform::SetFocusWindow(WindowHandle window) {
    Log("SetFocus", window);
    if (!window) {
        WindowHandle old = m_focus;
        m_focus = nullptr;
        if (FakeWindow* f = FindAlive(old)) Deliver(*f, kWmKillFocus, 0, 0, false);
        return old;
    }
    FakeWindow* w = FindAlive(window);
    if (!w || w->destroying) return nullptr;
    WindowHandle top = TopLevelOf(window);
    if (top != m_active) ActivateWindow(top, false);
    if (!FindAlive(window)) return nullptr;
    if (m_focus == window) return window;
    WindowHandle old = m_focus;
    m_focus = window;
    if (FakeWindow* f = FindAlive(old))
        Deliver(*f, kWmKillFocus, reinterpret_cast<uintptr_t>(window), 0, false);
    if (m_focus == window)
        if (FakeWindow* f = FindAlive(window))
            Deliver(*f, kWmSetFocus, reinterpret_cast<uintptr_t>(old), 0, false);
    return old;
}

WindowHandle FakePlatform::GetFocusWindow() {
    return FindAlive(m_focus) ? m_focus : nullptr;
}

WindowHandle FakePlatform::GetActiveNativeWindow() {
    return FindAlive(m_active) ? m_active : nullptr;
}

WindowHandle FakePlatform::SetCaptureWindow(WindowHandle window) {
    Log("SetCapture", window);
    WindowHandle old = m_capture;
    if (FindAlive(window)) m_capture = window;
    return old;
}

bool FakePlatform::ReleaseCaptureWindow() {
    Log("ReleaseCapture", m_capture);
    WindowHandle old = m_capture;
    m_capture = nullptr;
    if (FakeWindow* c = FindAlive(old)) Deliver(*c, kWmCaptureChanged, 0, 0, false);
    return true;
}

WindowHandle FakePlatform::GetCaptureWindow() {
    return FindAlive(m_capture) ? m_capture : nullptr;
}

void FakePlatform::TrackMouseLeave(WindowHandle window) {
    if (FindAlive(window)) m_trackLeave = window;
}

void FakePlatform::SetCursorShape(CursorShape shape) {
    Log("SetCursor", nullptr, {static_cast<intptr_t>(shape)});
    m_cursor = shape;
}

Point FakePlatform::GetCursorPosition() {
    return m_cursorPos;
}

}  // namespace kavo::fake

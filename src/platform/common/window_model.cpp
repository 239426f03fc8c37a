#include "platform/common/window_model.h"

#include <algorithm>

namespace kavo {

namespace {

constexpr uintptr_t kHandleStep = 16;
constexpr intptr_t kHtBorder = 18;

CursorShape CursorOfHit(intptr_t hit) {
    switch (hit) {
        case kHtLeft:
        case kHtRight:
            return CursorShape::kSizeWE;
        case kHtTop:
        case kHtBottom:
            return CursorShape::kSizeNS;
        case kHtTopLeft:
        case kHtBottomRight:
            return CursorShape::kSizeNWSE;
        case kHtTopRight:
        case kHtBottomLeft:
            return CursorShape::kSizeNESW;
        default:
            return CursorShape::kArrow;
    }
}

}  // namespace

// ---- Hooks with nothing to do by default ----------------------------------------

Rect WindowModel::FrameInsets(uint32_t, uint32_t) const {
    return {};
}

void WindowModel::StoreClientArea(WindowRecord&, const Rect&) {}
void WindowModel::SyncNativeVisibility(WindowRecord&) {}
void WindowModel::PrepareShow(WindowRecord&, bool) {}
void WindowModel::FinishShow(WindowRecord&, bool) {}
void WindowModel::SetNativeIconic(WindowRecord&, bool) {}
void WindowModel::IconicChanged(WindowHandle) {}
void WindowModel::RequestNativeActivation(WindowRecord&, bool) {}
void WindowModel::RaiseActivated(WindowHandle) {}
void WindowModel::FocusNatively(WindowRecord&) {}
void WindowModel::ApplyTitle(WindowRecord&) {}
void WindowModel::ApplyIcons(WindowRecord&) {}
void WindowModel::ApplyStyle(WindowRecord&, uint32_t) {}
void WindowModel::ApplyExStyle(WindowRecord&) {}
void WindowModel::NoteDelivery(const WindowRecord&, uint32_t, uintptr_t, intptr_t, bool) {}

// ---- The window table ----------------------------------------------------------

WindowHandle WindowModel::AddRecord(std::unique_ptr<WindowRecord> record) {
    uintptr_t key = m_nextHandle++ * kHandleStep;
    record->handle = reinterpret_cast<WindowHandle>(key);
    WindowHandle handle = record->handle;
    m_windows[key] = std::move(record);
    return handle;
}

WindowRecord* WindowModel::FindRecord(WindowHandle window) {
    auto it = m_windows.find(reinterpret_cast<uintptr_t>(window));
    return it == m_windows.end() ? nullptr : it->second.get();
}

const WindowRecord* WindowModel::FindRecord(WindowHandle window) const {
    return const_cast<WindowModel*>(this)->FindRecord(window);
}

WindowRecord* WindowModel::FindAliveRecord(WindowHandle window) {
    WindowRecord* w = FindRecord(window);
    return w && w->alive ? w : nullptr;
}

std::unique_ptr<WindowRecord> WindowModel::TakeRecord(WindowHandle window) {
    auto it = m_windows.find(reinterpret_cast<uintptr_t>(window));
    if (it == m_windows.end()) return nullptr;
    std::unique_ptr<WindowRecord> record = std::move(it->second);
    m_windows.erase(it);
    return record;
}

const WindowClassInfo* WindowModel::FindClass(const WString& name) const {
    auto it = m_classes.find(name.str());
    return it == m_classes.end() ? nullptr : &it->second;
}

ClassRegistration WindowModel::RegisterWindowClass(const WindowClassInfo& info) {
    if (info.name.IsEmpty()) return ClassRegistration::kFailed;
    if (m_classes.count(info.name.str())) return ClassRegistration::kAlreadyRegistered;
    m_classes[info.name.str()] = info;
    return ClassRegistration::kRegistered;
}

// ---- Creation --------------------------------------------------------------------

WindowHandle WindowModel::CreateNativeWindow(const WindowCreateInfo& info) {
    const WindowClassInfo* cls = FindClass(info.className);
    if (!cls) return nullptr;
    bool child = (info.style & kWsChild) != 0;
    if (child && !FindAliveRecord(info.parent)) return nullptr;

    std::unique_ptr<WindowRecord> record = NewRecord(info);
    WindowRecord& w = *record;
    w.className = info.className;
    w.procedure = cls->procedure;
    w.classStyle = cls->style;
    w.text = info.text;
    w.style = info.style & ~kWsVisible;  // shown after WM_CREATE
    w.exStyle = info.exStyle;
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
    WindowHandle handle = AddRecord(std::move(record));
    BuildNative(w);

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
    return SendCreationMessages(handle, cs) ? handle : nullptr;
}

bool WindowModel::SendCreationMessages(WindowHandle handle, CreateStruct& cs) {
    WindowRecord* w = FindAliveRecord(handle);
    if (w && !w->isChild()) QueryMinMax(*w);
    if ((w = FindAliveRecord(handle)) == nullptr) return false;
    if (Deliver(*w, kWmNcCreate, 0, reinterpret_cast<intptr_t>(&cs)) == 0) {
        if ((w = FindAliveRecord(handle)) != nullptr) SendNcDestroy(*w);
        return false;
    }
    if ((w = FindAliveRecord(handle)) == nullptr) return false;
    Rect r = w->rect;
    Deliver(*w, kWmNcCalcSize, 0, reinterpret_cast<intptr_t>(&r));
    if ((w = FindAliveRecord(handle)) == nullptr) return false;
    StoreClientArea(*w, r.offset(-w->rect.left, -w->rect.top));
    if (Deliver(*w, kWmCreate, 0, reinterpret_cast<intptr_t>(&cs)) == -1) {
        DestroyNativeWindow(handle);
        return false;
    }
    w = FindAliveRecord(handle);
    if (!w || w->destroying) return false;
    // Windows sends these after WM_CREATE, whatever happened during it.
    Rect client = ClientArea(*w);
    Deliver(*w, kWmSize, kSizeRestored, MakeLParam(client.width(), client.height()));
    if ((w = FindAliveRecord(handle)) == nullptr) return false;
    client = ClientArea(*w);
    Deliver(*w, kWmMove, 0, MakeLParam(w->rect.left + client.left, w->rect.top + client.top));
    if ((w = FindAliveRecord(handle)) == nullptr) return false;
    if (cs.style & kWsVisible) {
        if (w->isChild())
            SetVisible(*w, true);
        else
            ShowNativeWindow(handle, (cs.style & kWsMaximize) ? kSwShowMaximized : kSwShow);
    }
    return FindAliveRecord(handle) != nullptr;
}

// ---- Destruction -------------------------------------------------------------------

std::vector<WindowHandle> WindowModel::ChildrenOf(WindowHandle parent) const {
    std::vector<WindowHandle> out;
    for (const auto& entry : m_windows) {
        const WindowRecord& c = *entry.second;
        if (c.alive && c.isChild() && c.parent == parent) out.push_back(c.handle);
    }
    return out;
}

std::vector<WindowHandle> WindowModel::OwnedBy(WindowHandle owner) const {
    std::vector<WindowHandle> out;
    for (const auto& entry : m_windows) {
        const WindowRecord& o = *entry.second;
        if (o.alive && !o.isChild() && o.owner == owner) out.push_back(o.handle);
    }
    return out;
}

bool WindowModel::DestroyNativeWindow(WindowHandle window) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w || w->destroying) return false;
    DestroyTree(*w);
    return true;
}

void WindowModel::DestroyTree(WindowRecord& start) {
    WindowHandle handle = start.handle;
    start.destroying = true;
    if (start.visible) SetVisible(start, false);
    if (WindowRecord* w = FindAliveRecord(handle); w && !w->isChild()) {
        if (m_active == handle) ActiveWindowGone(handle);
        for (WindowHandle o : OwnedBy(handle))
            if (WindowRecord* ow = FindAliveRecord(o); ow && !ow->destroying) DestroyTree(*ow);
    }
    if (m_capture && (m_capture == handle || TopLevelOf(m_capture) == handle)) {
        WindowHandle old = m_capture;
        m_capture = nullptr;
        if (WindowRecord* c = FindAliveRecord(old)) Deliver(*c, kWmCaptureChanged, 0, 0);
    }
    DropFocusWithin(handle);
    if (WindowRecord* w = FindAliveRecord(handle)) SendDestroy(*w);
    if (WindowRecord* w = FindAliveRecord(handle)) SendNcDestroy(*w);
}

void WindowModel::SendDestroy(WindowRecord& w) {
    WindowHandle handle = w.handle;
    w.destroying = true;
    Deliver(w, kWmDestroy, 0, 0);
    for (WindowHandle c : ChildrenOf(handle))
        if (WindowRecord* cw = FindAliveRecord(c)) SendDestroy(*cw);
}

void WindowModel::SendNcDestroy(WindowRecord& w) {
    WindowHandle handle = w.handle;
    w.destroying = true;
    for (WindowHandle c : ChildrenOf(handle))
        if (WindowRecord* cw = FindAliveRecord(c)) SendNcDestroy(*cw);
    WindowRecord* fw = FindAliveRecord(handle);
    if (!fw) return;
    Deliver(*fw, kWmNcDestroy, 0, 0);
    ReleaseRecord(handle);
    if (m_focus == handle) m_focus = nullptr;
    if (m_capture == handle) m_capture = nullptr;
    if (m_active == handle) m_active = nullptr;
    if (m_trackLeave == handle) m_trackLeave = nullptr;
}

intptr_t WindowModel::Deliver(WindowRecord& w, uint32_t message, uintptr_t wParam, intptr_t lParam,
                              bool posted) {
    NoteDelivery(w, message, wParam, lParam, posted);
    if (w.procedure) return w.procedure(w.handle, message, wParam, lParam);
    return DefaultWindowProc(w.handle, message, wParam, lParam);
}

WindowHandle WindowModel::TopLevelOf(WindowHandle window) const {
    const WindowRecord* w = FindRecord(window);
    while (w && w->isChild() && w->parent) w = FindRecord(w->parent);
    return w ? w->handle : nullptr;
}

Point WindowModel::ClientOriginOnScreen(const WindowRecord& w) const {
    Rect client = ClientArea(w);
    Point p{w.rect.left + client.left, w.rect.top + client.top};
    if (w.isChild()) {
        if (const WindowRecord* parent = FindRecord(w.parent)) {
            Point o = ClientOriginOnScreen(*parent);
            p.x += o.x;
            p.y += o.y;
        }
    }
    return p;
}

Rect WindowModel::ScreenRectOf(const WindowRecord& w) const {
    Rect r = w.rect;
    if (w.isChild()) {
        if (const WindowRecord* parent = FindRecord(w.parent)) {
            Point o = ClientOriginOnScreen(*parent);
            r = r.offset(o.x, o.y);
        }
    }
    return r;
}

void WindowModel::DropFocusWithin(WindowHandle window) {
    if (!m_focus) return;
    for (WindowRecord* f = FindAliveRecord(m_focus); f;
         f = f->isChild() ? FindAliveRecord(f->parent) : nullptr) {
        if (f->handle != window) continue;
        WindowHandle old = m_focus;
        m_focus = nullptr;
        if (WindowRecord* o = FindAliveRecord(old)) Deliver(*o, kWmKillFocus, 0, 0);
        return;
    }
}

// ---- Fields, title, icons ------------------------------------------------------

bool WindowModel::IsWindowAlive(WindowHandle window) {
    return FindAliveRecord(window) != nullptr;
}

intptr_t WindowModel::GetWindowField(WindowHandle window, int index) {
    WindowRecord* w = FindAliveRecord(window);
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

intptr_t WindowModel::SetWindowField(WindowHandle window, int index, intptr_t value) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return 0;
    intptr_t old = 0;
    switch (index) {
        case kGwlStyle:
            old = static_cast<intptr_t>(w->style);
            w->style = static_cast<uint32_t>(value);
            // The visibility flag follows the style, as on Windows; what is
            // on screen changes with the next show or placement.
            w->visible = (w->style & kWsVisible) != 0;
            ApplyStyle(*w, static_cast<uint32_t>(old));
            return old;
        case kGwlExStyle:
            old = static_cast<intptr_t>(w->exStyle);
            w->exStyle = static_cast<uint32_t>(value);
            ApplyExStyle(*w);
            return old;
        case kGwlpUserData:
            old = w->userData;
            w->userData = value;
            return old;
        default:
            return 0;
    }
}

bool WindowModel::SetWindowTitle(WindowHandle window, const WString& text) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return false;
    w->text = text;
    ApplyTitle(*w);
    return true;
}

WString WindowModel::GetWindowTitle(WindowHandle window) {
    WindowRecord* w = FindAliveRecord(window);
    return w ? w->text : WString();
}

void WindowModel::SetWindowIcon(WindowHandle window, uintptr_t kind, IconHandle icon) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return;
    (kind == kIconBig ? w->bigIcon : w->smallIcon) = icon;
    ApplyIcons(*w);
}

// ---- State and geometry --------------------------------------------------------

bool WindowModel::IsWindowShown(WindowHandle window) {
    // IsWindowVisible: the window and all its parents.
    for (WindowRecord* w = FindAliveRecord(window); w;
         w = w->isChild() ? FindAliveRecord(w->parent) : nullptr) {
        if (!w->visible) return false;
        if (!w->isChild()) return true;
    }
    return false;
}

bool WindowModel::IsMinimized(WindowHandle window) {
    WindowRecord* w = FindAliveRecord(window);
    return w && w->minimized();
}

bool WindowModel::IsMaximized(WindowHandle window) {
    WindowRecord* w = FindAliveRecord(window);
    return w && w->maximized();
}

bool WindowModel::GetWindowRectangle(WindowHandle window, Rect& rect) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return false;
    rect = ScreenRectOf(*w);
    return true;
}

bool WindowModel::GetClientRectangle(WindowHandle window, Rect& rect) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return false;
    Rect client = ClientArea(*w);
    rect = {0, 0, client.width(), client.height()};
    return true;
}

bool WindowModel::ClientToScreen(WindowHandle window, Point& point) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return false;
    Point o = ClientOriginOnScreen(*w);
    point.x += o.x;
    point.y += o.y;
    return true;
}

bool WindowModel::ScreenToClient(WindowHandle window, Point& point) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return false;
    Point o = ClientOriginOnScreen(*w);
    point.x -= o.x;
    point.y -= o.y;
    return true;
}

WindowHandle WindowModel::GetParentWindow(WindowHandle window) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return nullptr;
    return w->isChild() ? w->parent : (FindAliveRecord(w->owner) ? w->owner : nullptr);
}

WindowHandle WindowModel::GetOwnerWindow(WindowHandle window) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w || w->isChild()) return nullptr;
    return FindAliveRecord(w->owner) ? w->owner : nullptr;
}

WindowHandle WindowModel::GetFocusWindow() {
    return FindAliveRecord(m_focus) ? m_focus : nullptr;
}

WindowHandle WindowModel::GetActiveNativeWindow() {
    return FindAliveRecord(m_active) ? m_active : nullptr;
}

WindowHandle WindowModel::GetCaptureWindow() {
    return FindAliveRecord(m_capture) ? m_capture : nullptr;
}

int WindowModel::GetMetric(int index) {
    MonitorInfo primary = GetMonitorInfoNear(nullptr);
    switch (index) {
        case kSmCxScreen:
            return primary.monitor.width();
        case kSmCyScreen:
            return primary.monitor.height();
        case kSmCxIcon:
        case kSmCyIcon:
            return 32;
        case kSmCxSmIcon:
        case kSmCySmIcon:
            return 16;
        default:
            return 0;
    }
}

Rect WindowModel::GetPrimaryWorkArea() {
    return GetMonitorInfoNear(nullptr).workArea;
}

// ---- Visibility ------------------------------------------------------------------

void WindowModel::SetVisible(WindowRecord& w, bool visible) {
    if (w.visible == visible) {
        SyncNativeVisibility(w);
        return;
    }
    WindowHandle handle = w.handle;
    w.visible = visible;
    if (visible) {
        w.style |= kWsVisible;
        SyncNativeVisibility(w);
        InvalidateRectangle(handle, nullptr);
        return;
    }
    w.style &= ~kWsVisible;
    SyncNativeVisibility(w);
    if (!w.isChild() && m_active == handle) ActiveWindowGone(handle);
    DropFocusWithin(handle);
}

bool WindowModel::ShowNativeWindow(WindowHandle window, int command) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return false;
    bool was = w->visible;
    bool top = !w->isChild();
    auto show = [&](bool activate) {
        WindowRecord* fw = FindAliveRecord(window);
        if (!fw) return;
        PrepareShow(*fw, activate);
        if (!fw->visible) {
            Deliver(*fw, kWmShowWindow, 1, 0);
            if ((fw = FindAliveRecord(window)) == nullptr) return;
            SetVisible(*fw, true);
        } else {
            SyncNativeVisibility(*fw);
        }
        if ((fw = FindAliveRecord(window)) == nullptr) return;
        FinishShow(*fw, activate && top);
        if (top && activate) ActivateWindow(window, Activation::kByProgram);
    };
    switch (command) {
        case kSwHide:
            if (!was) return false;
            Deliver(*w, kWmShowWindow, 0, 0);
            if ((w = FindAliveRecord(window)) != nullptr) SetVisible(*w, false);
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
    bool captioned = (w.style & kWsCaption) == kWsCaption;
    Rect area = captioned ? mon.workArea : mon.monitor;
    MinMaxInfo mmi;
    mmi.maxSize = {area.width() + f.left + f.right, area.height() + f.left + f.right};
    mmi.maxPosition = {area.left - mon.monitor.left - f.left, area.top - mon.monitor.top - f.left};
    SetTrackLimits(mmi, mon, f);
    WindowHandle handle = w.handle;
    if (WindowRecord* fw = FindAliveRecord(handle))
        Deliver(*fw, kWmGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&mmi));
    return mmi;
}

void WindowModel::Maximize(WindowRecord& w) {
    WindowHandle handle = w.handle;
    if (w.maximized() && !w.minimized()) return;
    if (!w.minimized()) w.restoreRect = w.rect;
    bool wasMinimized = w.minimized();
    MinMaxInfo mmi = QueryMinMax(w);
    WindowRecord* fw = FindAliveRecord(handle);
    if (!fw) return;
    MonitorInfo mon = GetMonitorInfoNear(handle);
    int cx = std::min(mmi.maxSize.x, mmi.maxTrackSize.x);
    int cy = std::min(mmi.maxSize.y, mmi.maxTrackSize.y);
    int x = mon.monitor.left + mmi.maxPosition.x;
    int y = mon.monitor.top + mmi.maxPosition.y;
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
        Maximize(w);
        IconicChanged(handle);
        return;
    }
    w.style &= ~(kWsMinimize | kWsMaximize);
    w.restoreToMaximized = false;
    ApplyPlacement(w, w.restoreRect, kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
    if (wasMinimized) IconicChanged(handle);
}

void WindowModel::ApplyPlacement(WindowRecord& w, const Rect& target, unsigned flags) {
    WindowHandle handle = w.handle;
    WindowPos pos{handle, nullptr, target.left, target.top, target.width(), target.height(), flags};
    Deliver(w, kWmWindowPosChanging, 0, reinterpret_cast<intptr_t>(&pos));
    WindowRecord* fw = FindAliveRecord(handle);
    if (!fw) return;
    Rect old = fw->rect;
    Rect oldClient = ClientArea(*fw);
    Point oldClientOrigin{old.left + oldClient.left, old.top + oldClient.top};
    Rect next = old;
    if (!(pos.flags & kSwpNoMove)) next = next.offset(pos.x - old.left, pos.y - old.top);
    if (!(pos.flags & kSwpNoSize)) {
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
    Deliver(*fw, kWmWindowPosChanged, 0, reinterpret_cast<intptr_t>(&changed));
}

Rect WindowModel::PlacementTarget(const WindowRecord& w, int x, int y, int cx, int cy,
                                  unsigned flags) {
    Rect target = w.rect;
    if (!(flags & kSwpNoMove)) target = target.offset(x - target.left, y - target.top);
    if (!(flags & kSwpNoSize)) {
        target.right = target.left + std::max(cx, 0);
        target.bottom = target.top + std::max(cy, 0);
    }
    return target;
}

bool WindowModel::ApplyShowHideFlags(WindowHandle window, unsigned flags) {
    WindowRecord* w = FindAliveRecord(window);
    if (w && (flags & kSwpShowWindow) && !w->visible) SetVisible(*w, true);
    if ((w = FindAliveRecord(window)) == nullptr) return false;
    if ((flags & kSwpHideWindow) && w->visible) SetVisible(*w, false);
    return FindAliveRecord(window) != nullptr;
}

bool WindowModel::MoveNativeWindow(WindowHandle window, int x, int y, int cx, int cy,
                                   bool repaint) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return false;
    ApplyPlacement(*w, {x, y, x + std::max(cx, 0), y + std::max(cy, 0)},
                   kSwpNoZOrder | kSwpNoActivate | (repaint ? 0u : kSwpNoRedraw));
    return true;
}

// ---- Activation, focus, capture ----------------------------------------------------

void WindowModel::ActivateWindow(WindowHandle window, Activation how) {
    WindowHandle top = TopLevelOf(window);
    WindowRecord* w = FindAliveRecord(top);
    if (!w || w->destroying) return;
    if (top == m_active) return;
    RequestNativeActivation(*w, how != Activation::kBySystem);
    WindowHandle previous = m_active;
    m_active = nullptr;
    if (WindowRecord* p = FindAliveRecord(previous)) {
        Deliver(*p, kWmNcActivate, 0, 0);
        if ((p = FindAliveRecord(previous)) != nullptr)
            Deliver(*p, kWmActivate, kWaInactive, reinterpret_cast<intptr_t>(top));
    }
    if (m_focus && TopLevelOf(m_focus) != top) {
        WindowHandle old = m_focus;
        m_focus = nullptr;
        if (WindowRecord* f = FindAliveRecord(old)) Deliver(*f, kWmKillFocus, 0, 0);
    }
    if ((w = FindAliveRecord(top)) == nullptr || w->destroying) return;
    m_active = top;
    RaiseActivated(top);
    if ((w = FindAliveRecord(top)) == nullptr) return;
    Deliver(*w, kWmNcActivate, 1, 0);
    if ((w = FindAliveRecord(top)) != nullptr && m_active == top)
        Deliver(*w, kWmActivate, how == Activation::kByMouse ? kWaClickActive : kWaActive,
                reinterpret_cast<intptr_t>(previous));
}

void WindowModel::Deactivate(WindowHandle window) {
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
    if (!window) {
        WindowHandle old = m_focus;
        m_focus = nullptr;
        if (WindowRecord* f = FindAliveRecord(old)) Deliver(*f, kWmKillFocus, 0, 0);
        return old;
    }
    WindowRecord* w = FindAliveRecord(window);
    if (!w || w->destroying) return nullptr;
    WindowHandle top = TopLevelOf(window);
    if (top != m_active) ActivateWindow(top, Activation::kByProgram);
    if ((w = FindAliveRecord(window)) == nullptr) return nullptr;
    WindowHandle old = m_focus;
    FocusNatively(*w);
    MoveFocus(window);
    return old;
}

WindowHandle WindowModel::SetCaptureWindow(WindowHandle window) {
    WindowHandle old = m_capture;
    if (FindAliveRecord(window)) m_capture = window;
    return old;
}

bool WindowModel::ReleaseCaptureWindow() {
    WindowHandle old = m_capture;
    m_capture = nullptr;
    if (WindowRecord* c = FindAliveRecord(old)) Deliver(*c, kWmCaptureChanged, 0, 0);
    return true;
}

void WindowModel::TrackMouseLeave(WindowHandle window) {
    if (FindAliveRecord(window)) m_trackLeave = window;
}

// ---- Painting ------------------------------------------------------------------

void WindowModel::InvalidateRectangle(WindowHandle window, const Rect* rect) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return;
    Rect client = ClientArea(*w);
    Rect all{0, 0, client.width(), client.height()};
    Rect r = rect ? rect->intersect(all) : all;
    if (r.empty()) return;
    w->updateRect = w->needsPaint ? w->updateRect.unite(r) : r;
    w->needsPaint = true;
}

void WindowModel::UpdateNow(WindowHandle window) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w || !w->needsPaint || !IsWindowShown(window) || w->minimized()) return;
    Deliver(*w, kWmPaint, 0, 0);
    if ((w = FindAliveRecord(window)) != nullptr) w->needsPaint = false;
}

Rect WindowModel::BeginPaint(WindowHandle window) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return {};
    Rect r = w->needsPaint ? w->updateRect : Rect{};
    w->needsPaint = false;
    w->updateRect = {};
    return r;
}

// ---- Messages ------------------------------------------------------------------

bool WindowModel::PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) {
    if (window && !FindAliveRecord(window)) return false;
    m_queue.push_back({window, message, wParam, lParam});
    return true;
}

intptr_t WindowModel::SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam) {
    WindowRecord* w = FindAliveRecord(window);
    return w ? Deliver(*w, message, wParam, lParam) : 0;
}

void WindowModel::PostQuit(int code) {
    m_quitCode = code;
}

bool WindowModel::TakeQueued(Message& message) {
    if (m_queue.empty()) return false;
    message = m_queue.front();
    m_queue.pop_front();
    return true;
}

bool WindowModel::NextPaint(Message& message) {
    for (const auto& entry : m_windows) {
        const WindowRecord& w = *entry.second;
        if (w.alive && w.needsPaint && !w.minimized() && IsWindowShown(w.handle)) {
            message = {w.handle, kWmPaint, 0, 0};
            return true;
        }
    }
    return false;
}

bool WindowModel::NextMessage(Message& message) {
    if (TakeQueued(message)) return true;
    if (m_quitCode) {
        message = {nullptr, kWmQuit, static_cast<uintptr_t>(*m_quitCode), 0};
        m_quitCode.reset();
        return true;
    }
    return NextPaint(message);
}

void WindowModel::TranslateKeyMessage(const Message& message) {
    bool sys = message.message == kWmSysKeyDown;
    if (message.message != kWmKeyDown && !sys) return;
    char16_t ch = CharOfKey(message);
    if (ch == 0) return;
    m_queue.push_front({message.window, sys ? kWmSysChar : kWmChar, ch, message.lParam});
}

bool WindowModel::ProcessMessage(const Message& original, IMessagePreTranslator* preTranslator) {
    Message message = original;
    if (preTranslator && preTranslator->PreTranslate(message)) return true;
    TranslateKeyMessage(message);
    WindowRecord* w = FindAliveRecord(message.window);
    if (!w) return false;
    Deliver(*w, message.message, message.wParam, message.lParam, true);
    // A paint handler that does not validate would otherwise be asked forever.
    if (message.message == kWmPaint)
        if ((w = FindAliveRecord(message.window)) != nullptr) w->needsPaint = false;
    return false;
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
    intptr_t hit = SendWindowMessage(window, kWmNcHitTest, 0, LParamFromPoint(screen));
    if (!FindAliveRecord(window)) return;
    SendWindowMessage(window, kWmSetCursor, reinterpret_cast<uintptr_t>(window),
                      MakeLParam(static_cast<int>(hit), static_cast<int>(clientMessage)));
    if (!FindAliveRecord(window)) return;
    if (m_trackLeave && (m_trackLeave != window || hit != kHtClient)) {
        WindowHandle left = m_trackLeave;
        m_trackLeave = nullptr;
        if (FindAliveRecord(left)) m_queue.push_back({left, kWmMouseLeave, 0, 0});
    }
    bool down = clientMessage == kWmLButtonDown || clientMessage == kWmRButtonDown ||
                clientMessage == kWmLButtonDblClk;
    if (down) {
        WindowHandle top = TopLevelOf(window);
        if (top != m_active) {
            intptr_t answer = SendWindowMessage(
                window, kWmMouseActivate, reinterpret_cast<uintptr_t>(top),
                MakeLParam(static_cast<int>(hit), static_cast<int>(clientMessage)));
            if (answer != kMaNoActivate && answer != kMaNoActivateAndEat)
                ActivateWindow(top, Activation::kByMouse);
            if (answer == kMaNoActivateAndEat) return;
        }
    }
    if (!FindAliveRecord(window)) return;
    if (hit == kHtClient)
        DispatchMouse({window, clientMessage, keys, LParamFromPoint(client)});
    else if (ncMessage)
        DispatchMouse({window, ncMessage, static_cast<uintptr_t>(hit), LParamFromPoint(screen)});
}

// ---- Default processing ----------------------------------------------------------

intptr_t WindowModel::DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return 0;
    switch (message) {
        case kWmNcCreate:
            return 1;
        case kWmNcCalcSize: {
            Rect f = FrameInsets(w->style, w->exStyle);
            Rect* r = wParam ? &reinterpret_cast<NcCalcSizeParams*>(lParam)->rects[0]
                             : reinterpret_cast<Rect*>(lParam);
            r->left += f.left;
            r->top += f.top;
            r->right -= f.right;
            r->bottom -= f.bottom;
            return 0;
        }
        case kWmNcHitTest: {
            Point p = PointFromLParam(lParam);
            Rect screen = ScreenRectOf(*w);
            if (!screen.contains(p)) return kHtNowhere;
            Point o = ClientOriginOnScreen(*w);
            Rect area = ClientArea(*w);
            Rect client = area.offset(o.x - area.left, o.y - area.top);
            if (client.contains(p)) return kHtClient;
            Rect f = FrameInsets(w->style, w->exStyle);
            if ((w->style & kWsCaption) == kWsCaption && p.y < client.top &&
                p.y >= screen.top + f.left)
                return kHtCaption;
            return kHtBorder;
        }
        case kWmNcActivate:
            return 1;
        case kWmMouseActivate:
            return kMaActivate;
        case kWmActivate:
            if (LowWord(wParam) != kWaInactive && !w->minimized()) SetFocusWindow(window);
            return 0;
        case kWmSetCursor:
            SetCursorShape(
                CursorOfHit(static_cast<int16_t>(LowWord(static_cast<uintptr_t>(lParam)))));
            return 1;
        case kWmClose:
            DestroyNativeWindow(window);
            return 0;
        case kWmEraseBkgnd:
            return 1;
        case kWmPaint:
            BeginPaint(window);
            EndPaint(window);
            return 0;
        case kWmWindowPosChanged:
            return DefaultWindowPosChanged(*w, *reinterpret_cast<WindowPos*>(lParam));
        case kWmSysCommand:
            return DefaultSysCommand(*w, wParam);
        case kWmNcLButtonDown:
            if (wParam == static_cast<uintptr_t>(kHtCaption))
                SendWindowMessage(window, kWmSysCommand, kScMove + kHtCaption, lParam);
            else if (wParam >= static_cast<uintptr_t>(kHtLeft) &&
                     wParam <= static_cast<uintptr_t>(kHtBottomRight))
                SendWindowMessage(window, kWmSysCommand, kScSize + (wParam - 9), lParam);
            return 0;
        case kWmNcLButtonDblClk:
            if (wParam == static_cast<uintptr_t>(kHtCaption) && (w->style & kWsMaximizeBox))
                SendWindowMessage(window, kWmSysCommand, w->maximized() ? kScRestore : kScMaximize,
                                  lParam);
            return 0;
        case kWmSysKeyDown:
            if (wParam == kVkF4 && (lParam & kKeyAltDownFlag))
                PostWindowMessage(TopLevelOf(window), kWmSysCommand, kScClose, 0);
            return 0;
        case kWmSetText:
            w->text = WString(reinterpret_cast<const char16_t*>(lParam));
            ApplyTitle(*w);
            return 1;
        case kWmSetIcon:
            (wParam == kIconBig ? w->bigIcon : w->smallIcon) = reinterpret_cast<IconHandle>(lParam);
            ApplyIcons(*w);
            return 0;
        default:
            return 0;
    }
}

intptr_t WindowModel::DefaultWindowPosChanged(WindowRecord& w, const WindowPos& pos) {
    WindowHandle window = w.handle;
    if (!(pos.flags & kSwpNoClientMove)) {
        Rect client = ClientArea(w);
        SendWindowMessage(window, kWmMove, 0,
                          MakeLParam(w.rect.left + client.left, w.rect.top + client.top));
    }
    WindowRecord* fw = FindAliveRecord(window);
    if (!fw || (pos.flags & kSwpNoClientSize)) return 0;
    uintptr_t kind = fw->minimized()   ? kSizeMinimized
                     : fw->maximized() ? kSizeMaximized
                                       : kSizeRestored;
    Rect client = ClientArea(*fw);
    SendWindowMessage(window, kWmSize, kind, MakeLParam(client.width(), client.height()));
    return 0;
}

intptr_t WindowModel::DefaultSysCommand(WindowRecord& w, uintptr_t command) {
    WindowHandle window = w.handle;
    switch (command & 0xFFF0) {
        case kScClose:
            SendWindowMessage(window, kWmClose, 0, 0);
            return 0;
        case kScMinimize:
            ShowNativeWindow(window, kSwMinimize);
            return 0;
        case kScMaximize:
            ShowNativeWindow(window, kSwMaximize);
            return 0;
        case kScRestore:
            ShowNativeWindow(window, kSwRestore);
            return 0;
        case kScMove:
            BeginSystemDrag(w, kHtCaption);
            return 0;
        case kScSize:
            BeginSystemDrag(w, static_cast<intptr_t>(command & 0x000F) + 9);
            return 0;
        default:
            return 0;
    }
}

}  // namespace kavo

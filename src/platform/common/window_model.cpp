// The window table, the records' fields and where windows are on screen.

#include "platform/common/window_model.h"

namespace kavo {

namespace {

// Handle keys are the counter times 16, so the first record gets 16 and the second 32; the counter
// starts at 1 and only grows, so key 0 is never stored and null can only mean no window.
constexpr uintptr_t kHandleStep = 16;

}  // namespace

// ---- Hooks with nothing to do by default ----------------------------------------

Rect WindowModel::FrameInsets(uint32_t, uint32_t) const {
    // By default there is no frame: the empty rectangle adds nothing to the sizes QueryMinMax
    // works out.
    return {};
}

// Each default hook here does nothing, so a platform that overrides none of them still gets a
// model that only keeps records.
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
    // The handle is the map key itself, so FindRecord turns a handle back into a key with one
    // cast; since keys are never reused, a dead window's handle can never name a later window.
    uintptr_t key = m_nextHandle++ * kHandleStep;
    record->handle = reinterpret_cast<WindowHandle>(key);
    WindowHandle handle = record->handle;
    // The table owns the record from here on; the handle was copied out first because `record` is
    // empty after the move.
    m_windows[key] = std::move(record);
    return handle;
}

// Dead records (alive false) are found too; callers that must not touch a destroyed window use
// FindAliveRecord.
WindowRecord* WindowModel::FindRecord(WindowHandle window) {
    auto it = m_windows.find(reinterpret_cast<uintptr_t>(window));
    return it == m_windows.end() ? nullptr : it->second.get();
}

const WindowRecord* WindowModel::FindRecord(WindowHandle window) const {
    // Shares the lookup with the non-const overload; that lookup only reads the table.
    return const_cast<WindowModel*>(this)->FindRecord(window);
}

WindowRecord* WindowModel::FindAliveRecord(WindowHandle window) {
    WindowRecord* w = FindRecord(window);
    // A record can stay in the table after WM_NCDESTROY with alive false; this hides such records,
    // and a null handle gives null because key 0 is never stored.
    return w && w->alive ? w : nullptr;
}

// Ownership passes to the caller; an unknown handle gives null and leaves the table as it was.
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
    // An empty name is refused, and a second registration of a name keeps the first info and
    // reports kAlreadyRegistered.
    if (info.name.IsEmpty()) return ClassRegistration::kFailed;
    if (m_classes.count(info.name.str())) return ClassRegistration::kAlreadyRegistered;
    m_classes[info.name.str()] = info;
    return ClassRegistration::kRegistered;
}

intptr_t WindowModel::Deliver(WindowRecord& w, uint32_t message, uintptr_t wParam, intptr_t lParam,
                              bool posted) {
    // Every message that reaches a procedure through Deliver passes this hook first, whether it
    // was sent or posted.
    NoteDelivery(w, message, wParam, lParam, posted);
    // A record without a procedure falls back to the model's default processing.
    if (w.procedure) return w.procedure(w.handle, message, wParam, lParam);
    return DefaultWindowProc(w.handle, message, wParam, lParam);
}

WindowHandle WindowModel::TopLevelOf(WindowHandle window) const {
    // Climbs parent links while the window has WS_CHILD; it stops at a child with a null parent,
    // and gives null if a parent is not in the table.
    const WindowRecord* w = FindRecord(window);
    while (w && w->isChild() && w->parent) w = FindRecord(w->parent);
    return w ? w->handle : nullptr;
}

Point WindowModel::ClientOriginOnScreen(const WindowRecord& w) const {
    // The client origin is the window corner plus the client offset; a child's corner is in parent
    // client coordinates, so the parent's screen client origin is added recursively. Example: a
    // parent at (100,50) with its client at (8,30) gives (108,80); a child at (10,10) with client
    // offset (0,0) then gives (118,90).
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
    // Top-level rectangles are already in screen coordinates; only a child's is shifted, by its
    // parent's client origin on the screen.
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
    // Walks from the focus window up through its parents, so focus on any descendant of `window`
    // is dropped as well.
    for (WindowRecord* f = FindAliveRecord(m_focus); f;
         f = f->isChild() ? FindAliveRecord(f->parent) : nullptr) {
        if (f->handle != window) continue;
        WindowHandle old = m_focus;
        // Focus is cleared before WM_KILLFOCUS goes out, so a procedure that asks for the focus
        // during that message gets none.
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
    // 0 comes back for a dead window, an unknown index and a stored zero alike.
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

// Returns the previous value, or 0 for a dead window or an unknown index, in which case nothing is
// stored.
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
            // ApplyStyle gets the previous style, so the platform can compare the two.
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
    // Any kind other than kIconBig replaces the small icon; ApplyIcons then shows whatever the
    // record holds.
    ApplyIcons(*w);
}

// ---- State and geometry --------------------------------------------------------

bool WindowModel::IsWindowShown(WindowHandle window) {
    // IsWindowVisible: the window and all its parents.
    for (WindowRecord* w = FindAliveRecord(window); w;
         w = w->isChild() ? FindAliveRecord(w->parent) : nullptr) {
        // A hidden window anywhere on the chain makes the whole answer false.
        if (!w->visible) return false;
        // Reaching a visible top-level window ends the walk as shown.
        if (!w->isChild()) return true;
    }
    // Reached for a dead handle, or when a child's parent is dead or missing.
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
    // The client rectangle always starts at (0,0); while minimised ClientArea is empty, so the
    // size is zero.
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
    // This subtracts the same origin that ClientToScreen adds, so converting a point one way and
    // then back gives the point you started with.
    Point o = ClientOriginOnScreen(*w);
    point.x -= o.x;
    point.y -= o.y;
    return true;
}

WindowHandle WindowModel::GetParentWindow(WindowHandle window) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return nullptr;
    // A child gets its stored parent; a top-level window gets its owner, but only while that owner
    // is alive.
    return w->isChild() ? w->parent : (FindAliveRecord(w->owner) ? w->owner : nullptr);
}

WindowHandle WindowModel::GetOwnerWindow(WindowHandle window) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w || w->isChild()) return nullptr;
    return FindAliveRecord(w->owner) ? w->owner : nullptr;
}

WindowHandle WindowModel::GetFocusWindow() {
    // The stored handles can outlive their windows; these getters answer null for a dead one and
    // leave the field as it is.
    return FindAliveRecord(m_focus) ? m_focus : nullptr;
}

WindowHandle WindowModel::GetActiveNativeWindow() {
    return FindAliveRecord(m_active) ? m_active : nullptr;
}

WindowHandle WindowModel::GetCaptureWindow() {
    return FindAliveRecord(m_capture) ? m_capture : nullptr;
}

int WindowModel::GetMetric(int index) {
    // Screen sizes come from the monitor GetMonitorInfoNear gives for a null window; icon sizes
    // are fixed at 32 and 16.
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

}  // namespace kavo

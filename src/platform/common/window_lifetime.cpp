// Creation and destruction in the order Windows keeps: WM_NCCREATE ... WM_NCDESTROY.

#include "platform/common/window_model.h"

#include <algorithm>

namespace kavo {

// ---- Creation --------------------------------------------------------------------

WindowHandle WindowModel::CreateNativeWindow(const WindowCreateInfo& info) {
    // An unknown class, or a child without a live parent, fails before any record exists.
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
    // WS_VISIBLE is held back so the window is not shown during its creation messages;
    // SendCreationMessages reads it again from cs.style.
    w.style = info.style & ~kWsVisible;  // shown after WM_CREATE
    w.exStyle = info.exStyle;
    if (child)
        w.parent = info.parent;
    else
        w.owner = info.parent ? TopLevelOf(info.parent) : nullptr;

    int x = info.x, y = info.y, cx = info.cx, cy = info.cy;
    bool overlapped = !child && !(info.style & kWsPopup);
    // CW_USEDEFAULT in x places an overlapped window at (26, 26) and any other at (0, 0); in cx it
    // gives 640x480 or 0x0. With all four defaulted, an overlapped window gets rect {26, 26, 666,
    // 506}. Negative sizes are clamped to 0 in the rect only; cs keeps them as given.
    if (x == kCwUseDefault) x = y = overlapped ? 26 : 0;
    if (cx == kCwUseDefault) {
        cx = overlapped ? 640 : 0;
        cy = overlapped ? 480 : 0;
    }
    w.rect = {x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
    w.restoreRect = w.rect;
    // The record is stored and the native window built before any message, so handlers can already
    // look the window up by its handle.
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
    // A failed creation returns null; by then the window may already be destroyed.
    return SendCreationMessages(handle, cs) ? handle : nullptr;
}

bool WindowModel::SendCreationMessages(WindowHandle handle, CreateStruct& cs) {
    WindowRecord* w = FindAliveRecord(handle);
    // Only top-level windows are asked for their minimum and maximum sizes.
    if (w && !w->isChild()) QueryMinMax(*w);
    if ((w = FindAliveRecord(handle)) == nullptr) return false;
    // If WM_NCCREATE answers 0, creation aborts: the window gets WM_NCDESTROY and no WM_DESTROY.
    if (Deliver(*w, kWmNcCreate, 0, reinterpret_cast<intptr_t>(&cs)) == 0) {
        if ((w = FindAliveRecord(handle)) != nullptr) SendNcDestroy(*w);
        return false;
    }
    if ((w = FindAliveRecord(handle)) == nullptr) return false;
    Rect r = w->rect;
    Deliver(*w, kWmNcCalcSize, 0, reinterpret_cast<intptr_t>(&r));
    if ((w = FindAliveRecord(handle)) == nullptr) return false;
    // WM_NCCALCSIZE shrinks the window rect, and the result is made relative to the window's own
    // top-left. With rect {26, 26, 666, 506} and insets of 8, r becomes {34, 34, 658, 498}, stored
    // as {8, 8, 632, 472}.
    StoreClientArea(*w, r.offset(-w->rect.left, -w->rect.top));
    // A WM_CREATE answer of -1 destroys the window fully, with WM_DESTROY and then WM_NCDESTROY,
    // and creation fails.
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
    // WM_MOVE carries the client origin: the window's left plus the client's left, and likewise
    // for the top.
    Deliver(*w, kWmMove, 0, MakeLParam(w->rect.left + client.left, w->rect.top + client.top));
    if ((w = FindAliveRecord(handle)) == nullptr) return false;
    // A child is made visible directly. A top-level window goes through ShowNativeWindow,
    // maximized when WS_MAXIMIZE was asked for.
    if (cs.style & kWsVisible) {
        if (w->isChild())
            SetVisible(*w, true);
        else
            ShowNativeWindow(handle, (cs.style & kWsMaximize) ? kSwShowMaximized : kSwShow);
    }
    // A handler run while showing may have destroyed the window, so success means it is still
    // alive.
    return FindAliveRecord(handle) != nullptr;
}

// ---- Destruction -------------------------------------------------------------------

std::vector<WindowHandle> WindowModel::ChildrenOf(WindowHandle parent) const {
    std::vector<WindowHandle> out;
    // Every record is scanned; only live, direct children of `parent` are collected.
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
    // A window already being destroyed returns false, so handlers that ask to destroy it again do
    // not start a second teardown.
    if (!w || w->destroying) return false;
    DestroyTree(*w);
    return true;
}

void WindowModel::DestroyTree(WindowRecord& start) {
    WindowHandle handle = start.handle;
    // Set first, so DestroyNativeWindow calls from the handlers below return false for this
    // window.
    start.destroying = true;
    if (start.visible) SetVisible(start, false);
    if (WindowRecord* w = FindAliveRecord(handle); w && !w->isChild()) {
        // A top-level window stops being active and has its owned windows destroyed before it
        // receives WM_DESTROY itself.
        if (m_active == handle) ActiveWindowGone(handle);
        for (WindowHandle o : OwnedBy(handle))
            if (WindowRecord* ow = FindAliveRecord(o); ow && !ow->destroying) DestroyTree(*ow);
    }
    // Capture is released when held by this window, or by any window whose top-level window is
    // this one.
    if (m_capture && (m_capture == handle || TopLevelOf(m_capture) == handle)) {
        WindowHandle old = m_capture;
        m_capture = nullptr;
        if (WindowRecord* c = FindAliveRecord(old)) Deliver(*c, kWmCaptureChanged, 0, 0);
    }
    DropFocusWithin(handle);
    // WM_DESTROY runs parent first and WM_NCDESTROY children first, so a window's children are
    // still alive during its WM_DESTROY.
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
    // Children finish before their parent. After the record is released, every field naming the
    // handle is cleared, so no dead handle stays focused, captured, active or tracked.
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

}  // namespace kavo

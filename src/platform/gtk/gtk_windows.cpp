// Native windows on GTK: creation and destruction in the order the kit
// expects (WM_NCCREATE ... WM_NCDESTROY), the window record as the truth
// about styles and placement, pushed to GTK and reconciled with what the
// window manager reports.

#include <algorithm>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/window_shape.h"

namespace kavo::gtk {

namespace {

constexpr uintptr_t kHandleStep = 16;
constexpr unsigned kSwpNoClientSize = 0x0800;
constexpr unsigned kSwpNoClientMove = 0x1000;
constexpr int kMinimizedPos = -32000;
constexpr size_t kPendingLimit = 32;

// GTK cannot size a window below one pixel.
Rect GtkRectOf(const Rect& r) {
    return {r.left, r.top, r.left + std::max(r.width(), 1), r.top + std::max(r.height(), 1)};
}

// ---- GTK signal trampolines: every one guards against exceptions ----------

gboolean DrawThunk(GtkWidget* widget, cairo_t* cr, gpointer) {
    return Guarded(
        [&] {
            GtkPlatform* p = CurrentPlatform();
            return p ? p->OnDraw(HandleOfWidget(widget), cr) : FALSE;
        },
        FALSE);
}

gboolean ButtonThunk(GtkWidget* widget, GdkEventButton* event, gpointer) {
    return Guarded(
        [&] {
            GtkPlatform* p = CurrentPlatform();
            return p ? p->OnButton(HandleOfWidget(widget), event) : FALSE;
        },
        FALSE);
}

gboolean MotionThunk(GtkWidget* widget, GdkEventMotion* event, gpointer) {
    return Guarded(
        [&] {
            GtkPlatform* p = CurrentPlatform();
            return p ? p->OnMotion(HandleOfWidget(widget), event) : FALSE;
        },
        FALSE);
}

gboolean LeaveThunk(GtkWidget* widget, GdkEventCrossing* event, gpointer) {
    return Guarded(
        [&] {
            GtkPlatform* p = CurrentPlatform();
            return p ? p->OnLeave(HandleOfWidget(widget), event) : FALSE;
        },
        FALSE);
}

gboolean ScrollThunk(GtkWidget* widget, GdkEventScroll* event, gpointer) {
    return Guarded(
        [&] {
            GtkPlatform* p = CurrentPlatform();
            return p ? p->OnScroll(HandleOfWidget(widget), event) : FALSE;
        },
        FALSE);
}

gboolean KeyThunk(GtkWidget* widget, GdkEventKey* event, gpointer) {
    return Guarded(
        [&] {
            GtkPlatform* p = CurrentPlatform();
            return p ? p->OnKey(HandleOfWidget(widget), event) : FALSE;
        },
        FALSE);
}

gboolean ToplevelFocusThunk(GtkWidget* widget, GdkEventFocus* event, gpointer) {
    GuardedVoid([&] {
        if (GtkPlatform* p = CurrentPlatform())
            p->OnToplevelFocus(HandleOfWidget(widget), event->in != 0);
    });
    return FALSE;
}

gboolean WidgetFocusThunk(GtkWidget* widget, GdkEventFocus* event, gpointer) {
    GuardedVoid([&] {
        if (GtkPlatform* p = CurrentPlatform())
            p->OnWidgetFocus(HandleOfWidget(widget), event->in != 0);
    });
    return FALSE;
}

gboolean ConfigureThunk(GtkWidget* widget, GdkEventConfigure*, gpointer) {
    GuardedVoid([&] {
        if (GtkPlatform* p = CurrentPlatform()) p->OnConfigure(HandleOfWidget(widget));
    });
    return FALSE;
}

gboolean WindowStateThunk(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    GuardedVoid([&] {
        if (GtkPlatform* p = CurrentPlatform()) p->OnWindowState(HandleOfWidget(widget), event);
    });
    return FALSE;
}

gboolean DeleteThunk(GtkWidget* widget, GdkEvent*, gpointer) {
    GuardedVoid([&] {
        if (GtkPlatform* p = CurrentPlatform()) p->OnDeleteRequest(HandleOfWidget(widget));
    });
    return TRUE;  // the window's own procedure decides whether it closes
}

gboolean ChildPositionThunk(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer) {
    return Guarded(
        [&]() -> gboolean {
            GtkPlatform* p = CurrentPlatform();
            NativeWindow* w = p ? p->FindAlive(HandleOfWidget(child)) : nullptr;
            if (!w) return FALSE;
            allocation->x = w->rect.left;
            allocation->y = w->rect.top;
            allocation->width = std::max(w->rect.width(), 1);
            allocation->height = std::max(w->rect.height(), 1);
            return TRUE;
        },
        FALSE);
}

void ConnectInput(GtkWidget* widget) {
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                      GDK_SCROLL_MASK | GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(widget, "draw", G_CALLBACK(DrawThunk), nullptr);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(ButtonThunk), nullptr);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(ButtonThunk), nullptr);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(MotionThunk), nullptr);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(LeaveThunk), nullptr);
    g_signal_connect(widget, "scroll-event", G_CALLBACK(ScrollThunk), nullptr);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(WidgetFocusThunk), nullptr);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(WidgetFocusThunk), nullptr);
}

}  // namespace

// ---- Geometry helpers ------------------------------------------------------

Point GtkPlatform::ClientOriginOnScreen(const NativeWindow& w) {
    Point p{w.rect.left, w.rect.top};
    if (w.isChild())
        if (NativeWindow* parent = FindAlive(w.parent)) {
            Point o = ClientOriginOnScreen(*parent);
            p.x += o.x;
            p.y += o.y;
        }
    return p;
}

Rect GtkPlatform::ScreenRect(const NativeWindow& w) {
    Point o = ClientOriginOnScreen(w);
    return {o.x, o.y, o.x + w.rect.width(), o.y + w.rect.height()};
}

// ---- Creation --------------------------------------------------------------

void GtkPlatform::BuildToplevel(NativeWindow& w) {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_widget_set_app_paintable(win, TRUE);
    // With a compositor every window can show per-pixel alpha; the visual
    // must be chosen before the window is realised, before anyone knows
    // whether the kit will present it layered.
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (gdk_screen_is_composited(screen))
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, rgba);
    gtk_window_set_title(GTK_WINDOW(win), w.text.ToUtf8().c_str());
    if (NativeWindow* owner = FindAlive(w.owner); owner && owner->window)
        gtk_window_set_transient_for(GTK_WINDOW(win), GTK_WINDOW(owner->window));
    bool noTaskbar = w.owner != nullptr || (w.exStyle & kWsExToolWindow) != 0;
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), noTaskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win), noTaskbar);

    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(area, TRUE);
    gtk_container_add(GTK_CONTAINER(overlay), area);
    gtk_container_add(GTK_CONTAINER(win), overlay);
    gtk_widget_show(area);
    gtk_widget_show(overlay);

    SetHandleOfWidget(win, w.handle);
    SetHandleOfWidget(area, w.handle);
    ConnectInput(area);
    gtk_widget_add_events(win, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK |
                                   GDK_STRUCTURE_MASK);
    g_signal_connect(win, "key-press-event", G_CALLBACK(KeyThunk), nullptr);
    g_signal_connect(win, "key-release-event", G_CALLBACK(KeyThunk), nullptr);
    g_signal_connect(win, "focus-in-event", G_CALLBACK(ToplevelFocusThunk), nullptr);
    g_signal_connect(win, "focus-out-event", G_CALLBACK(ToplevelFocusThunk), nullptr);
    g_signal_connect(win, "configure-event", G_CALLBACK(ConfigureThunk), nullptr);
    g_signal_connect(win, "window-state-event", G_CALLBACK(WindowStateThunk), nullptr);
    g_signal_connect(win, "delete-event", G_CALLBACK(DeleteThunk), nullptr);
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(ChildPositionThunk), nullptr);

    w.window = win;
    w.overlay = overlay;
    w.area = area;
    Rect g = GtkRectOf(w.rect);
    gtk_window_move(GTK_WINDOW(win), g.left, g.top);
    gtk_window_resize(GTK_WINDOW(win), g.width(), g.height());
}

void GtkPlatform::BuildChild(NativeWindow& w, GtkWidget* widget) {
    NativeWindow* parent = FindAlive(w.parent);
    NativeWindow* top = FindAlive(TopLevelOf(w.parent));
    if (!parent || !top || !top->overlay) return;
    if (!widget) {
        widget = gtk_drawing_area_new();
        ConnectInput(widget);
    } else {
        g_signal_connect(widget, "focus-in-event", G_CALLBACK(WidgetFocusThunk), nullptr);
        g_signal_connect(widget, "focus-out-event", G_CALLBACK(WidgetFocusThunk), nullptr);
    }
    SetHandleOfWidget(widget, w.handle);
    w.area = widget;
    gtk_overlay_add_overlay(GTK_OVERLAY(top->overlay), widget);
    gtk_widget_set_visible(widget, w.visible);
}

WindowHandle GtkPlatform::CreateNativeWindow(const WindowCreateInfo& info) {
    auto cls = m_classes.find(info.className.str());
    if (cls == m_classes.end()) return nullptr;
    bool child = (info.style & kWsChild) != 0;
    if (child && !FindAlive(info.parent)) return nullptr;

    auto record = std::make_unique<NativeWindow>();
    NativeWindow& w = *record;
    w.handle = reinterpret_cast<WindowHandle>(m_nextHandle++ * kHandleStep);
    w.className = info.className;
    w.procedure = cls->second.procedure;
    w.classStyle = cls->second.style;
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
    WindowHandle handle = w.handle;
    m_windows[reinterpret_cast<uintptr_t>(handle)] = std::move(record);
    if (child)
        BuildChild(w, nullptr);
    else
        BuildToplevel(w);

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

    if (!child) QueryMinMax(w);
    NativeWindow* fw = FindAlive(handle);
    if (!fw) return nullptr;
    if (Deliver(*fw, kWmNcCreate, 0, reinterpret_cast<intptr_t>(&cs)) == 0) {
        SendNcDestroy(*fw);
        return nullptr;
    }
    if ((fw = FindAlive(handle)) == nullptr) return nullptr;
    Rect r = fw->rect;
    Deliver(*fw, kWmNcCalcSize, 0, reinterpret_cast<intptr_t>(&r));
    if ((fw = FindAlive(handle)) == nullptr) return nullptr;
    if (Deliver(*fw, kWmCreate, 0, reinterpret_cast<intptr_t>(&cs)) == -1) {
        DestroyNativeWindow(handle);
        return nullptr;
    }
    fw = FindAlive(handle);
    if (!fw || fw->destroying) return nullptr;
    if (!fw->sizeSent) {
        fw->sizeSent = true;
        Deliver(*fw, kWmSize, kSizeRestored, MakeLParam(fw->rect.width(), fw->rect.height()));
        if ((fw = FindAlive(handle)) == nullptr) return nullptr;
        Deliver(*fw, kWmMove, 0, MakeLParam(fw->rect.left, fw->rect.top));
        if ((fw = FindAlive(handle)) == nullptr) return nullptr;
    }
    if (info.style & kWsVisible) {
        if (child)
            SetVisible(*fw, true);
        else
            ShowNativeWindow(handle, (info.style & kWsMaximize) ? kSwShowMaximized : kSwShow);
    }
    return FindAlive(handle) ? handle : nullptr;
}

// ---- Destruction -----------------------------------------------------------

bool GtkPlatform::DestroyNativeWindow(WindowHandle window) {
    NativeWindow* w = FindAlive(window);
    if (!w || w->destroying) return false;
    DestroyTree(*w);
    return true;
}

void GtkPlatform::DestroyTree(NativeWindow& start) {
    WindowHandle handle = start.handle;
    start.destroying = true;
    if (start.visible) SetVisible(start, false);
    if (NativeWindow* w = FindAlive(handle); w && !w->isChild()) {
        std::vector<WindowHandle> owned;
        for (auto& entry : m_windows) {
            NativeWindow& o = *entry.second;
            if (!o.destroying && !o.isChild() && o.owner == handle) owned.push_back(o.handle);
        }
        for (WindowHandle o : owned)
            if (NativeWindow* ow = FindAlive(o); ow && !ow->destroying) DestroyTree(*ow);
    }
    if (m_capture && TopLevelOf(m_capture) == handle) {
        WindowHandle old = m_capture;
        m_capture = nullptr;
        if (NativeWindow* c = FindAlive(old)) Deliver(*c, kWmCaptureChanged, 0, 0);
    }
    if (m_focus && TopLevelOf(m_focus) == TopLevelOf(handle)) {
        bool inside = false;
        for (NativeWindow* f = FindAlive(m_focus); f;
             f = f->isChild() ? FindAlive(f->parent) : nullptr)
            if (f->handle == handle) inside = true;
        if (inside) {
            WindowHandle old = m_focus;
            m_focus = nullptr;
            if (NativeWindow* f = FindAlive(old)) Deliver(*f, kWmKillFocus, 0, 0);
        }
    }
    if (m_active == handle) Deactivate(handle);
    if (NativeWindow* w = FindAlive(handle)) SendDestroy(*w);
    if (NativeWindow* w = FindAlive(handle)) SendNcDestroy(*w);
}

void GtkPlatform::SendDestroy(NativeWindow& w) {
    WindowHandle handle = w.handle;
    w.destroying = true;
    Deliver(w, kWmDestroy, 0, 0);
    std::vector<WindowHandle> children;
    for (auto& entry : m_windows)
        if (entry.second->isChild() && entry.second->parent == handle)
            children.push_back(entry.second->handle);
    for (WindowHandle c : children)
        if (NativeWindow* cw = FindAlive(c)) SendDestroy(*cw);
}

void GtkPlatform::SendNcDestroy(NativeWindow& w) {
    WindowHandle handle = w.handle;
    w.destroying = true;
    std::vector<WindowHandle> children;
    for (auto& entry : m_windows)
        if (entry.second->isChild() && entry.second->parent == handle)
            children.push_back(entry.second->handle);
    for (WindowHandle c : children)
        if (NativeWindow* cw = FindAlive(c)) SendNcDestroy(*cw);
    if (NativeWindow* fw = FindAlive(handle)) {
        Deliver(*fw, kWmNcDestroy, 0, 0);
        ReleaseRecord(handle);
    }
}

void GtkPlatform::ReleaseRecord(WindowHandle handle) {
    auto it = m_windows.find(reinterpret_cast<uintptr_t>(handle));
    if (it == m_windows.end()) return;
    std::unique_ptr<NativeWindow> record = std::move(it->second);
    m_windows.erase(it);
    for (auto& timer : record->timers) g_source_remove(timer.second);
    if (record->backing) cairo_surface_destroy(record->backing);
    if (record->contentShape) cairo_region_destroy(record->contentShape);
    if (record->area) SetHandleOfWidget(record->area, nullptr);
    if (record->window) {
        SetHandleOfWidget(record->window, nullptr);
        gtk_widget_destroy(record->window);
    } else if (record->area && !record->isChild()) {
        gtk_widget_destroy(record->area);
    } else if (record->area && record->className != u"KavoBrowserHost") {
        // A plain child's drawing area; a browser view belongs to its peer.
        gtk_widget_destroy(record->area);
    }
    if (m_focus == handle) m_focus = nullptr;
    if (m_active == handle) m_active = nullptr;
    if (m_capture == handle) m_capture = nullptr;
    if (m_trackLeave == handle) m_trackLeave = nullptr;
    if (m_press.window == handle) m_press = {};
}

// ---- Visibility ------------------------------------------------------------

bool GtkPlatform::IsWindowShown(WindowHandle window) {
    for (NativeWindow* w = FindAlive(window); w;
         w = w->isChild() ? FindAlive(w->parent) : nullptr) {
        if (!w->visible) return false;
        if (!w->isChild()) return true;
    }
    return false;
}

bool GtkPlatform::IsMinimized(WindowHandle window) {
    NativeWindow* w = FindAlive(window);
    return w && w->minimized();
}

bool GtkPlatform::IsMaximized(WindowHandle window) {
    NativeWindow* w = FindAlive(window);
    return w && w->maximized();
}

void GtkPlatform::SyncGtkVisibility(NativeWindow& w) {
    if (w.isChild()) {
        if (w.area) gtk_widget_set_visible(w.area, w.visible);
        return;
    }
    if (!w.window) return;
    // An owned window is on screen only while its owner is: mapped after
    // it, the window manager knows whom it belongs to and keeps it above.
    NativeWindow* owner = FindAlive(w.owner);
    bool ownerShown = !owner || (owner->gtkShown && !owner->minimized());
    bool want = w.visible && !w.destroying && !w.rect.empty() && ownerShown;
    if (w.minimized()) want = w.visible && ownerShown;  // an iconified window stays mapped
    if (want == w.gtkShown) return;
    w.gtkShown = want;
    if (want) {
        ApplyShape(w);
        gtk_widget_show(w.window);
        if (w.minimized() && !w.gtkIconified) {
            w.gtkIconified = true;
            gtk_window_iconify(GTK_WINDOW(w.window));
        }
    } else {
        gtk_widget_hide(w.window);
    }
    SyncOwnedVisibility(w.handle);
}

void GtkPlatform::SyncOwnedVisibility(WindowHandle owner) {
    std::vector<WindowHandle> owned;
    for (auto& entry : m_windows)
        if (!entry.second->isChild() && entry.second->owner == owner)
            owned.push_back(entry.second->handle);
    for (WindowHandle o : owned)
        if (NativeWindow* ow = FindAlive(o)) SyncGtkVisibility(*ow);
}

void GtkPlatform::SetVisible(NativeWindow& w, bool visible) {
    if (w.visible == visible) {
        SyncGtkVisibility(w);
        return;
    }
    WindowHandle handle = w.handle;
    w.visible = visible;
    if (visible) {
        w.style |= kWsVisible;
        SyncGtkVisibility(w);
        InvalidateRectangle(handle, nullptr);
        return;
    }
    w.style &= ~kWsVisible;
    SyncGtkVisibility(w);
    if (!w.isChild() && m_active == handle) Deactivate(handle);
    if (m_focus) {
        for (NativeWindow* f = FindAlive(m_focus); f;
             f = f->isChild() ? FindAlive(f->parent) : nullptr) {
            if (f->handle == handle) {
                WindowHandle old = m_focus;
                m_focus = nullptr;
                if (NativeWindow* o = FindAlive(old)) Deliver(*o, kWmKillFocus, 0, 0);
                break;
            }
        }
    }
}

bool GtkPlatform::ShowNativeWindow(WindowHandle window, int command) {
    NativeWindow* w = FindAlive(window);
    if (!w) return false;
    bool was = w->visible;
    bool top = !w->isChild();
    auto show = [&](bool activate) {
        NativeWindow* fw = FindAlive(window);
        if (!fw) return;
        if (fw->window) gtk_window_set_focus_on_map(GTK_WINDOW(fw->window), activate);
        if (!fw->visible) {
            Deliver(*fw, kWmShowWindow, 1, 0);
            if ((fw = FindAlive(window)) == nullptr) return;
            SetVisible(*fw, true);
        } else {
            SyncGtkVisibility(*fw);
        }
        if ((fw = FindAlive(window)) == nullptr) return;
        UpdateFullscreen(*fw);
        if (top && activate) {
            RaiseWindow(*fw);
            ActivateWindow(window);
        }
    };
    switch (command) {
        case kSwHide:
            if (!was) return false;
            Deliver(*w, kWmShowWindow, 0, 0);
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
            if (command == kSwMinimize && m_active == window) Deactivate(window);
            return was;
        default:
            show(true);
            return was;
    }
}

// ---- Placement -------------------------------------------------------------

void GtkPlatform::PushGeometry(NativeWindow& w) {
    if (w.isChild()) {
        if (w.area) gtk_widget_queue_resize(w.area);
        return;
    }
    if (!w.window || w.minimized()) return;
    Rect g = GtkRectOf(w.rect);
    gtk_window_move(GTK_WINDOW(w.window), g.left, g.top);
    gtk_window_resize(GTK_WINDOW(w.window), g.width(), g.height());
    // GTK sends nothing when the request equals its previous one, though the
    // window manager may have placed the window elsewhere since (leaving
    // full screen, say): ask the server directly as well.
    if (GdkWindow* gw = gtk_widget_get_window(w.window); gw && w.gtkShown)
        gdk_window_move_resize(gw, g.left, g.top, g.width(), g.height());
    if (w.pending.size() >= kPendingLimit) w.pending.erase(w.pending.begin());
    w.pending.push_back({g, g_get_monotonic_time()});
}

MinMaxInfo GtkPlatform::QueryMinMax(NativeWindow& w) {
    MonitorInfo mon = GetMonitorInfoNear(w.handle);
    bool captioned = (w.style & kWsCaption) == kWsCaption;
    Rect area = captioned ? mon.workArea : mon.monitor;
    MinMaxInfo mmi;
    mmi.maxSize = {area.width(), area.height()};
    mmi.maxPosition = {area.left - mon.monitor.left, area.top - mon.monitor.top};
    mmi.minTrackSize = {1, 1};
    mmi.maxTrackSize = {mon.monitor.width(), mon.monitor.height()};
    WindowHandle handle = w.handle;
    if (NativeWindow* fw = FindAlive(handle))
        Deliver(*fw, kWmGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&mmi));
    return mmi;
}

void GtkPlatform::ApplyPlacement(NativeWindow& w, const Rect& target, unsigned flags) {
    WindowHandle handle = w.handle;
    WindowPos pos{handle, nullptr, target.left, target.top, target.width(), target.height(), flags};
    Deliver(w, kWmWindowPosChanging, 0, reinterpret_cast<intptr_t>(&pos));
    NativeWindow* fw = FindAlive(handle);
    if (!fw) return;
    Rect old = fw->rect;
    Rect next = old;
    if (!(pos.flags & kSwpNoMove)) next = next.offset(pos.x - old.left, pos.y - old.top);
    if (!(pos.flags & kSwpNoSize)) {
        next.right = next.left + std::max(pos.cx, 0);
        next.bottom = next.top + std::max(pos.cy, 0);
    }
    fw->rect = next;
    bool moved = next.left != old.left || next.top != old.top;
    bool sized = next.width() != old.width() || next.height() != old.height();
    if ((moved || sized) && !(flags & kSwpFromSystem)) PushGeometry(*fw);
    if (sized) {
        // The presented content no longer fits: start from a blank buffer.
        if (fw->backing) {
            cairo_surface_destroy(fw->backing);
            fw->backing = nullptr;
        }
        if (fw->visible && !(pos.flags & kSwpNoRedraw)) InvalidateRectangle(handle, nullptr);
        if (fw->hasRoundRegion || fw->colorKeyed || fw->layered) ApplyShape(*fw);
    }
    if (fw->isChild() || fw->gtkShown != (fw->visible && !fw->rect.empty())) SyncGtkVisibility(*fw);
    WindowPos changed = pos;
    changed.x = next.left;
    changed.y = next.top;
    changed.cx = next.width();
    changed.cy = next.height();
    if (!moved) changed.flags |= kSwpNoClientMove;
    if (!sized && !((pos.flags & kSwpFrameChanged) && fw->minimized()))
        changed.flags |= kSwpNoClientSize;
    Deliver(*fw, kWmWindowPosChanged, 0, reinterpret_cast<intptr_t>(&changed));
}

bool GtkPlatform::SetWindowPosition(WindowHandle window, WindowHandle insertAfter, int x, int y,
                                    int cx, int cy, unsigned flags) {
    NativeWindow* w = FindAlive(window);
    if (!w) return false;
    if (w->window && w->geometryHints) {
        gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, nullptr, GdkWindowHints(0));
        w->geometryHints = false;
    }
    Rect target = w->rect;
    if (!(flags & kSwpNoMove)) target = target.offset(x - target.left, y - target.top);
    if (!(flags & kSwpNoSize)) {
        target.right = target.left + std::max(cx, 0);
        target.bottom = target.top + std::max(cy, 0);
    }
    ApplyPlacement(*w, target, flags & ~kSwpFromSystem);
    if ((w = FindAlive(window)) == nullptr) return true;
    bool top = !w->isChild();
    if ((flags & kSwpShowWindow) && !w->visible) SetVisible(*w, true);
    if ((w = FindAlive(window)) == nullptr) return true;
    if ((flags & kSwpHideWindow) && w->visible) SetVisible(*w, false);
    if ((w = FindAlive(window)) == nullptr) return true;
    if (top) UpdateFullscreen(*w);
    if (top && !(flags & kSwpNoZOrder) && insertAfter != kHwndBottom) RaiseWindow(*w);
    if (top && w->visible && !(flags & kSwpNoActivate)) ActivateWindow(window);
    return true;
}

bool GtkPlatform::MoveNativeWindow(WindowHandle window, int x, int y, int cx, int cy,
                                   bool repaint) {
    NativeWindow* w = FindAlive(window);
    if (!w) return false;
    ApplyPlacement(*w, {x, y, x + std::max(cx, 0), y + std::max(cy, 0)},
                   kSwpNoZOrder | kSwpNoActivate | (repaint ? 0u : kSwpNoRedraw));
    if ((w = FindAlive(window)) != nullptr && !w->isChild()) UpdateFullscreen(*w);
    return true;
}

void GtkPlatform::UpdateFullscreen(NativeWindow& w) {
    if (!w.window) return;
    // A pop-up window covering its whole monitor is the system's full
    // screen: the window manager then keeps panels and docks below it.
    bool want = false;
    if ((w.style & kWsPopup) && !w.minimized() && w.visible && !w.rect.empty()) {
        MonitorInfo mon = GetMonitorInfoNear(w.handle);
        want = w.rect == mon.monitor;
    }
    if (want && !WindowManagerSupports(w.window, "_NET_WM_STATE_FULLSCREEN")) want = false;
    if (want == w.gtkFullscreen) return;
    w.gtkFullscreen = want;
    if (want) {
        w.leavingFullscreen = false;
        gtk_window_fullscreen(GTK_WINDOW(w.window));
    } else {
        // The window manager puts back the geometry it saved when the window
        // entered full screen; the window's own placement follows once it
        // reports the window out of full screen.
        w.leavingFullscreen = true;
        w.leftFullscreenAt = g_get_monotonic_time();
        gtk_window_unfullscreen(GTK_WINDOW(w.window));
    }
}

void GtkPlatform::Maximize(NativeWindow& w) {
    WindowHandle handle = w.handle;
    if (w.maximized() && !w.minimized()) return;
    if (!w.minimized()) w.restoreRect = w.rect;
    bool wasMinimized = w.minimized();
    MinMaxInfo mmi = QueryMinMax(w);
    NativeWindow* fw = FindAlive(handle);
    if (!fw) return;
    MonitorInfo mon = GetMonitorInfoNear(handle);
    int cx = std::min(mmi.maxSize.x, mmi.maxTrackSize.x);
    int cy = std::min(mmi.maxSize.y, mmi.maxTrackSize.y);
    int x = mon.monitor.left + mmi.maxPosition.x;
    int y = mon.monitor.top + mmi.maxPosition.y;
    fw->style = (fw->style & ~kWsMinimize) | kWsMaximize;
    fw->restoreToMaximized = false;
    if (wasMinimized && fw->gtkIconified) {
        fw->gtkIconified = false;
        gtk_window_deiconify(GTK_WINDOW(fw->window));
    }
    ApplyPlacement(*fw, {x, y, x + cx, y + cy}, kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
    if (wasMinimized) SyncOwnedVisibility(handle);
}

void GtkPlatform::Minimize(NativeWindow& w) {
    if (w.minimized()) return;
    WindowHandle handle = w.handle;
    if (!w.maximized()) w.restoreRect = w.rect;
    w.restoreToMaximized = w.maximized();
    w.style = (w.style & ~kWsMaximize) | kWsMinimize;
    if (w.window && !w.gtkIconified) {
        w.gtkIconified = true;
        gtk_window_iconify(GTK_WINDOW(w.window));
    }
    ApplyPlacement(w, {kMinimizedPos, kMinimizedPos, kMinimizedPos + 160, kMinimizedPos + 28},
                   kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
    SyncOwnedVisibility(handle);
}

void GtkPlatform::Restore(NativeWindow& w) {
    WindowHandle handle = w.handle;
    bool wasMinimized = w.minimized();
    if (wasMinimized && w.gtkIconified && w.window) {
        w.gtkIconified = false;
        gtk_window_deiconify(GTK_WINDOW(w.window));
    }
    if (wasMinimized && w.restoreToMaximized) {
        w.style &= ~kWsMinimize;
        w.style &= ~kWsMaximize;
        Maximize(w);
        SyncOwnedVisibility(handle);
        return;
    }
    w.style &= ~(kWsMinimize | kWsMaximize);
    w.restoreToMaximized = false;
    ApplyPlacement(w, w.restoreRect, kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged);
    if (wasMinimized) SyncOwnedVisibility(handle);
}

bool GtkPlatform::GetWindowRectangle(WindowHandle window, Rect& rect) {
    NativeWindow* w = FindAlive(window);
    if (!w) return false;
    rect = ScreenRect(*w);
    return true;
}

bool GtkPlatform::GetClientRectangle(WindowHandle window, Rect& rect) {
    NativeWindow* w = FindAlive(window);
    if (!w) return false;
    rect = w->minimized() ? Rect{} : Rect{0, 0, w->rect.width(), w->rect.height()};
    return true;
}

bool GtkPlatform::ClientToScreen(WindowHandle window, Point& point) {
    NativeWindow* w = FindAlive(window);
    if (!w) return false;
    Point o = ClientOriginOnScreen(*w);
    point.x += o.x;
    point.y += o.y;
    return true;
}

bool GtkPlatform::ScreenToClient(WindowHandle window, Point& point) {
    NativeWindow* w = FindAlive(window);
    if (!w) return false;
    Point o = ClientOriginOnScreen(*w);
    point.x -= o.x;
    point.y -= o.y;
    return true;
}

bool GtkPlatform::AdjustWindowRectangle(Rect&, uint32_t, bool, uint32_t) {
    // Windows here have no frame: the window is its client area.
    return true;
}

WindowHandle GtkPlatform::GetParentWindow(WindowHandle window) {
    NativeWindow* w = FindAlive(window);
    if (!w) return nullptr;
    return w->isChild() ? w->parent : (FindAlive(w->owner) ? w->owner : nullptr);
}

WindowHandle GtkPlatform::GetOwnerWindow(WindowHandle window) {
    NativeWindow* w = FindAlive(window);
    if (!w || w->isChild()) return nullptr;
    return FindAlive(w->owner) ? w->owner : nullptr;
}

// ---- Z order, activation and focus -----------------------------------------

void GtkPlatform::RaiseWindow(NativeWindow& w) {
    if (!w.window || !w.gtkShown) return;
    if (GdkWindow* gw = gtk_widget_get_window(w.window)) gdk_window_raise(gw);
    for (auto& entry : m_windows) {
        NativeWindow& o = *entry.second;
        if (!o.isChild() && o.owner == w.handle && o.gtkShown && o.window)
            if (GdkWindow* gw = gtk_widget_get_window(o.window)) gdk_window_raise(gw);
    }
}

void GtkPlatform::RequestActivation(NativeWindow& w) {
    if (!w.window || !w.gtkShown) return;
    gtk_window_present_with_time(GTK_WINDOW(w.window),
                                 m_lastUserTime ? m_lastUserTime : GDK_CURRENT_TIME);
}

void GtkPlatform::ActivateWindow(WindowHandle window, bool askWindowManager) {
    WindowHandle top = TopLevelOf(window);
    NativeWindow* w = FindAlive(top);
    if (!w || w->destroying) return;
    if (top == m_active) return;
    if (askWindowManager) RequestActivation(*w);
    WindowHandle previous = m_active;
    m_active = nullptr;
    if (NativeWindow* p = FindAlive(previous)) {
        Deliver(*p, kWmNcActivate, 0, 0);
        if ((p = FindAlive(previous)) != nullptr)
            Deliver(*p, kWmActivate, kWaInactive, reinterpret_cast<intptr_t>(top));
    }
    if (m_focus && TopLevelOf(m_focus) != top) {
        WindowHandle old = m_focus;
        m_focus = nullptr;
        if (NativeWindow* f = FindAlive(old)) Deliver(*f, kWmKillFocus, 0, 0);
    }
    if ((w = FindAlive(top)) == nullptr || w->destroying) return;
    m_active = top;
    Deliver(*w, kWmNcActivate, 1, 0);
    if ((w = FindAlive(top)) != nullptr && m_active == top)
        Deliver(*w, kWmActivate, kWaActive, reinterpret_cast<intptr_t>(previous));
}

void GtkPlatform::Deactivate(WindowHandle window) {
    if (m_active != window) return;
    m_active = nullptr;
    if (NativeWindow* p = FindAlive(window)) {
        Deliver(*p, kWmNcActivate, 0, 0);
        if ((p = FindAlive(window)) != nullptr) Deliver(*p, kWmActivate, kWaInactive, 0);
    }
    if (m_focus && TopLevelOf(m_focus) == window) {
        WindowHandle old = m_focus;
        m_focus = nullptr;
        if (NativeWindow* f = FindAlive(old)) Deliver(*f, kWmKillFocus, 0, 0);
    }
}

void GtkPlatform::MoveFocus(WindowHandle to) {
    if (m_focus == to) return;
    WindowHandle old = m_focus;
    m_focus = to;
    if (NativeWindow* f = FindAlive(old))
        Deliver(*f, kWmKillFocus, reinterpret_cast<uintptr_t>(to), 0);
    if (m_focus == to)
        if (NativeWindow* f = FindAlive(to))
            Deliver(*f, kWmSetFocus, reinterpret_cast<uintptr_t>(old), 0);
}

WindowHandle GtkPlatform::SetFocusWindow(WindowHandle window) {
    if (!window) {
        WindowHandle old = m_focus;
        m_focus = nullptr;
        if (NativeWindow* f = FindAlive(old)) Deliver(*f, kWmKillFocus, 0, 0);
        return old;
    }
    NativeWindow* w = FindAlive(window);
    if (!w || w->destroying) return nullptr;
    WindowHandle top = TopLevelOf(window);
    if (top != m_active) ActivateWindow(top);
    if ((w = FindAlive(window)) == nullptr) return nullptr;
    WindowHandle old = m_focus;
    if (w->area && !gtk_widget_has_focus(w->area)) gtk_widget_grab_focus(w->area);
    MoveFocus(window);
    return old;
}

WindowHandle GtkPlatform::GetFocusWindow() {
    return FindAlive(m_focus) ? m_focus : nullptr;
}

WindowHandle GtkPlatform::GetActiveNativeWindow() {
    return FindAlive(m_active) ? m_active : nullptr;
}

void GtkPlatform::OnToplevelFocus(WindowHandle window, bool in) {
    NativeWindow* w = FindAlive(window);
    if (!w || w->destroying) return;
    if (in) {
        // The window has the focus already: only the messages follow. Asking
        // for it again would answer stale focus events with new requests.
        if (m_active != window) ActivateWindow(window, false);
    } else if (m_active == window) {
        Deactivate(window);
    }
}

void GtkPlatform::OnWidgetFocus(WindowHandle window, bool in) {
    NativeWindow* w = FindAlive(window);
    if (!w || w->destroying) return;
    if (in) {
        if (TopLevelOf(window) == m_active) MoveFocus(window);
    } else if (m_focus == window) {
        m_focus = nullptr;
        Deliver(*w, kWmKillFocus, 0, 0);
    }
}

// ---- What the window manager reports ----------------------------------------

void GtkPlatform::OnConfigure(WindowHandle window) {
    NativeWindow* w = FindAlive(window);
    if (!w || !w->window || w->destroying || w->minimized()) return;
    GdkWindow* gw = gtk_widget_get_window(w->window);
    if (!gw || !w->gtkShown) return;
    int x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    Rect actual{x, y, x + gdk_window_get_width(gw), y + gdk_window_get_height(gw)};
    if (actual == GtkRectOf(w->rect)) {
        w->pending.clear();
        return;
    }
    for (size_t i = 0; i < w->pending.size(); ++i) {
        if (w->pending[i].rect == actual) {
            // An earlier request of ours arriving: later ones are on the way.
            w->pending.erase(w->pending.begin(), w->pending.begin() + static_cast<long>(i) + 1);
            return;
        }
    }
    // Until the window manager has answered, what it reports is older than
    // the window's own requests.
    constexpr gint64 kInFlightMicros = 3000000;
    if (w->leavingFullscreen && g_get_monotonic_time() - w->leftFullscreenAt < kInFlightMicros)
        return;
    w->leavingFullscreen = false;
    if (!w->pending.empty() && g_get_monotonic_time() - w->pending.back().when < kInFlightMicros)
        return;
    w->pending.clear();
    if (w->gtkFullscreen) return;
    // Moved or sized from outside: the window manager, a drag, the user.
    ApplyPlacement(*w, actual, kSwpNoZOrder | kSwpNoActivate | kSwpFromSystem);
}

void GtkPlatform::OnWindowState(WindowHandle window, GdkEventWindowState* event) {
    NativeWindow* w = FindAlive(window);
    if (!w || w->destroying) return;
    if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) &&
        !(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) && w->leavingFullscreen) {
        w->leavingFullscreen = false;
        PushGeometry(*w);
    }
    if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return;
    bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (iconified == w->gtkIconified) return;
    w->gtkIconified = iconified;
    // The user minimised or restored the window through the desktop: the
    // window hears it as the system command Windows would send.
    if (iconified && !w->minimized())
        SendWindowMessage(window, kWmSysCommand, kScMinimize, 0);
    else if (!iconified && w->minimized())
        SendWindowMessage(window, kWmSysCommand, kScRestore, 0);
}

void GtkPlatform::OnDeleteRequest(WindowHandle window) {
    NativeWindow* w = FindAlive(window);
    if (!w || w->destroying || (w->style & kWsDisabled)) return;
    // The window manager's close (Alt+F4, a taskbar's close) is the system
    // close command.
    PostWindowMessage(window, kWmSysCommand, kScClose, 0);
}

}  // namespace kavo::gtk

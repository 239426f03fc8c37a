// Native windows on GTK: creation and destruction in the order the kit
// expects (WM_NCCREATE ... WM_NCDESTROY), the window record as the truth
// about styles and placement, pushed to GTK and reconciled with what the
// window manager reports.

#include <algorithm>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/window_shape.h"

namespace kavo::gtk {

namespace {

constexpr size_t kPendingLimit = 32;

// GTK cannot size a window below one pixel.
Rect GtkRectOf(const Rect& r) {
    return {r.left, r.top, r.left + std::max(r.width(), 1), r.top + std::max(r.height(), 1)};
}

// ---- GTK signal trampolines: every one runs through the guard -------------

gboolean DrawThunk(GtkWidget* widget, cairo_t* cr, gpointer) {
    return Guarded("draw", [&] {
        GtkPlatform* p = CurrentPlatform();
        return p ? p->OnDraw(HandleOfWidget(widget), cr) : FALSE;
    });
}

gboolean ButtonThunk(GtkWidget* widget, GdkEventButton* event, gpointer) {
    return Guarded("button event", [&] {
        GtkPlatform* p = CurrentPlatform();
        return p ? p->OnButton(HandleOfWidget(widget), event) : FALSE;
    });
}

gboolean MotionThunk(GtkWidget* widget, GdkEventMotion* event, gpointer) {
    return Guarded("motion-notify-event", [&] {
        GtkPlatform* p = CurrentPlatform();
        return p ? p->OnMotion(HandleOfWidget(widget), event) : FALSE;
    });
}

gboolean LeaveThunk(GtkWidget* widget, GdkEventCrossing* event, gpointer) {
    return Guarded("leave-notify-event", [&] {
        GtkPlatform* p = CurrentPlatform();
        return p ? p->OnLeave(HandleOfWidget(widget), event) : FALSE;
    });
}

gboolean ScrollThunk(GtkWidget* widget, GdkEventScroll* event, gpointer) {
    return Guarded("scroll-event", [&] {
        GtkPlatform* p = CurrentPlatform();
        return p ? p->OnScroll(HandleOfWidget(widget), event) : FALSE;
    });
}

gboolean KeyThunk(GtkWidget* widget, GdkEventKey* event, gpointer) {
    return Guarded("key event", [&] {
        GtkPlatform* p = CurrentPlatform();
        return p ? p->OnKey(HandleOfWidget(widget), event) : FALSE;
    });
}

gboolean ToplevelFocusThunk(GtkWidget* widget, GdkEventFocus* event, gpointer) {
    Guarded("window focus event", [&] {
        if (GtkPlatform* p = CurrentPlatform())
            p->OnToplevelFocus(HandleOfWidget(widget), event->in != 0);
    });
    return FALSE;
}

gboolean WidgetFocusThunk(GtkWidget* widget, GdkEventFocus* event, gpointer) {
    Guarded("widget focus event", [&] {
        if (GtkPlatform* p = CurrentPlatform())
            p->OnWidgetFocus(HandleOfWidget(widget), event->in != 0);
    });
    return FALSE;
}

gboolean ConfigureThunk(GtkWidget* widget, GdkEventConfigure*, gpointer) {
    Guarded("configure-event", [&] {
        if (GtkPlatform* p = CurrentPlatform()) p->OnConfigure(HandleOfWidget(widget));
    });
    return FALSE;
}

gboolean WindowStateThunk(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    Guarded("window-state-event", [&] {
        if (GtkPlatform* p = CurrentPlatform()) p->OnWindowState(HandleOfWidget(widget), event);
    });
    return FALSE;
}

// The web engine marks a view's page hidden when it hears that the view's
// top level is minimised (and stops the page's animation frames). For a
// window whose page plays on, every window-state handler but the
// platform's own is kept from hearing it; the engine connects its handlers
// when its view joins the window, so this runs again before each change.
void KeepPageFromWindowState(GtkWidget* window, bool keep) {
    if (!keep) return;
    const guint signal = g_signal_lookup("window-state-event", GTK_TYPE_WIDGET);
    while (gulong handler = g_signal_handler_find(
               window, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED), signal, 0,
               nullptr, nullptr, nullptr))
        g_signal_handler_block(window, handler);
    g_signal_handlers_unblock_matched(window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                      reinterpret_cast<gpointer>(WindowStateThunk), nullptr);
}

gboolean DeleteThunk(GtkWidget* widget, GdkEvent*, gpointer) {
    Guarded("delete-event", [&] {
        if (GtkPlatform* p = CurrentPlatform()) p->OnDeleteRequest(HandleOfWidget(widget));
    });
    return TRUE;  // the window's own procedure decides whether it closes
}

gboolean ChildPositionThunk(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer) {
    return Guarded("get-child-position", [&]() -> gboolean {
        GtkPlatform* p = CurrentPlatform();
        NativeWindow* w = p ? p->FindAlive(HandleOfWidget(child)) : nullptr;
        if (!w) return FALSE;
        allocation->x = w->rect.left;
        allocation->y = w->rect.top;
        allocation->width = std::max(w->rect.width(), 1);
        allocation->height = std::max(w->rect.height(), 1);
        return TRUE;
    });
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

Rect GtkPlatform::ClientArea(const WindowRecord& w) const {
    // No frame: the client area is the whole window.
    return w.minimized() ? Rect{} : Rect{0, 0, w.rect.width(), w.rect.height()};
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

std::unique_ptr<WindowRecord> GtkPlatform::NewRecord(const WindowCreateInfo&) {
    return std::make_unique<NativeWindow>();
}

void GtkPlatform::BuildNative(WindowRecord& w) {
    if (w.isChild())
        BuildChild(Of(w), nullptr);
    else
        BuildToplevel(Of(w));
}

// ---- Destruction -----------------------------------------------------------

void GtkPlatform::ReleaseRecord(WindowHandle handle) {
    std::unique_ptr<WindowRecord> taken = TakeRecord(handle);
    if (!taken) return;
    auto* record = static_cast<NativeWindow*>(taken.get());
    record->timers.clear();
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
    if (m_press.window == handle) m_press = {};
}

// ---- Visibility ------------------------------------------------------------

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
    GdkWindow* gw = gtk_widget_get_window(w.window);
    if (want) {
        ApplyShape(w);
        if (w.withdrawnForPage && gw) {
            gdk_window_show(gw);
        } else {
            gtk_widget_show(w.window);
        }
        w.withdrawnForPage = false;
        if (w.minimized() && !w.gtkIconified) {
            w.gtkIconified = true;
            KeepPageFromWindowState(w.window, w.keepsPageSeen);
            gtk_window_iconify(GTK_WINDOW(w.window));
        }
    } else if (w.keepsPageSeen && !w.destroying && gw && gtk_widget_get_mapped(w.window)) {
        // Taken off the display behind GTK's back: unmapping the widgets
        // would tell the engine its page is hidden, which stops the page's
        // animation frames.
        KeepPageFromWindowState(w.window, true);
        gdk_window_hide(gw);
        w.withdrawnForPage = true;
    } else {
        gtk_widget_hide(w.window);
    }
    NoteSeen(w);
    SyncOwnedVisibility(w.handle);
}

void GtkPlatform::KeepPageSeen(WindowHandle window) {
    NativeWindow* w = FindAlive(TopLevelOf(window));
    if (!w || !w->window) return;
    KeepPageFromWindowState(w->window, true);
    if (!w->keepsPageSeen) {
        w->keepsPageSeen = true;
        w->seen = !OnScreen(*w);  // the pages hear the window's state at once
    }
    NoteSeen(*w);
}

bool GtkPlatform::OnScreen(const NativeWindow& w) {
    return w.gtkShown && !w.withdrawnForPage && !w.gtkIconified;
}

void GtkPlatform::NoteSeen(NativeWindow& w) {
    const bool seen = OnScreen(w);
    if (!w.keepsPageSeen || seen == w.seen) return;
    w.seen = seen;
    for (GtkBrowserPeer* peer : m_peers)
        if (TopLevelOf(peer->Parent()) == w.handle) peer->SetWindowSeen(seen);
}

void GtkPlatform::SyncOwnedVisibility(WindowHandle owner) {
    for (WindowHandle o : OwnedBy(owner))
        if (NativeWindow* ow = FindAlive(o)) SyncGtkVisibility(*ow);
}

void GtkPlatform::SyncNativeVisibility(WindowRecord& w) {
    SyncGtkVisibility(Of(w));
}

void GtkPlatform::PrepareShow(WindowRecord& record, bool activate) {
    NativeWindow& w = Of(record);
    if (w.window) gtk_window_set_focus_on_map(GTK_WINDOW(w.window), activate);
}

void GtkPlatform::FinishShow(WindowRecord& record, bool activate) {
    NativeWindow& w = Of(record);
    UpdateFullscreen(w);
    if (activate) RaiseWindow(w);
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

void GtkPlatform::SetTrackLimits(MinMaxInfo& mmi, const MonitorInfo& mon, const Rect&) const {
    mmi.minTrackSize = {1, 1};
    mmi.maxTrackSize = {mon.monitor.width(), mon.monitor.height()};
}

void GtkPlatform::PlaceNatively(WindowRecord& record, const Rect& old, unsigned flags) {
    NativeWindow& w = Of(record);
    const Rect& next = w.rect;
    bool moved = next.left != old.left || next.top != old.top;
    bool sized = next.width() != old.width() || next.height() != old.height();
    if ((moved || sized) && !(flags & kSwpFromSystem)) PushGeometry(w);
    if (sized) {
        // The presented content no longer fits: start from a blank buffer.
        w.backing.Reset();
        if (w.hasRoundRegion || w.colorKeyed || w.layered) ApplyShape(w);
    }
    if (w.isChild() || w.gtkShown != (w.visible && !w.rect.empty())) SyncGtkVisibility(w);
}

bool GtkPlatform::SetWindowPosition(WindowHandle window, WindowHandle insertAfter, int x, int y,
                                    int cx, int cy, unsigned flags) {
    NativeWindow* w = FindAlive(window);
    if (!w) return false;
    if (w->window && w->geometryHints) {
        gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, nullptr, GdkWindowHints(0));
        w->geometryHints = false;
    }
    ApplyPlacement(*w, PlacementTarget(*w, x, y, cx, cy, flags), flags & ~kSwpFromSystem);
    if ((w = FindAlive(window)) == nullptr) return true;
    bool top = !w->isChild();
    if (!ApplyShowHideFlags(window, flags)) return true;
    w = FindAlive(window);
    if (top) UpdateFullscreen(*w);
    if (top && !(flags & kSwpNoZOrder) && insertAfter != kHwndBottom) RaiseWindow(*w);
    if (top && w->visible && !(flags & kSwpNoActivate))
        ActivateWindow(window, Activation::kByProgram);
    return true;
}

bool GtkPlatform::MoveNativeWindow(WindowHandle window, int x, int y, int cx, int cy,
                                   bool repaint) {
    if (!WindowModel::MoveNativeWindow(window, x, y, cx, cy, repaint)) return false;
    if (NativeWindow* w = FindAlive(window); w && !w->isChild()) UpdateFullscreen(*w);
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

void GtkPlatform::SetNativeIconic(WindowRecord& record, bool iconic) {
    NativeWindow& w = Of(record);
    if (!w.window || iconic == w.gtkIconified) return;
    w.gtkIconified = iconic;
    if (iconic) {
        KeepPageFromWindowState(w.window, w.keepsPageSeen);
        gtk_window_iconify(GTK_WINDOW(w.window));
    } else {
        gtk_window_deiconify(GTK_WINDOW(w.window));
    }
    NoteSeen(w);
}

bool GtkPlatform::AdjustWindowRectangle(Rect&, uint32_t, bool, uint32_t) {
    // Windows here have no frame: the window is its client area.
    return true;
}

// ---- Z order, activation and focus -----------------------------------------

void GtkPlatform::RaiseWindow(NativeWindow& w) {
    if (!w.window || !w.gtkShown) return;
    if (GdkWindow* gw = gtk_widget_get_window(w.window)) gdk_window_raise(gw);
    for (WindowHandle owned : OwnedBy(w.handle)) {
        NativeWindow& o = *FindAlive(owned);
        if (o.gtkShown && o.window)
            if (GdkWindow* gw = gtk_widget_get_window(o.window)) gdk_window_raise(gw);
    }
}

void GtkPlatform::RequestNativeActivation(WindowRecord& record, bool askSystem) {
    NativeWindow& w = Of(record);
    if (!askSystem || !w.window || !w.gtkShown) return;
    gtk_window_present_with_time(GTK_WINDOW(w.window),
                                 m_lastUserTime ? m_lastUserTime : GDK_CURRENT_TIME);
}

void GtkPlatform::FocusNatively(WindowRecord& record) {
    NativeWindow& w = Of(record);
    if (w.area && !gtk_widget_has_focus(w.area)) gtk_widget_grab_focus(w.area);
}

void GtkPlatform::OnToplevelFocus(WindowHandle window, bool in) {
    NativeWindow* w = FindAlive(window);
    if (!w || w->destroying) return;
    if (in) {
        // The window has the focus already: only the messages follow. Asking
        // for it again would answer stale focus events with new requests.
        if (m_active != window) ActivateWindow(window, Activation::kBySystem);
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
    NoteSeen(*w);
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

/*
 * Applies window shapes and a few X11 queries to GTK windows. SetWindowShape sets bounding and
 * input regions, through the X Shape extension on X11 and through GDK elsewhere. SetClickCatcher
 * keeps an input-only, override-redirect window, stored on the top level under a data key. It sits
 * just below the top level's frame and hands presses inside its region to a receiver widget.
 * Signal handlers re-place it when the top level moves, maps, unmaps, changes state or takes
 * focus, and unrealize drops it. The rest reads the server time, the work area, the window
 * manager's hints and the keyboard.
 */
#include "platform/gtk/window_shape.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <vector>

#include "platform/gtk/gtk_handles.h"

namespace kavo::gtk {

namespace {

void SetX11Shape(Display* display, Window xid, int kind, const cairo_region_t* region) {
    // A null region sets no mask, which returns the window to its unshaped rectangle.
    if (!region) {
        XShapeCombineMask(display, xid, kind, 0, 0, None, ShapeSet);
        return;
    }
    int count = cairo_region_num_rectangles(region);
    std::vector<XRectangle> rects;
    rects.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        // Cairo's integer rectangles are narrowed to X's 16-bit fields.
        rects.push_back({static_cast<short>(r.x), static_cast<short>(r.y),
                         static_cast<unsigned short>(r.width),
                         static_cast<unsigned short>(r.height)});
    }
    XShapeCombineRectangles(display, xid, kind, 0, 0, rects.data(), count, ShapeSet, YXBanded);
}

}  // namespace

void SetWindowShape(GdkWindow* window, const cairo_region_t* bounding,
                    const cairo_region_t* input) {
    if (GDK_IS_X11_WINDOW(window)) {
        Display* display = GDK_WINDOW_XDISPLAY(window);
        Window xid = GDK_WINDOW_XID(window);
        SetX11Shape(display, xid, ShapeBounding, bounding);
        SetX11Shape(display, xid, ShapeInput, input);
        return;
    }
    // Other backends: what GDK offers (an input region; a compositor is
    // always there to blend).
    gdk_window_shape_combine_region(window, bounding, 0, 0);
    // With no input region given, the bounding region also bounds input.
    gdk_window_input_shape_combine_region(window, input ? input : bounding, 0, 0);
}

namespace {

constexpr const char* kCatcherKey = "kavo-click-catcher";

void DestroyCatcher(gpointer catcher) {
    // User data is cleared before destroying, so GDK no longer hands this window's events to the
    // receiver widget. This runs as the data key's destroy notify: when the key is set to null or
    // the top level is finalised.
    gdk_window_set_user_data(static_cast<GdkWindow*>(catcher), nullptr);
    gdk_window_destroy(static_cast<GdkWindow*>(catcher));
}

// The child of the root that holds `xid`: its frame when a window manager
// has reparented it, itself otherwise.
Window FrameOf(Display* display, Window xid) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // Walks up parents until the parent is the root. A failed query returns the window reached so
    // far, and the walk gives up after 16 steps.
    for (int depth = 0; depth < 16; ++depth) {
        if (!XQueryTree(display, xid, &root, &parent, &children, &count)) return xid;
        if (children) XFree(children);
        if (parent == root || parent == 0) return xid;
        xid = parent;
    }
    return xid;
}

// Puts the catcher over the top level's client area, right below it.
void PlaceCatcher(GtkWidget* toplevel) {
    auto* catcher = static_cast<GdkWindow*>(g_object_get_data(G_OBJECT(toplevel), kCatcherKey));
    GdkWindow* window = gtk_widget_get_window(toplevel);
    if (!catcher || !window) return;
    // Unmapped or iconified, the top level shows nothing, so the catcher is hidden rather than
    // taking clicks there.
    const bool shown = gtk_widget_get_mapped(toplevel) &&
                       !(gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED);
    if (!shown) {
        gdk_window_hide(catcher);
        return;
    }
    int x = 0, y = 0;
    // The origin is in root coordinates, and the catcher is a child of the root, so it lands
    // exactly over the client area.
    gdk_window_get_origin(window, &x, &y);
    gdk_window_move_resize(catcher, x, y, gdk_window_get_width(window),
                           gdk_window_get_height(window));
    gdk_window_show_unraised(catcher);
    Display* display = GDK_WINDOW_XDISPLAY(window);
    GdkDisplay* gdkDisplay = gdk_window_get_display(window);
    // The frame may vanish between the query and the configure; the trap makes that X error
    // ignored rather than fatal.
    gdk_x11_display_error_trap_push(gdkDisplay);
    XWindowChanges below{};
    // A stacking sibling must share the catcher's parent, the root, hence the frame rather than
    // the client window.
    below.sibling = FrameOf(display, GDK_WINDOW_XID(window));
    below.stack_mode = Below;
    XConfigureWindow(display, GDK_WINDOW_XID(catcher), CWSibling | CWStackMode, &below);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
}

gboolean CatcherFollows(GtkWidget* toplevel, GdkEvent*, gpointer) {
    PlaceCatcher(toplevel);
    // Returning FALSE lets GTK go on handling these events normally.
    return FALSE;
}

// Gone with the top level's X window, before the receiver goes.
void DropCatcher(GtkWidget* toplevel, gpointer) {
    // Setting null runs DestroyCatcher on the stored window.
    g_object_set_data(G_OBJECT(toplevel), kCatcherKey, nullptr);
}

}  // namespace

void SetClickCatcher(GtkWidget* toplevel, GtkWidget* receiver, const cairo_region_t* region) {
    GdkWindow* window = gtk_widget_get_window(toplevel);
    if (!window || !GDK_IS_X11_WINDOW(window)) return;
    auto* catcher = static_cast<GdkWindow*>(g_object_get_data(G_OBJECT(toplevel), kCatcherKey));
    // An empty region removes the catcher. The signal handlers stay connected, and PlaceCatcher
    // returns early while there is no catcher.
    if (!region || cairo_region_is_empty(region)) {
        if (catcher) g_object_set_data(G_OBJECT(toplevel), kCatcherKey, nullptr);
        return;
    }
    if (!catcher) {
        GdkWindowAttr attributes{};
        attributes.wclass = GDK_INPUT_ONLY;
        attributes.window_type = GDK_WINDOW_TEMP;  // not managed: placed by us alone
        attributes.width = gdk_window_get_width(window);
        attributes.height = gdk_window_get_height(window);
        attributes.event_mask =
            GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK;
        catcher = gdk_window_new(gdk_screen_get_root_window(gtk_widget_get_screen(toplevel)),
                                 &attributes, 0);
        // Its events go to the receiver's handlers; the two windows share
        // their origin, so the event's coordinates hold for the receiver.
        gdk_window_set_user_data(catcher, receiver);
        gdk_window_set_override_redirect(catcher, TRUE);
        g_object_set_data_full(G_OBJECT(toplevel), kCatcherKey, catcher, DestroyCatcher);
        // Handlers are found by function, so a catcher created again after removal does not
        // connect them twice.
        if (!g_signal_handler_find(toplevel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                   reinterpret_cast<gpointer>(CatcherFollows), nullptr)) {
            // Raised windows get the focus: the catcher goes back below.
            for (const char* signal : {"configure-event", "map-event", "unmap-event",
                                       "window-state-event", "focus-in-event"})
                g_signal_connect(toplevel, signal, G_CALLBACK(CatcherFollows), nullptr);
            g_signal_connect(toplevel, "unrealize", G_CALLBACK(DropCatcher), nullptr);
        }
    }
    // The input shape limits catching to the region; clicks elsewhere reach whatever lies below.
    SetX11Shape(GDK_WINDOW_XDISPLAY(catcher), GDK_WINDOW_XID(catcher), ShapeInput, region);
    PlaceCatcher(toplevel);
}

guint32 MarkUserActivity(GtkWidget* realizedWindow) {
    GdkWindow* window = realizedWindow ? gtk_widget_get_window(realizedWindow) : nullptr;
    if (!window || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
    // Asking the server time costs a round trip. It is then stamped as the window's user time and
    // returned; off X11 the result is GDK_CURRENT_TIME.
    guint32 now = gdk_x11_get_server_time(window);
    gdk_x11_window_set_user_time(window, now);
    return now;
}

namespace {

void FreeXData(unsigned char* data) {
    XFree(data);
}

bool CardinalProperty(Display* display, Window window, const char* name,
                      std::vector<long>& values) {
    // With only_if_exists set, an atom never interned means the property cannot exist.
    Atom atom = XInternAtom(display, name, True);
    if (atom == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom, 0, 1024, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success)
        return false;
    Owner<unsigned char, FreeXData> owned(data);
    // Xlib hands format-32 data back as C longs, which makes the cast fine. The Owner frees the
    // data on every path after a successful read.
    bool ok = type == XA_CARDINAL && format == 32 && data;
    if (ok) {
        auto* longs = reinterpret_cast<long*>(data);
        values.assign(longs, longs + count);
    }
    return ok;
}

}  // namespace

bool DesktopWorkArea(GdkDisplay* display, GdkRectangle& area) {
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Window root = DefaultRootWindow(x);
    std::vector<long> areas, desktop;
    if (!CardinalProperty(x, root, "_NET_WORKAREA", areas) || areas.size() < 4) return false;
    size_t index = 0;
    // _NET_WORKAREA holds four numbers per desktop. Example: desktop 2 with 12 values passes (2 +
    // 1) × 4 ≤ 12 and reads from index 8. An index out of range, or no current desktop, falls back
    // to the first.
    if (CardinalProperty(x, root, "_NET_CURRENT_DESKTOP", desktop) && !desktop.empty() &&
        desktop[0] >= 0 && (static_cast<size_t>(desktop[0]) + 1) * 4 <= areas.size())
        index = static_cast<size_t>(desktop[0]) * 4;
    area = {static_cast<int>(areas[index]), static_cast<int>(areas[index + 1]),
            static_cast<int>(areas[index + 2]), static_cast<int>(areas[index + 3])};
    return area.width > 0 && area.height > 0;
}

bool WindowManagerSupports(GtkWidget* window, const char* hint) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    // Off X11 every hint is taken as supported.
    if (!GDK_IS_X11_SCREEN(screen)) return true;
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string(hint));
}

bool AnyKeyHeld(GtkWidget* realizedWindow) {
    GdkWindow* window = realizedWindow ? gtk_widget_get_window(realizedWindow) : nullptr;
    if (!window || !GDK_IS_X11_WINDOW(window)) return false;
    // The 32 bytes hold one bit per keycode for 256 keycodes, so any set bit means some key,
    // modifiers included, is down.
    char keys[32] = {};
    XQueryKeymap(GDK_WINDOW_XDISPLAY(window), keys);
    for (char k : keys)
        if (k) return true;
    return false;
}

}  // namespace kavo::gtk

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
    gdk_window_input_shape_combine_region(window, input ? input : bounding, 0, 0);
}

guint32 MarkUserActivity(GtkWidget* realizedWindow) {
    GdkWindow* window = realizedWindow ? gtk_widget_get_window(realizedWindow) : nullptr;
    if (!window || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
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
    if (CardinalProperty(x, root, "_NET_CURRENT_DESKTOP", desktop) && !desktop.empty() &&
        desktop[0] >= 0 && (static_cast<size_t>(desktop[0]) + 1) * 4 <= areas.size())
        index = static_cast<size_t>(desktop[0]) * 4;
    area = {static_cast<int>(areas[index]), static_cast<int>(areas[index + 1]),
            static_cast<int>(areas[index + 2]), static_cast<int>(areas[index + 3])};
    return area.width > 0 && area.height > 0;
}

bool WindowManagerSupports(GtkWidget* window, const char* hint) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (!GDK_IS_X11_SCREEN(screen)) return true;
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string(hint));
}

bool AnyKeyHeld(GtkWidget* realizedWindow) {
    GdkWindow* window = realizedWindow ? gtk_widget_get_window(realizedWindow) : nullptr;
    if (!window || !GDK_IS_X11_WINDOW(window)) return false;
    char keys[32] = {};
    XQueryKeymap(GDK_WINDOW_XDISPLAY(window), keys);
    for (char k : keys)
        if (k) return true;
    return false;
}

}  // namespace kavo::gtk

// The system's move and size loop: caption and border presses hand the drag
// to the window manager.

#include <algorithm>

#include "platform/gtk/gtk_platform.h"

namespace kavo::gtk {

namespace {

// Maps a border hit-test code to the GDK edge a resize drag starts from; any other code, the
// caption included, returns false and leaves `edge` unset.
bool EdgeOfHit(intptr_t hit, GdkWindowEdge& edge) {
    switch (hit) {
        case kHtLeft:
            edge = GDK_WINDOW_EDGE_WEST;
            return true;
        case kHtRight:
            edge = GDK_WINDOW_EDGE_EAST;
            return true;
        case kHtTop:
            edge = GDK_WINDOW_EDGE_NORTH;
            return true;
        case kHtTopLeft:
            edge = GDK_WINDOW_EDGE_NORTH_WEST;
            return true;
        case kHtTopRight:
            edge = GDK_WINDOW_EDGE_NORTH_EAST;
            return true;
        case kHtBottom:
            edge = GDK_WINDOW_EDGE_SOUTH;
            return true;
        case kHtBottomLeft:
            edge = GDK_WINDOW_EDGE_SOUTH_WEST;
            return true;
        case kHtBottomRight:
            edge = GDK_WINDOW_EDGE_SOUTH_EAST;
            return true;
        default:
            return false;
    }
}

}  // namespace

// Hands the drag to the window manager with the stored press's button, root position and time; a
// minimized or maximized window, or no valid press, starts nothing.
void GtkPlatform::BeginSystemDrag(WindowRecord& w, intptr_t hit) {
    NativeWindow* top = FindAlive(TopLevelOf(w.handle));
    if (!top || !top->window || !m_press.valid || top->minimized() || top->maximized()) return;
    GtkWindow* win = GTK_WINDOW(top->window);
    m_buttons.clear();  // the window manager takes the release
    if (hit == kHtCaption) {
        gtk_window_begin_move_drag(win, static_cast<gint>(m_press.button), m_press.rootX,
                                   m_press.rootY, m_press.time);
        return;
    }
    GdkWindowEdge edge;
    if (!EdgeOfHit(hit, edge)) return;
    // The top-level is looked up again by handle after the size query, and the drag is dropped if
    // its record is gone.
    MinMaxInfo mmi = QueryMinMax(*top);
    if ((top = FindAlive(top->handle)) == nullptr) return;
    GdkGeometry limits{};
    // The limits keep each size at least 1 and each maximum no smaller than its minimum: min 300x0
    // with max 200x500 gives min 300x1, max 300x500.
    limits.min_width = std::max(mmi.minTrackSize.x, 1);
    limits.min_height = std::max(mmi.minTrackSize.y, 1);
    limits.max_width = std::max(mmi.maxTrackSize.x, limits.min_width);
    limits.max_height = std::max(mmi.maxTrackSize.y, limits.min_height);
    gtk_window_set_geometry_hints(win, nullptr, &limits,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    // Records on the window that geometry hints are now set on it.
    top->geometryHints = true;
    gtk_window_begin_resize_drag(win, edge, static_cast<gint>(m_press.button), m_press.rootX,
                                 m_press.rootY, m_press.time);
}

}  // namespace kavo::gtk

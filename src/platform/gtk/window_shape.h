#pragma once

#include <gtk/gtk.h>

namespace kavo::gtk {

// Sets a top-level window's visible shape and its input shape (null: the
// whole window). On X11 the shapes go to the server directly: GDK would
// otherwise treat its own shape as its drawing clip and skip painting parts
// of the window that a later shape uncovers.
void SetWindowShape(GdkWindow* window, const cairo_region_t* bounding, const cairo_region_t* input);

// Records the X server's current time as the user's latest activity (on
// the display and on the window), so that the window manager lets the
// window take the focus when it is shown; returns that time
// (GDK_CURRENT_TIME on other backends).
guint32 MarkUserActivity(GtkWidget* realizedWindow);

// True while a key of the keyboard is held down (X11; false elsewhere).
bool AnyKeyHeld(GtkWidget* realizedWindow);

}  // namespace kavo::gtk

#pragma once

#include <gtk/gtk.h>

namespace kavo::gtk {

// Sets a top-level window's visible shape and its input shape (null: the
// whole window). On X11 the shapes go to the server directly: GDK would
// otherwise treat its own shape as its drawing clip and skip painting parts
// of the window that a later shape uncovers.
void SetWindowShape(GdkWindow* window, const cairo_region_t* bounding, const cairo_region_t* input);

// Without a compositor a per-pixel-alpha window shows only what its shape
// keeps, and X takes clicks only inside what is shown. `region` (device
// pixels of `toplevel`, null or empty: none) is where it should take clicks
// beyond that: an input-only window kept right below the top level takes
// them there and hands them to `receiver`, as if pressed on the top level.
// X11 only.
void SetClickCatcher(GtkWidget* toplevel, GtkWidget* receiver, const cairo_region_t* region);

// Records the X server's current time as the user's latest activity (on
// the display and on the window), so that the window manager lets the
// window take the focus when it is shown; returns that time
// (GDK_CURRENT_TIME on other backends).
guint32 MarkUserActivity(GtkWidget* realizedWindow);

// The desktop's work area (_NET_WORKAREA of the current desktop) on X11;
// false elsewhere or when the window manager publishes none. GDK's own
// answer is the whole monitor while any of our windows is full screen.
bool DesktopWorkArea(GdkDisplay* display, GdkRectangle& area);

// Whether the window manager announces support for an EWMH hint (X11);
// true on other backends, whose compositors implement the common states.
bool WindowManagerSupports(GtkWidget* window, const char* hint);

// True while a key of the keyboard is held down (X11; false elsewhere).
bool AnyKeyHeld(GtkWidget* realizedWindow);

}  // namespace kavo::gtk

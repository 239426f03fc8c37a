// System-wide keys on X11: a passive grab of the key on the root window, so
// the X server hands it to the client whichever window has the focus. A
// key another client has grabbed already is refused by the server
// (BadAccess), and the key then stays that client's.

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/key_map.h"
#include "skin/keys.h"

// Last: Xlib's macros (None, Cursor, Status) clash with names above.
#include <gdk/gdkx.h>

namespace kavo::gtk {

namespace {

// Lock keys change the state the server reports, not the key: each grab
// is taken with every combination of them.
constexpr unsigned kLockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned XModifiers(unsigned modifiers) {
    unsigned mask = 0;
    if (modifiers & kModControl) mask |= ControlMask;
    if (modifiers & kModAlt) mask |= Mod1Mask;
    if (modifiers & kModShift) mask |= ShiftMask;
    return mask;
}

void Ungrab(Display* display, const GlobalKey& key) {
    for (unsigned lock : kLockMasks)
        XUngrabKey(display, static_cast<int>(key.keycode), key.mask | lock,
                   DefaultRootWindow(display));
}

GdkFilterReturn RootKeyThunk(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    return Guarded("root key filter", [&] {
        return static_cast<GtkPlatform*>(data)->OnRootKey(static_cast<XEvent*>(xevent))
                   ? GDK_FILTER_REMOVE
                   : GDK_FILTER_CONTINUE;
    });
}

}  // namespace

bool GtkPlatform::RegisterGlobalKey(WindowHandle window, int id, unsigned modifiers, unsigned key) {
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay) || !FindAlive(window)) return false;
    Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
    const unsigned keyval = KeyvalOfVirtualKey(key);
    const KeyCode keycode = keyval ? XKeysymToKeycode(display, keyval) : 0;
    if (keycode == 0) return false;
    GlobalKey grab{window, id, keycode, XModifiers(modifiers)};
    gdk_x11_display_error_trap_push(gdkDisplay);
    for (unsigned lock : kLockMasks)
        XGrabKey(display, keycode, grab.mask | lock, DefaultRootWindow(display), False,
                 GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (gdk_x11_display_error_trap_pop(gdkDisplay) != 0) {
        // Held by another client: give back the combinations that were had.
        gdk_x11_display_error_trap_push(gdkDisplay);
        Ungrab(display, grab);
        XSync(display, False);
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
        return false;
    }
    if (m_globalKeys.empty())
        gdk_window_add_filter(gdk_get_default_root_window(), RootKeyThunk, this);
    m_globalKeys.push_back(grab);
    return true;
}

void GtkPlatform::UnregisterGlobalKey(WindowHandle window, int id) {
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    for (auto it = m_globalKeys.begin(); it != m_globalKeys.end();) {
        if (it->window != window || it->id != id) {
            ++it;
            continue;
        }
        gdk_x11_display_error_trap_push(gdkDisplay);
        Ungrab(GDK_DISPLAY_XDISPLAY(gdkDisplay), *it);
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
        it = m_globalKeys.erase(it);
    }
    if (m_globalKeys.empty())
        gdk_window_remove_filter(gdk_get_default_root_window(), RootKeyThunk, this);
}

bool GtkPlatform::OnRootKey(XEvent* event) {
    if (event->type != KeyPress) return false;
    const unsigned state = event->xkey.state & ~(LockMask | Mod2Mask);
    for (const GlobalKey& key : m_globalKeys) {
        if (key.keycode != event->xkey.keycode || key.mask != state) continue;
        PostWindowMessage(key.window, kWmHotKey, static_cast<uintptr_t>(key.id), 0);
        return true;
    }
    return false;
}

}  // namespace kavo::gtk

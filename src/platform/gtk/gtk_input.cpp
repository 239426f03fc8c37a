// Mouse and keyboard events as Windows messages: hit testing through the
// window's WM_NCHITTEST, activation on press, double clicks by the class
// style, keys to the focus window through the kit's pre-translation.

#include <cstdlib>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/key_map.h"

namespace kavo::gtk {

namespace {

// Virtual-key codes this file tests itself; the left button's code and the mouse-key flags come
// from the shared header.
constexpr unsigned kVkRButton = 0x02;
constexpr unsigned kVkShiftKey = 0x10;
constexpr unsigned kVkControlKey = 0x11;
constexpr unsigned kVkAltKey = 0x12;
// One wheel notch, as Windows counts it. A smooth scroll with delta_y 0.5 becomes -60 in OnScroll.
constexpr int kWheelDelta = 120;

// Truncates toward zero, so 12.7 becomes 12 and -0.5 becomes 0. It is used for both client and
// root coordinates.
Point ClientPoint(double x, double y) {
    return {static_cast<int>(x), static_cast<int>(y)};
}

}  // namespace

// GDK_CURRENT_TIME marks an event with no real timestamp, so such events leave the last recorded
// user time as it was.
void GtkPlatform::NoteUserTime(guint32 time) {
    if (time != GDK_CURRENT_TIME) m_lastUserTime = time;
}

// Only the first and third GDK buttons, Shift and Control become flags; the middle button and Alt
// are dropped.
uintptr_t GtkPlatform::MouseKeys(guint state) {
    return ((state & GDK_BUTTON1_MASK) ? kMkLButton : 0) |
           ((state & GDK_BUTTON3_MASK) ? kMkRButton : 0) |
           ((state & GDK_SHIFT_MASK) ? kMkShift : 0) |
           ((state & GDK_CONTROL_MASK) ? kMkControl : 0);
}

// True when input is blocked as a whole, or when the window's top-level is no longer alive or
// carries the disabled style. Events for a child are refused through its top-level.
bool GtkPlatform::InputRefused(WindowHandle window) {
    if (InputBlocked()) return true;
    NativeWindow* top = FindAlive(TopLevelOf(window));
    return !top || (top->style & kWsDisabled) != 0;
}

// Turns left and right presses and releases into client and non-client messages and hands them to
// RouteMouse. TRUE is returned in every case, refused events included, so GTK never handles a
// button event further.
gboolean GtkPlatform::OnButton(WindowHandle window, GdkEventButton* event) {
    NativeWindow* w = FindAlive(window);
    if (!w || InputRefused(window)) return TRUE;
    NoteUserTime(event->time);
    // Double clicks are recognised here, by the window class, as Windows does.
    if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) return TRUE;
    // The middle and extra buttons produce no message.
    if (event->button != 1 && event->button != 3) return TRUE;
    bool left = event->button == 1;
    bool press = event->type == GDK_BUTTON_PRESS;
    Point client = ClientPoint(event->x, event->y);
    Point screen = ClientPoint(event->x_root, event->y_root);
    uint32_t clientMessage, ncMessage;
    if (press) {
        bool dbl = false;
        if (left) {
            GtkSettings* settings = gtk_settings_get_default();
            // Fallbacks only; g_object_get overwrites both from the current GTK settings.
            gint dblTime = 400, dblDistance = 5;
            g_object_get(settings, "gtk-double-click-time", &dblTime, "gtk-double-click-distance",
                         &dblDistance, nullptr);
            // A left press counts as double when it lands on the same window within the
            // double-click time and distance of the last press, and that press was not itself the
            // second of a pair. Example: with a 400 ms limit, presses at 1000, 1200 and 1350 ms
            // give down, double, down, because the 1200 press stored pairUsed as true.
            dbl = m_lastClick.window == window && !m_lastClick.pairUsed &&
                  event->time - m_lastClick.time <= static_cast<guint32>(dblTime) &&
                  std::abs(screen.x - m_lastClick.screen.x) <= dblDistance &&
                  std::abs(screen.y - m_lastClick.screen.y) <= dblDistance;
            m_lastClick = {window, event->time, screen, dbl};
        }
        // The client area gets a double click only when the window class asks for it; the
        // non-client message is a double click whenever the timing says so.
        bool classDbl = (w->classStyle & kCsDblClks) != 0;
        clientMessage =
            left ? (dbl && classDbl ? kWmLButtonDblClk : kWmLButtonDown) : kWmRButtonDown;
        // A right button passes zero as the non-client message.
        ncMessage = left ? (dbl ? kWmNcLButtonDblClk : kWmNcLButtonDown) : 0;
        // Kept so that IsKeyDown can answer for the mouse buttons.
        m_buttons[left ? kVkLButton : kVkRButton] = true;
        // The press details are set only while RouteMouse runs below, so code reached from it can
        // read the press that started it; they are cleared right after.
        m_press = {window,
                   event->button,
                   static_cast<gint>(event->x_root),
                   static_cast<gint>(event->y_root),
                   event->time,
                   true};
    } else {
        clientMessage = left ? kWmLButtonUp : kWmRButtonUp;
        ncMessage = left ? kWmNcLButtonUp : 0;
        m_buttons[left ? kVkLButton : kVkRButton] = false;
    }
    // The state is the one before this event: add or remove this button.
    uintptr_t keys = MouseKeys(event->state) & ~(left ? kMkLButton : kMkRButton);
    if (press) keys |= left ? kMkLButton : kMkRButton;
    RouteMouse(window, clientMessage, ncMessage, client, screen, keys);
    m_press = {};
    return TRUE;
}

// Movement carries the button and modifier flags as they stand, with no double-click or press
// bookkeeping.
gboolean GtkPlatform::OnMotion(WindowHandle window, GdkEventMotion* event) {
    NativeWindow* w = FindAlive(window);
    if (!w || InputRefused(window)) return TRUE;
    RouteMouse(window, kWmMouseMove, kWmNcMouseMove, ClientPoint(event->x, event->y),
               ClientPoint(event->x_root, event->y_root), MouseKeys(event->state));
    return TRUE;
}

// Posts a single mouse-leave, and only to a window that asked for it. The request is cleared, so a
// later leave needs a new one. FALSE lets GTK's own crossing handling go on.
gboolean GtkPlatform::OnLeave(WindowHandle window, GdkEventCrossing*) {
    if (m_trackLeave == window) {
        m_trackLeave = nullptr;
        m_queue.push_back({window, kWmMouseLeave, 0, 0});
    }
    return FALSE;
}

gboolean GtkPlatform::OnScroll(WindowHandle window, GdkEventScroll* event) {
    NativeWindow* w = FindAlive(window);
    if (!w || InputRefused(window)) return TRUE;
    int delta = 0;
    switch (event->direction) {
        case GDK_SCROLL_UP:
            delta = kWheelDelta;
            break;
        case GDK_SCROLL_DOWN:
            delta = -kWheelDelta;
            break;
        case GDK_SCROLL_SMOOTH:
            delta = static_cast<int>(-event->delta_y * kWheelDelta);
            break;
        // Horizontal and other scroll directions are ignored.
        default:
            return TRUE;
    }
    // A tiny smooth step truncates to zero and is dropped: delta_y 0.005 gives -0.6, and then 0.
    if (delta == 0) return TRUE;
    // The wheel goes to the focus window, with screen coordinates.
    WindowHandle target = KeyTarget(TopLevelOf(window));
    DispatchInput({target, kWmMouseWheel,
                   MakeWParam(static_cast<int>(MouseKeys(event->state)), delta),
                   MakeLParam(static_cast<int>(event->x_root), static_cast<int>(event->y_root))});
    return TRUE;
}

// The focus window counts only while it is alive and under the same top-level; otherwise keys go
// to the top-level itself.
WindowHandle GtkPlatform::KeyTarget(WindowHandle toplevel) {
    if (m_focus && FindAlive(m_focus) && TopLevelOf(m_focus) == toplevel) return m_focus;
    return toplevel;
}

// A key event for an unknown window goes back to GTK, while one for a refused window is swallowed.
gboolean GtkPlatform::OnKey(WindowHandle window, GdkEventKey* event) {
    NativeWindow* w = FindAlive(window);
    if (!w) return FALSE;
    if (InputRefused(window)) return TRUE;
    NoteUserTime(event->time);
    // The code of the key itself, whatever the modifiers made of it.
    guint base = event->keyval;
    // Translating with no modifiers and group 0 gives the keyval of the bare key, so Shift with a
    // digit still maps to the digit's key.
    gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        event->hardware_keycode, GdkModifierType(0), 0, &base,
                                        nullptr, nullptr, nullptr);
    unsigned vk = VirtualKeyOfKeyval(base);
    // When the bare keyval has no mapping, the keyval GTK delivered is tried instead.
    if (vk == 0) vk = VirtualKeyOfKeyval(event->keyval);
    // Keys with no virtual-key code are left to GTK.
    if (vk == 0) return FALSE;
    bool down = event->type == GDK_KEY_PRESS;
    // A press of Alt itself counts as Alt held, since GDK's state holds the modifiers from before
    // the event.
    bool alt = (event->state & GDK_MOD1_MASK) != 0 || (vk == kVkAltKey && down);
    bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    bool sys = alt || IsSystemKey(vk);
    uint32_t message = down ? (sys ? kWmSysKeyDown : kWmKeyDown) : (sys ? kWmSysKeyUp : kWmKeyUp);
    // The low word holds a repeat count of 1, and bits 16 to 23 hold the hardware keycode less 8,
    // kept to one byte. Keycode 38 gives 30, so lParam is 0x1E0001.
    intptr_t lParam = 1 | (static_cast<intptr_t>((event->hardware_keycode - 8) & 0xFF) << 16);
    if (alt) lParam |= kKeyAltDownFlag;
    // A release sets the two top bits, as a Windows key-up lParam does.
    if (!down) lParam |= static_cast<intptr_t>(0xC0000000u);
    // A press of a key already recorded as down is an auto-repeat and sets bit 30.
    bool repeat = down && m_keys[static_cast<int>(vk)];
    if (repeat) lParam |= 0x40000000;
    m_keys[static_cast<int>(vk)] = down;

    WindowHandle target = KeyTarget(window);
    // A character goes along only with presses that have neither Control nor Alt held.
    gunichar ch = down && !ctrl && !alt ? gdk_keyval_to_unicode(event->keyval) : 0;
    // For these four keys the character is forced to the control character equal to the key code.
    // This holds whatever the modifiers, and on release too.
    if (vk == 0x0D) ch = u'\r';
    if (vk == 0x1B) ch = 0x1B;
    if (vk == 0x08) ch = 0x08;
    if (vk == 0x09) ch = u'\t';
    // Characters outside the 16-bit range are not passed on.
    m_keyChar = ch <= 0xFFFF ? static_cast<char16_t>(ch) : 0;
    NativeWindow* t = FindAlive(target);
    // A browser host child is recognised by the class name that CreateChildForWidget gives it.
    bool browser = t && t->isChild() && t->className == u"KavoBrowserHost";
    if (browser) m_keyChar = 0;  // the browser reads its own characters
    // m_keyChar is read while the message is processed, and DispatchInput clears it afterwards.
    bool consumed = DispatchInput({target, message, vk, lParam});
    // Keys for a browser that the pre-translation left alone go on to it.
    if (browser) return consumed ? TRUE : FALSE;
    // Outside a browser every mapped key is swallowed, whether consumed or not.
    return TRUE;
}

// Shift, Control and Alt are read from the live keymap state. Buttons and other keys come from the
// press records this file keeps. find is used so a query never adds entries.
bool GtkPlatform::IsKeyDown(int virtualKey) {
    unsigned vk = static_cast<unsigned>(virtualKey);
    if (vk == kVkShiftKey || vk == kVkControlKey || vk == kVkAltKey) {
        guint state =
            gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(gdk_display_get_default()));
        if (vk == kVkShiftKey) return (state & GDK_SHIFT_MASK) != 0;
        if (vk == kVkControlKey) return (state & GDK_CONTROL_MASK) != 0;
        return (state & GDK_MOD1_MASK) != 0;
    }
    if (vk == kVkLButton || vk == kVkRButton) {
        auto it = m_buttons.find(virtualKey);
        return it != m_buttons.end() && it->second;
    }
    auto it = m_keys.find(virtualKey);
    return it != m_keys.end() && it->second;
}

void GtkPlatform::SetCursorShape(CursorShape shape) {
    // Returns early when the shape is unchanged and a cursor exists, so the first call always
    // creates one.
    if (shape == m_cursorShape && m_cursor) return;
    // These are CSS cursor names; a shape not listed keeps "default".
    const char* name = "default";
    switch (shape) {
        case CursorShape::kArrow:
            name = "default";
            break;
        case CursorShape::kHand:
            name = "pointer";
            break;
        case CursorShape::kIBeam:
            name = "text";
            break;
        case CursorShape::kSizeWE:
            name = "ew-resize";
            break;
        case CursorShape::kSizeNS:
            name = "ns-resize";
            break;
        case CursorShape::kSizeNWSE:
            name = "nwse-resize";
            break;
        case CursorShape::kSizeNESW:
            name = "nesw-resize";
            break;
        case CursorShape::kSizeAll:
            name = "move";
            break;
    }
    m_cursorShape = shape;
    // The new cursor replaces the previous one held in m_cursor.
    m_cursor.Reset(gdk_cursor_new_from_name(gdk_display_get_default(), name));
    // The cursor belongs to the drawing areas; browsers set their own.
    for (auto& entry : Records()) {
        NativeWindow& w = Of(*entry.second);
        // Only records that have both a window and a drawing area get the cursor.
        if (!w.window || !w.area) continue;
        if (GdkWindow* gw = gtk_widget_get_window(w.area))
            gdk_window_set_cursor(gw, m_cursor.Get());
    }
}

// Returns the screen coordinates of the default seat's pointer, or 0,0 when there is no seat or
// pointer.
Point GtkPlatform::GetCursorPosition() {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return {x, y};
}

}  // namespace kavo::gtk

// GDK key values as virtual keys.

#include "platform/gtk/key_map.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace kavo::gtk {
namespace {

// Letters map to their upper-case code whichever case the keyval has. Keypad Enter gives the same
// code as Return, and ISO_Left_Tab (Shift+Tab) gives the same code as Tab. Keypad 3 gets 0x63, a
// code of its own rather than '3'.
TEST(KeyMap, KeysTheClientActsOn) {
    struct Case {
        unsigned keyval;
        unsigned vk;
    };
    const Case cases[] = {
        {GDK_KEY_F8, 0x77},        {GDK_KEY_F4, 0x73},        {GDK_KEY_F1, 0x70},
        {GDK_KEY_F12, 0x7B},       {GDK_KEY_Escape, 0x1B},    {GDK_KEY_Return, 0x0D},
        {GDK_KEY_KP_Enter, 0x0D},  {GDK_KEY_Tab, 0x09},       {GDK_KEY_ISO_Left_Tab, 0x09},
        {GDK_KEY_a, 'A'},          {GDK_KEY_Z, 'Z'},          {GDK_KEY_7, '7'},
        {GDK_KEY_KP_3, 0x63},      {GDK_KEY_Alt_L, 0x12},     {GDK_KEY_Shift_R, 0x10},
        {GDK_KEY_Control_L, 0x11}, {GDK_KEY_Left, 0x25},      {GDK_KEY_Delete, 0x2E},
        {GDK_KEY_space, 0x20},     {GDK_KEY_BackSpace, 0x08}, {GDK_KEY_minus, 0xBD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyval);
        EXPECT_EQ(VirtualKeyOfKeyval(c.keyval), c.vk);
    }
}

// A keyval missing from the map, and 0 itself, both give 0, the value for "no code".
TEST(KeyMap, UnknownKeysHaveNoCode) {
    EXPECT_EQ(VirtualKeyOfKeyval(GDK_KEY_Hangul), 0u);
    EXPECT_EQ(VirtualKeyOfKeyval(0), 0u);
}

// IsSystemKey takes a virtual key rather than a keyval, so each keyval is mapped first. Both Alt
// and F10 count as system keys; F8 does not.
TEST(KeyMap, AltAndF10AreSystemKeys) {
    EXPECT_TRUE(IsSystemKey(VirtualKeyOfKeyval(GDK_KEY_Alt_L)));
    EXPECT_TRUE(IsSystemKey(VirtualKeyOfKeyval(GDK_KEY_F10)));
    EXPECT_FALSE(IsSystemKey(VirtualKeyOfKeyval(GDK_KEY_F8)));
}

}  // namespace
}  // namespace kavo::gtk

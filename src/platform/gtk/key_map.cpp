/*
 * Translates between GDK key values and the kit's virtual-key codes in both directions. Letters,
 * digits, keypad digits and function keys convert by their offset from the start of a range. Every
 * other key is found by a linear search of one table of pairs that both directions share. Several
 * keyvals share one code, so the reverse search returns the first pair listed and the mapping is
 * not a round trip for those keys.
 */
#include "platform/gtk/key_map.h"

#include <gdk/gdkkeysyms.h>

namespace kavo::gtk {

namespace {

struct KeyPair {
    unsigned keyval;
    unsigned virtualKey;
};

// Table order matters for KeyvalOfVirtualKey. For example, 0x0D gives GDK_KEY_Return rather than
// KP_Enter, and 0x12 gives Alt_L.
constexpr KeyPair kNamedKeys[] = {
    {GDK_KEY_BackSpace, 0x08},    {GDK_KEY_Tab, 0x09},         {GDK_KEY_ISO_Left_Tab, 0x09},
    {GDK_KEY_Clear, 0x0C},        {GDK_KEY_Return, 0x0D},      {GDK_KEY_KP_Enter, 0x0D},
    {GDK_KEY_Shift_L, 0x10},      {GDK_KEY_Shift_R, 0x10},     {GDK_KEY_Control_L, 0x11},
    {GDK_KEY_Control_R, 0x11},    {GDK_KEY_Alt_L, 0x12},       {GDK_KEY_Alt_R, 0x12},
    {GDK_KEY_Meta_L, 0x12},       {GDK_KEY_Meta_R, 0x12},      {GDK_KEY_ISO_Level3_Shift, 0x12},
    {GDK_KEY_Pause, 0x13},        {GDK_KEY_Caps_Lock, 0x14},   {GDK_KEY_Escape, 0x1B},
    {GDK_KEY_space, 0x20},        {GDK_KEY_KP_Space, 0x20},    {GDK_KEY_Page_Up, 0x21},
    {GDK_KEY_KP_Page_Up, 0x21},   {GDK_KEY_Page_Down, 0x22},   {GDK_KEY_KP_Page_Down, 0x22},
    {GDK_KEY_End, 0x23},          {GDK_KEY_KP_End, 0x23},      {GDK_KEY_Home, 0x24},
    {GDK_KEY_KP_Home, 0x24},      {GDK_KEY_Left, 0x25},        {GDK_KEY_KP_Left, 0x25},
    {GDK_KEY_Up, 0x26},           {GDK_KEY_KP_Up, 0x26},       {GDK_KEY_Right, 0x27},
    {GDK_KEY_KP_Right, 0x27},     {GDK_KEY_Down, 0x28},        {GDK_KEY_KP_Down, 0x28},
    {GDK_KEY_Print, 0x2C},        {GDK_KEY_Insert, 0x2D},      {GDK_KEY_KP_Insert, 0x2D},
    {GDK_KEY_Delete, 0x2E},       {GDK_KEY_KP_Delete, 0x2E},   {GDK_KEY_Super_L, 0x5B},
    {GDK_KEY_Super_R, 0x5C},      {GDK_KEY_Menu, 0x5D},        {GDK_KEY_KP_Multiply, 0x6A},
    {GDK_KEY_KP_Add, 0x6B},       {GDK_KEY_KP_Subtract, 0x6D}, {GDK_KEY_KP_Decimal, 0x6E},
    {GDK_KEY_KP_Divide, 0x6F},    {GDK_KEY_Num_Lock, 0x90},    {GDK_KEY_Scroll_Lock, 0x91},
    {GDK_KEY_semicolon, 0xBA},    {GDK_KEY_equal, 0xBB},       {GDK_KEY_comma, 0xBC},
    {GDK_KEY_minus, 0xBD},        {GDK_KEY_period, 0xBE},      {GDK_KEY_slash, 0xBF},
    {GDK_KEY_grave, 0xC0},        {GDK_KEY_bracketleft, 0xDB}, {GDK_KEY_backslash, 0xDC},
    {GDK_KEY_bracketright, 0xDD}, {GDK_KEY_apostrophe, 0xDE},
};

}  // namespace

unsigned VirtualKeyOfKeyval(unsigned keyval) {
    // Lower and upper case give the same code. For example, GDK_KEY_q gives 'A' + 16, which is
    // 'Q'.
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
    // Keypad digits get codes of their own, so KP_5 gives 0x65.
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return 0x60 + (keyval - GDK_KEY_KP_0);
    // F1 to F24 give 0x70 to 0x87. For example, F12 gives 0x70 + 11, which is 0x7B.
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + (keyval - GDK_KEY_F1);
    for (const KeyPair& pair : kNamedKeys)
        if (pair.keyval == keyval) return pair.virtualKey;
    return 0;
}

unsigned KeyvalOfVirtualKey(unsigned virtualKey) {
    // Returns lower-case keyvals. For example, 'Q' gives GDK_KEY_q.
    if (virtualKey >= 'A' && virtualKey <= 'Z') return GDK_KEY_a + (virtualKey - 'A');
    // Only '0' to '9' are handled by a range here. Codes 0x60 to 0x69 appear neither in a range
    // nor in the table, so they give 0.
    if (virtualKey >= '0' && virtualKey <= '9') return GDK_KEY_0 + (virtualKey - '0');
    if (virtualKey >= 0x70 && virtualKey <= 0x87) return GDK_KEY_F1 + (virtualKey - 0x70);
    // The first pair with a matching code wins.
    for (const KeyPair& pair : kNamedKeys)
        if (pair.virtualKey == virtualKey) return pair.keyval;
    return 0;
}

}  // namespace kavo::gtk

#pragma once

// GDK key values as the kit's virtual-key codes (the Windows values).

#include <cstdint>

namespace kavo::gtk {

// The virtual key of an unshifted GDK key value, or 0 for a key the kit has
// no code for (such keys still reach a focused browser).
unsigned VirtualKeyOfKeyval(unsigned keyval);

// The GDK key value of a virtual key (letters as lower case), 0 when the
// kit has none for it.
unsigned KeyvalOfVirtualKey(unsigned virtualKey);

// True for keys Windows delivers as system keys whatever the modifiers.
inline bool IsSystemKey(unsigned virtualKey) {
    return virtualKey == 0x12 /* Alt */ || virtualKey == 0x79 /* F10 */;
}

}  // namespace kavo::gtk

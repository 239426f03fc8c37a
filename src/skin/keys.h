#pragma once

namespace kavo {

// Key codes of keyboard events: the Win32 virtual-key values, which every
// platform translates its own key codes into.
enum : unsigned {
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12,  // Alt
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkPrior = 0x21,
    kVkNext = 0x22,
    kVkEnd = 0x23,
    kVkHome = 0x24,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkDelete = 0x2E,
    kVkF1 = 0x70,
    kVkF5 = 0x74,
    kVkF8 = 0x77,
    kVkF11 = 0x7A,
    kVkF12 = 0x7B,
};

// Modifier bits of an input event.
enum : unsigned {
    kModShift = 1u << 0,
    kModControl = 1u << 1,
    kModAlt = 1u << 2,
    kModLButton = 1u << 3,  // left mouse button held during a move
};

}  // namespace kavo

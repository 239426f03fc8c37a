#pragma once

#include "skin/geometry.h"
#include "skin/keys.h"

namespace kavo {

// Window-level input in portable form. The window kit translates its native
// messages into these and hands them to PaintManager::HandleEvent. Points are
// in client coordinates; `key` is a virtual-key code (keys.h) for key events
// and a UTF-16 code unit for Char.
enum class UiEventType {
    MouseMove,
    MouseLeave,  // the pointer left the client area
    LButtonDown,
    LButtonDblClk,
    LButtonUp,
    KeyDown,
    KeyUp,
    Char,
    SetFocus,     // the window gained the keyboard focus
    KillFocus,    // the window lost the keyboard focus
    CaptureLost,  // the platform took the mouse capture away
};

struct UiEvent {
    UiEventType type = UiEventType::MouseMove;
    Point pt;
    unsigned key = 0;
    unsigned modifiers = 0;  // kMod* bits
};

// What a control receives from its manager.
enum class ControlEventType {
    MouseEnter,
    MouseLeave,
    MouseMove,
    ButtonDown,
    DblClick,
    ButtonUp,
    KeyDown,
    KeyUp,
    Char,
    SetFocus,
    KillFocus,
};

struct ControlEvent {
    ControlEventType type = ControlEventType::MouseMove;
    Point pt;
    unsigned key = 0;
    unsigned modifiers = 0;
};

// Pointer shapes a control may ask for.
enum class CursorKind { Arrow, Hand, IBeam };

}  // namespace kavo

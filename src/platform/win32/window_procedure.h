#pragma once

// The one system window procedure of every window class the kit registers.
// It finds the kit's procedure for the window's class, hands it the message
// with the kit's parameter layouts, and keeps exceptions from unwinding into
// the system.

#include "platform/platform.h"
#include "platform/win32/win32_headers.h"

namespace kavo::win32 {

// Remembers which kit procedure serves the class `atom`.
void BindClassProcedure(ATOM atom, WindowProcedure procedure);

LRESULT CALLBACK KitWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// DefWindowProcW for a message as the kit saw it: a creation message's kit
// parameters are swapped back for the system's own.
LRESULT DefaultProcessing(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace kavo::win32

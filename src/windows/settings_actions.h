#pragma once

#include "platform/platform.h"

namespace kavo {

// The value the client registers itself under in the start-up list.
inline constexpr const char16_t* kStartupValueName = u"TEST";

// Full screen on or off for `window`, told apart by WS_POPUP in its style:
// entering makes the style WS_POPUP alone and covers the screen; leaving
// makes it WS_MAXIMIZE alone and gives the window the work area's right and
// bottom as its size. Both put the window at the screen origin and show it.
void ToggleFullScreen(Platform& platform, WindowHandle window);

// The executable as a command line: quoted when its path holds a space, so
// that no program at a shorter prefix of the path is started instead.
WString StartupCommandLine(const WString& executablePath);

// Registers the running executable to start with the system. Returns whether
// the settings popup should hide: not when the start-up list cannot be opened
// or the value cannot be written.
bool RegisterStartWithSystem(Platform& platform);

// Where the settings popup opens: its left and top are the screen position
// of the settings button's bottom-right corner. `windowRect` is the game
// window's screen rectangle, `buttonPos` the button's client rectangle.
Rect SettingsAnchor(const Rect& windowRect, const Rect& buttonPos);

}  // namespace kavo

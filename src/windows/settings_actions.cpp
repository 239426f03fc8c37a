/*
 * Holds the actions behind the settings popup and the game window: switching full screen,
 * registering the executable in the start-up list, and placing the popup next to its button.
 */
#include "windows/settings_actions.h"

namespace kavo {

void ToggleFullScreen(Platform& platform, WindowHandle window) {
    const auto style = static_cast<uint32_t>(platform.GetWindowField(window, kGwlStyle));
    if (style & kWsPopup) {
        platform.SetWindowField(window, kGwlStyle, static_cast<intptr_t>(kWsMaximize));
        const Rect work = platform.GetPrimaryWorkArea();
        platform.SetWindowPosition(window, nullptr, 0, 0, work.right, work.bottom, kSwpShowWindow);
    } else {
        platform.SetWindowField(window, kGwlStyle, static_cast<intptr_t>(kWsPopup));
        platform.SetWindowPosition(window, nullptr, 0, 0, platform.GetMetric(kSmCxScreen),
                                   platform.GetMetric(kSmCyScreen), kSwpShowWindow);
    }
}

WString StartupCommandLine(const WString& executablePath) {
    if (executablePath.Find(u" ") < 0) return executablePath;
    return WString(u"\"") + executablePath + WString(u"\"");
}

bool RegisterStartWithSystem(Platform& platform) {
    // The popup stays open on a failure; the line says why to whoever looks
    // (no account rights, a full or read-only disk).
    StartupKeyHandle key = platform.OpenStartupKey();
    if (!key) {
        platform.WriteDiagnostic(
            "kavo: the start-up list cannot be opened: start with the system is not stored");
        return false;
    }
    const WString path = platform.GetLaunchPath();
    // With no launch path nothing is written, yet true is returned, so the popup hides.
    if (path.IsEmpty()) {
        platform.CloseStartupKey(key);
        return true;
    }
    const bool written = platform.SetStartupValue(key, kStartupValueName, StartupCommandLine(path));
    platform.CloseStartupKey(key);
    // Both failures only write a diagnostic line; the player sees no message, only a popup that
    // stays open.
    if (!written)
        platform.WriteDiagnostic(
            "kavo: the start-up list cannot be written: start with the system is not stored");
    return written;
}

// Example: a game window at left 100, top 50, with the button's rectangle ending at right 900,
// bottom 40, gives left 100, top 90, right 1000; the popup then opens at x 1000, y 90.
Rect SettingsAnchor(const Rect& windowRect, const Rect& buttonPos) {
    return {windowRect.left, windowRect.top + buttonPos.bottom, windowRect.left + buttonPos.right,
            windowRect.bottom};
}

}  // namespace kavo

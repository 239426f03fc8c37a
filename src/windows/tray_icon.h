#pragma once

#include "platform/platform.h"

namespace kavo {

// The tray icon's callback message to its owner.
constexpr uint32_t WM_TRAYICON = kWmUser + 1;
// The longest tip the notification area takes, in UTF-16 units.
constexpr int kTrayTipMaxLength = 127;
// The longest notice title and text, in UTF-16 units.
constexpr int kTrayInfoTitleMaxLength = 63;
constexpr int kTrayInfoMaxLength = 255;

// The client's one notification-area icon, owned by the game window for its
// whole life.
class CTrayIcon {
public:
    CTrayIcon() = default;
    ~CTrayIcon() { Remove(); }
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Shows `icon` with `tip` (cut to fit); its mouse messages come to
    // `owner` as WM_TRAYICON.
    void Add(WindowHandle owner, IconHandle icon, const WString& tip);
    // Takes the icon away; calling it again does nothing.
    void Remove();
    // A short notice by the icon (a balloon, or the desktop's notification),
    // for `owner`'s client even while no icon is shown where the desktop
    // shows notices without one.
    void ShowNotice(WindowHandle owner, const WString& title, const WString& text);
    // Whether the desktop shows the icon where the player can click it.
    bool IsReachable() const;

private:
    WindowHandle m_owner = nullptr;
    IconHandle m_icon = nullptr;
    TrayIconData m_data;
};

// `text` cut to at most `maxLength` UTF-16 units without splitting a
// surrogate pair.
WString CutToLength(const WString& text, int maxLength);

}  // namespace kavo

// Screen, notification area and popup menus.

#include <algorithm>

#include "platform/win32/display_scale.h"
#include "platform/win32/win32_platform.h"

namespace kavo::win32 {

MonitorInfo Win32Platform::GetMonitorInfoNear(WindowHandle window) {
    HMONITOR monitor = window ? ::MonitorFromWindow(ToHwnd(window), MONITOR_DEFAULTTONEAREST)
                              : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    MonitorInfo out;
    if (::GetMonitorInfoW(monitor, &info)) {
        const Scale scale = window ? ScaleOfWindow(ToHwnd(window)) : SystemScale();
        out.monitor = RectToLogical(scale, info.rcMonitor);
        out.workArea = RectToLogical(scale, info.rcWork);
    }
    return out;
}

int Win32Platform::GetMetric(int index) {
    const int value = ::GetSystemMetrics(index);
    // The screen in logical pixels; icon sizes stay the device sizes the
    // system wants its icons in.
    if (index == SM_CXSCREEN || index == SM_CYSCREEN || index == SM_CXVIRTUALSCREEN ||
        index == SM_CYVIRTUALSCREEN || index == SM_XVIRTUALSCREEN || index == SM_YVIRTUALSCREEN)
        return EdgeToLogical(SystemScale(), value);
    return value;
}

Rect Win32Platform::GetPrimaryWorkArea() {
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return RectToLogical(SystemScale(), area);
}

bool Win32Platform::NotifyTrayIcon(unsigned action, const TrayIconData& data) {
    NOTIFYICONDATAW notify{};
    notify.cbSize = sizeof(notify);
    notify.hWnd = ToHwnd(data.owner);
    notify.uID = data.id;
    notify.uFlags = data.flags;
    notify.uCallbackMessage = data.callbackMessage;
    notify.hIcon = reinterpret_cast<HICON>(data.icon);
    // The tip holds at most 127 characters and its terminator; longer text
    // is cut.
    const size_t room = sizeof(notify.szTip) / sizeof(notify.szTip[0]) - 1;
    const size_t length = std::min(static_cast<size_t>(data.tip.GetLength()), room);
    std::copy_n(Wide(data.tip), length, notify.szTip);
    notify.szTip[length] = L'\0';
    return ::Shell_NotifyIconW(action, &notify) != FALSE;
}

bool Win32Platform::IsTrayIconReachable(WindowHandle, unsigned) {
    // Windows always has its notification area.
    return true;
}

int Win32Platform::TrackMenu(int menuId, int subMenuIndex, WindowHandle owner, Point screenPoint,
                             unsigned flags) {
    MenuHandle menu(::LoadMenuW(m_instance, MAKEINTRESOURCEW(menuId)));
    if (!menu) return 0;
    HMENU popup = ::GetSubMenu(menu.Get(), subMenuIndex);
    if (!popup) return 0;
    // The choice always comes back here; a caller that did not ask for it
    // gets it as a posted WM_COMMAND, as the system would send it.
    const Point at = SystemScale().ToDevice(screenPoint);
    const int command =
        ::TrackPopupMenu(popup, flags | TPM_RETURNCMD, at.x, at.y, 0, ToHwnd(owner), nullptr);
    if (command != 0 && !(flags & TPM_RETURNCMD))
        ::PostMessageW(ToHwnd(owner), WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return command;
}

}  // namespace kavo::win32

#include "windows/update_progress_window.h"

#include <string>

namespace kavo {

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 28;
constexpr uint32_t kTrackColour = 0xFFDDDDDD;
constexpr uint32_t kBarColour = 0xFF2E7D32;
constexpr uintptr_t kRefreshTimer = 1;
constexpr unsigned kRefreshMilliseconds = 200;

WString Title(const WString& clientName, int percent) {
    return clientName + WString(u" 正在更新 ") + WString::FromUtf8(std::to_string(percent)) + WString(u"%");
}

}  // namespace

UpdateProgressWindow::UpdateProgressWindow(const WString& clientName) : m_clientName(clientName) {
    Create(nullptr, Title(m_clientName, 0), kWsPopup | kWsCaption | kWsVisible, 0, 0, 0, kWidth, kHeight);
    ResizeClient(kWidth, kHeight);
    CenterWindow();
    ShowWindow(true, true);
    if (GetHWND()) GetPlatform().StartTimer(GetHWND(), kRefreshTimer, kRefreshMilliseconds);
}

UpdateProgressWindow::~UpdateProgressWindow() {
    if (GetHWND()) GetPlatform().DestroyNativeWindow(GetHWND());
}

void UpdateProgressWindow::Report(uint64_t have, uint64_t size) {
    m_size = size;
    m_have = have;
}

void UpdateProgressWindow::Refresh() {
    const uint64_t size = m_size, have = m_have;
    const int percent = size == 0 ? 0 : static_cast<int>(have >= size ? 100 : have * 100 / size);
    if (percent == m_percent || !GetHWND()) return;
    m_percent = percent;
    GetPlatform().SetWindowTitle(GetHWND(), Title(m_clientName, percent));
    GetPlatform().InvalidateRectangle(GetHWND(), nullptr);
}

intptr_t UpdateProgressWindow::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == kWmClose) return 0;  // it goes when the update is done
    if (message == kWmTimer && wParam == kRefreshTimer) {
        Refresh();
        return 0;
    }
    if (message == kWmPaint) {
        Paint();
        return 0;
    }
    return NativeWindow::HandleMessage(message, wParam, lParam);
}

void UpdateProgressWindow::Paint() {
    Platform& platform = GetPlatform();
    const Rect area = platform.BeginPaint(GetHWND());
    Rect client;
    platform.GetClientRectangle(GetHWND(), client);
    const Scale scale = platform.GetWindowScale(GetHWND());
    Canvas logical{nullptr, client.right, client.bottom, 0, {}, scale};
    const Rect device = logical.ToDevice(client);
    Bitmap bitmap(device.right, device.bottom, kTrackColour);
    const int filled = device.right * m_percent / 100;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < filled; ++x) bitmap.pixels()[static_cast<size_t>(y) * bitmap.width() + x] = kBarColour;
    Canvas canvas = bitmap.canvas();
    canvas.scale = scale;
    platform.PresentOpaque(GetHWND(), canvas, area);
    platform.EndPaint(GetHWND());
}

}  // namespace kavo

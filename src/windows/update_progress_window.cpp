/*
 * Draws and drives the update progress window on the GUI thread. Report only stores the two atomic
 * counts, so it can be called from any thread. A 200 ms timer calls Refresh, which turns the
 * counts into a percent, and only when that percent changes does it retitle and invalidate the
 * window. Paint then draws the bar and the button from m_percent. A click inside CancelButton and
 * the close message both run the cancel callback, and only Dismiss or the destructor destroys the
 * native window.
 */
#include "windows/update_progress_window.h"

#include <string>

#include "skin/render_blit.h"
#include "skin/text.h"

namespace kavo {

namespace {

constexpr int kWidth = 360;
constexpr int kBarHeight = 28;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kMargin = 8;
// 28 + 26 + 2 * 8 = 70: the bar, the button row, and a margin above and below the button.
constexpr int kHeight = kBarHeight + kButtonHeight + 2 * kMargin;
constexpr uint32_t kTrackColour = 0xFFDDDDDD;
constexpr uint32_t kBarColour = 0xFF2E7D32;
constexpr uint32_t kBackColour = 0xFFF4F4F4;
constexpr uint32_t kButtonColour = 0xFFE2E2E2;
constexpr uint32_t kButtonEdgeColour = 0xFF9A9A9A;
constexpr uint32_t kButtonTextColour = 0x00202020;
constexpr char16_t kCancelText[] = u"取消";
constexpr uintptr_t kRefreshTimer = 1;
constexpr unsigned kRefreshMilliseconds = 200;

WString Title(const WString& clientName, int percent) {
    return clientName + WString(u" 正在更新 ") + WString::FromUtf8(std::to_string(percent)) + WString(u"%");
}

}  // namespace

Rect UpdateProgressWindow::CancelButton() {
    const int top = kBarHeight + kMargin;
    // Right-aligned one margin below the bar: left 360 - 8 - 88 = 264, top 36, right 352, bottom
    // 62.
    return {kWidth - kMargin - kButtonWidth, top, kWidth - kMargin, top + kButtonHeight};
}

UpdateProgressWindow::UpdateProgressWindow(const WString& clientName, std::function<void()> cancel)
    : m_clientName(clientName), m_cancel(std::move(cancel)) {
    Create(nullptr, Title(m_clientName, 0), kWsPopup | kWsCaption | kWsVisible, 0, 0, 0, kWidth, kHeight);
    ResizeClient(kWidth, kHeight);
    CenterWindow();
    ShowWindow(true, true);
    // The timer is started only if Create produced a native window, since it is tied to that
    // handle.
    if (GetHWND()) GetPlatform().StartTimer(GetHWND(), kRefreshTimer, kRefreshMilliseconds);
}

UpdateProgressWindow::~UpdateProgressWindow() {
    Dismiss();
}

void UpdateProgressWindow::Dismiss() {
    if (GetHWND()) GetPlatform().DestroyNativeWindow(GetHWND());
}

void UpdateProgressWindow::Report(uint64_t have, uint64_t size) {
    // Each store is atomic on its own, not as a pair, so Refresh may pair a size with a different
    // report's have; its clamp keeps the percent within 0 to 100.
    m_size = size;
    m_have = have;
}

void UpdateProgressWindow::Refresh() {
    const uint64_t size = m_size, have = m_have;
    // A size of 0 gives 0, and have at or past size gives 100; otherwise it is integer division,
    // so 3 of 8 gives 300 / 8 = 37.
    const int percent = size == 0 ? 0 : static_cast<int>(have >= size ? 100 : have * 100 / size);
    // An unchanged percent costs no retitle or repaint.
    if (percent == m_percent || !GetHWND()) return;
    m_percent = percent;
    GetPlatform().SetWindowTitle(GetHWND(), Title(m_clientName, percent));
    GetPlatform().InvalidateRectangle(GetHWND(), nullptr);
}

intptr_t UpdateProgressWindow::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == kWmClose) {
        // Closing is cancelling; the window goes when its owner is done.
        if (m_cancel) m_cancel();
        return 0;
    }
    if (message == kWmLButtonUp) {
        const Point at = PointFromLParam(lParam);
        const Rect button = CancelButton();
        // The right and bottom edges are excluded, matching the half-open rectangle that is drawn.
        if (at.x >= button.left && at.x < button.right && at.y >= button.top && at.y < button.bottom && m_cancel)
            m_cancel();
        return 0;
    }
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
    // This canvas has no pixels; it only converts the client rectangle to device pixels to size
    // the bitmap.
    Canvas logical{nullptr, client.right, client.bottom, 0, {}, scale};
    const Rect device = logical.ToDevice(client);
    Bitmap bitmap(device.right, device.bottom, kBackColour);
    Canvas canvas = bitmap.canvas();
    canvas.scale = scale;
    auto fill = [&](const Rect& r, uint32_t colour) { FillRect(canvas, scale.ToDevice(r), canvas.clip, colour, false); };
    fill({0, 0, client.right, kBarHeight}, kTrackColour);
    // The green part scales with the client width, so 37% of 360 gives 133.
    fill({0, 0, client.right * m_percent / 100, kBarHeight}, kBarColour);
    const Rect button = CancelButton();
    fill(button, kButtonEdgeColour);
    // The inner fill is inset by one on each side, which leaves a one-pixel edge of the darker
    // colour.
    fill({button.left + 1, button.top + 1, button.right - 1, button.bottom - 1}, kButtonColour);
    FontSpec font;
    font.size = 13;
    platform.TextRenderer().DrawText(canvas, font, button, kCancelText, kButtonTextColour,
                                     kTextCenter | kTextVCenter | kTextSingleLine);
    // The frame is drawn whole in the bitmap first, then copied to the window for the area being
    // painted.
    platform.PresentOpaque(GetHWND(), canvas, area);
    platform.EndPaint(GetHWND());
}

}  // namespace kavo

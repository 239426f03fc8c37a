// The paint manager's share of a skinned window's messages: painting, mouse
// and keys as portable events, focus and the cursor.

#include <algorithm>

#include "kit/kit.h"
#include "kit/skin_window.h"
#include "kit/skin_window_host.h"

namespace kavo {

namespace {

constexpr uint32_t kTransparent = 0x00000000;

// Only shift, control and the left button carry over. Any other key flags are dropped.
unsigned MouseModifiers(uintptr_t keys) {
    unsigned modifiers = 0;
    if (keys & kMkShift) modifiers |= kModShift;
    if (keys & kMkControl) modifiers |= kModControl;
    if (keys & kMkLButton) modifiers |= kModLButton;
    return modifiers;
}

// Any other kind shows the arrow.
CursorShape ShapeOf(CursorKind kind) {
    switch (kind) {
        case CursorKind::Hand:
            return CursorShape::kHand;
        case CursorKind::IBeam:
            return CursorShape::kIBeam;
        default:
            return CursorShape::kArrow;
    }
}

}  // namespace

// Mouse cases break to the shared tail, which adds the point and the mouse modifiers. Key and
// focus events return the manager's answer at once. result stays 0 except in the cursor case.
bool SkinWindow::HandleManagerMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                      intptr_t& result) {
    Platform& platform = GetPlatform();
    UiEvent event;
    result = 0;
    switch (message) {
        case kWmPaint:
            PaintWindow();
            return true;
        // The manager takes the width from the low word and the height from the high word, so 800
        // low and 480 high gives 800 by 480. Returning false lets default processing run too.
        case kWmSize:
            m_PaintManager.OnSize({LowWord(static_cast<uintptr_t>(lParam)),
                                   HighWord(static_cast<uintptr_t>(lParam))});
            return false;
        case kWmSetCursor:
            // Only the client area takes the skin's cursor. Borders and caption keep the
            // platform's answer, such as the resize arrows from hit testing.
            if (LowWord(static_cast<uintptr_t>(lParam)) != kHtClient) return false;
            platform.SetCursorShape(m_cursor);
            result = 1;
            return true;
        case kWmMouseMove:
            // Requested on every move, so a leave message follows when the pointer exits.
            platform.TrackMouseLeave(m_hWnd);
            event.type = UiEventType::MouseMove;
            break;
        case kWmMouseLeave:
            event.type = UiEventType::MouseLeave;
            break;
        case kWmLButtonDown:
        case kWmLButtonDblClk:
            // A press in the client area gives the window the keyboard focus.
            platform.SetFocusWindow(m_hWnd);
            event.type =
                message == kWmLButtonDown ? UiEventType::LButtonDown : UiEventType::LButtonDblClk;
            break;
        case kWmLButtonUp:
            event.type = UiEventType::LButtonUp;
            break;
        case kWmKeyDown:
        case kWmKeyUp:
        case kWmChar:
            event.type = message == kWmKeyDown ? UiEventType::KeyDown
                         : message == kWmKeyUp ? UiEventType::KeyUp
                                               : UiEventType::Char;
            event.key = static_cast<unsigned>(wParam);
            event.modifiers = KeyModifiers(lParam);
            return m_PaintManager.HandleEvent(event);
        case kWmSetFocus:
            event.type = UiEventType::SetFocus;
            return m_PaintManager.HandleEvent(event);
        case kWmKillFocus:
            event.type = UiEventType::KillFocus;
            return m_PaintManager.HandleEvent(event);
        case kWmCaptureChanged:
            event.type = UiEventType::CaptureLost;
            return m_PaintManager.HandleEvent(event);
        default:
            return false;
    }
    event.pt = PointFromLParam(lParam);
    event.modifiers = MouseModifiers(wParam);
    return m_PaintManager.HandleEvent(event);
}

// BeginPaint gives the dirty rectangle. An unreadable or empty client rectangle ends painting with
// nothing drawn.
void SkinWindow::PaintWindow() {
    Platform& platform = GetPlatform();
    WindowHandle window = m_hWnd;
    Rect dirty = platform.BeginPaint(window);
    Rect client;
    if (!platform.GetClientRectangle(window, client) || client.empty()) {
        platform.EndPaint(window);
        return;
    }
    // Drawn in device pixels: the client size mapped by the window's scale.
    const Scale scale = platform.GetWindowScale(window);
    const Size device = scale.ToDevice(Size{client.width(), client.height()});
    // The bitmap is reallocated only when the device size changes, so repeated paints reuse it.
    if (m_bitmap.width() != device.cx || m_bitmap.height() != device.cy)
        m_bitmap.Reset(device.cx, device.cy);
    bool layered = m_PaintManager.IsLayered();
    if (layered) {
        // Redrawn whole from transparent pixels and shown with its alpha.
        dirty = client;
        std::fill(m_bitmap.pixels().begin(), m_bitmap.pixels().end(), kTransparent);
    }
    // Clipped to the client. An empty result skips drawing, but a layered window is still
    // presented.
    dirty = dirty.intersect(client);
    // Painting may run control code that ends the window and deletes this object, and this copy
    // shows that afterwards.
    std::shared_ptr<bool> alive = m_alive;
    Canvas canvas = m_bitmap.canvas();
    canvas.scale = scale;
    if (!dirty.empty()) {
        canvas.clip = scale.ToDevice(dirty).intersect(canvas.bounds());
        m_PaintManager.Paint(canvas, dirty);
    }
    if (!*alive) return;
    // The object can outlive a window destroyed during painting, so the handle is checked first.
    // The clip is reset to the whole bitmap: layered windows show all of it, and opaque ones only
    // the dirty part.
    if (platform.IsWindowAlive(window)) {
        canvas.clip = canvas.bounds();
        if (layered)
            platform.PresentLayered(window, canvas);
        else if (!dirty.empty())
            platform.PresentOpaque(window, canvas, dirty);
    }
    platform.EndPaint(window);
}

// Every host call checks the handle, so requests before creation or after the final message do
// nothing.
void SkinWindow::PaintHost::Invalidate(const Rect& rect) {
    if (m_window.m_hWnd) GetPlatform().InvalidateRectangle(m_window.m_hWnd, &rect);
}

void SkinWindow::PaintHost::SetCapture() {
    if (m_window.m_hWnd) GetPlatform().SetCaptureWindow(m_window.m_hWnd);
}

void SkinWindow::PaintHost::ReleaseCapture() {
    Platform& platform = GetPlatform();
    // Capture is released only while this window holds it, leaving any other window's capture
    // alone.
    if (m_window.m_hWnd && platform.GetCaptureWindow() == m_window.m_hWnd)
        platform.ReleaseCaptureWindow();
}

// The shape is stored so the next set-cursor message in the client area shows the same shape.
void SkinWindow::PaintHost::SetCursor(CursorKind cursor) {
    m_window.m_cursor = ShapeOf(cursor);
    GetPlatform().SetCursorShape(m_window.m_cursor);
}

Size SkinWindow::PaintHost::GetClientSize() {
    Rect client;
    // Zero by zero when there is no window or the query fails.
    if (!m_window.m_hWnd || !GetPlatform().GetClientRectangle(m_window.m_hWnd, client)) return {};
    return {client.width(), client.height()};
}

// Sets the whole window's size, not the client's, keeping the position, the Z order and the
// activation.
void SkinWindow::PaintHost::ResizeWindow(int cx, int cy) {
    if (m_window.m_hWnd)
        GetPlatform().SetWindowPosition(m_window.m_hWnd, nullptr, 0, 0, cx, cy,
                                        kSwpNoZOrder | kSwpNoMove | kSwpNoActivate);
}

}  // namespace kavo

// Painting: the kit draws into 32-bit canvases (premultiplied 0xAARRGGBB,
// top-down), which is a top-down 32-bit DIB; opaque windows get the pixels
// through SetDIBitsToDevice, layered windows through UpdateLayeredWindow.

#include <cstring>
#include <vector>

#include "platform/win32/display_scale.h"
#include "platform/win32/win32_platform.h"

namespace kavo::win32 {

namespace {

// Describes a 32-bit BI_RGB DIB of width × height whose rows run top-down, matching the canvas's
// row order.
BITMAPINFO TopDownInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // negative: rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Copies `area` of the canvas into `out`, rows packed.
void CopyArea(const Canvas& canvas, const Rect& area, uint32_t* out) {
    const size_t rowBytes = static_cast<size_t>(area.width()) * sizeof(uint32_t);
    for (int y = area.top; y < area.bottom; ++y) {
        std::memcpy(out, canvas.row(y) + area.left, rowBytes);
        out += area.width();
    }
}

}  // namespace

// A given rectangle is converted from logical to device pixels first; a null one invalidates the
// whole client area. FALSE leaves the background unerased.
void Win32Platform::InvalidateRectangle(WindowHandle window, const Rect* rect) {
    if (rect) {
        const RECT r = RectToDevice(ScaleOfWindow(ToHwnd(window)), *rect);
        ::InvalidateRect(ToHwnd(window), &r, FALSE);
    } else {
        ::InvalidateRect(ToHwnd(window), nullptr, FALSE);
    }
}

void Win32Platform::UpdateNow(WindowHandle window) {
    ::UpdateWindow(ToHwnd(window));
}

// The PAINTSTRUCT is kept per window in m_paints, so PresentOpaque can draw through the paint DC
// and EndPaint can close it. The dirty area is returned in logical units through ToLogicalCover.
Rect Win32Platform::BeginPaint(WindowHandle window) {
    HWND hwnd = ToHwnd(window);
    PAINTSTRUCT paint{};
    // On failure nothing is recorded and an empty Rect is returned.
    if (!::BeginPaint(hwnd, &paint)) return Rect{};
    m_paints[hwnd] = paint;
    return ScaleOfWindow(hwnd).ToLogicalCover(FromRect(paint.rcPaint));
}

void Win32Platform::EndPaint(WindowHandle window) {
    // EndPaint without a matching BeginPaint does nothing.
    auto it = m_paints.find(ToHwnd(window));
    if (it == m_paints.end()) return;
    ::EndPaint(it->first, &it->second);
    m_paints.erase(it);
}

Scale Win32Platform::GetWindowScale(WindowHandle window) {
    return ScaleOfWindow(ToHwnd(window));
}

void Win32Platform::PresentOpaque(WindowHandle window, const Canvas& canvas, const Rect& area) {
    // The logical area is scaled to device pixels and clipped to the canvas, and an empty result
    // draws nothing. Only those pixels are packed and drawn at the same device position.
    const Rect part = canvas.scale.ToDevice(area).intersect(canvas.bounds());
    if (part.empty() || !canvas.pixels) return;
    std::vector<uint32_t> pixels(static_cast<size_t>(part.width()) * part.height());
    CopyArea(canvas, part, pixels.data());
    const BITMAPINFO info = TopDownInfo(part.width(), part.height());

    HWND hwnd = ToHwnd(window);
    // Inside BeginPaint/EndPaint, drawing goes through the paint DC; outside, a window DC is taken
    // for this one draw.
    auto painting = m_paints.find(hwnd);
    if (painting != m_paints.end()) {
        ::SetDIBitsToDevice(painting->second.hdc, part.left, part.top, part.width(), part.height(),
                            0, 0, 0, part.height(), pixels.data(), &info, DIB_RGB_COLORS);
        return;
    }
    WindowDc dc(hwnd);
    if (!dc.Get()) return;
    ::SetDIBitsToDevice(dc.Get(), part.left, part.top, part.width(), part.height(), 0, 0, 0,
                        part.height(), pixels.data(), &info, DIB_RGB_COLORS);
}

void Win32Platform::PresentLayered(WindowHandle window, const Canvas& canvas) {
    if (!canvas.pixels || canvas.width <= 0 || canvas.height <= 0) return;
    HWND hwnd = ToHwnd(window);
    const LONG_PTR exStyle = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    // UpdateLayeredWindow needs WS_EX_LAYERED, so the style is added on the first present.
    if (!(exStyle & WS_EX_LAYERED)) ::SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);

    const BITMAPINFO info = TopDownInfo(canvas.width, canvas.height);
    void* bits = nullptr;
    // With a null DC the section is made compatible with the screen, and the whole canvas is
    // copied into its bits.
    GdiBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) return;
    CopyArea(canvas, canvas.bounds(), static_cast<uint32_t*>(bits));

    MemoryDc memory(::CreateCompatibleDC(nullptr));
    if (!memory) return;
    SelectScope select(memory.Get(), bitmap.Get());
    RECT placed{};
    ::GetWindowRect(hwnd, &placed);
    // The window keeps its current screen position; only its size and pixels change.
    POINT destination{placed.left, placed.top};
    SIZE size{canvas.width, canvas.height};
    POINT source{0, 0};
    // Per-pixel alpha with a constant alpha of 255, so each pixel's own alpha alone decides its
    // opacity.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::UpdateLayeredWindow(hwnd, nullptr, &destination, &size, memory.Get(), &source, 0, &blend,
                          ULW_ALPHA);
}

bool Win32Platform::SetLayeredAttributes(WindowHandle window, uint32_t colorKey, uint8_t alpha,
                                         unsigned flags) {
    return ::SetLayeredWindowAttributes(ToHwnd(window), colorKey, alpha, flags) != FALSE;
}

void Win32Platform::SetRoundRegion(WindowHandle window, const Rect& rect, int ellipseWidth,
                                   int ellipseHeight, bool redraw) {
    // The region leaves out its right and bottom edges (callers add one to
    // cover the window): those stay one device pixel beyond the mapped
    // window.
    const Scale scale = ScaleOfWindow(ToHwnd(window));
    // The rectangle is mapped without its excluded right and bottom edge, and one device pixel is
    // added back afterward. Example: at a scale that doubles, rect 0,0,100,50 maps 0,0,99,49 to
    // 0,0,198,98, and r becomes 0,0,199,99.
    const Rect inner = scale.ToDevice(Rect{rect.left, rect.top, rect.right - 1, rect.bottom - 1});
    const RECT r{inner.left, inner.top, inner.right + 1, inner.bottom + 1};
    GdiRegion region(::CreateRoundRectRgn(r.left, r.top, r.right, r.bottom,
                                          scale.ToDevice(ellipseWidth),
                                          scale.ToDevice(ellipseHeight)));
    if (!region) return;
    // On success the system owns the region.
    if (::SetWindowRgn(ToHwnd(window), region.Get(), redraw)) region.Release();
}

}  // namespace kavo::win32

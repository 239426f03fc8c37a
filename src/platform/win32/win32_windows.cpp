// Window classes, windows, focus, capture and the mouse pointer.

#include "platform/win32/display_scale.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/window_procedure.h"

namespace kavo::win32 {

// Every class gets KitWindowProcedure as its window procedure. The caller's procedure is bound to
// the new atom and looked up from it for each message. A class that already exists returns
// kAlreadyRegistered and keeps whatever procedure was bound to it before.
ClassRegistration Win32Platform::RegisterWindowClass(const WindowClassInfo& info) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = info.style;
    wc.lpfnWndProc = KitWindowProcedure;
    wc.hInstance = m_instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = Wide(info.name);
    const ATOM atom = ::RegisterClassExW(&wc);
    if (atom != 0) {
        BindClassProcedure(atom, info.procedure);
        return ClassRegistration::kRegistered;
    }
    if (::GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
        return ClassRegistration::kAlreadyRegistered;
    return ClassRegistration::kFailed;
}

namespace {

// CW_USEDEFAULT is a marker for the system, not a coordinate, so it passes through unscaled.
int DeviceUnlessDefault(const Scale& scale, int logical) {
    return logical == CW_USEDEFAULT ? logical : scale.ToDevice(logical);
}

}  // namespace

WindowHandle Win32Platform::CreateNativeWindow(const WindowCreateInfo& info) {
    // A new window starts at the scale of its parent or owner, else of the
    // primary monitor.
    const Scale scale = info.parent ? ScaleOfWindow(ToHwnd(info.parent)) : SystemScale();
    // Position and size come in as logical values and are converted to device pixels at the scale
    // chosen above.
    HWND window = ::CreateWindowExW(
        info.exStyle, Wide(info.className), Wide(info.text), info.style,
        DeviceUnlessDefault(scale, info.x), DeviceUnlessDefault(scale, info.y),
        DeviceUnlessDefault(scale, info.cx), DeviceUnlessDefault(scale, info.cy),
        ToHwnd(info.parent), reinterpret_cast<HMENU>(info.menu), m_instance, info.createParams);
    return FromHwnd(window);
}

bool Win32Platform::DestroyNativeWindow(WindowHandle window) {
    return ::DestroyWindow(ToHwnd(window)) != FALSE;
}

// Goes through DefaultProcessing rather than DefWindowProcW, so a message whose lParam the kit
// rewrote reaches the system with the system's own structure, and the system's changes come back
// into the kit's copy.
intptr_t Win32Platform::DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam) {
    return DefaultProcessing(ToHwnd(window), message, wParam, lParam);
}

// A null handle counts as not alive without asking the system.
bool Win32Platform::IsWindowAlive(WindowHandle window) {
    return window && ::IsWindow(ToHwnd(window));
}

intptr_t Win32Platform::GetWindowField(WindowHandle window, int index) {
    return ::GetWindowLongPtrW(ToHwnd(window), index);
}

intptr_t Win32Platform::SetWindowField(WindowHandle window, int index, intptr_t value) {
    return ::SetWindowLongPtrW(ToHwnd(window), index, value);
}

bool Win32Platform::SetWindowTitle(WindowHandle window, const WString& text) {
    return ::SetWindowTextW(ToHwnd(window), Wide(text)) != FALSE;
}

// Asks for the length first and allocates one more character for the terminator. The text is then
// cut to the count actually copied, which can be shorter if the title changed between the two
// calls. A zero or failed length gives an empty string.
WString Win32Platform::GetWindowTitle(WindowHandle window) {
    const int length = ::GetWindowTextLengthW(ToHwnd(window));
    if (length <= 0) return WString();
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    const int copied =
        ::GetWindowTextW(ToHwnd(window), reinterpret_cast<wchar_t*>(text.data()), length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return WString(std::move(text));
}

void Win32Platform::SetWindowIcon(WindowHandle window, uintptr_t kind, IconHandle icon) {
    ::SendMessageW(ToHwnd(window), WM_SETICON, kind, reinterpret_cast<LPARAM>(icon));
}

bool Win32Platform::ShowNativeWindow(WindowHandle window, int showCommand) {
    return ::ShowWindow(ToHwnd(window), showCommand) != FALSE;
}

bool Win32Platform::IsWindowShown(WindowHandle window) {
    return ::IsWindowVisible(ToHwnd(window)) != FALSE;
}

bool Win32Platform::IsMinimized(WindowHandle window) {
    return ::IsIconic(ToHwnd(window)) != FALSE;
}

bool Win32Platform::IsMaximized(WindowHandle window) {
    return ::IsZoomed(ToHwnd(window)) != FALSE;
}

// All four values are converted at the window's own scale, so a window on a monitor whose scale
// differs from the primary one is placed in its own logical pixels.
bool Win32Platform::SetWindowPosition(WindowHandle window, WindowHandle insertAfter, int x, int y,
                                      int cx, int cy, unsigned flags) {
    const Scale scale = ScaleOfWindow(ToHwnd(window));
    return ::SetWindowPos(ToHwnd(window), ToHwnd(insertAfter), scale.ToDevice(x),
                          scale.ToDevice(y), scale.ToDevice(cx), scale.ToDevice(cy),
                          flags) != FALSE;
}

bool Win32Platform::MoveNativeWindow(WindowHandle window, int x, int y, int cx, int cy,
                                     bool repaint) {
    const Scale scale = ScaleOfWindow(ToHwnd(window));
    return ::MoveWindow(ToHwnd(window), scale.ToDevice(x), scale.ToDevice(y), scale.ToDevice(cx),
                        scale.ToDevice(cy), repaint) != FALSE;
}

// The rectangle comes back in the window's logical pixels. On failure, rect is left untouched.
bool Win32Platform::GetWindowRectangle(WindowHandle window, Rect& rect) {
    RECT r;
    if (!::GetWindowRect(ToHwnd(window), &r)) return false;
    rect = RectToLogical(ScaleOfWindow(ToHwnd(window)), r);
    return true;
}

bool Win32Platform::GetClientRectangle(WindowHandle window, Rect& rect) {
    RECT r;
    if (!::GetClientRect(ToHwnd(window), &r)) return false;
    rect = RectToLogical(ScaleOfWindow(ToHwnd(window)), r);
    return true;
}

namespace {

// Where the client area starts on the screen, in logical pixels: points move
// between client and screen coordinates by this offset, so a point keeps
// the logical pixel it is in.
bool LogicalClientOrigin(HWND window, const Scale& scale, Point& origin) {
    POINT p{0, 0};
    if (!::ClientToScreen(window, &p)) return false;
    origin = {EdgeToLogical(scale, p.x), EdgeToLogical(scale, p.y)};
    return true;
}

}  // namespace

// At scale one the system maps the point directly. At other scales the logical client origin is
// added instead: an origin of (200,100) turns (10,20) into (210,120), so both sides stay logical.
bool Win32Platform::ClientToScreen(WindowHandle window, Point& point) {
    const Scale scale = ScaleOfWindow(ToHwnd(window));
    if (!scale.IsOne()) {
        Point origin;
        if (!LogicalClientOrigin(ToHwnd(window), scale, origin)) return false;
        point = {point.x + origin.x, point.y + origin.y};
        return true;
    }
    POINT p{point.x, point.y};
    if (!::ClientToScreen(ToHwnd(window), &p)) return false;
    point = {p.x, p.y};
    return true;
}

// The inverse of ClientToScreen: the same origin is subtracted, so converting a point one way and
// back returns it unchanged.
bool Win32Platform::ScreenToClient(WindowHandle window, Point& point) {
    const Scale scale = ScaleOfWindow(ToHwnd(window));
    if (!scale.IsOne()) {
        Point origin;
        if (!LogicalClientOrigin(ToHwnd(window), scale, origin)) return false;
        point = {point.x - origin.x, point.y - origin.y};
        return true;
    }
    POINT p{point.x, point.y};
    if (!::ScreenToClient(ToHwnd(window), &p)) return false;
    point = {p.x, p.y};
    return true;
}

bool Win32Platform::AdjustWindowRectangle(Rect& rect, uint32_t style, bool hasMenu,
                                          uint32_t exStyle) {
    // The frame the system draws at the primary monitor's scale, as logical
    // widths around the logical client rectangle.
    const Scale scale = SystemScale();
    RECT r = RectToDevice(scale, rect);
    if (!::AdjustWindowRectEx(&r, style, hasMenu, exStyle)) return false;
    rect = RectToLogical(scale, r);
    return true;
}

WindowHandle Win32Platform::GetParentWindow(WindowHandle window) {
    return FromHwnd(::GetParent(ToHwnd(window)));
}

WindowHandle Win32Platform::GetOwnerWindow(WindowHandle window) {
    return FromHwnd(::GetWindow(ToHwnd(window), GW_OWNER));
}

// Returns the window that had the focus before.
WindowHandle Win32Platform::SetFocusWindow(WindowHandle window) {
    return FromHwnd(::SetFocus(ToHwnd(window)));
}

WindowHandle Win32Platform::GetFocusWindow() {
    return FromHwnd(::GetFocus());
}

WindowHandle Win32Platform::GetActiveNativeWindow() {
    return FromHwnd(::GetActiveWindow());
}

// The high bit of GetKeyState is set while the key is down, as this thread's input state sees it.
bool Win32Platform::IsKeyDown(int virtualKey) {
    return (::GetKeyState(virtualKey) & 0x8000) != 0;
}

// Returns the window that held the capture before.
WindowHandle Win32Platform::SetCaptureWindow(WindowHandle window) {
    return FromHwnd(::SetCapture(ToHwnd(window)));
}

bool Win32Platform::ReleaseCaptureWindow() {
    return ::ReleaseCapture() != FALSE;
}

WindowHandle Win32Platform::GetCaptureWindow() {
    return FromHwnd(::GetCapture());
}

// Asks for a single WM_MOUSELEAVE. Once it arrives, tracking ends and must be requested again.
void Win32Platform::TrackMouseLeave(WindowHandle window) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = ToHwnd(window);
    ::TrackMouseEvent(&track);
}

// The arrow is the fallback for any shape not listed.
void Win32Platform::SetCursorShape(CursorShape shape) {
    const wchar_t* id = IDC_ARROW;
    switch (shape) {
        case CursorShape::kArrow:
            id = IDC_ARROW;
            break;
        case CursorShape::kHand:
            id = IDC_HAND;
            break;
        case CursorShape::kIBeam:
            id = IDC_IBEAM;
            break;
        case CursorShape::kSizeWE:
            id = IDC_SIZEWE;
            break;
        case CursorShape::kSizeNS:
            id = IDC_SIZENS;
            break;
        case CursorShape::kSizeNWSE:
            id = IDC_SIZENWSE;
            break;
        case CursorShape::kSizeNESW:
            id = IDC_SIZENESW;
            break;
        case CursorShape::kSizeAll:
            id = IDC_SIZEALL;
            break;
    }
    ::SetCursor(::LoadCursorW(nullptr, id));
}

// The position is converted at the primary monitor's scale, not at the scale of the window under
// the pointer.
Point Win32Platform::GetCursorPosition() {
    POINT p{};
    ::GetCursorPos(&p);
    return SystemScale().ToLogical(Point{p.x, p.y});
}

}  // namespace kavo::win32

/*
 * Ties a native window to its object. Create registers the window class and passes the object as
 * the creation parameter; the shared, guarded WindowProcedure binds object and handle through the
 * window's user data at WM_NCCREATE and hands every later message to the virtual HandleMessage. At
 * WM_NCDESTROY it unbinds them, frees the icons and calls OnFinalMessage. The show, close, centre,
 * resize and icon helpers do nothing without a handle.
 */
#include "kit/native_window.h"

#include "kit/guard.h"

namespace kavo {

bool NativeWindow::RegisterWindowClass() {
    WindowClassInfo info;
    info.name = GetWndClassName();
    info.style = GetClassStyle();
    info.procedure = &NativeWindow::WindowProcedure;
    // Any registration result other than kFailed counts as success.
    return GetPlatform().RegisterWindowClass(info) != ClassRegistration::kFailed;
}

WindowHandle NativeWindow::Create(WindowHandle parent, const WString& text, uint32_t style,
                                  uint32_t exStyle, int x, int y, int cx, int cy, uintptr_t menu) {
    // A class that names a superclass gets no window here: null is returned before OnBeforeCreate
    // runs.
    if (GetSuperClassName() != nullptr || !RegisterWindowClass()) return nullptr;
    OnBeforeCreate();
    // The menu is kept because ResizeClient adds a menu bar only for a top-level window created
    // with one.
    m_menu = menu;
    WindowCreateInfo info;
    info.exStyle = exStyle;
    info.className = GetWndClassName();
    info.text = text;
    info.style = style;
    info.x = x;
    info.y = y;
    info.cx = cx;
    info.cy = cy;
    info.parent = parent;
    info.menu = menu;
    // Read back in Dispatch at WM_NCCREATE to bind this object to the new handle.
    info.createParams = this;
    // The object may have deleted itself when creation failed: only the
    // returned handle is used from here on.
    return GetPlatform().CreateNativeWindow(info);
}

void NativeWindow::ShowWindow(bool show, bool takeFocus) {
    Platform& platform = GetPlatform();
    if (!m_hWnd || !platform.IsWindowAlive(m_hWnd)) return;
    platform.ShowNativeWindow(m_hWnd,
                              show ? (takeFocus ? kSwShowNormal : kSwShowNoActivate) : kSwHide);
}

void NativeWindow::Close(uintptr_t code) {
    Platform& platform = GetPlatform();
    if (!m_hWnd || !platform.IsWindowAlive(m_hWnd)) return;
    // Posted, not sent, so the window closes after the current message returns; the code travels
    // in wParam.
    platform.PostWindowMessage(m_hWnd, kWmClose, code, 0);
}

void NativeWindow::CenterWindow() {
    Platform& platform = GetPlatform();
    if (!m_hWnd || !platform.IsWindowAlive(m_hWnd)) return;
    Rect window;
    if (!platform.GetWindowRectangle(m_hWnd, window)) return;
    bool child =
        (static_cast<uint32_t>(platform.GetWindowField(m_hWnd, kGwlStyle)) & kWsChild) != 0;
    // A child centres on its parent, any other window on its owner; with neither it centres on the
    // work area of its own monitor.
    WindowHandle reference =
        child ? platform.GetParentWindow(m_hWnd) : platform.GetOwnerWindow(m_hWnd);
    Rect area = platform.GetMonitorInfoNear(reference ? reference : m_hWnd).workArea;
    Rect centre = area;
    if (reference) platform.GetWindowRectangle(reference, centre);

    int width = window.width(), height = window.height();
    int left = (centre.left + centre.right) / 2 - width / 2;
    int top = (centre.top + centre.bottom) / 2 - height / 2;
    // The result is clamped to the work area: with a work area 0..1920, an 800-wide window and an
    // owner centred at x 1900, left starts at 1500, its right edge 2300 passes 1920, so left
    // becomes 1120.
    if (left < area.left)
        left = area.left;
    else if (left + width > area.right)
        left = area.right - width;
    if (top < area.top)
        top = area.top;
    else if (top + height > area.bottom)
        top = area.bottom - height;
    // The size arguments are ignored because of kSwpNoSize.
    platform.SetWindowPosition(m_hWnd, nullptr, left, top, -1, -1,
                               kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
}

void NativeWindow::ResizeClient(int cx, int cy) {
    Platform& platform = GetPlatform();
    Rect rect;
    if (!m_hWnd || !platform.GetClientRectangle(m_hWnd, rect)) return;
    // Passing -1 keeps the current client width or height; the client rectangle starts at 0,0, so
    // right and bottom are the sizes.
    if (cx != -1) rect.right = cx;
    if (cy != -1) rect.bottom = cy;
    auto style = static_cast<uint32_t>(platform.GetWindowField(m_hWnd, kGwlStyle));
    auto exStyle = static_cast<uint32_t>(platform.GetWindowField(m_hWnd, kGwlExStyle));
    // Grows the client rectangle to the outer size including the frame; a child window's menu
    // value is an identifier, not a menu bar, so it is not counted.
    platform.AdjustWindowRectangle(rect, style, !(style & kWsChild) && m_menu != 0, exStyle);
    platform.SetWindowPosition(m_hWnd, nullptr, 0, 0, rect.width(), rect.height(),
                               kSwpNoZOrder | kSwpNoMove | kSwpNoActivate);
}

void NativeWindow::SetIcon(int id) {
    Platform& platform = GetPlatform();
    if (!m_hWnd) return;
    IconHandle big =
        platform.LoadIconResource(id, platform.GetMetric(kSmCxIcon), platform.GetMetric(kSmCyIcon));
    platform.SetWindowIcon(m_hWnd, kIconBig, big);
    IconHandle small = platform.LoadIconResource(id, platform.GetMetric(kSmCxSmIcon),
                                                 platform.GetMetric(kSmCySmIcon));
    platform.SetWindowIcon(m_hWnd, kIconSmall, small);
    // The window holds the icons until it ends or gets others.
    if (m_bigIcon) platform.DestroyIcon(m_bigIcon);
    if (m_smallIcon) platform.DestroyIcon(m_smallIcon);
    m_bigIcon = big;
    m_smallIcon = small;
}

intptr_t NativeWindow::SendMessageW(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return m_hWnd ? GetPlatform().SendWindowMessage(m_hWnd, message, wParam, lParam) : 0;
}

bool NativeWindow::PostMessageW(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return m_hWnd ? GetPlatform().PostWindowMessage(m_hWnd, message, wParam, lParam) : false;
}

intptr_t NativeWindow::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Derived windows override this; the base passes everything to the default procedure.
    return GetPlatform().DefaultWindowProc(m_hWnd, message, wParam, lParam);
}

intptr_t NativeWindow::WindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam) {
    return RunGuarded(
        "kit window", [&] { return Dispatch(window, message, wParam, lParam); }, intptr_t{0});
}

intptr_t NativeWindow::Dispatch(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
    Platform& platform = GetPlatform();
    NativeWindow* self = nullptr;
    // WM_NCCREATE is the first message that carries the creation parameter; messages before it
    // find no user data and go to the default procedure.
    if (message == kWmNcCreate) {
        auto* create = reinterpret_cast<const CreateStruct*>(lParam);
        self = static_cast<NativeWindow*>(create->createParams);
        if (self) {
            self->m_hWnd = window;
            platform.SetWindowField(window, kGwlpUserData, reinterpret_cast<intptr_t>(self));
        }
    } else {
        self = reinterpret_cast<NativeWindow*>(platform.GetWindowField(window, kGwlpUserData));
        if (message == kWmNcDestroy && self) {
            // The default procedure runs before the binding is cleared; OnFinalMessage comes last
            // because it may delete the object, and self is not touched after it.
            intptr_t result = platform.DefaultWindowProc(window, message, wParam, lParam);
            platform.SetWindowField(window, kGwlpUserData, 0);
            self->m_hWnd = nullptr;
            if (self->m_bigIcon) platform.DestroyIcon(self->m_bigIcon);
            if (self->m_smallIcon) platform.DestroyIcon(self->m_smallIcon);
            self->m_bigIcon = self->m_smallIcon = nullptr;
            self->OnFinalMessage(window);
            return result;
        }
    }
    if (self) return self->HandleMessage(message, wParam, lParam);
    return platform.DefaultWindowProc(window, message, wParam, lParam);
}

}  // namespace kavo

#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "skin/wstring.h"

namespace kavo {

// A native window driven by one object: the class registers its window class
// on first use, creates the window with itself as creation parameter, and
// receives every message in HandleMessage until the window's final message,
// after which the link is cleared and OnFinalMessage runs (where an object
// that owns itself may delete itself; nothing touches it afterwards).
class NativeWindow {
public:
    NativeWindow() = default;
    virtual ~NativeWindow() = default;
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    WindowHandle GetHWND() const { return m_hWnd; }
    operator WindowHandle() const { return m_hWnd; }

    bool RegisterWindowClass();
    // Registers the class on first use and creates the window; the whole
    // creation (WM_CREATE included) runs before it returns. `parent` is the
    // owner of a top-level window. Null when the window could not be made.
    WindowHandle Create(WindowHandle parent, const WString& text, uint32_t style, uint32_t exStyle,
                        int x = kCwUseDefault, int y = kCwUseDefault, int cx = kCwUseDefault,
                        int cy = kCwUseDefault, uintptr_t menu = 0);
    // Nothing once the window is gone. Otherwise hides it (show false), shows
    // it normally and activates it (take focus), or shows it without
    // activating it.
    void ShowWindow(bool show = true, bool takeFocus = true);
    // Posts the close message with `code` as its first parameter.
    void Close(uintptr_t code = kIdOk);
    // Centres the window on its owner, or on the work area of its monitor,
    // kept inside that work area.
    void CenterWindow();
    // Sets the client area to cx by cy (-1 keeps that dimension), keeping the
    // position and Z order, without activating.
    void ResizeClient(int cx = -1, int cy = -1);
    // Loads icon resource `id` at the large and small icon sizes and sets both.
    void SetIcon(int id);
    intptr_t SendMessageW(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    bool PostMessageW(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

protected:
    virtual const char16_t* GetWndClassName() const = 0;
    // A system class to base this class on; none is supported, so null.
    virtual const char16_t* GetSuperClassName() const { return nullptr; }
    virtual uint32_t GetClassStyle() const { return 0; }
    // Called by Create just before the platform makes the window, which may
    // take a while: work that needs no window can start here and overlap it.
    virtual void OnBeforeCreate() {}
    // The default: the platform's default processing.
    virtual intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Called after the final message, with the handle already cleared.
    virtual void OnFinalMessage(WindowHandle window) { (void)window; }

    // The one window procedure of every kit window: finds the object and
    // hands it the message.
    static intptr_t WindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam);

    WindowHandle m_hWnd = nullptr;

private:
    static intptr_t Dispatch(WindowHandle window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam);

    uintptr_t m_menu = 0;
    IconHandle m_bigIcon = nullptr;
    IconHandle m_smallIcon = nullptr;
};

}  // namespace kavo

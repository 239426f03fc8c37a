// Timers, messages and the message loop.

#include "platform/win32/win32_platform.h"

namespace kavo::win32 {

bool Win32Platform::StartTimer(WindowHandle window, uintptr_t id, unsigned milliseconds) {
    // A null callback makes the timer post WM_TIMER to the window with this id; starting an id
    // that is already running resets it.
    return ::SetTimer(ToHwnd(window), id, milliseconds, nullptr) != 0;
}

bool Win32Platform::StopTimer(WindowHandle window, uintptr_t id) {
    return ::KillTimer(ToHwnd(window), id) != FALSE;
}

bool Win32Platform::PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                      intptr_t lParam) {
    return ::PostMessageW(ToHwnd(window), message, wParam, lParam) != FALSE;
}

intptr_t Win32Platform::SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam) {
    return ::SendMessageW(ToHwnd(window), message, wParam, lParam);
}

void Win32Platform::PostQuit(int code) {
    ::PostQuitMessage(code);
}

int Win32Platform::RunMessageLoop(IMessagePreTranslator* preTranslator) {
    MSG msg{};
    for (;;) {
        // GetMessageW returns 0 for WM_QUIT, whose wParam carries the PostQuit code, and -1 on
        // error.
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(msg.wParam);
        if (got == -1) return -1;
        if (preTranslator) {
            Message kit{FromHwnd(msg.hwnd), msg.message, msg.wParam, msg.lParam};
            // The pre-translator may consume the message or rewrite its fields before translation
            // and dispatch.
            if (preTranslator->PreTranslate(kit)) continue;
            msg.hwnd = ToHwnd(kit.window);
            msg.message = kit.message;
            msg.wParam = kit.wParam;
            msg.lParam = kit.lParam;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

}  // namespace kavo::win32

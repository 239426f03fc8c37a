#pragma once

// Helpers shared by the Windows tests: the platform under test, files of the
// source tree (reached through Wine's Z: drive), windows to test with and a
// message pump.

#include <string>

#include "platform/win32/win32_platform.h"

namespace kavo::wintest {

// One platform for the whole program, as in the product.
win32::Win32Platform& TestPlatform();

// A file of the build machine by its Unix path; empty when unreadable.
std::string ReadHostFile(const std::string& unixPath);
// The Windows path of a Unix path (Wine maps / to Z:).
std::wstring HostPath(const std::string& unixPath);

// A scratch folder of its own under the prefix's temporary folder, with a
// trailing backslash.
std::wstring ScratchFolder(const wchar_t* name);

// Processes the thread's messages for about `milliseconds`, or until `done`
// returns true.
template <typename Done>
bool PumpUntil(Done done, unsigned milliseconds) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (done()) return true;
        if (::GetTickCount() - start >= milliseconds) return false;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}
inline void Pump(unsigned milliseconds) {
    PumpUntil([] { return false; }, milliseconds);
}

// How a child scenario (KT_CHILD) ended: its exit code and what it wrote to
// standard error (line ends as LF). `finished` is false when it could not start or ran past
// the time limit (it is then ended).
struct ChildRun {
    bool finished = false;
    DWORD exitCode = 0;
    std::string standardError;
};
ChildRun RunChild(const char* scenario);
// Checks that the child wrote `line` to standard error (Wine may add lines
// of its own).
void ExpectLogged(const ChildRun& run, const std::string& line);

// A plain top-level window for tests, destroyed with the object.
class TestWindow {
public:
    TestWindow(int x, int y, int cx, int cy, DWORD style = WS_POPUP | WS_VISIBLE,
               DWORD exStyle = 0);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND Get() const { return m_window; }
    WindowHandle Handle() const { return win32::FromHwnd(m_window); }

private:
    HWND m_window;
};

}  // namespace kavo::wintest

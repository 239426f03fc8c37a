#include "test_support.h"

#include <cstdio>
#include <vector>

namespace kavo::wintest {

win32::Win32Platform& TestPlatform() {
    static win32::Win32Platform platform(::GetModuleHandleW(nullptr));
    return platform;
}

std::wstring HostPath(const std::string& unixPath) {
    std::wstring path = L"Z:";
    for (char c : unixPath) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

std::string ReadHostFile(const std::string& unixPath) {
    std::string bytes;
    FILE* file = ::_wfopen(HostPath(unixPath).c_str(), L"rb");
    if (!file) return bytes;
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof(block), file)) > 0) bytes.append(block, got);
    std::fclose(file);
    return bytes;
}

std::wstring ScratchFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + name + L"\\";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

namespace {

LRESULT CALLBACK PlainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(window, message, wParam, lParam);
}

const wchar_t* PlainClass() {
    static const wchar_t* name = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = PlainProcedure;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = L"KavoPlainTestWindow";
        ::RegisterClassExW(&wc);
        return L"KavoPlainTestWindow";
    }();
    return name;
}

}  // namespace

TestWindow::TestWindow(int x, int y, int cx, int cy, DWORD style, DWORD exStyle)
    : m_window(::CreateWindowExW(exStyle, PlainClass(), L"test", style, x, y, cx, cy, nullptr,
                                 nullptr, ::GetModuleHandleW(nullptr), nullptr)) {}

TestWindow::~TestWindow() {
    if (::IsWindow(m_window)) ::DestroyWindow(m_window);
}

}  // namespace kavo::wintest

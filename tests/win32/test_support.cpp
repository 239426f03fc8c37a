#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/win32/handles.h"
#include "tiny_test.h"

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

ChildRun RunChild(const char* scenario) {
    ChildRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    win32::KernelHandle reader(readEnd), writer(writeEnd);
    ::SetHandleInformation(reader.Get(), HANDLE_FLAG_INHERIT, 0);

    wchar_t program[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --child ";
    for (const char* c = scenario; *c; ++c) commandLine += static_cast<wchar_t>(*c);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = writer.Get();
    startup.hStdOutput = writer.Get();
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process))
        return run;
    win32::KernelHandle child(process.hProcess), thread(process.hThread);
    writer.Reset();  // the child holds the only write end: its end is the end of the data

    constexpr DWORD kChildTimeLimitMs = 60000;
    if (::WaitForSingleObject(child.Get(), kChildTimeLimitMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(child.Get(), 1);
        return run;
    }
    ::GetExitCodeProcess(child.Get(), &run.exitCode);
    char block[4096];
    DWORD got = 0;
    while (::ReadFile(reader.Get(), block, sizeof(block), &got, nullptr) && got > 0)
        run.standardError.append(block, got);
    // The child's run time writes text: line ends come as CR LF.
    run.standardError.erase(std::remove(run.standardError.begin(), run.standardError.end(), '\r'),
                            run.standardError.end());
    run.finished = true;
    return run;
}

void ExpectLogged(const ChildRun& run, const std::string& line) {
    if (!KT_CHECK(run.standardError.find(line) != std::string::npos))
        std::printf("    expected line: %s    standard error: %s\n", line.c_str(),
                    run.standardError.c_str());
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

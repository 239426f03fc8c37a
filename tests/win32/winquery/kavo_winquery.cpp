// Reads and operates the windows of other Wine processes for the end-to-end
// tests, which run on the Linux side and see only X windows:
//   kavo_winquery windows            one JSON line per top-level window
//   kavo_winquery children HWND      the same for the descendants of a window
//   kavo_winquery screen             the work area and the screen size
//   kavo_winquery box CAPTION        the texts and buttons of a dialog box
//   kavo_winquery press CAPTION ID   clicks button ID (6 Yes, 7 No, 1 OK) of a box
//   kavo_winquery dpichanged HWND DPI LEFT TOP RIGHT BOTTOM
//                                    sends WM_DPICHANGED with that suggested rectangle
//   kavo_winquery open LINK          starts what a shortcut (.lnk) points at, in its
//                                    working folder, as the shell does for a click
//   kavo_winquery alive PID          exit code 0 while that process runs
//   kavo_winquery acl PATH           the owner and access list of a file or folder (SDDL)
//   kavo_winquery setacl PATH SDDL   replaces its access list with SDDL's
// Output is UTF-8 on standard output; the exit code is 0, or 1 when the box
// is missing.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

std::string Json(const std::wstring& text) {
    std::string out = "\"";
    for (char c : Utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::wstring Text(HWND window) {
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return name;
}

BOOL CALLBACK PrintWindow(HWND window, LPARAM) {
    RECT rect{}, client{};
    ::GetWindowRect(window, &rect);
    ::GetClientRect(window, &client);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD layered = 0;
    const LONG_PTR exStyle = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (exStyle & WS_EX_LAYERED) ::GetLayeredWindowAttributes(window, &key, &alpha, &layered);
    RECT region{};
    const int regionKind = ::GetWindowRgnBox(window, &region);
    std::printf(
        "{\"hwnd\": %llu, \"pid\": %lu, \"class\": %s, \"title\": %s, \"visible\": %d, "
        "\"iconic\": %d, \"zoomed\": %d, \"rect\": [%ld, %ld, %ld, %ld], "
        "\"client\": [%ld, %ld], \"style\": %lu, \"exstyle\": %lu, \"owner\": %llu, "
        "\"colorkey\": %lu, \"layeredflags\": %lu, \"region\": %d, "
        "\"regionbox\": [%ld, %ld, %ld, %ld], \"foreground\": %d}\n",
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)),
        static_cast<unsigned long>(pid), Json(ClassOf(window)).c_str(), Json(Text(window)).c_str(),
        ::IsWindowVisible(window) ? 1 : 0, ::IsIconic(window) ? 1 : 0, ::IsZoomed(window) ? 1 : 0,
        rect.left, rect.top, rect.right, rect.bottom, client.right, client.bottom,
        static_cast<unsigned long>(::GetWindowLongPtrW(window, GWL_STYLE)),
        static_cast<unsigned long>(exStyle),
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(::GetWindow(window, GW_OWNER))),
        static_cast<unsigned long>(key), static_cast<unsigned long>(layered), regionKind,
        region.left, region.top, region.right, region.bottom,
        ::GetForegroundWindow() == window ? 1 : 0);
    return TRUE;
}

HWND FindBox(const std::wstring& caption) {
    return ::FindWindowW(L"#32770", caption.c_str());
}

BOOL CALLBACK PrintChild(HWND child, LPARAM) {
    std::printf("{\"class\": %s, \"id\": %d, \"text\": %s, \"visible\": %d}\n",
                Json(ClassOf(child)).c_str(), ::GetDlgCtrlID(child), Json(Text(child)).c_str(),
                ::IsWindowVisible(child) ? 1 : 0);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"windows") {
        ::EnumWindows(PrintWindow, 0);
        return 0;
    }
    if (command == L"screen") {
        RECT work{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        std::printf("{\"work\": [%ld, %ld, %ld, %ld], \"screen\": [%d, %d]}\n", work.left, work.top,
                    work.right, work.bottom, ::GetSystemMetrics(SM_CXSCREEN),
                    ::GetSystemMetrics(SM_CYSCREEN));
        return 0;
    }
    if (command == L"children" && argc > 2) {
        HWND parent =
            reinterpret_cast<HWND>(static_cast<uintptr_t>(std::wcstoull(argv[2], nullptr, 10)));
        if (!::IsWindow(parent)) return 1;
        ::EnumChildWindows(parent, PrintWindow, 0);
        return 0;
    }
    if ((command == L"box" || command == L"press") && argc > 2) {
        HWND box = FindBox(argv[2]);
        if (!box) return 1;
        if (command == L"box") {
            ::EnumChildWindows(box, PrintChild, 0);
            std::printf("{\"owner\": %llu}\n",
                        static_cast<unsigned long long>(
                            reinterpret_cast<uintptr_t>(::GetWindow(box, GW_OWNER))));
            return 0;
        }
        if (argc < 4) return 2;
        HWND button = ::GetDlgItem(box, static_cast<int>(std::wcstol(argv[3], nullptr, 10)));
        if (!button) return 1;
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                       reinterpret_cast<LPARAM>(button));
        return 0;
    }
    if (command == L"crash" && argc > 2) {
        // A thread of the process `argv[2]` that starts at an address where
        // nothing is mapped: an access violation there, as a wild call in
        // the program would make. Prints the process's exit code once it ends.
        const DWORD pid = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
        HANDLE process = ::OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                           PROCESS_VM_READ | PROCESS_VM_WRITE | SYNCHRONIZE,
                                       FALSE, pid);
        if (!process) return 1;
        const auto nowhere = reinterpret_cast<LPTHREAD_START_ROUTINE>(static_cast<uintptr_t>(0x10));
        HANDLE thread = ::CreateRemoteThread(process, nullptr, 0, nowhere, nullptr, 0, nullptr);
        if (!thread) return 1;
        ::CloseHandle(thread);
        DWORD code = 0;
        if (::WaitForSingleObject(process, 60000) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process, &code)) return 1;
        std::printf("{\"exitCode\": %lu}\n", code);
        return 0;
    }
    if (command == L"open" && argc > 2) {
        if (FAILED(::CoInitialize(nullptr))) return 1;
        IShellLinkW* link = nullptr;
        IPersistFile* file = nullptr;
        wchar_t target[MAX_PATH] = {}, folder[MAX_PATH] = {};
        bool read = SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                                 reinterpret_cast<void**>(&link))) &&
                    SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
                    SUCCEEDED(file->Load(argv[2], STGM_READ));
        // The target from the link's item list, as the shell resolves it
        // (Wine's GetPath passes it through the ANSI code page).
        PIDLIST_ABSOLUTE items = nullptr;
        read = read && SUCCEEDED(link->GetIDList(&items)) && items && ::SHGetPathFromIDListW(items, target);
        if (items) ::CoTaskMemFree(items);
        if (read) link->GetWorkingDirectory(folder, MAX_PATH);
        if (file) file->Release();
        if (link) link->Release();
        if (!read || !target[0]) {
            std::printf("{\"error\": \"the shortcut cannot be read\"}\n");
            return 1;
        }
        std::wstring commandLine = L"\"" + std::wstring(target) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!::CreateProcessW(target, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder[0] ? folder : nullptr, &startup, &process)) {
            std::printf("{\"error\": %lu, \"target\": %s}\n", ::GetLastError(), Json(target).c_str());
            return 1;
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        std::printf("{\"target\": %s}\n", Json(target).c_str());
        return 0;
    }
    if (command == L"dpichanged" && argc > 7) {
        HWND window =
            reinterpret_cast<HWND>(static_cast<uintptr_t>(std::wcstoull(argv[2], nullptr, 10)));
        if (!::IsWindow(window)) return 1;
        const int dpi = static_cast<int>(std::wcstol(argv[3], nullptr, 10));
        RECT suggested{std::wcstol(argv[4], nullptr, 10), std::wcstol(argv[5], nullptr, 10),
                       std::wcstol(argv[6], nullptr, 10), std::wcstol(argv[7], nullptr, 10)};
        // The system does not carry this message's rectangle over to another
        // process: it is written into the window's process and sent from there.
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
        if (!process) return 1;
        void* remote =
            ::VirtualAllocEx(process, nullptr, sizeof(suggested), MEM_COMMIT, PAGE_READWRITE);
        DWORD_PTR result = 0;
        const bool sent =
            remote &&
            ::WriteProcessMemory(process, remote, &suggested, sizeof(suggested), nullptr) &&
            ::SendMessageTimeoutW(window, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
                                  reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 10000,
                                  &result);
        if (remote) ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        ::CloseHandle(process);
        return sent ? 0 : 1;
    }
    if (command == L"alive" && argc > 2) {
        const DWORD pid = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (!process) return 1;
        DWORD code = 0;
        const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
        ::CloseHandle(process);
        return running ? 0 : 1;
    }
    if (command == L"acl" && argc > 2) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (::GetNamedSecurityInfoW(argv[2], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
            return 1;
        wchar_t* text = nullptr;
        const bool ok = ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
        if (ok) {
            std::printf("%s\n", Utf8(text).c_str());
            ::LocalFree(text);
        }
        ::LocalFree(descriptor);
        return ok ? 0 : 1;
    }
    if (command == L"setacl" && argc > 3) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(argv[3], SDDL_REVISION_1, &descriptor, nullptr))
            return 1;
        const bool ok =
            ::SetFileSecurityW(argv[2], DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, descriptor);
        ::LocalFree(descriptor);
        return ok ? 0 : 1;
    }
    std::fprintf(
        stderr,
        "usage: kavo_winquery windows | children HWND | screen | box CAPTION | press CAPTION ID | "
        "dpichanged HWND DPI LEFT TOP RIGHT BOTTOM | alive PID | acl PATH | setacl PATH SDDL\n");
    return 2;
}

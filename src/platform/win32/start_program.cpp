/*
 * Builds the command line with the program path in quotes and any arguments after it, then starts
 * the program. The new process inherits this process's environment but no handles, and may take
 * the foreground. The thread handle is closed at once and only the process handle is returned.
 */
#include "platform/win32/start_program.h"

namespace kavo::win32 {

KernelHandle StartProgram(const WString& program, const std::wstring& arguments, const WString& folder) {
    std::wstring commandLine = L"\"" + std::wstring(Wide(program)) + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(Wide(program), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.IsEmpty() ? nullptr : Wide(folder), &startup, &process))
        return KernelHandle();
    ::AllowSetForegroundWindow(process.dwProcessId);
    ::CloseHandle(process.hThread);
    return KernelHandle(process.hProcess);
}

}  // namespace kavo::win32

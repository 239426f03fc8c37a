// Process-level services: message boxes, ending, the component library,
// paths and the desktop shortcut, one-instance markers, the Run key, the
// default browser and the crash behaviour.

#include <csignal>
#include <cstdlib>

#include "platform/win32/crash_reports.h"
#include "platform/win32/install_layout.h"
#include "platform/update_services.h"
#include "platform/win32/url_cache.h"
#include "platform/win32/win32_platform.h"

namespace kavo::win32 {

namespace {

// Paths are built in buffers of this many characters, terminator included.
constexpr DWORD kPathBufferLength = MAX_PATH;
constexpr wchar_t kRunKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// abort() without the run time's message or fault report: the process ends
// with abort's usual exit code.
void QuietAbort(int) {
    std::_Exit(3);
}

// The run time's own switch for abort's message and fault report, where the
// loaded run time has one (msvcrt.dll has not; the signal handler covers it).
void SetAbortBehaviourIfAvailable() {
    using SetAbortBehavior = unsigned(__cdecl*)(unsigned, unsigned);
    HMODULE runtime = ::GetModuleHandleW(L"msvcrt.dll");
    if (!runtime) return;
    auto set = reinterpret_cast<SetAbortBehavior>(
        reinterpret_cast<void*>(::GetProcAddress(runtime, "_set_abort_behavior")));
    if (set) set(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
}

}  // namespace

int Win32Platform::ShowMessageBox(WindowHandle owner, const WString& text, const WString& caption,
                                  unsigned flags) {
    return ::MessageBoxW(ToHwnd(owner), Wide(text), Wide(caption), flags);
}

void Win32Platform::EndProcess(int code) {
    // An update waiting for the end of the program is installed on this
    // way out too.
    if (m_updateServices) m_updateServices->RunExitWork();
    ::ExitProcess(static_cast<UINT>(code));
}

void Win32Platform::WriteDiagnostic(std::string_view line) {
    const WString text = WString::FromUtf8(std::string(line) + "\n");
    ::OutputDebugStringW(Wide(text));
    Platform::WriteDiagnostic(line);
}

uint64_t Win32Platform::MonotonicMilliseconds() {
    return ::GetTickCount64();
}

bool Win32Platform::InitializeComponents() {
    if (FAILED(::CoInitialize(nullptr))) return false;
    ++m_componentInits;
    return true;
}

void Win32Platform::UninitializeComponents() {
    // Only calls that an initialisation of ours balances reach the system, so
    // an extra call cannot undo the browsers' OLE initialisation.
    if (m_componentInits == 0) return;
    --m_componentInits;
    ::CoUninitialize();
}

WString Win32Platform::GetExecutablePath() {
    wchar_t buffer[kPathBufferLength] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, kPathBufferLength);
    // A full buffer means the path was cut short.
    if (length == 0 || length >= kPathBufferLength) return WString();
    return FromWide(buffer, length);
}

WString Win32Platform::GetLaunchPath() {
    const InstallPlace place = PlaceOfThisProgram();
    return place.role == InstallPlace::Role::kVersion ? place.Entry() : GetExecutablePath();
}

WString Win32Platform::GetDesktopFolder() {
    wchar_t buffer[kPathBufferLength] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_DESKTOP, FALSE)) return WString();
    return FromWide(buffer);
}

bool Win32Platform::SaveShortcut(const WString& linkPath, const WString& target) {
    ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.Put()))))
        return false;
    link->SetPath(Wide(target));
    ComPtr<IPersistFile> file = link.As<IPersistFile>(IID_IPersistFile);
    if (!file) return false;
    return SUCCEEDED(file->Save(Wide(linkPath), FALSE));
}

MarkerHandle Win32Platform::OpenInstanceMarker(const WString& name) {
    if (name.IsEmpty()) return nullptr;
    return reinterpret_cast<MarkerHandle>(::OpenMutexW(MUTEX_ALL_ACCESS, TRUE, Wide(name)));
}

MarkerHandle Win32Platform::CreateInstanceMarker(const WString& name) {
    // An empty name makes an unnamed mutex, which no other process can find.
    return reinterpret_cast<MarkerHandle>(
        ::CreateMutexW(nullptr, FALSE, name.IsEmpty() ? nullptr : Wide(name)));
}

void Win32Platform::CloseInstanceMarker(MarkerHandle marker) {
    KernelHandle owned(reinterpret_cast<HANDLE>(marker));
}

StartupKeyHandle Win32Platform::OpenStartupKey() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                        &key) != ERROR_SUCCESS)
        return nullptr;
    return reinterpret_cast<StartupKeyHandle>(key);
}

bool Win32Platform::SetStartupValue(StartupKeyHandle key, const WString& name,
                                    const WString& commandLine) {
    // REG_SZ data: the text with its terminating zero.
    const DWORD bytes = static_cast<DWORD>((commandLine.GetLength() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(reinterpret_cast<HKEY>(key), Wide(name), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(commandLine.c_str()),
                            bytes) == ERROR_SUCCESS;
}

void Win32Platform::CloseStartupKey(StartupKeyHandle key) {
    RegKey owned(reinterpret_cast<HKEY>(key));
}

CacheCleanResult Win32Platform::CleanBrowserCache() {
    return CleanUrlCache();
}

bool Win32Platform::OpenInDefaultBrowser(const WString& address) {
    const HINSTANCE result =
        ::ShellExecuteW(nullptr, L"open", Wide(address), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

void Win32Platform::KeepCrashReports(std::string_view package, std::string_view version) {
    SetAbortBehaviourIfAvailable();
    std::signal(SIGABRT, QuietAbort);
    HealthServices();
    m_healthServices->KeepCrashReports(UpdateServices()->DataFolder(package), version);
}

IHealthServices* Win32Platform::HealthServices() {
    if (!m_healthServices) m_healthServices = std::make_unique<Win32HealthServices>();
    return m_healthServices.get();
}

}  // namespace kavo::win32

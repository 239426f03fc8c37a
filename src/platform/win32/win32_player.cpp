// What the game window offers the player on Windows: the process's audio
// session muted (every sound the process makes, the browser control's and
// its plug-ins' included), the player's choices under the user's registry
// key, pictures written to the Pictures known folder, system-wide keys, and
// hiding every window of the client at once. Also the browser control's
// document mode, which the control reads from the user's registry.

#include <audiopolicy.h>
#include <knownfolders.h>
#include <mmdeviceapi.h>

#include <string>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/win32_platform.h"
#include "skin/keys.h"

namespace kavo::win32 {

namespace {

// Prefix of the per-user keys the browser control reads its feature settings from; the feature
// name follows, then one value per executable.
constexpr wchar_t kFeatureControl[] =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\";

// Converts a Windows error code into the system's message text as UTF-8. Trailing line breaks,
// spaces and full stops are trimmed, so ".\r\n" at the end drops off. A failed lookup, or text
// that trims to nothing, gives "system error " followed by the decimal code.
std::string SystemReason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason;
    if (length && text) {
        reason = FromWide(text, length).ToUtf8();
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                                   reason.back() == ' ' || reason.back() == '.'))
            reason.pop_back();
    }
    if (text) ::LocalFree(text);
    if (reason.empty()) reason = "system error " + std::to_string(error);
    return reason;
}

// Creates the key under HKEY_CURRENT_USER when it is missing and writes one 4-byte REG_DWORD
// value; returns false if either step fails.
bool SetDword(const std::wstring& keyPath, const std::wstring& name, DWORD value) {
    HKEY raw = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &raw, nullptr) != ERROR_SUCCESS)
        return false;
    RegKey key(raw);
    return ::RegSetValueExW(key.Get(), name.c_str(), 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

// EnumThreadWindows callback: appends each visible window to the vector passed as data and returns
// TRUE so enumeration continues.
BOOL CALLBACK CollectShown(HWND window, LPARAM data) {
    if (::IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

}  // namespace

void Win32Platform::SetApplicationName(const WString& name) {
    m_applicationName = name;
}

std::wstring Win32Platform::PlayerKeyPath() const {
    // An unset name falls back to a fixed default, so values still have a key before
    // SetApplicationName runs.
    const WString name = m_applicationName.IsEmpty() ? WString(u"Kavo") : m_applicationName;
    return std::wstring(L"Software\\Kavo\\") + Wide(name);
}

void Win32Platform::SetSoundMuted(bool muted) {
    // The process's own session of the default output: what the system's
    // volume mixer shows for this program.
    ComInit com;
    // ComInit is held until the function returns; each failed step returns quietly and leaves the
    // mute state unchanged.
    ComPtr<IMMDeviceEnumerator> devices;
    if (FAILED(::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                  __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(devices.Put()))))
        return;
    ComPtr<IMMDevice> device;
    if (FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, device.Put()))) return;
    ComPtr<IAudioSessionManager> sessions;
    if (FAILED(device->Activate(__uuidof(IAudioSessionManager), CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(sessions.Put()))))
        return;
    ComPtr<ISimpleAudioVolume> volume;
    // A null session GUID selects the process's default session, and FALSE asks for this process's
    // session rather than a cross-process one.
    if (FAILED(sessions->GetSimpleAudioVolume(nullptr, FALSE, volume.Put()))) return;
    volume->SetMute(muted ? TRUE : FALSE, nullptr);
}

bool Win32Platform::LoadPlayerValue(const WString& name, WString& value) {
    wchar_t buffer[256];
    // RegGetValueW takes the size in bytes, here 512 for 256 characters with the terminator
    // included; longer data and values of another type both make it return false.
    DWORD size = sizeof buffer;
    if (::RegGetValueW(HKEY_CURRENT_USER, PlayerKeyPath().c_str(), Wide(name), RRF_RT_REG_SZ,
                       nullptr, buffer, &size) != ERROR_SUCCESS)
        return false;
    value = FromWide(buffer);
    return true;
}

bool Win32Platform::SavePlayerValue(const WString& name, const WString& value) {
    HKEY raw = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, PlayerKeyPath().c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE, nullptr, &raw, nullptr) != ERROR_SUCCESS)
        return false;
    RegKey key(raw);
    // REG_SZ data counts the terminator, so a 2-character value is written as 6 bytes.
    const DWORD bytes = static_cast<DWORD>((value.GetLength() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key.Get(), Wide(name), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(Wide(value)), bytes) == ERROR_SUCCESS;
}

WString Win32Platform::GetPicturesFolder() {
    wchar_t* path = nullptr;
    WString folder;
    // KF_FLAG_CREATE makes the folder when it does not exist; on failure the result stays empty.
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &path)))
        folder = FromWide(path);
    ::CoTaskMemFree(path);
    return folder;
}

bool Win32Platform::SaveNewFile(const WString& path, std::string_view bytes, std::string& reason) {
    std::wstring file(Wide(path));
    // Both separators are accepted; a path with neither gets no directories made and is opened
    // relative to the current directory.
    const size_t slash = file.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        // Creates every missing parent in one call; the two "exists" codes mean the folder is
        // already there and count as success.
        const int made = ::SHCreateDirectoryExW(nullptr, file.substr(0, slash).c_str(), nullptr);
        if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS &&
            made != ERROR_FILE_EXISTS) {
            reason = SystemReason(static_cast<DWORD>(made));
            return false;
        }
    }
    // CREATE_NEW fails when the file already exists, so an earlier picture is never replaced.
    KernelHandle out(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) {
        reason = SystemReason(::GetLastError());
        return false;
    }
    DWORD written = 0;
    // A short write also counts as failure, and the flush pushes buffered data to the device
    // before success is reported.
    const bool ok = ::WriteFile(out.Get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                &written, nullptr) &&
                    written == bytes.size() && ::FlushFileBuffers(out.Get());
    if (!ok) {
        // The reason is read before the handle is closed, because closing could change the last
        // error; closing comes before the delete because a file opened with share mode 0 cannot be
        // deleted while open.
        reason = SystemReason(::GetLastError());
        out.Reset();
        // No half picture is left behind.
        ::DeleteFileW(file.c_str());
    }
    return ok;
}

bool Win32Platform::RegisterGlobalKey(WindowHandle window, int id, unsigned modifiers,
                                      unsigned key) {
    // MOD_NOREPEAT sends one WM_HOTKEY per press rather than repeats while the key is held; for
    // example, kModControl|kModShift becomes MOD_CONTROL|MOD_SHIFT|MOD_NOREPEAT.
    UINT flags = MOD_NOREPEAT;
    if (modifiers & kModControl) flags |= MOD_CONTROL;
    if (modifiers & kModAlt) flags |= MOD_ALT;
    if (modifiers & kModShift) flags |= MOD_SHIFT;
    return ::RegisterHotKey(ToHwnd(window), id, flags, key) != FALSE;
}

void Win32Platform::UnregisterGlobalKey(WindowHandle window, int id) {
    ::UnregisterHotKey(ToHwnd(window), id);
}

void Win32Platform::HideClientWindows(bool hide) {
    if (hide) {
        // Only visible top-level windows of this thread are collected, so windows already hidden
        // stay hidden on restore; a repeated hide replaces the list.
        m_hiddenWindows.clear();
        ::EnumThreadWindows(::GetCurrentThreadId(), CollectShown,
                            reinterpret_cast<LPARAM>(&m_hiddenWindows));
        for (HWND window : m_hiddenWindows) ::ShowWindow(window, SW_HIDE);
        return;
    }
    // Owners before the windows they own, as they were shown.
    for (auto it = m_hiddenWindows.rbegin(); it != m_hiddenWindows.rend(); ++it)
        if (::IsWindow(*it)) ::ShowWindow(*it, SW_SHOWNA);
    m_hiddenWindows.clear();
}

void Win32Platform::SetBrowserDocumentMode(uint32_t mode) {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result equal to MAX_PATH means the path was cut short, so nothing is written.
    if (length == 0 || length >= MAX_PATH) return;
    std::wstring exe(path, length);
    // Keeps the name after the last separator, so C:\Games\client.exe gives client.exe; with no
    // separator, npos + 1 wraps to 0 and the whole string is kept.
    exe = exe.substr(exe.find_last_of(L"\\/") + 1);
    // Read by the control when the process makes its first browser: the
    // value is named after the program's file, whatever the brand calls it.
    SetDword(std::wstring(kFeatureControl) + L"FEATURE_BROWSER_EMULATION", exe, mode);
    // Turns GPU rendering on for the same executable, alongside the chosen document mode.
    SetDword(std::wstring(kFeatureControl) + L"FEATURE_GPU_RENDERING", exe, 1);
}

}  // namespace kavo::win32

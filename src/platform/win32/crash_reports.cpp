/*
 * Writes a minidump when the process meets an unhandled exception, and lists and prunes earlier
 * dumps at start. KeepCrashReports runs first: it records the report names, deletes the oldest
 * until kCrashReportsKept - 1 remain, and calls InstallCrashFilter. That call fills the fixed
 * globals (folder, comment, MiniDumpWriteDump pointer) before setting the filter, so the filter
 * only formats a name and writes. Facts reports the system version from the kernel, the mshtml
 * version from the registry and the display scale.
 */
#include "platform/win32/crash_reports.h"

#include "platform/win32/win32_headers.h"

// After windows.h, whose types it uses.
#include <dbghelp.h>

#include <algorithm>
#include <cwchar>

#include "platform/win32/display_scale.h"

namespace kavo::win32 {

namespace {

using WriteDump = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// This width is shared by the %012llu format in WriteMinidump and the check in ReportName. Zero
// padding to a fixed width makes plain string order the same as time order.
constexpr size_t kTimeDigits = 12;

// What the filter uses, prepared when it is installed; the time is in the
// file's name.
wchar_t g_folder[MAX_PATH];
// A version cut to 64 bytes gives at most 64 UTF-16 units, so with the 20-character prefix and the
// terminator the comment fits in 160.
wchar_t g_comment[160];
WriteDump g_writeDump = nullptr;
// The first thread to reach the filter sets this to 1, and every later entry skips the dump.
volatile LONG g_entered = 0;

uint64_t UnixTime() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    // Dividing the 100-ns ticks by 10,000,000 gives seconds since 1601, and subtracting the
    // seconds from 1601 to 1970 gives Unix time.
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 100-ns ticks since 1601-01-01.
    return ticks / 10000000ull - 11644473600ull;
}

void WriteMinidump(EXCEPTION_POINTERS* pointers) {
    // No dump is written when dbghelp lacked the function or the folder could not be made.
    if (!g_writeDump || !g_folder[0]) return;
    wchar_t path[MAX_PATH + 64];
    // For example, time 1700000000 and process 4242 give crash-001700000000-4242.dmp. The last
    // element is set to zero because _snwprintf leaves a truncated result unterminated.
    _snwprintf(path, sizeof path / sizeof *path, L"%ls\\crash-%012llu-%lu.dmp", g_folder,
               static_cast<unsigned long long>(UnixTime()), ::GetCurrentProcessId());
    path[sizeof path / sizeof *path - 1] = L'\0';
    const HANDLE file =
        ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    MINIDUMP_USER_STREAM stream{};
    stream.Type = CommentStreamW;
    // The size is in bytes and includes the terminator.
    stream.BufferSize = static_cast<ULONG>((wcslen(g_comment) + 1) * sizeof(wchar_t));
    stream.Buffer = g_comment;
    MINIDUMP_USER_STREAM_INFORMATION streams{1, &stream};
    // FALSE tells dbghelp that the exception pointers lie in this process's own memory.
    MINIDUMP_EXCEPTION_INFORMATION exception{::GetCurrentThreadId(), pointers, FALSE};
    const BOOL written = g_writeDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, MiniDumpNormal,
                                     pointers ? &exception : nullptr, &streams, nullptr);
    ::CloseHandle(file);
    // A dump cut short (a full disk) would only mislead.
    if (!written) ::DeleteFileW(path);
}

// InterlockedExchange returns the earlier value, so only the thread that finds 0 writes a dump.
LONG WINAPI WriteDumpAndEnd(EXCEPTION_POINTERS* pointers) {
    // One dump: an exception in another thread, or in the writing, only ends.
    if (::InterlockedExchange(&g_entered, 1) == 0) WriteMinidump(pointers);
    // The process ends with the exception's code, without the system's dialog.
    return EXCEPTION_EXECUTE_HANDLER;
}

// The name as text when it is a report's: "crash-" 12 digits "-" digits ".dmp".
bool ReportName(const wchar_t* wide, std::string& name) {
    name.clear();
    for (; *wide; ++wide) {
        // A name with any non-ASCII character is not a report.
        if (*wide > 127) return false;
        name += static_cast<char>(*wide);
    }
    constexpr size_t prefix = 6, suffix = 4;  // "crash-", ".dmp"
    // The shortest accepted name has 24 characters: "crash-", 12 digits, "-", one digit, ".dmp".
    // In crash-001700000000-4242.dmp the character at index 18 is the '-'.
    if (name.size() < prefix + kTimeDigits + 2 + suffix || name.compare(0, prefix, "crash-") != 0 ||
        name.compare(name.size() - suffix, suffix, ".dmp") != 0 || name[prefix + kTimeDigits] != '-')
        return false;
    for (size_t i = prefix; i < name.size() - suffix; ++i)
        if (i != prefix + kTimeDigits && (name[i] < '0' || name[i] > '9')) return false;
    return true;
}

// A REG_SZ value of HKLM, empty when missing.
std::string MachineValue(const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[64] = {};
    // The size leaves room for 63 characters, so the last wchar of the zeroed buffer stays a
    // terminator. A longer value makes the read fail and gives the empty string.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return FromWide(buffer).ToUtf8();
}

}  // namespace

std::vector<std::string> ListCrashReports(const WString& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    // The wildcard only narrows the search; ReportName applies the exact pattern.
    const HANDLE search = ::FindFirstFileW(Wide(folder + WString(u"\\crash-*.dmp")), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        // Inserting at upper_bound keeps the list in ascending order, which here is oldest first.
        std::string name;
        // Kept in order as they come: a handful of names.
        if (ReportName(found.cFileName, name))
            names.insert(std::upper_bound(names.begin(), names.end(), name), name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

void PruneCrashReports(const WString& folder, const std::vector<std::string>& reports, size_t keep) {
    // Every report except the last `keep` entries is deleted: with 7 reports and keep 4, indices 0
    // to 2 go. When keep is at least the list size, nothing is deleted.
    for (size_t i = 0; i + keep < reports.size(); ++i)
        ::DeleteFileW(Wide(folder + WString(u"\\") + WString::FromUtf8(reports[i])));
}

void InstallCrashFilter(const WString& folder, std::string_view version) {
    // The path must fit in g_folder with its terminator.
    if (!folder.IsEmpty() && static_cast<size_t>(folder.GetLength()) < MAX_PATH) {
        const int made = ::SHCreateDirectoryExW(nullptr, Wide(folder), nullptr);
        // An existing folder counts as success. On any other failure g_folder stays empty, and the
        // filter then only ends the process.
        if (made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS || made == ERROR_FILE_EXISTS)
            std::copy(Wide(folder), Wide(folder) + folder.GetLength() + 1, g_folder);
    }
    // From the system's folder only: a dbghelp.dll beside the program is not loaded.
    if (HMODULE dbghelp = ::LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        g_writeDump = reinterpret_cast<WriteDump>(
            reinterpret_cast<void*>(::GetProcAddress(dbghelp, "MiniDumpWriteDump")));
    // Only the first 64 bytes of the version are kept, to fit g_comment.
    const WString text = WString::FromUtf8("kavo crash; version " + std::string(version.substr(0, 64)));
    std::copy(Wide(text), Wide(text) + text.GetLength() + 1, g_comment);
    ::SetUnhandledExceptionFilter(WriteDumpAndEnd);
}

SystemFacts Win32HealthServices::Facts() {
    SystemFacts facts;
    facts.os = "windows";
    // GetVersionEx answers what the manifest claims; the kernel's own call the truth.
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
        auto get = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
        // RtlGetVersion returns zero on success. On failure osVersion stays unset.
        if (get && get(&version) == 0)
            facts.osVersion = std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
                              "." + std::to_string(version.dwBuildNumber);
    }
    facts.engine = "mshtml";
    constexpr const wchar_t* kExplorer = L"SOFTWARE\\Microsoft\\Internet Explorer";
    // svcVersion is read first; Version is used only when that is missing or empty.
    facts.engineVersion = MachineValue(kExplorer, L"svcVersion");
    if (facts.engineVersion.empty()) facts.engineVersion = MachineValue(kExplorer, L"Version");
    // 96 DPI is 100 percent, so 144 DPI gives 150.
    facts.scalePercent = SystemDpi() * 100 / 96;
    return facts;
}

void Win32HealthServices::KeepCrashReports(const WString& dataFolder, std::string_view version) {
    // An empty data folder gives an empty crashes folder. Nothing is listed or pruned, but the
    // filter is still installed.
    const WString folder = dataFolder.IsEmpty() ? WString() : dataFolder + WString(u"\\crashes");
    if (!folder.IsEmpty()) {
        // The list is taken before pruning, so CrashReportsAtStart also names the reports deleted
        // just below.
        m_reportsAtStart = ListCrashReports(folder);
        // One fewer than the limit is kept, so a dump written by this run brings the total up to
        // kCrashReportsKept.
        PruneCrashReports(folder, m_reportsAtStart, kCrashReportsKept - 1);
    }
    InstallCrashFilter(folder, version);
}

}  // namespace kavo::win32

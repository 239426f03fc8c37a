/*
 * Implements the Windows update services by handing hashing, signatures, downloads and install
 * steps to helpers, and adds bounded file reads, atomic file writes, time and random numbers of
 * its own. A message-only window carries callbacks back to the thread that created the object.
 * AddCall stores each callback in m_calls under an id. A posted kRunCallMessage, or a timer whose
 * id equals that id, makes Procedure call RunCall, which takes the callback out and runs it once.
 * RunOffGuiThread and CallOnGuiThreadLater both feed that path.
 */
#include "platform/win32/win32_update_services.h"

#include <bcrypt.h>

#include <memory>


#include "platform/win32/cng_crypto.h"
#include "platform/win32/http_transfer.h"
#include "platform/win32/install_layout.h"
#include "platform/win32/staged_setup.h"
#include "platform/win32/start_program.h"
#include "platform/win32/user_only_folder.h"
#include "platform/win32/win32_guard.h"

namespace kavo::win32 {

namespace {

constexpr wchar_t kCallWindowClass[] = L"KavoUpdateCalls";
// A call waiting in m_calls, its id in wParam.
constexpr UINT kRunCallMessage = WM_APP + 1;
// How long a setup run at start may take before the client gives up on it.
constexpr unsigned kSetupWaitMilliseconds = 5 * 60 * 1000;

// Returns everything before the last backslash or slash: u"C:\\data\\app\\state.json" gives
// u"C:\\data\\app". A path with neither gives an empty string, which callers treat as failure.
WString ParentOf(const WString& path) {
    const size_t slash = path.str().find_last_of(u"\\/");
    return slash == std::u16string::npos ? WString() : WString(path.str().substr(0, slash));
}

}  // namespace

// Builds the message-only window that receives kRunCallMessage and timers, then stores this in its
// user data so Procedure can find the object. Messages that arrive before that store fall to
// DefWindowProcW. The registration result is not checked, so a second instance reuses the class
// already registered.
Win32UpdateServices::Win32UpdateServices(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kCallWindowClass;
    ::RegisterClassW(&windowClass);
    m_window = ::CreateWindowExW(0, kCallWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// Clears the user data before destroying the window, so any message handled during destruction
// finds no object and runs no call. Calls still pending are dropped with the map.
Win32UpdateServices::~Win32UpdateServices() {
    if (m_window) {
        ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        ::DestroyWindow(m_window);
    }
}

// Runs on the window's thread. For WM_TIMER, wParam is the timer id, which CallOnGuiThreadLater
// set equal to the call id. The timer is killed first so that it fires only once.
LRESULT CALLBACK Win32UpdateServices::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Guarded(BoundaryKind::kWindowProcedure, "update calls", [&]() -> LRESULT {
        auto* self = reinterpret_cast<Win32UpdateServices*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && (message == kRunCallMessage || message == WM_TIMER)) {
            if (message == WM_TIMER) ::KillTimer(window, wParam);
            self->RunCall(wParam);
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    });
}

// Ids start at 1 and rise by one per call, so each pending call gets its own id. The lock guards
// m_nextId and m_calls for whichever thread adds or runs calls.
uintptr_t Win32UpdateServices::AddCall(std::function<void()> call) {
    ::AcquireSRWLockExclusive(&m_lock);
    const uintptr_t id = m_nextId++;
    m_calls.emplace(id, std::move(call));
    ::ReleaseSRWLockExclusive(&m_lock);
    return id;
}

// Takes the call out under the lock and runs it only after releasing the lock, so the call may add
// calls itself without waiting on a lock this thread holds. An id already run, or never added,
// does nothing.
void Win32UpdateServices::RunCall(uintptr_t id) {
    std::function<void()> call;
    ::AcquireSRWLockExclusive(&m_lock);
    auto it = m_calls.find(id);
    if (it != m_calls.end()) {
        call = std::move(it->second);
        m_calls.erase(it);
    }
    ::ReleaseSRWLockExclusive(&m_lock);
    if (call) call();
}

bool Win32UpdateServices::Sha256(std::string_view bytes, Sha256Digest& digest) {
    return Sha256Bytes(bytes, digest);
}

bool Win32UpdateServices::Sha256OfFile(const WString& path, Sha256Digest& digest) {
    return Sha256OfPath(path, digest);
}

bool Win32UpdateServices::VerifySignature(std::string_view publicKeyPem, std::string_view data,
                                          std::string_view derSignature) {
    return VerifyP256Signature(publicKeyPem, data, derSignature);
}

HttpResult Win32UpdateServices::HttpGet(const std::string& url, uint64_t maxBytes, unsigned timeoutSeconds) {
    return HttpGetBounded(url, maxBytes, timeoutSeconds);
}

RangeResult Win32UpdateServices::DownloadRange(const RangeRequest& request) {
    return DownloadRangeStep(request);
}

// Joins the local application data folder with the package name, so package "app" gives "<local
// app data>\\app". An empty package or a failed folder lookup gives an empty string. The folder is
// not created here.
WString Win32UpdateServices::DataFolder(std::string_view package) {
    if (package.empty()) return WString();
    wchar_t base[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base))) return WString();
    return FromWide(base) + WString(u"\\") + WString::FromUtf8(package);
}

// Clears bytes first, so they are empty on any failure. A file larger than maxBytes fails before
// anything is read, an empty file succeeds without a read, and a short read fails.
bool Win32UpdateServices::ReadFileBounded(const WString& path, uint64_t maxBytes, std::string& bytes) {
    bytes.clear();
    KernelHandle file(::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.Get(), &size) || static_cast<uint64_t>(size.QuadPart) > maxBytes) return false;
    std::string content(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!content.empty() &&
        (!::ReadFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &got, nullptr) ||
         got != content.size()))
        return false;
    bytes = std::move(content);
    return true;
}

// Writes to the path plus ".new", in a folder first made the user's alone, then renames that file
// over the target, so readers see either the old file or the whole new one. A failed write deletes
// the temporary file. A path with no folder part fails at once.
bool Win32UpdateServices::WriteFileAtomically(const WString& path, std::string_view bytes) {
    const WString folder = ParentOf(path);
    if (folder.IsEmpty() || !MakeUserOnlyFolder(folder)) return false;
    const WString temporary = path + WString(u".new");
    {
        KernelHandle file(::CreateFileW(Wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file || !::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size()) {
            ::DeleteFileW(Wide(temporary));
            return false;
        }
        ::FlushFileBuffers(file.Get());
    }
    return ::MoveFileExW(Wide(temporary), Wide(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// A file that is already gone counts as removed.
bool Win32UpdateServices::RemoveFile(const WString& path) {
    return ::DeleteFileW(Wide(path)) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

// For example, 116444736000000000 ticks give 11644473600 seconds since 1601, which the subtraction
// turns into 0, the Unix epoch.
int64_t Win32UpdateServices::UnixTime() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 100 ns ticks since 1601-01-01.
    return static_cast<int64_t>(ticks / 10000000ull) - 11644473600ll;
}

uint32_t Win32UpdateServices::RandomNumber() {
    uint32_t n = 0;
    ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&n), sizeof n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return n;
}

namespace {

// A worker thread's work and where to say it is done.
struct OffThreadWork {
    std::function<void()> work;
    HWND window;
    uintptr_t id;
};

// Owns the job from here, so it is freed on every path. The work runs guarded, and then the done
// call's id is posted to the window so that done runs on the GUI thread.
DWORD WINAPI RunWork(void* parameter) {
    std::unique_ptr<OffThreadWork> job(static_cast<OffThreadWork*>(parameter));
    Guarded(BoundaryKind::kWindowProcedure, "update work", [&] { job->work(); });
    ::PostMessageW(job->window, kRunCallMessage, job->id, 0);
    return 0;
}

}  // namespace

// done is stored before the thread starts, so the posted id finds it. Once CreateThread succeeds
// the thread owns the job, hence the release. If no thread starts, the work runs on this thread,
// and done still arrives later through the message queue rather than at once.
void Win32UpdateServices::RunOffGuiThread(std::function<void()> work, std::function<void()> done) {
    auto job = std::make_unique<OffThreadWork>(OffThreadWork{std::move(work), m_window, AddCall(std::move(done))});
    HANDLE thread = ::CreateThread(nullptr, 0, RunWork, job.get(), 0, nullptr);
    if (!thread) {
        // No thread to be had: the work runs here, its answer comes as usual.
        RunWork(job.release());
        return;
    }
    job.release();
    ::CloseHandle(thread);
}

// Zero posts the call to run at a later message. Any other delay sets a timer whose id is the call
// id, clamped to 0x7FFFFFFF ms, so a delay of 5000000000 ms runs after 2147483647 ms.
void Win32UpdateServices::CallOnGuiThreadLater(uint64_t milliseconds, std::function<void()> call) {
    const uintptr_t id = AddCall(std::move(call));
    if (milliseconds == 0)
        ::PostMessageW(m_window, kRunCallMessage, id, 0);
    else
        ::SetTimer(m_window, id, static_cast<UINT>(milliseconds > 0x7FFFFFFF ? 0x7FFFFFFF : milliseconds), nullptr);
}

bool Win32UpdateServices::CanInstallSetups() {
    return PlaceOfThisProgram().role == InstallPlace::Role::kVersion;
}

std::vector<std::string> Win32UpdateServices::SetAsideVersions() {
    return win32::SetAsideVersions();
}

// A package gives its key under the Uninstall registry branch: "app" gives "...\\Uninstall\\app".
// An empty package passes an empty key.
void Win32UpdateServices::ConfirmStarted(std::string_view package) {
    std::wstring key;
    if (!package.empty())
        key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
              std::wstring(Wide(WString::FromUtf8(package)));
    ConfirmVersionStarted(key);
}

// The order matters. The program must run as an installed version, then the setup's folder is made
// the user's alone, then the staged file is checked against size, hash and signer key. Only after
// that does it yield to a lower version and run the setup, waiting up to five minutes or not at
// all. Each failure before the run sets error and returns false.
bool Win32UpdateServices::InstallSetup(const WString& path, uint64_t size, const Sha256Digest& sha256,
                                       const std::string& signerKey, const std::string& version, bool wait,
                                       std::string& error) {
    const InstallPlace place = PlaceOfThisProgram();
    if (place.role != InstallPlace::Role::kVersion) {
        error = "this program is not an installed version";
        return false;
    }
    // The folder is made the user's alone again before its setup is trusted.
    if (!MakeUserOnlyFolder(ParentOf(path))) {
        error = "the setup's folder cannot be made the user's alone";
        return false;
    }
    AcceptedSetup setup;
    if (!AcceptStagedSetup(path, size, sha256, signerKey, setup, error)) return false;
    YieldToLowerVersion(version);
    return RunAcceptedSetup(setup, place.root, wait ? kSetupWaitMilliseconds : 0, error);
}

// Returns false unless this is an installed version. Otherwise it releases the running mark, then
// starts this place's entry with no arguments, passing the install root.
bool Win32UpdateServices::StartInstalledProgram() {
    const InstallPlace place = PlaceOfThisProgram();
    if (place.role != InstallPlace::Role::kVersion) return false;
    ReleaseRunningMark();
    return static_cast<bool>(StartProgram(place.Entry(), std::wstring(), place.root));
}

void Win32UpdateServices::SetExitWork(std::function<void()> work) {
    m_exitWork = std::move(work);
}

// Moves the work out and clears the member before running it, so the work runs once and may set
// new exit work without it being overwritten.
void Win32UpdateServices::RunExitWork() {
    std::function<void()> work = std::move(m_exitWork);
    m_exitWork = nullptr;
    if (work) work();
}

}  // namespace kavo::win32

/*
 * Decides, when the program runs from an install's entry folder, which version under "versions" to
 * start, and lets a started version record how it went. The shared record is the "launch-state"
 * text file (good versions, start tries, versions set aside, yields to a lower version, and the
 * version last copied over the entry program), read and rewritten only through LockedState while
 * it holds a per-install named mutex. HandOverToInstalledVersion drops versions that
 * OthersMayWrite reports on, lets ChooseVersion pick the newest usable one and set failing ones
 * aside, deletes the set-aside folders and saves, all under the lock, and only then starts the
 * chosen program. That version holds a "running" mutex so a second entry start is not counted as a
 * try, and ConfirmVersionStarted marks it good, removes older and set-aside folders and copies it
 * over the entry program.
 */
#include "platform/win32/install_layout.h"

#include <algorithm>
#include <utility>

#include "platform/win32/handles.h"
#include "platform/win32/start_program.h"
#include "platform/win32/user_only_folder.h"
#include "platform/win32/win32_headers.h"

#include <shellapi.h>

#include <cstdio>

namespace kavo::win32 {

namespace {

// Two unconfirmed starts are allowed: tries go 0→1 and 1→2 as the version is chosen, and on the
// third choice a count of 2 sets it aside.
constexpr int kStartsBeforeSetAside = 2;
// Only this many bytes of the state file are read; anything past them is ignored.
constexpr DWORD kStateMaxBytes = 64 * 1024;
// Without the lock after this wait the state is still read, but Save refuses to write.
constexpr DWORD kLockWaitMilliseconds = 10000;
// Ten attempts 500 ms apart wait about 4.5 s in all before giving up.
constexpr int kStartAttempts = 10;
constexpr DWORD kStartRetryMilliseconds = 500;

// The pieces between separators; a separator at the end adds no empty piece.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        // Skips the separator; when end is text.size() the loop ends, so "1.2." gives "1","2"
        // while "a..b" gives "a","","b", and empty text gives nothing.
        start = end + 1;
    }
    return out;
}

template <typename List>
void EraseVersion(List& list, const std::string& v) {
    // Removes every copy of the version, not just the first.
    list.erase(std::remove(list.begin(), list.end(), v), list.end());
}

WString ParentOf(const WString& path) {
    const size_t slash = path.str().find_last_of(u"\\/");
    return slash == std::u16string::npos ? WString() : WString(path.str().substr(0, slash));
}

WString NameOf(const WString& path) {
    const size_t slash = path.str().find_last_of(u"\\/");
    return WString(slash == std::u16string::npos ? path.str() : path.str().substr(slash + 1));
}

bool IsFolder(const WString& path) {
    const DWORD a = ::GetFileAttributesW(Wide(path));
    // A junction or link named "versions" does not count as a folder, so it cannot make the exe's
    // folder an entry.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsFile(const WString& path) {
    const DWORD a = ::GetFileAttributesW(Wide(path));
    // Anything that is not a directory counts, links to files included.
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A kernel object name for the install, the same whatever case the path
// was given in (names may not hold backslashes).
std::wstring ObjectName(const wchar_t* kind, const WString& root) {
    std::wstring path(Wide(root));
    ::CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    std::replace(path.begin(), path.end(), L'\\', L'/');
    // For the root "C:\Games\Kavo" and kind "kavo-launch-" this gives
    // "Local\kavo-launch-c:/games/kavo", cut to MAX_PATH - 1 characters.
    return (std::wstring(L"Local\\") + kind + path).substr(0, MAX_PATH - 1);
}

// The install's launch state, held under its mutex for the object's life.
class LockedState {
public:
    explicit LockedState(const InstallPlace& place)
        : m_path(place.Versions() + WString(u"\\launch-state")),
          m_mutex(::CreateMutexW(nullptr, FALSE, ObjectName(L"kavo-launch-", place.root).c_str())) {
        if (m_mutex) {
            const DWORD wait = ::WaitForSingleObject(m_mutex.Get(), kLockWaitMilliseconds);
            // WAIT_ABANDONED means the last holder exited while holding the mutex; ownership still
            // passes here, and the rename in Save means the file holds a whole old or new state.
            m_locked = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        }
        // The state is read whether or not the lock was won; a missing or unreadable file leaves
        // the default, empty state.
        KernelHandle file(::CreateFileW(Wide(m_path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return;
        std::string text(kStateMaxBytes, '\0');
        DWORD got = 0;
        if (::ReadFile(file.Get(), text.data(), kStateMaxBytes, &got, nullptr)) {
            text.resize(got);
            state = LaunchState::Parse(text);
        }
    }
    ~LockedState() {
        // Releases only a mutex this object acquired.
        if (m_locked) ::ReleaseMutex(m_mutex.Get());
    }
    LockedState(const LockedState&) = delete;
    LockedState& operator=(const LockedState&) = delete;

    // Written beside the old one and renamed over it: a reader sees the old
    // state or the new one.
    bool Save() {
        // Without the lock, changes callers made to state are dropped rather than written.
        if (!m_locked) return false;
        const WString temporary = m_path + WString(u".new");
        const std::string text = state.Serialize();
        {
            // CREATE_ALWAYS truncates a ".new" left behind by an earlier failed save.
            KernelHandle file(::CreateFileW(Wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
            DWORD written = 0;
            // On a short write the old state file stays as it was.
            if (!file || !::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
                written != text.size())
                return false;
            ::FlushFileBuffers(file.Get());
        }
        // MOVEFILE_WRITE_THROUGH makes the call return only once the move is flushed to disk.
        return ::MoveFileExW(Wide(temporary), Wide(m_path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }

    // Public so callers edit it between construction and Save.
    LaunchState state;

private:
    WString m_path;
    KernelHandle m_mutex;
    bool m_locked = false;
};

// The version folders holding the program under the entry's name.
std::vector<std::string> InstalledVersions(const InstallPlace& place) {
    // Only folders whose name parses as a version and that hold exeName as a file count; the order
    // is whatever the folder search yields.
    std::vector<std::string> out;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(Wide(place.Versions() + WString(u"\\*")), &found);
    if (search == INVALID_HANDLE_VALUE) return out;
    do {
        // Plain files and links are skipped; "." and ".." fail VersionNumber::Parse anyway.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const std::string name = FromWide(found.cFileName).ToUtf8();
        VersionNumber v;
        if (VersionNumber::Parse(name, v) && IsFile(place.VersionProgram(name))) out.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return out;
}

// Removes a folder and what it holds; links inside are removed, not followed.
void RemoveTree(const WString& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(Wide(folder + WString(u"\\*")), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const WString name = FromWide(found.cFileName);
            if (name == WString(u".") || name == WString(u"..")) continue;
            const WString path = folder + WString(u"\\") + name;
            const bool folderLike = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            if (folderLike && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                // Real subfolders are emptied recursively; a link to a folder is removed itself,
                // so its target is untouched.
                RemoveTree(path);
            } else if (folderLike) {
                ::RemoveDirectoryW(Wide(path));
            } else {
                ::SetFileAttributesW(Wide(path), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(Wide(path));
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(Wide(folder));
}

// The "running" mutex a version program creates for its lifetime; only its existence matters, it
// is never waited on.
HANDLE g_running = nullptr;

// The installed versions that only this user (and the system) can change:
// their folder and their program. Each other one is named in one line.
std::vector<std::string> VersionsOnlyTheUserWrites(const InstallPlace& place, const std::vector<std::string>& installed,
                                                  bool& refused) {
    std::vector<std::string> kept;
    for (const std::string& v : installed) {
        std::string why, what;
        // The folder is checked first; the program is checked only when the folder passes, so each
        // refused version gets one reason.
        if (OthersMayWrite(place.Versions() + WString(u"\\") + WString::FromUtf8(v), why))
            what = "its folder";
        else if (OthersMayWrite(place.VersionProgram(v), why))
            what = "its program";
        if (what.empty()) {
            kept.push_back(v);
            continue;
        }
        // Never reset to false here, so the caller's initial false carries any refusal out.
        refused = true;
        const std::string line = "kavo: version " + v + " is not started: another account may change " + what +
                                 ": " + why + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        ::OutputDebugStringW(Wide(WString::FromUtf8(line)));
    }
    return kept;
}

}  // namespace

bool VersionNumber::Parse(const std::string& text, VersionNumber& out) {
    const std::vector<std::string> parts = Split(text, '.');
    // parts.empty() is tested first, so text.back() is never reached for empty text; "1..2" still
    // fails below on its empty piece.
    if (parts.empty() || parts.size() > 4 || text.back() == '.') return false;
    VersionNumber v;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        // At most five digits keeps n within 99999, so the sum below cannot overflow before the
        // 65535 check.
        if (p.empty() || p.size() > 5 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        unsigned n = 0;
        for (char c : p) n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > 65535) return false;
        v.parts[i] = n;
    }
    // The text is kept as given; state lists match by text, so "1.02" and "1.2" are separate
    // entries there.
    v.text = text;
    out = v;
    return true;
}

bool operator<(const VersionNumber& a, const VersionNumber& b) {
    // Compares all four parts in order, e.g. 1.10 is above 1.9 because 10 > 9 in the second part.
    return std::lexicographical_compare(a.parts, a.parts + 4, b.parts, b.parts + 4);
}

bool operator==(const VersionNumber& a, const VersionNumber& b) {
    return std::equal(a.parts, a.parts + 4, b.parts);
}

LaunchState LaunchState::Parse(const std::string& text) {
    LaunchState state;
    for (std::string line : Split(text, '\n')) {
        // Accepts CRLF files by dropping a trailing carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> words = Split(line, ' ');
        VersionNumber v, lower;
        // Any line without a valid version second word is skipped, so a bad line never discards
        // the rest.
        if (words.size() < 2 || !VersionNumber::Parse(words[1], v)) continue;
        if (words[0] == "good" && words.size() == 2) {
            if (!state.IsGood(v.text)) state.good.push_back(v.text);
        } else if (words[0] == "aside" && words.size() == 2) {
            if (!state.IsAside(v.text)) state.aside.push_back(v.text);
        } else if (words[0] == "yield" && words.size() == 3 && VersionNumber::Parse(words[2], lower) && lower < v) {
            state.yields.emplace_back(v.text, lower.text);
        } else if (words[0] == "entry" && words.size() == 2) {
            // Several entry lines leave the last one.
            state.entry = v.text;
        } else if (words[0] == "tries" && words.size() == 3 && words[2].size() == 1 && words[2][0] >= '0' &&
                   words[2][0] <= '9') {
            // Tries take one digit, e.g. "tries 1.4 2" sets 2; 0 removes the version's count.
            state.SetTries(v.text, words[2][0] - '0');
        }
    }
    return state;
}

// Writes one line per item in the forms Parse reads, so a save and a read return the same lists.
std::string LaunchState::Serialize() const {
    std::string out;
    for (const std::string& v : good) out += "good " + v + "\n";
    for (const auto& [v, n] : tries) out += "tries " + v + " " + std::to_string(n) + "\n";
    for (const std::string& v : aside) out += "aside " + v + "\n";
    for (const auto& [pulled, lower] : yields) out += "yield " + pulled + " " + lower + "\n";
    if (!entry.empty()) out += "entry " + entry + "\n";
    return out;
}

bool LaunchState::IsGood(const std::string& v) const {
    return std::find(good.begin(), good.end(), v) != good.end();
}

bool LaunchState::IsAside(const std::string& v) const {
    return std::find(aside.begin(), aside.end(), v) != aside.end();
}

int LaunchState::Tries(const std::string& v) const {
    for (const auto& [version, n] : tries)
        if (version == v) return n;
    return 0;
}

void LaunchState::SetTries(const std::string& v, int count) {
    tries.erase(std::remove_if(tries.begin(), tries.end(), [&](const auto& t) { return t.first == v; }), tries.end());
    // Clamped at 9 so the count still fits the single digit Parse accepts; zero or less only
    // clears it.
    if (count > 0) tries.emplace_back(v, std::min(count, 9));
}

// Walks non-aside versions newest first: a version with a yield to an installed lower one is set
// aside, a good one is chosen as is, one with two tries is set aside, and otherwise its tries go
// up and it is chosen. With 1.3 at two tries and 1.2 good, 1.3 is set aside and 1.2 chosen;
// choice.version stays empty when none is left.
LaunchChoice ChooseVersion(const std::vector<std::string>& installed, LaunchState& state, bool alreadyRunning) {
    std::vector<VersionNumber> candidates;
    for (const std::string& name : installed) {
        VersionNumber v;
        if (VersionNumber::Parse(name, v) && !state.IsAside(name)) candidates.push_back(v);
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return b < a; });
    // Looks among candidates only, so a yield to a missing or set-aside version is ignored and
    // stays in the state.
    const auto installedHere = [&](const std::string& text) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const VersionNumber& c) { return c.text == text; });
    };
    LaunchChoice choice;
    for (const VersionNumber& v : candidates) {
        const auto yield = std::find_if(state.yields.begin(), state.yields.end(),
                                        [&](const auto& y) { return y.first == v.text && installedHere(y.second); });
        if (yield != state.yields.end()) {
            state.yields.erase(yield);
            EraseVersion(state.good, v.text);
            state.SetTries(v.text, 0);
            state.aside.push_back(v.text);
            choice.setAside.push_back(v.text);
            continue;
        }
        if (state.IsGood(v.text)) {
            choice.version = v.text;
            break;
        }
        if (state.Tries(v.text) >= kStartsBeforeSetAside) {
            state.SetTries(v.text, 0);
            state.aside.push_back(v.text);
            choice.setAside.push_back(v.text);
            continue;
        }
        // When a version is already running this start is not a failed one, so its tries stay as
        // they were.
        if (!alreadyRunning) state.SetTries(v.text, state.Tries(v.text) + 1);
        choice.version = v.text;
        break;
    }
    return choice;
}

WString InstallPlace::VersionProgram(const std::string& v) const {
    return Versions() + WString(u"\\") + WString::FromUtf8(v) + WString(u"\\") + exeName;
}

InstallPlace PlaceOf(const WString& exePath) {
    InstallPlace place;
    const WString folder = ParentOf(exePath);
    place.exeName = NameOf(exePath);
    if (folder.IsEmpty() || place.exeName.IsEmpty()) return place;
    if (IsFolder(folder + WString(u"\\versions"))) {
        place.role = InstallPlace::Role::kEntry;
        place.root = folder;
        return place;
    }
    const WString versions = ParentOf(folder);
    const std::string version = NameOf(folder).ToUtf8();
    VersionNumber v;
    // The "versions" name is compared case-sensitively.
    if (NameOf(versions).str() == u"versions" && VersionNumber::Parse(version, v)) {
        InstallPlace candidate = place;
        candidate.root = ParentOf(versions);
        candidate.version = version;
        candidate.role = InstallPlace::Role::kVersion;
        if (!candidate.root.IsEmpty() && IsFile(candidate.Entry())) return candidate;
    }
    return place;
}

InstallPlace PlaceOfThisProgram() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, so no place is derived from it.
    if (length == 0 || length >= MAX_PATH) return InstallPlace();
    return PlaceOf(FromWide(buffer, length));
}

// Returns true when the caller should exit: a version was started or a refusal was shown; false
// lets this program run itself.
bool HandOverToInstalledVersion() {
    const InstallPlace place = PlaceOfThisProgram();
    if (place.role == InstallPlace::Role::kVersion) {
        // Seen by the entry program: a start while this runs is not a failed one.
        if (!g_running) g_running = ::CreateMutexW(nullptr, FALSE, ObjectName(L"kavo-running-", place.root).c_str());
        return false;
    }
    if (place.role != InstallPlace::Role::kEntry) return false;

    LaunchChoice choice;
    bool refused = false;
    {
        // The lock covers choosing, deleting and saving, and ends before the version starts so
        // that version can take it to confirm.
        LockedState locked(place);
        // Only opened, never created: a null handle means no version is running.
        KernelHandle running(::OpenMutexW(SYNCHRONIZE, FALSE, ObjectName(L"kavo-running-", place.root).c_str()));
        choice = ChooseVersion(VersionsOnlyTheUserWrites(place, InstalledVersions(place), refused), locked.state,
                               static_cast<bool>(running));
        for (const std::string& v : choice.setAside)
            RemoveTree(place.Versions() + WString(u"\\") + WString::FromUtf8(v));
        locked.Save();
    }
    // Only when every version was refused or set aside and at least one refusal was seen does the
    // error box stop the start.
    if (choice.version.empty() && refused) {
        // The entry program is no safer a choice than the versions it refused.
        ::MessageBoxW(nullptr, L"游戏文件可以被这台电脑上的其他用户修改，为了安全没有启动。请重新安装游戏。", L"提示",
                      MB_OK | MB_ICONERROR);
        return true;
    }
    if (choice.version.empty()) return false;

    const WString program = place.VersionProgram(choice.version);
    // A setup still writing the version's program holds it for a moment.
    bool started = false;
    for (int attempt = 0; attempt < kStartAttempts && !started; ++attempt) {
        if (attempt > 0) ::Sleep(kStartRetryMilliseconds);
        // Each attempt starts the program with its own version folder as working folder.
        started = static_cast<bool>(StartProgram(program, std::wstring(), ParentOf(program)));
    }
    // Not started: the entry program, a version that started here before, runs instead.
    return started;
}

bool RunInstallerRequest(int& code) {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments) return false;
    // Only exactly "--user-only-install <folder>" counts; code is 0 when MakeUserOnlyTree succeeds
    // and 1 otherwise.
    const bool asked = count == 3 && std::wstring(arguments[1]) == L"--user-only-install";
    if (asked) code = MakeUserOnlyTree(FromWide(arguments[2])) ? 0 : 1;
    ::LocalFree(arguments);
    return asked;
}

// Records that this version gives way to a lower installed one; the next ChooseVersion sets this
// version aside and deletes it, if the lower one is still a candidate.
void YieldToLowerVersion(const std::string& version) {
    const InstallPlace place = PlaceOfThisProgram();
    VersionNumber lower, self;
    if (place.role != InstallPlace::Role::kVersion || !VersionNumber::Parse(version, lower) ||
        !VersionNumber::Parse(place.version, self) || !(lower < self))
        return;
    LockedState locked(place);
    auto& yields = locked.state.yields;
    // Any earlier yield of this version is replaced, so only the latest lower version is kept.
    yields.erase(std::remove_if(yields.begin(), yields.end(), [&](const auto& y) { return y.first == self.text; }),
                 yields.end());
    yields.emplace_back(self.text, lower.text);
    locked.Save();
}

void ReleaseRunningMark() {
    // Once closed, the next entry start counts tries again.
    if (g_running) ::CloseHandle(std::exchange(g_running, nullptr));
}

void ConfirmVersionStarted(const std::wstring& uninstallKey) {
    const InstallPlace place = PlaceOfThisProgram();
    if (place.role != InstallPlace::Role::kVersion) return;
    LockedState locked(place);
    LaunchState& state = locked.state;
    VersionNumber self;
    // place.version already parsed in PlaceOf, so self holds this version.
    VersionNumber::Parse(place.version, self);
    if (!state.IsGood(place.version)) state.good.push_back(place.version);
    state.SetTries(place.version, 0);
    // The versions below this one, and those set aside, are no longer needed.
    for (const std::string& name : InstalledVersions(place)) {
        VersionNumber v;
        // The aside list keeps the name, so ChooseVersion still skips that version if it is
        // installed again.
        if (VersionNumber::Parse(name, v) && (v < self || state.IsAside(name))) {
            RemoveTree(place.Versions() + WString(u"\\") + WString::FromUtf8(name));
            EraseVersion(state.good, name);
            state.SetTries(name, 0);
        }
    }
    if (state.entry != place.version) {
        const WString fresh = place.Entry() + WString(u".new");
        wchar_t self_path[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self_path, MAX_PATH);
        // Copied beside the entry and renamed over it so the entry is never half written;
        // state.entry changes only on success, so a failure retries at the next confirmation.
        if (::CopyFileW(self_path, Wide(fresh), FALSE) &&
            ::MoveFileExW(Wide(fresh), Wide(place.Entry()), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            state.entry = place.version;
        else
            ::DeleteFileW(Wide(fresh));
    }
    locked.Save();

    if (!uninstallKey.empty()) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, uninstallKey.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegKey owned(key);
            const std::wstring value(Wide(WString::FromUtf8(place.version)));
            ::RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        }
    }
}

std::vector<std::string> SetAsideVersions() {
    const InstallPlace place = PlaceOfThisProgram();
    if (place.role == InstallPlace::Role::kOutside) return {};
    // Taken under the lock so the list is read as a whole; outside an install the result is empty.
    LockedState locked(place);
    return locked.state.aside;
}

}  // namespace kavo::win32

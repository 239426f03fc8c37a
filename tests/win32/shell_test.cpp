// Markers, the desktop shortcut, the Run value, the URL cache, the tray,
// the screen and the component library.

#include <string>
#include <vector>

#include "platform/win32/url_cache.h"
#include "test_support.h"
#include "tiny_test.h"

#include <wininet.h>

namespace kavo::wintest {

// A name is found only between its marker's creation and the closing of the handles held here.
KT_TEST(InstanceMarkersAreFoundOnlyOnceCreated) {
    Platform& p = TestPlatform();
    const WString name = u"KavoTestMarker-雾港";
    KT_CHECK(p.OpenInstanceMarker(name) == nullptr);
    MarkerHandle created = p.CreateInstanceMarker(name);
    KT_REQUIRE(created != nullptr);
    MarkerHandle found = p.OpenInstanceMarker(name);
    KT_CHECK(found != nullptr);
    if (found) p.CloseInstanceMarker(found);
    // Names are compared exactly.
    KT_CHECK(p.OpenInstanceMarker(u"KavoTestMarker-雾") == nullptr);
    p.CloseInstanceMarker(created);
    // With both handles closed, the name is no longer found.
    KT_CHECK(p.OpenInstanceMarker(name) == nullptr);

    // An empty name is never found nor shared.
    MarkerHandle unnamed = p.CreateInstanceMarker(WString());
    // A marker with an empty name is still created, but an empty name never opens it.
    KT_CHECK(unnamed != nullptr);
    KT_CHECK(p.OpenInstanceMarker(WString()) == nullptr);
    if (unnamed) p.CloseInstanceMarker(unnamed);
}

KT_TEST(PathsComeFromTheSystem) {
    Platform& p = TestPlatform();
    const WString exe = p.GetExecutablePath();
    const std::u16string suffix = u"kavo_win32_tests.exe";
    // The path must be long enough to hold the suffix before it is cut off.
    KT_REQUIRE(exe.GetLength() > static_cast<int>(suffix.size()));
    KT_CHECK_EQ(exe.str().substr(exe.str().size() - suffix.size()), suffix);
    const WString desktop = p.GetDesktopFolder();
    KT_CHECK(!desktop.IsEmpty());
    // No trailing backslash, so callers add exactly one separator when joining.
    KT_CHECK(desktop.str().back() != u'\\');
    KT_CHECK(::GetFileAttributesW(win32::Wide(desktop)) != INVALID_FILE_ATTRIBUTES);
}

namespace {

// Reads a .lnk's target path through the shell link object. Any failure gives an empty string,
// which then fails the comparison rather than crashing.
WString ShortcutTarget(const std::wstring& link) {
    win32::ComPtr<IShellLinkW> shell;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(shell.Put()))))
        return WString();
    win32::ComPtr<IPersistFile> file = shell.As<IPersistFile>(IID_IPersistFile);
    if (!file || FAILED(file->Load(link.c_str(), STGM_READ))) return WString();
    wchar_t target[MAX_PATH] = {};
    if (FAILED(shell->GetPath(target, MAX_PATH, nullptr, 0))) return WString();
    return win32::FromWide(target);
}

}  // namespace

KT_TEST(ShortcutsAreWrittenAndReplaced) {
    Platform& p = TestPlatform();
    KT_REQUIRE(p.InitializeComponents());
    const std::wstring folder = ScratchFolder(L"kavo-shortcut");
    // The client joins the folder and the name with two slashes.
    const std::wstring written = folder.substr(0, folder.size() - 1) + L"//雾港棋局.lnk";
    // The same file named with a single separator, used for reading it back.
    const std::wstring canonical = folder + L"雾港棋局.lnk";
    const WString first = u"C:\\windows\\notepad.exe";
    const WString second = p.GetExecutablePath();
    KT_CHECK(p.SaveShortcut(win32::FromWide(written.c_str()), first));
    KT_CHECK_EQ(ShortcutTarget(canonical).str(), first.str());
    // Saving over an existing shortcut replaces its target.
    KT_CHECK(p.SaveShortcut(win32::FromWide(written.c_str()), second));
    KT_CHECK_EQ(ShortcutTarget(canonical).str(), second.str());
    // An unwritable place gives no shortcut and no crash.
    KT_CHECK(!p.SaveShortcut(u"Q:\\no such drive\\x.lnk", first));
    // Balances the InitializeComponents above.
    p.UninitializeComponents();
}

KT_TEST(AnExtraUninitialisationLeavesOthersInitialised) {
    Platform& p = TestPlatform();
    // The browsers' OLE initialisation, then the start-up's pair around the
    // shortcut and its one extra uninitialisation after the loop.
    win32::OleInit ole;
    KT_REQUIRE(ole.Ok());
    KT_REQUIRE(p.InitializeComponents());
    p.UninitializeComponents();
    p.UninitializeComponents();
    win32::ComPtr<IShellLinkW> link;
    const HRESULT created =
        ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                           reinterpret_cast<void**>(link.Put()));
    // The shell link still creates after the second uninitialisation, so the extra call did not
    // undo the OLE initialisation held by ole.
    KT_CHECK_EQ(created, S_OK);
}

KT_TEST(TheRunValueHoldsTheExecutablePath) {
    Platform& p = TestPlatform();
    // Open, write and close go through the platform; the read-back below uses the registry API
    // directly.
    StartupKeyHandle key = p.OpenStartupKey();
    KT_REQUIRE(key != nullptr);
    const WString path = p.GetExecutablePath();
    KT_CHECK(p.SetStartupValue(key, u"KavoUnitTest", path));
    p.CloseStartupKey(key);

    HKEY run = nullptr;
    // The value is expected in the Run key under HKEY_LOCAL_MACHINE, in its 64-bit view.
    KT_REQUIRE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                               L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                               KEY_READ | KEY_WOW64_64KEY, &run) == ERROR_SUCCESS);
    win32::RegKey owned(run);
    DWORD type = 0;
    wchar_t data[MAX_PATH + 8] = {};
    // bytes is the buffer size in bytes, as RegQueryValueExW expects, and it returns the data's
    // size.
    DWORD bytes = sizeof(data);
    KT_REQUIRE(::RegQueryValueExW(run, L"KavoUnitTest", nullptr, &type,
                                  reinterpret_cast<BYTE*>(data), &bytes) == ERROR_SUCCESS);
    KT_CHECK_EQ(type, static_cast<DWORD>(REG_SZ));
    // REG_SZ data is UTF-16 with its terminator, so a 40-character path takes (40 + 1) * 2 = 82
    // bytes. The value is deleted afterwards so the test leaves no Run entry behind.
    KT_CHECK_EQ(bytes, static_cast<DWORD>((path.GetLength() + 1) * 2));
    KT_CHECK_EQ(std::u16string(reinterpret_cast<const char16_t*>(data)), path.str());
    ::RegDeleteValueW(run, L"KavoUnitTest");
}

namespace {

// Adds an entry to the URL cache through WinINet; `headerBytes` of header
// text make the entry's record that much larger.
bool AddCacheEntry(const std::wstring& url, DWORD type, size_t headerBytes) {
    wchar_t file[MAX_PATH] = {};
    // WinINet names a local file for the entry, and the 13 body bytes are written there before the
    // commit.
    if (!::CreateUrlCacheEntryW(url.c_str(), 0, L"html", file, 0)) return false;
    HANDLE h = ::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    ::WriteFile(h, "<p>cached</p>", 13, &written, nullptr);
    ::CloseHandle(h);
    // The header is padded with headerBytes 'p' characters and ends with an empty line.
    std::wstring headers = L"HTTP/1.1 200 OK\r\nX-Pad: ";
    headers.append(headerBytes, L'p');
    headers += L"\r\n\r\n";
    // Zero expiry and modification times.
    FILETIME never{};
    return ::CommitUrlCacheEntryW(url.c_str(), file, never, never, type, headers.data(),
                                  static_cast<DWORD>(headers.size()), nullptr, nullptr) != FALSE;
}

// With no buffer the call cannot succeed. It fails with ERROR_INSUFFICIENT_BUFFER when the entry
// exists and with another error when it does not.
bool InCache(const std::wstring& url) {
    DWORD size = 0;
    ::GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size);
    return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

}  // namespace

KT_TEST(CacheCleaningKeepsCookiesOnly) {
    // An empty cache first: nothing enumerated, the enumeration ends normally.
    win32::CleanUrlCache();
    const CacheCleanResult empty = win32::CleanUrlCache();
    KT_CHECK_EQ(empty.entries, 0);
    KT_CHECK(empty.completed);

    struct Entry {
        std::wstring url;
        DWORD type;
        size_t headerBytes;
        bool survives;
    };
    // after-big.css is added after the oversized entry and must still be deleted.
    const std::vector<Entry> entries = {
        {L"http://127.0.0.1:18517/static/a.png", NORMAL_CACHE_ENTRY, 10, false},
        {L"http://127.0.0.1:18517/login.html", NORMAL_CACHE_ENTRY, 10, false},
        // Larger than the first 4096-byte buffer: the buffer must grow.
        {L"http://127.0.0.1:18517/static/big.js", NORMAL_CACHE_ENTRY, 6000, false},
        {L"Cookie:player@127.0.0.1/", COOKIE_CACHE_ENTRY, 10, true},
        {L"http://127.0.0.1:18517/after-big.css", NORMAL_CACHE_ENTRY, 10, false},
    };
    for (const Entry& e : entries) {
        KT_SCOPE(std::string(e.url.begin(), e.url.end()));
        KT_REQUIRE(AddCacheEntry(e.url, e.type, e.headerBytes));
        KT_REQUIRE(InCache(e.url));
    }
    const CacheCleanResult result = win32::CleanUrlCache();
    KT_CHECK(result.completed);
    // Of the five entries, the one cookie is kept and the other four are deleted, with no
    // failures.
    KT_CHECK_EQ(result.keptCookies, 1);
    KT_CHECK_EQ(result.deleted, 4);
    KT_CHECK_EQ(result.failed, 0);
    for (const Entry& e : entries) {
        KT_SCOPE(std::string(e.url.begin(), e.url.end()));
        KT_CHECK_EQ(InCache(e.url), e.survives);
    }
    ::DeleteUrlCacheEntryW(L"Cookie:player@127.0.0.1/");
}

KT_TEST(TrayIconsAreAddedAndRemoved) {
    Platform& p = TestPlatform();
    TestWindow owner(0, 0, 50, 50, WS_POPUP);
    // A 16 by 16 icon for the tray.
    IconHandle icon = p.LoadIconResource(103, 16, 16);
    TrayIconData data;
    data.owner = owner.Handle();
    data.flags = kNifMessage | kNifIcon | kNifTip;
    // kWmUser + 1 is the callback message given for the owner window.
    data.callbackMessage = kWmUser + 1;
    data.icon = icon;
    // A tip longer than the record holds is cut, not written past it.
    data.tip = WString(std::u16string(300, u'雾'));
    KT_CHECK(p.NotifyTrayIcon(kNimAdd, data));
    // Deleting the added icon succeeds; a second delete finds nothing and fails.
    KT_CHECK(p.NotifyTrayIcon(kNimDelete, data));
    KT_CHECK(!p.NotifyTrayIcon(kNimDelete, data));
    p.DestroyIcon(icon);
}

KT_TEST(TheScreenIsDescribed) {
    Platform& p = TestPlatform();
    // Asked with no window, the answer must match the screen metrics, that is, the primary
    // monitor.
    const MonitorInfo primary = p.GetMonitorInfoNear(nullptr);
    KT_CHECK(!primary.monitor.empty());
    KT_CHECK_EQ(primary.monitor.width(), p.GetMetric(kSmCxScreen));
    KT_CHECK_EQ(primary.monitor.height(), p.GetMetric(kSmCyScreen));
    const Rect work = p.GetPrimaryWorkArea();
    KT_CHECK(!work.empty());
    // The work area lies wholly inside the monitor, so intersecting the two changes nothing.
    KT_CHECK(work.intersect(primary.monitor) == work);
    TestWindow window(10, 10, 50, 50);
    // A small window near the origin lies on the primary monitor and gets the same work area.
    KT_CHECK(p.GetMonitorInfoNear(window.Handle()).workArea == primary.workArea);
}

}  // namespace kavo::wintest

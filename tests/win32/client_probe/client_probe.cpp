// The client on the Windows platform with an agent inside it, for the
// end-to-end test of the game window: once the login pane's browser has its
// event sink, the agent navigates it to a keyword address; on every tick it
// writes what only the inside can see (browser locations, the game window's
// address, places of the toolbar's controls) to a state file as JSON.
// With --feed-errors it first feeds the pane's browser host a NavigateError
// of the login page (the server did not answer) and, once the game window
// shows the game address, that window's host one with HTTP 503, as the
// browser raises them.
// With --cycles ACTIONS CYCLES EVERY it repeats the client's own actions on
// the game window (ACTIONS: comma-separated names of kCycleActions), CYCLES
// times each, through the same messages the system sends for a click, a key
// or the tray icon, and after every EVERY cycles appends a line to
// STATE-FILE.counts: "ACTION CYCLE HANDLES GDI USER PRIVATE-KiB"; a line
// "failed ACTION CYCLE WHAT" when an action did not have its effect, "done"
// at the end.
//   kavo_client_probe KEYWORD-ADDRESS STATE-FILE [--feed-errors]
//   kavo_client_probe KEYWORD-ADDRESS STATE-FILE --cycles ACTIONS CYCLES EVERY
// The exit code is the client's.

#include <windows.h>

#include <exdisp.h>
#include <psapi.h>
#include <winternl.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_client.h"
#include "browser/browser_host.h"
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"
#include "skin/webbrowser.h"
#include "windows/login_web_pane.h"
#include "windows/login_window.h"
#include "windows/play_frame.h"
#include "windows/settings_popup.h"
#include "windows/tray_icon.h"

namespace {

using namespace kavo;

std::wstring g_keywordAddress;
std::wstring g_stateFile;
bool g_navigated = false;
bool g_feedErrors = false;
int g_fed = 0;  // errors fed so far

std::string Json(const WString& text) {
    std::string out = "\"";
    for (char c : text.ToUtf8()) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonRect(const Rect& r) {
    return "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + "]";
}

std::string Handle(WindowHandle window) {
    return std::to_string(reinterpret_cast<uintptr_t>(window));
}

bool Alive(NativeWindow* window) {
    return window && window->GetHWND() && GetPlatform().IsWindowAlive(window->GetHWND());
}

BrowserHost* HostOf(SkinWindow& window) {
    auto* control =
        dynamic_cast<WebBrowserControl*>(window.GetPaintManager().FindControl(u"WebBrowser"));
    return control ? BrowserHost::Of(*control) : nullptr;
}

// The address the browser shows now (IWebBrowser2::get_LocationURL).
WString Location(BrowserHost* host) {
    if (!host) return WString();
    auto* browser = reinterpret_cast<IWebBrowser2*>(host->Peer().BrowserObject());
    BSTR url = nullptr;
    if (!browser || FAILED(browser->get_LocationURL(&url)) || !url) return WString();
    WString out(reinterpret_cast<const char16_t*>(url), ::SysStringLen(url));
    ::SysFreeString(url);
    return out;
}

std::string ControlsOf(SkinWindow& window, std::initializer_list<const char16_t*> names) {
    std::string out = "{";
    for (const char16_t* name : names) {
        Control* control = window.GetPaintManager().FindControl(name);
        if (!control) continue;
        if (out.size() > 1) out += ", ";
        out += Json(name) + ": {\"rect\": " + JsonRect(control->GetPos()) +
               ", \"visible\": " + (control->IsVisible() ? "true" : "false") + "}";
    }
    return out + "}";
}

std::string GameState(CMircroClientPlayFrame* game) {
    if (!Alive(game)) return "null";
    std::string out = "{\"hwnd\": " + Handle(game->GetHWND()) +
                      ", \"startUrl\": " + Json(game->m_sStartUrl) +
                      ", \"location\": " + Json(Location(HostOf(*game))) + ", \"controls\": " +
                      ControlsOf(*game, {u"reenterbtn", u"chargebtn", u"guanfangbtn", u"luntanbtn",
                                         u"kefubtn", u"setbtn", u"refreshbtn", u"hidebtn",
                                         u"minbtn", u"restorebtn", u"maxbtn", u"closebtn",
                                         u"WebBrowser"});
    ColorSkinWindow* settings = game->GetSettingsWindow();
    if (Alive(settings)) {
        out += ", \"settings\": {\"hwnd\": " + Handle(settings->GetHWND()) + ", \"controls\": " +
               ControlsOf(*settings, {u"quanping", u"kaijiqidong", u"qinglihuancun"}) + "}";
    }
    return out + "}";
}

std::string State() {
    std::string out = "{\"navigated\": " + std::string(g_navigated ? "true" : "false");
    if (CMicroClientLogin::HasInstance()) {
        CMicroClientLogin* login = CMicroClientLogin::Instance();
        CMircroClientWebFrame* pane = Alive(login) ? login->GetWebFrame() : nullptr;
        if (Alive(pane)) {
            out += ", \"paneLocation\": " + Json(Location(HostOf(*pane)));
            out += ", \"game\": " + GameState(pane->GetPlayFrame());
        }
    }
    return out + "}\n";
}

void WriteState() {
    const std::wstring temporary = g_stateFile + L".tmp";
    FILE* file = ::_wfopen(temporary.c_str(), L"wb");
    if (!file) return;
    const std::string state = State();
    std::fwrite(state.data(), 1, state.size(), file);
    std::fclose(file);
    ::MoveFileExW(temporary.c_str(), g_stateFile.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Navigates the pane's own browser once its event sink is connected (the
// host connects it as the last step of creating the browser).
void NavigateWhenReady() {
    if (g_navigated || !CMicroClientLogin::HasInstance()) return;
    CMicroClientLogin* login = CMicroClientLogin::Instance();
    CMircroClientWebFrame* pane = Alive(login) ? login->GetWebFrame() : nullptr;
    BrowserHost* host = Alive(pane) ? HostOf(*pane) : nullptr;
    if (!host || Location(host).Find(u"/login.html") < 0) return;
    g_navigated = true;
    host->Peer().Navigate(WString(reinterpret_cast<const char16_t*>(g_keywordAddress.c_str())));
}

// A NavigateError of the top-level document, through the host's event entry.
void FeedNavigateError(BrowserHost& host, const WString& url, int32_t status) {
    Variant vUrl = Variant::String(url);
    Variant vTarget = Variant::String(WString());
    Variant vStatus = Variant::Int(status);
    VariantBool cancel = kVariantFalse;
    BrowserEventArgs args;
    args.dispatch = host.Peer().BrowserObject();
    args.url = &vUrl;
    args.targetFrameName = &vTarget;
    args.statusCode = &vStatus;
    args.cancel = &cancel;
    host.OnBrowserEvent(kDispidNavigateError, args);
}

void FeedErrors() {
    if (!CMicroClientLogin::HasInstance()) return;
    CMicroClientLogin* login = CMicroClientLogin::Instance();
    CMircroClientWebFrame* pane = Alive(login) ? login->GetWebFrame() : nullptr;
    BrowserHost* paneHost = Alive(pane) ? HostOf(*pane) : nullptr;
    if (!paneHost) return;
    const WString paneLocation = Location(paneHost);
    if (g_fed == 0 && paneLocation.Find(u"/login.html") >= 0) {
        g_fed = 1;
        FeedNavigateError(*paneHost, paneLocation, static_cast<int32_t>(0x800C0005u));
    } else if (g_fed == 1 && !g_navigated && paneLocation.Find(u"netError.html") >= 0) {
        g_navigated = true;
        paneHost->Peer().Navigate(
            WString(reinterpret_cast<const char16_t*>(g_keywordAddress.c_str())));
    } else if (g_fed == 1 && g_navigated) {
        CMircroClientPlayFrame* game = pane->GetPlayFrame();
        BrowserHost* gameHost = Alive(game) ? HostOf(*game) : nullptr;
        const WString gameLocation = Location(gameHost);
        if (gameHost && gameLocation.Find(u"/game.html") >= 0) {
            g_fed = 2;
            FeedNavigateError(*gameHost, gameLocation, 503);
        }
    }
}

// ---- the client's own actions, repeated --------------------------------------

struct Cycles {
    std::vector<std::string> actions;
    int cycles = 0;
    int every = 0;
    size_t action = 0;  // index into actions
    int cycle = 0;      // cycles of the current action done
    int step = 0;       // within a cycle that waits for the browser
    int ready = 0;      // ticks the game window has been ready
    bool finished = false;
};
Cycles g_cycles;

void AppendCount(const std::string& line) {
    FILE* file = ::_wfopen((g_stateFile + L".counts").c_str(), L"ab");
    if (!file) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

void Fail(const char* what) {
    AppendCount("failed " + g_cycles.actions[g_cycles.action] + " " +
                std::to_string(g_cycles.cycle + 1) + " " + what);
    g_cycles.finished = true;
}

// Kernel object handles. Wine answers GetProcessHandleCount with 0; there
// the system's list of every process's handles is counted instead.
struct SystemHandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};
constexpr auto kSystemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

DWORD KernelHandles() {
    DWORD count = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count) return count;
    std::vector<BYTE> buffer(1 << 16);
    NTSTATUS status;
    while ((status = ::NtQuerySystemInformation(kSystemHandleInformation, buffer.data(),
                                                static_cast<ULONG>(buffer.size()), nullptr)) ==
               kInfoLengthMismatch &&
           buffer.size() < (64u << 20))
        buffer.resize(buffer.size() * 2);
    if (status != 0) return 0;
    const ULONG entries = *reinterpret_cast<const ULONG*>(buffer.data());
    const auto* entry = reinterpret_cast<const SystemHandleEntry*>(buffer.data() + sizeof(PVOID));
    for (ULONG i = 0; i < entries; ++i)
        if (entry[i].ownerPid == ::GetCurrentProcessId()) ++count;
    return count;
}

// GDI objects. Wine answers GetGuiResources with 0; its GDI handle table is
// the one Windows publishes in the process block (GdiSharedHandleTable, at
// 0xF8 on x64): entries of a type are objects in use.
struct GdiTableEntry {
    UINT64 object;
    ULONG owner;
    USHORT unique;
    UCHAR type;
    UCHAR flags;
    UINT64 user;
};
static_assert(sizeof(GdiTableEntry) == 24, "the x64 GDI handle table entry");

DWORD GdiObjects() {
    DWORD count = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
    if (count) return count;
    PROCESS_BASIC_INFORMATION basic{};
    if (::NtQueryInformationProcess(::GetCurrentProcess(), ProcessBasicInformation, &basic,
                                    sizeof(basic), nullptr) != 0)
        return 0;
    const auto* peb = reinterpret_cast<const BYTE*>(basic.PebBaseAddress);
    const auto* table = *reinterpret_cast<const GdiTableEntry* const*>(peb + 0xF8);
    if (!table) return 0;
    for (size_t i = 0; i < 0x10000; ++i)
        if (table[i].type) ++count;
    return count;
}

BOOL CALLBACK CountWindow(HWND window, LPARAM counted) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process == ::GetCurrentProcessId()) {
        ++*reinterpret_cast<DWORD*>(counted);
        ::EnumChildWindows(window, CountWindow, counted);
    }
    return TRUE;
}

// USER objects. Where GetGuiResources answers 0 (Wine), the windows of the
// process: its top-level windows and their children.
DWORD UserObjects() {
    DWORD count = ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS);
    if (count) return count;
    ::EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

std::string Counts() {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    ::K32GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof(memory));
    return std::to_string(KernelHandles()) + " " + std::to_string(GdiObjects()) + " " +
           std::to_string(UserObjects()) + " " + std::to_string(memory.PagefileUsage / 1024);
}

HWND Hwnd(NativeWindow* window) { return reinterpret_cast<HWND>(window->GetHWND()); }

// A left click in the middle of a control, as the system delivers it.
bool Click(SkinWindow& window, const char16_t* name) {
    Control* control = window.GetPaintManager().FindControl(name);
    if (!control || !Alive(&window)) return false;
    const Rect r = control->GetPos();
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::SendMessageW(Hwnd(&window), WM_MOUSEMOVE, 0, at);
    ::SendMessageW(Hwnd(&window), WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(Hwnd(&window), WM_LBUTTONUP, 0, at);
    return true;
}

bool Shown(NativeWindow* window) { return Alive(window) && ::IsWindowVisible(Hwnd(window)); }

ColorSkinWindow* OpenSettings(CMircroClientPlayFrame& game) {
    Click(game, u"setbtn");
    ColorSkinWindow* popup = game.GetSettingsWindow();
    if (!Shown(popup)) return nullptr;
    // A new popup places its buttons at its first paint: paint it now, as
    // the system would before any click could reach it.
    ::UpdateWindow(Hwnd(popup));
    return popup;
}

void RemoveRunValue() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                        0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return;
    ::RegDeleteValueW(key, L"TEST");
    ::RegCloseKey(key);
}

bool HasRunValue() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                        0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    const bool found =
        ::RegQueryValueExW(key, L"TEST", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return found;
}

// One cycle of an action, or one step of it; true when the cycle is over.
bool CycleStep(const std::string& action, CMircroClientPlayFrame& game) {
    const HWND window = Hwnd(&game);
    if (action == "reload") {
        Click(game, u"reenterbtn");
    } else if (action == "fullscreen") {
        ::SendMessageW(window, WM_KEYDOWN, VK_F8, 0);
        if (!(::GetWindowLongW(window, GWL_STYLE) & WS_POPUP)) Fail("F8 did not enter full screen");
        ::SendMessageW(window, WM_KEYDOWN, VK_F8, 0);
        if (::GetWindowLongW(window, GWL_STYLE) & WS_POPUP) Fail("F8 did not leave full screen");
    } else if (action == "settings") {
        if (!OpenSettings(game)) return Fail("the drop-down did not open"), true;
        ::SetFocus(window);
        if (Shown(game.GetSettingsWindow())) Fail("the drop-down stayed open");
    } else if (action == "autostart") {
        ColorSkinWindow* popup = OpenSettings(game);
        if (!popup) return Fail("the drop-down did not open"), true;
        Click(*popup, u"kaijiqidong");
        if (!HasRunValue()) Fail("nothing was written");
        RemoveRunValue();
    } else if (action == "cache") {
        ColorSkinWindow* popup = OpenSettings(game);
        if (!popup) return Fail("the drop-down did not open"), true;
        Click(*popup, u"qinglihuancun");
        if (Shown(popup)) Fail("the drop-down stayed open");
    } else if (action == "tray") {
        Click(game, u"hidebtn");
        if (::IsWindowVisible(window)) Fail("the game window did not hide");
        ::SendMessageW(window, WM_TRAYICON, 0, WM_LBUTTONDOWN);
        if (!::IsWindowVisible(window)) Fail("the tray icon did not bring it back");
    } else if (action == "error") {
        // The site drops: the game window's browser reports that the server
        // did not answer; the own page opens; a reload tries the game again.
        BrowserHost* host = HostOf(game);
        if (!host) return Fail("no browser"), true;
        const WString location = Location(host);
        if (g_cycles.step == 0) {
            FeedNavigateError(*host, location, static_cast<int32_t>(0x800C0005u));
            g_cycles.step = 1;
            return false;
        }
        if (g_cycles.step == 1) {
            if (location.Find(u"netError.html") < 0) return false;
            Click(game, u"reenterbtn");
            g_cycles.step = 2;
            return false;
        }
        if (location.Find(u"netError.html") >= 0) return false;
        g_cycles.step = 0;
    } else {
        Fail("unknown action");
    }
    return true;
}

void RunCycles() {
    if (g_cycles.finished || !CMicroClientLogin::HasInstance()) return;
    CMicroClientLogin* login = CMicroClientLogin::Instance();
    CMircroClientWebFrame* pane = Alive(login) ? login->GetWebFrame() : nullptr;
    CMircroClientPlayFrame* game = Alive(pane) ? pane->GetPlayFrame() : nullptr;
    if (!Alive(game) || !::IsWindowVisible(Hwnd(game)) || !HostOf(*game)) return;
    // The browser's first navigations settle before the first action.
    if (++g_cycles.ready < 20) return;
    const std::string& action = g_cycles.actions[g_cycles.action];
    if (!CycleStep(action, *game) || g_cycles.finished) return;
    if (++g_cycles.cycle % g_cycles.every == 0)
        AppendCount(action + " " + std::to_string(g_cycles.cycle) + " " + Counts());
    if (g_cycles.cycle < g_cycles.cycles) return;
    g_cycles.cycle = 0;
    if (++g_cycles.action == g_cycles.actions.size()) {
        g_cycles.finished = true;
        AppendCount("done");
    }
}

void CALLBACK CycleTick(HWND, UINT, UINT_PTR, DWORD) {
    try {
        RunCycles();
    } catch (...) {
    }
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    try {
        if (g_feedErrors)
            FeedErrors();
        else
            NavigateWhenReady();
        WriteState();
    } catch (...) {
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kavo_client_probe KEYWORD-ADDRESS STATE-FILE\n");
        return 2;
    }
    g_keywordAddress = argv[1];
    g_stateFile = argv[2];
    g_feedErrors = argc > 3 && std::wstring(argv[3]) == L"--feed-errors";
    if (argc > 6 && std::wstring(argv[3]) == L"--cycles") {
        std::wstringstream names(argv[4]);
        std::wstring name;
        while (std::getline(names, name, L','))
            if (!name.empty()) g_cycles.actions.push_back(std::string(name.begin(), name.end()));
        g_cycles.cycles = std::stoi(argv[5]);
        g_cycles.every = std::stoi(argv[6]);
        if (g_cycles.actions.empty() || g_cycles.every <= 0 || g_cycles.cycles <= 0) return 2;
    }
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    std::unique_ptr<Platform> platform = CreateWin32Platform(instance);
    SetPlatform(platform.get());
    ::SetTimer(nullptr, 0, 100, Tick);
    if (!g_cycles.actions.empty()) ::SetTimer(nullptr, 0, 10, CycleTick);
    const int code = RunClient(reinterpret_cast<ModuleHandle>(instance));
    WriteState();
    SetPlatform(nullptr);
    return code;
}

// The client on the Windows platform with an agent inside it, for the
// end-to-end test of the game window: once the login pane's browser has its
// event sink, the agent navigates it to a keyword address; on every tick it
// writes what only the inside can see (browser locations, the game window's
// address, places of the toolbar's controls) to a state file as JSON.
// With --feed-errors it first feeds the pane's browser host a NavigateError
// of the login page (the server did not answer) and, once the game window
// shows the game address, that window's host one with HTTP 503, as the
// browser raises them.
//   kavo_client_probe KEYWORD-ADDRESS STATE-FILE [--feed-errors]
// The exit code is the client's.

#include <windows.h>

#include <exdisp.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/run_client.h"
#include "browser/browser_host.h"
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"
#include "skin/webbrowser.h"
#include "windows/login_web_pane.h"
#include "windows/login_window.h"
#include "windows/play_frame.h"
#include "windows/settings_popup.h"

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
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    std::unique_ptr<Platform> platform = CreateWin32Platform(instance);
    SetPlatform(platform.get());
    ::SetTimer(nullptr, 0, 100, Tick);
    const int code = RunClient(reinterpret_cast<ModuleHandle>(instance));
    WriteState();
    SetPlatform(nullptr);
    return code;
}

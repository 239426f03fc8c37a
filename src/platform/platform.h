#pragma once

// The operating system as the window kit and the client use it: native
// windows driven by messages (platform/messages.h), the message loop, message
// boxes, the tray, the shell, the registry's start-up value, the browser's
// cache, one-instance markers, resources, and native browsers
// (platform/browser_peer.h). One implementation per platform
// (src/platform/{win32,gtk,fake}); the rest of the program reaches the one in
// use through GetPlatform().
//
// Method names avoid the names Windows headers define as macros (MessageBox,
// SendMessage, CreateWindowEx...), so the Windows platform can include them.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/browser_peer.h"
#include "platform/messages.h"
#include "skin/canvas.h"
#include "skin/geometry.h"
#include "skin/wstring.h"

namespace kavo {

class IResourceProvider;
class ITextRenderer;
class IUpdateServices;
class IHealthServices;

// Opaque handles of the other native objects.
struct IconTag;
using IconHandle = IconTag*;
struct MarkerTag;
using MarkerHandle = MarkerTag*;
struct StartupKeyTag;
using StartupKeyHandle = StartupKeyTag*;

// A window procedure. The platform calls it for every message of every
// window of its class; it must not let an exception escape.
using WindowProcedure = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam);

struct WindowClassInfo {
    WString name;
    uint32_t style = 0;  // kCs* flags
    WindowProcedure procedure = nullptr;
};

enum class ClassRegistration { kRegistered, kAlreadyRegistered, kFailed };

// CreateWindowEx's arguments. `parent` is the parent of a kWsChild window and
// the owner of any other.
struct WindowCreateInfo {
    uint32_t exStyle = 0;
    WString className;
    WString text;
    uint32_t style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    WindowHandle parent = nullptr;
    uintptr_t menu = 0;
    void* createParams = nullptr;  // CreateStruct::createParams of WM_NCCREATE / WM_CREATE
};

struct MonitorInfo {
    Rect monitor;   // the whole screen of the monitor
    Rect workArea;  // without task bars and docked panels
};

// The icon's picture: straight-alpha 0xAARRGGBB pixels, rows top to bottom.
struct IconPixels {
    std::vector<uint32_t> argb;
    int width = 0;
    int height = 0;
};

// Shell_NotifyIcon's data, as much as the client fills.
struct TrayIconData {
    WindowHandle owner = nullptr;
    unsigned id = 0;
    unsigned flags = 0;  // kNif* flags
    uint32_t callbackMessage = 0;
    IconHandle icon = nullptr;
    WString tip;  // at most 127 characters
    // With kNifInfo: a notice's title and text.
    WString infoTitle;
    WString info;
};

// What a browser cache clean did.
struct CacheCleanResult {
    int entries = 0;        // entries enumerated
    int deleted = 0;        // entries deleted
    int keptCookies = 0;    // entries kept because they hold cookies
    int failed = 0;         // deletions that failed
    bool completed = true;  // false when the enumeration stopped on an error
};

// The mouse pointer shapes the kit asks for.
enum class CursorShape { kArrow, kHand, kIBeam, kSizeWE, kSizeNS, kSizeNWSE, kSizeNESW, kSizeAll };

// Gets each message first: true means consumed (neither translated nor
// dispatched).
class IMessagePreTranslator {
public:
    virtual ~IMessagePreTranslator() = default;
    virtual bool PreTranslate(Message& message) = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // ---- Window classes and windows ----------------------------------------
    virtual ClassRegistration RegisterWindowClass(const WindowClassInfo& info) = 0;
    // Creates the window; WM_NCCREATE and WM_CREATE (both with a CreateStruct)
    // are sent before it returns. Null on failure (also when WM_NCCREATE
    // answers 0 or WM_CREATE answers -1, after which the window is destroyed).
    virtual WindowHandle CreateNativeWindow(const WindowCreateInfo& info) = 0;
    // Destroys the windows it owns first, then sends WM_DESTROY and, last,
    // WM_NCDESTROY. A child window is destroyed with its parent.
    virtual bool DestroyNativeWindow(WindowHandle window) = 0;
    // The system's default processing of a message (DefWindowProc): WM_CLOSE
    // destroys the window; WM_SYSCOMMAND minimises, maximises (to the work
    // area), restores, closes, moves and sizes; caption and border hits start
    // dragging or sizing; Alt+F4 becomes SC_CLOSE; and so on.
    virtual intptr_t DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam) = 0;
    virtual bool IsWindowAlive(WindowHandle window) = 0;

    // kGwlStyle, kGwlExStyle or kGwlpUserData. Setting returns the previous value.
    virtual intptr_t GetWindowField(WindowHandle window, int index) = 0;
    virtual intptr_t SetWindowField(WindowHandle window, int index, intptr_t value) = 0;

    virtual bool SetWindowTitle(WindowHandle window, const WString& text) = 0;
    virtual WString GetWindowTitle(WindowHandle window) = 0;
    // Large (kIconBig) or small (kIconSmall) window icon.
    virtual void SetWindowIcon(WindowHandle window, uintptr_t kind, IconHandle icon) = 0;

    // ShowWindow: returns whether the window was visible before.
    virtual bool ShowNativeWindow(WindowHandle window, int showCommand) = 0;
    virtual bool IsWindowShown(WindowHandle window) = 0;  // IsWindowVisible
    virtual bool IsMinimized(WindowHandle window) = 0;
    virtual bool IsMaximized(WindowHandle window) = 0;

    // SetWindowPos with kSwp* flags and kHwnd* or a window as insert-after.
    virtual bool SetWindowPosition(WindowHandle window, WindowHandle insertAfter, int x, int y,
                                   int cx, int cy, unsigned flags) = 0;
    // MoveWindow.
    virtual bool MoveNativeWindow(WindowHandle window, int x, int y, int cx, int cy,
                                  bool repaint) = 0;
    // Screen coordinates of the whole window.
    virtual bool GetWindowRectangle(WindowHandle window, Rect& rect) = 0;
    // The client area, always starting at 0, 0.
    virtual bool GetClientRectangle(WindowHandle window, Rect& rect) = 0;
    virtual bool ClientToScreen(WindowHandle window, Point& point) = 0;
    virtual bool ScreenToClient(WindowHandle window, Point& point) = 0;
    // AdjustWindowRectEx: the window rectangle around a client rectangle.
    virtual bool AdjustWindowRectangle(Rect& rect, uint32_t style, bool hasMenu,
                                       uint32_t exStyle) = 0;

    // GetParent: the parent of a child window, the owner of any other.
    virtual WindowHandle GetParentWindow(WindowHandle window) = 0;
    // GetWindow(GW_OWNER).
    virtual WindowHandle GetOwnerWindow(WindowHandle window) = 0;

    // Keyboard focus and activation. SetFocusWindow returns the previous focus.
    virtual WindowHandle SetFocusWindow(WindowHandle window) = 0;
    virtual WindowHandle GetFocusWindow() = 0;
    virtual WindowHandle GetActiveNativeWindow() = 0;
    virtual bool IsKeyDown(int virtualKey) = 0;  // GetKeyState's high bit

    virtual WindowHandle SetCaptureWindow(WindowHandle window) = 0;
    virtual bool ReleaseCaptureWindow() = 0;
    virtual WindowHandle GetCaptureWindow() = 0;
    // Asks for one WM_MOUSELEAVE when the pointer leaves the client area.
    virtual void TrackMouseLeave(WindowHandle window) = 0;
    virtual void SetCursorShape(CursorShape shape) = 0;
    virtual Point GetCursorPosition() = 0;  // screen coordinates

    // ---- Painting -----------------------------------------------------------
    // Adds to the window's update region (null: the whole client area); a
    // WM_PAINT follows when the queue is empty.
    virtual void InvalidateRectangle(WindowHandle window, const Rect* rect) = 0;
    // Sends WM_PAINT at once when the update region is not empty.
    virtual void UpdateNow(WindowHandle window) = 0;
    // Inside WM_PAINT: the update rectangle, which counts as painted from now on.
    virtual Rect BeginPaint(WindowHandle window) = 0;
    virtual void EndPaint(WindowHandle window) = 0;
    // The display scale of the window: device pixels per logical pixel. All
    // other coordinates here are logical; the canvases given to Present* are
    // the client size mapped by this scale (and carry it in canvas.scale).
    // 1 on a platform that does not scale. For no window, the scale a new
    // top-level window would most likely get (the system's).
    virtual Scale GetWindowScale(WindowHandle) { return {}; }
    // Shows `area` (logical) of a client-sized canvas as the window's opaque
    // content.
    virtual void PresentOpaque(WindowHandle window, const Canvas& canvas, const Rect& area) = 0;
    // Replaces the window's whole content with a client-sized canvas shown
    // with its per-pixel alpha at full constant opacity (UpdateLayeredWindow);
    // makes the window layered first when it is not.
    virtual void PresentLayered(WindowHandle window, const Canvas& canvas) = 0;
    // SetLayeredWindowAttributes: colour key (MakeColorRef) and/or alpha by
    // kLwa* flags.
    virtual bool SetLayeredAttributes(WindowHandle window, uint32_t colorKey, uint8_t alpha,
                                      unsigned flags) = 0;
    // SetWindowRgn with CreateRoundRectRgn(rect, ellipseWidth, ellipseHeight).
    virtual void SetRoundRegion(WindowHandle window, const Rect& rect, int ellipseWidth,
                                int ellipseHeight, bool redraw) = 0;

    // ---- Timers and messages ------------------------------------------------
    // WM_TIMER with `id` in wParam, every `milliseconds`.
    virtual bool StartTimer(WindowHandle window, uintptr_t id, unsigned milliseconds) = 0;
    virtual bool StopTimer(WindowHandle window, uintptr_t id) = 0;
    virtual bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam) = 0;
    virtual intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam) = 0;
    // Posts the quit message; the loop ends with `code`.
    virtual void PostQuit(int code) = 0;
    // Retrieves messages until the quit message, offering each to
    // `preTranslator` (may be null) before translating and dispatching it;
    // returns the quit code.
    virtual int RunMessageLoop(IMessagePreTranslator* preTranslator) = 0;

    // ---- Process ------------------------------------------------------------
    // A modal box (kMb* flags); returns kIdOk, kIdYes, kIdNo...
    virtual int ShowMessageBox(WindowHandle owner, const WString& text, const WString& caption,
                               unsigned flags) = 0;
    // Ends the process with `code`. Real platforms do not return. A test
    // platform may return: the caller then leaves things as they are, and the
    // platform's message loop runs no more.
    virtual void EndProcess(int code) = 0;
    // From here on a crash (an unhandled exception, an abort, a fatal
    // signal) ends the process as the system would, without a message, and
    // first leaves a report in the user's crashes folder for `package`
    // (Windows %LOCALAPPDATA%\<package>\crashes, a minidump; Linux
    // $XDG_STATE_HOME/<package>/crashes, signal, address and backtrace) that
    // names `version` and the time. Nothing sends it anywhere. Reports past
    // the newest few are removed here, not when a crash happens.
    virtual void KeepCrashReports(std::string_view /*package*/, std::string_view /*version*/) {}
    // CoInitialize / CoUninitialize where a component library exists.
    virtual bool InitializeComponents() = 0;
    virtual void UninitializeComponents() = 0;
    // Full path of the running executable; empty on failure.
    virtual WString GetExecutablePath() = 0;
    // The program that starts this client, for shortcuts and the start-up
    // value: an installed version's install entry program (which picks the
    // version to run), else the executable itself.
    virtual WString GetLaunchPath() { return GetExecutablePath(); }
    // The user's desktop folder, without a trailing separator; empty on failure.
    virtual WString GetDesktopFolder() = 0;
    // Writes a shortcut to `target` at `linkPath` (a path ending in ".lnk"),
    // replacing any file there. Platforms without shell links write their own
    // form of it in the same folder under the same name.
    virtual bool SaveShortcut(const WString& linkPath, const WString& target) = 0;

    // One-instance markers, visible to every process of the user's logon.
    // Open gives null when no marker of that name exists; an empty name is
    // never found nor shared.
    virtual MarkerHandle OpenInstanceMarker(const WString& name) = 0;
    virtual MarkerHandle CreateInstanceMarker(const WString& name) = 0;
    virtual void CloseInstanceMarker(MarkerHandle marker) = 0;

    // Starting with the system: the machine-wide list of programs run at
    // logon (the Run key), as a named value holding a command line.
    virtual StartupKeyHandle OpenStartupKey() = 0;  // null when it cannot be opened for writing
    virtual bool SetStartupValue(StartupKeyHandle key, const WString& name,
                                 const WString& commandLine) = 0;
    virtual void CloseStartupKey(StartupKeyHandle key) = 0;

    // Deletes every entry of the browser's cache except cookies.
    virtual CacheCleanResult CleanBrowserCache() = 0;

    // Opens `address` in the user's default browser (ShellExecute "open").
    virtual bool OpenInDefaultBrowser(const WString& address) = 0;

    // The name the client goes by, for what the platform shows on the
    // client's behalf rather than the client's own windows (a page's
    // dialogs). Where the browser control captions those itself, unused.
    virtual void SetApplicationName(const WString&) {}

    // ---- Screen -------------------------------------------------------------
    // The monitor nearest to the window (the primary one for null).
    virtual MonitorInfo GetMonitorInfoNear(WindowHandle window) = 0;
    // GetSystemMetrics (kSm*).
    virtual int GetMetric(int index) = 0;
    // SystemParametersInfo(SPI_GETWORKAREA): the primary monitor's work area.
    virtual Rect GetPrimaryWorkArea() = 0;

    // ---- Tray ---------------------------------------------------------------
    // Shell_NotifyIcon with kNimAdd, kNimModify or kNimDelete.
    virtual bool NotifyTrayIcon(unsigned action, const TrayIconData& data) = 0;
    // Whether icon `id` of `owner` is shown where the user can click it: a
    // desktop may have no notification area at all.
    virtual bool IsTrayIconReachable(WindowHandle owner, unsigned id) = 0;
    // Shows popup `subMenuIndex` of menu resource `menuId` at `screenPoint`,
    // owned by `owner`, and waits for the choice. The chosen command (0 for
    // none) is returned; without kTpmReturnCmd it is also posted to the owner
    // as WM_COMMAND.
    virtual int TrackMenu(int menuId, int subMenuIndex, WindowHandle owner, Point screenPoint,
                          unsigned flags) = 0;

    // ---- Resources and drawing ----------------------------------------------
    virtual IResourceProvider& Resources() = 0;
    // The icon resource `id` at the size nearest to cx by cy; null when absent.
    virtual IconHandle LoadIconResource(int id, int cx, int cy) = 0;
    virtual bool GetIconPixels(IconHandle icon, IconPixels& pixels) = 0;
    virtual void DestroyIcon(IconHandle icon) = 0;
    // Text metrics and glyphs for the engine.
    virtual ITextRenderer& TextRenderer() = 0;

    // ---- Diagnostics ----------------------------------------------------------
    // One line (UTF-8, no line end) for whoever runs or debugs the program,
    // never shown to the player: what in the skin or the configuration is
    // broken, why a page is not shown. Standard error here; platforms with a
    // debugger channel write there too.
    virtual void WriteDiagnostic(std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // Milliseconds from an arbitrary start, never going back.
    virtual uint64_t MonotonicMilliseconds() {
        using namespace std::chrono;
        return static_cast<uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

    // ---- While the game is played ---------------------------------------------
    // Mutes or unmutes all the client's sound: every page's, and on Windows
    // the process's audio session (plug-ins and the browser control too).
    virtual void SetSoundMuted(bool) {}
    // Small values the player chose, kept per user for this client across
    // runs (the client's name, SetApplicationName, tells clients apart).
    // Load is false when none is kept.
    virtual bool LoadPlayerValue(const WString& name, WString& value) {
        (void)name;
        (void)value;
        return false;
    }
    virtual bool SavePlayerValue(const WString&, const WString&) { return false; }
    // The user's pictures folder, without a trailing separator; empty when
    // there is none.
    virtual WString GetPicturesFolder() { return WString(); }
    // Writes `bytes` as the file `path`, making the missing folders before
    // it. False with the system's reason (a full disk, no permission...) in
    // `reason`, one line in the user's language where the system gives one.
    virtual bool SaveNewFile(const WString& path, std::string_view bytes, std::string& reason) {
        (void)path;
        (void)bytes;
        reason = "no files can be written here";
        return false;
    }
    // A system-wide key (kMod* modifiers and a virtual key): kWmHotKey with
    // `id` goes to `window` when it is pressed, whichever program has the
    // focus. False when it cannot be had, as when another program holds it.
    virtual bool RegisterGlobalKey(WindowHandle window, int id, unsigned modifiers, unsigned key) {
        (void)window;
        (void)id;
        (void)modifiers;
        (void)key;
        return false;
    }
    virtual void UnregisterGlobalKey(WindowHandle, int) {}
    // Hides (true) every window of the client that is shown, the page's own
    // windows included, and remembers them; false shows those again as they
    // were (minimised ones stay minimised).
    virtual void HideClientWindows(bool) {}
    // The document mode the browser control shows pages in (the Windows
    // control's FEATURE_BROWSER_EMULATION value, with GPU drawing), set
    // before the first browser is made; other browsers have one mode.
    virtual void SetBrowserDocumentMode(uint32_t) {}

    // ---- Updates --------------------------------------------------------------
    // What the update feed's checks are carried out with
    // (platform/update_services.h); null where the platform has none, and then
    // the client checks no feed.
    virtual IUpdateServices* UpdateServices() { return nullptr; }
    // The facts a health report carries and the crash reports found at start
    // (platform/health_services.h); null where the platform has none.
    virtual IHealthServices* HealthServices() { return nullptr; }

    // ---- Browser ------------------------------------------------------------
    // A native browser in `parent`'s client area at `rect`; null when none can
    // be created. Events flow only after ConnectEvents.
    virtual std::unique_ptr<IBrowserPeer> CreateBrowser(WindowHandle parent, const Rect& rect) = 0;
};

// The process-wide platform. Set once at start (or by a test) before any
// window is created; GetPlatform() must not be called while none is set.
Platform& GetPlatform();
void SetPlatform(Platform* platform);
bool HasPlatform();

}  // namespace kavo

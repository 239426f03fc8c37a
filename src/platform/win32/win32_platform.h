/*
 * Declares the Windows implementation of the kit's Platform interface and the factory that returns
 * it. The resource provider and text renderer are created with the object and live as long as it
 * does, while update services, health services and OLE are created by the first call that needs
 * them and then kept. Several members pair calls: BeginPaint must come before EndPaint for the
 * same window, and InitializeComponents calls are counted so that only balanced
 * UninitializeComponents calls reach the system. HideClientWindows(true) records the windows that
 * HideClientWindows(false) later shows again. SetApplicationName picks the registry subkey used by
 * LoadPlayerValue and SavePlayerValue, so it belongs before them.
 */
#pragma once

// The platform on Windows: every operation is the Win32 call of the same
// meaning, with the kit's message numbers, styles and flags passed through
// unchanged.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/handles.h"
#include "platform/win32/win32_headers.h"

namespace kavo::win32 {

class ModuleResources;
class Win32UpdateServices;
class Win32HealthServices;
class GdiTextRenderer;

class Win32Platform final : public Platform {
public:
    explicit Win32Platform(HINSTANCE instance);
    // Defaulted in the .cpp file, where ModuleResources and GdiTextRenderer are complete types
    // that std::unique_ptr can delete.
    ~Win32Platform() override;
    // The object owns its services, pending paints and hidden-window list, so copying is disabled.
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    // The module handle given at construction, used for icons, resources, update services and
    // browsers.
    HINSTANCE Instance() const { return m_instance; }

    // Window classes and windows.
    ClassRegistration RegisterWindowClass(const WindowClassInfo& info) override;
    WindowHandle CreateNativeWindow(const WindowCreateInfo& info) override;
    bool DestroyNativeWindow(WindowHandle window) override;
    intptr_t DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) override;
    bool IsWindowAlive(WindowHandle window) override;
    intptr_t GetWindowField(WindowHandle window, int index) override;
    intptr_t SetWindowField(WindowHandle window, int index, intptr_t value) override;
    bool SetWindowTitle(WindowHandle window, const WString& text) override;
    WString GetWindowTitle(WindowHandle window) override;
    void SetWindowIcon(WindowHandle window, uintptr_t kind, IconHandle icon) override;
    bool ShowNativeWindow(WindowHandle window, int showCommand) override;
    bool IsWindowShown(WindowHandle window) override;
    bool IsMinimized(WindowHandle window) override;
    bool IsMaximized(WindowHandle window) override;
    bool SetWindowPosition(WindowHandle window, WindowHandle insertAfter, int x, int y, int cx,
                           int cy, unsigned flags) override;
    bool MoveNativeWindow(WindowHandle window, int x, int y, int cx, int cy, bool repaint) override;
    bool GetWindowRectangle(WindowHandle window, Rect& rect) override;
    bool GetClientRectangle(WindowHandle window, Rect& rect) override;
    bool ClientToScreen(WindowHandle window, Point& point) override;
    bool ScreenToClient(WindowHandle window, Point& point) override;
    bool AdjustWindowRectangle(Rect& rect, uint32_t style, bool hasMenu, uint32_t exStyle) override;
    WindowHandle GetParentWindow(WindowHandle window) override;
    WindowHandle GetOwnerWindow(WindowHandle window) override;
    WindowHandle SetFocusWindow(WindowHandle window) override;
    WindowHandle GetFocusWindow() override;
    WindowHandle GetActiveNativeWindow() override;
    bool IsKeyDown(int virtualKey) override;
    WindowHandle SetCaptureWindow(WindowHandle window) override;
    bool ReleaseCaptureWindow() override;
    WindowHandle GetCaptureWindow() override;
    void TrackMouseLeave(WindowHandle window) override;
    void SetCursorShape(CursorShape shape) override;
    Point GetCursorPosition() override;

    // Painting.
    void InvalidateRectangle(WindowHandle window, const Rect* rect) override;
    void UpdateNow(WindowHandle window) override;
    // Opens a paint for the window and keeps its PAINTSTRUCT in m_paints until EndPaint is called
    // for the same window.
    Rect BeginPaint(WindowHandle window) override;
    void EndPaint(WindowHandle window) override;
    Scale GetWindowScale(WindowHandle window) override;
    void PresentOpaque(WindowHandle window, const Canvas& canvas, const Rect& area) override;
    void PresentLayered(WindowHandle window, const Canvas& canvas) override;
    bool SetLayeredAttributes(WindowHandle window, uint32_t colorKey, uint8_t alpha,
                              unsigned flags) override;
    void SetRoundRegion(WindowHandle window, const Rect& rect, int ellipseWidth, int ellipseHeight,
                        bool redraw) override;

    // Timers and messages.
    bool StartTimer(WindowHandle window, uintptr_t id, unsigned milliseconds) override;
    bool StopTimer(WindowHandle window, uintptr_t id) override;
    bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
    intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) override;
    void PostQuit(int code) override;
    int RunMessageLoop(IMessagePreTranslator* preTranslator) override;

    // Process.
    int ShowMessageBox(WindowHandle owner, const WString& text, const WString& caption,
                       unsigned flags) override;
    // First runs the update services' exit work, but only when UpdateServices() has already
    // created them, and then ends the process with the code.
    void EndProcess(int code) override;
    // The debugger's output, where a Windows developer looks, and standard
    // error for a console that started the program.
    void WriteDiagnostic(std::string_view line) override;
    uint64_t MonotonicMilliseconds() override;
    // Each success increments m_componentInits; UninitializeComponents does nothing while the
    // count is zero.
    bool InitializeComponents() override;
    void UninitializeComponents() override;
    WString GetExecutablePath() override;
    // When the install place's role is kVersion, returns that place's Entry(); otherwise returns
    // the executable's path.
    WString GetLaunchPath() override;
    WString GetDesktopFolder() override;
    bool SaveShortcut(const WString& linkPath, const WString& target) override;
    // Returns null for an empty name or when no such named mutex exists; CreateInstanceMarker
    // makes one, and CloseInstanceMarker releases either kind.
    MarkerHandle OpenInstanceMarker(const WString& name) override;
    MarkerHandle CreateInstanceMarker(const WString& name) override;
    void CloseInstanceMarker(MarkerHandle marker) override;
    // Opens the machine-wide Run key in the 64-bit registry view with full access, or returns
    // null; the handle is released through CloseStartupKey.
    StartupKeyHandle OpenStartupKey() override;
    bool SetStartupValue(StartupKeyHandle key, const WString& name,
                         const WString& commandLine) override;
    void CloseStartupKey(StartupKeyHandle key) override;
    CacheCleanResult CleanBrowserCache() override;
    bool OpenInDefaultBrowser(const WString& address) override;
    // Makes abort quiet, creates the health services if needed and keeps reports under the update
    // services' data folder for the package.
    void KeepCrashReports(std::string_view package, std::string_view version) override;

    // Screen.
    MonitorInfo GetMonitorInfoNear(WindowHandle window) override;
    int GetMetric(int index) override;
    Rect GetPrimaryWorkArea() override;

    // Tray.
    bool NotifyTrayIcon(unsigned action, const TrayIconData& data) override;
    bool IsTrayIconReachable(WindowHandle owner, unsigned id) override;
    int TrackMenu(int menuId, int subMenuIndex, WindowHandle owner, Point screenPoint,
                  unsigned flags) override;

    // Resources and drawing.
    IResourceProvider& Resources() override;
    IconHandle LoadIconResource(int id, int cx, int cy) override;
    bool GetIconPixels(IconHandle icon, IconPixels& pixels) override;
    void DestroyIcon(IconHandle icon) override;
    ITextRenderer& TextRenderer() override;

    // Updates (made on first use).
    IUpdateServices* UpdateServices() override;
    IHealthServices* HealthServices() override;

    // Browser.
    std::unique_ptr<IBrowserPeer> CreateBrowser(WindowHandle parent, const Rect& rect) override;

    // While the game is played.
    void SetApplicationName(const WString& name) override;
    void SetSoundMuted(bool muted) override;
    // False when the value is missing, is not a string, or is too long for a 256-character buffer.
    bool LoadPlayerValue(const WString& name, WString& value) override;
    bool SavePlayerValue(const WString& name, const WString& value) override;
    WString GetPicturesFolder() override;
    // Never overwrites: an existing file makes the call fail, with the system's message in reason.
    bool SaveNewFile(const WString& path, std::string_view bytes, std::string& reason) override;
    bool RegisterGlobalKey(WindowHandle window, int id, unsigned modifiers, unsigned key) override;
    void UnregisterGlobalKey(WindowHandle window, int id) override;
    void HideClientWindows(bool hide) override;
    void SetBrowserDocumentMode(uint32_t mode) override;

private:
    // The user's registry key of this client's kept values.
    std::wstring PlayerKeyPath() const;

    HINSTANCE m_instance;
    // Both are created in the constructor; Resources() and TextRenderer() dereference them without
    // a check.
    std::unique_ptr<ModuleResources> m_resources;
    std::unique_ptr<GdiTextRenderer> m_text;
    // The paint in progress per window, between BeginPaint and EndPaint.
    std::map<HWND, PAINTSTRUCT> m_paints;
    // Successful InitializeComponents calls not yet balanced.
    int m_componentInits = 0;
    // OLE for the embedded browsers, from the first browser on.
    std::unique_ptr<OleInit> m_ole;
    // Empty until SetApplicationName is called; until then PlayerKeyPath uses a default subkey
    // name.
    WString m_applicationName;
    // What HideClientWindows(true) hid, top of the Z order first.
    std::vector<HWND> m_hiddenWindows;
    // Null until UpdateServices() first runs; EndProcess tests it, so it does not create services
    // on the way out.
    std::unique_ptr<IUpdateServices> m_updateServices;
    // Null until HealthServices() first runs, which KeepCrashReports calls before using it.
    std::unique_ptr<Win32HealthServices> m_healthServices;
};

}  // namespace kavo::win32

namespace kavo {
// The platform of the running executable; `instance` holds its resources.
std::unique_ptr<Platform> CreateWin32Platform(HINSTANCE instance);
}  // namespace kavo

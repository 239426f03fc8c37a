#pragma once

// The Linux platform: native windows are undecorated GTK 3 windows driven by
// the kit's message model, browsers are WebKitGTK views, the tray is a
// GtkStatusIcon. One GUI thread: GTK callbacks translate events into
// messages, and the message loop alternates between the platform's own queue
// and GTK's main context.

#include <gtk/gtk.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_browser.h"
#include "platform/gtk/gtk_resources.h"
#include "platform/platform.h"

namespace kavo::gtk {

class GtkTray;

// A placement the window manager made, recorded without asking it again
// (not a Windows flag; never passed in from outside).
constexpr unsigned kSwpFromSystem = 0x40000000;

// A geometry the platform asked the window manager for and has not seen
// confirmed yet.
struct PendingGeometry {
    Rect rect;
    gint64 when = 0;  // monotonic microseconds
};

// One native window. Top-level windows own a GtkWindow holding an overlay:
// a drawing area that presents the kit's buffer and takes the mouse, and
// above it the child windows (browsers), placed by their rectangles.
struct NativeWindow {
    WindowHandle handle = nullptr;
    WString className;
    WindowProcedure procedure = nullptr;  // null: default processing only
    uint32_t classStyle = 0;
    WString text;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    intptr_t userData = 0;
    WindowHandle parent = nullptr;  // of a child window
    WindowHandle owner = nullptr;   // of a top-level window
    Rect rect;                      // screen (top level) or parent client coordinates (child)
    Rect restoreRect;               // where restore puts a minimised or maximised window
    bool restoreToMaximized = false;
    bool visible = false;
    bool destroying = false;
    bool sizeSent = false;

    // GTK objects (owned by the GTK widget tree; the record holds references).
    GtkWidget* window = nullptr;   // top level: the GtkWindow
    GtkWidget* overlay = nullptr;  // top level: holds the area and the children
    GtkWidget* area = nullptr;     // top level: drawing area; child: its widget
    bool gtkShown = false;
    bool gtkFullscreen = false;
    bool gtkIconified = false;
    bool geometryHints = false;      // size limits set for a resize drag
    bool leavingFullscreen = false;  // asked to leave full screen, not yet out
    gint64 leftFullscreenAt = 0;     // when it asked (monotonic microseconds)
    std::vector<PendingGeometry> pending;

    // Painting.
    cairo_surface_t* backing = nullptr;  // the last presented content, client sized
    bool layered = false;                // backing carries per-pixel alpha
    Rect updateRect;
    bool needsPaint = false;
    // Shape: rounded region, alpha of a layered window, colour key.
    bool hasRoundRegion = false;
    Rect roundRect;
    Size roundEllipse;
    bool colorKeyed = false;
    uint32_t colorKey = 0;  // 0x00BBGGRR
    uint64_t alphaShapeHash = 0;
    cairo_region_t* contentShape = nullptr;  // null: no shape from the content

    std::map<uintptr_t, guint> timers;  // id -> GLib source
    IconHandle bigIcon = nullptr;
    IconHandle smallIcon = nullptr;

    bool isChild() const { return (style & kWsChild) != 0; }
    bool minimized() const { return (style & kWsMinimize) != 0; }
    bool maximized() const { return (style & kWsMaximize) != 0; }
};

class GtkPlatform : public Platform {
public:
    GtkPlatform();
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    // ---- Platform -----------------------------------------------------------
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
    void InvalidateRectangle(WindowHandle window, const Rect* rect) override;
    void UpdateNow(WindowHandle window) override;
    Rect BeginPaint(WindowHandle window) override;
    void EndPaint(WindowHandle window) override;
    void PresentOpaque(WindowHandle window, const Canvas& canvas, const Rect& area) override;
    void PresentLayered(WindowHandle window, const Canvas& canvas) override;
    bool SetLayeredAttributes(WindowHandle window, uint32_t colorKey, uint8_t alpha,
                              unsigned flags) override;
    void SetRoundRegion(WindowHandle window, const Rect& rect, int ellipseWidth, int ellipseHeight,
                        bool redraw) override;
    bool StartTimer(WindowHandle window, uintptr_t id, unsigned milliseconds) override;
    bool StopTimer(WindowHandle window, uintptr_t id) override;
    bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
    intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) override;
    void PostQuit(int code) override;
    int RunMessageLoop(IMessagePreTranslator* preTranslator) override;
    int ShowMessageBox(WindowHandle owner, const WString& text, const WString& caption,
                       unsigned flags) override;
    void EndProcess(int code) override;
    bool InitializeComponents() override;
    void UninitializeComponents() override;
    WString GetExecutablePath() override;
    WString GetDesktopFolder() override;
    bool SaveShortcut(const WString& linkPath, const WString& target) override;
    MarkerHandle OpenInstanceMarker(const WString& name) override;
    MarkerHandle CreateInstanceMarker(const WString& name) override;
    void CloseInstanceMarker(MarkerHandle marker) override;
    StartupKeyHandle OpenStartupKey() override;
    bool SetStartupValue(StartupKeyHandle key, const WString& name,
                         const WString& commandLine) override;
    void CloseStartupKey(StartupKeyHandle key) override;
    CacheCleanResult CleanBrowserCache() override;
    bool OpenInDefaultBrowser(const WString& address) override;
    MonitorInfo GetMonitorInfoNear(WindowHandle window) override;
    int GetMetric(int index) override;
    Rect GetPrimaryWorkArea() override;
    bool NotifyTrayIcon(unsigned action, const TrayIconData& data) override;
    int TrackMenu(int menuId, int subMenuIndex, WindowHandle owner, Point screenPoint,
                  unsigned flags) override;
    IResourceProvider& Resources() override { return m_resources; }
    IconHandle LoadIconResource(int id, int cx, int cy) override;
    bool GetIconPixels(IconHandle icon, IconPixels& pixels) override;
    void DestroyIcon(IconHandle icon) override;
    ITextRenderer& TextRenderer() override { return *m_textRenderer; }
    std::unique_ptr<IBrowserPeer> CreateBrowser(WindowHandle parent, const Rect& rect) override;

    // ---- Used by the browser, tray and event handlers ------------------------
    NativeWindow* FindAlive(WindowHandle window);
    // A child window record around an existing widget (a browser view).
    WindowHandle CreateChildForWidget(WindowHandle parent, GtkWidget* widget, const Rect& rect);
    void QueueMessage(const Message& message) { m_queue.push_back(message); }
    // Input as the loop retrieves it: posted messages first, then this one,
    // pre-translated and dispatched now. True when the pre-translation
    // consumed it.
    bool DispatchInput(const Message& message);
    guint32 LastUserTime() const { return m_lastUserTime; }
    void NoteUserTime(guint32 time);
    // The browser data store shared by every view of the process.
    BrowserContext& Browsers() { return *m_browsers; }
    // Recomputes a colour-keyed window's shape from its content and its
    // browsers' snapshots.
    void UpdateContentShape(WindowHandle window);
    bool InputBlocked() const { return m_inputBlocked > 0; }
    // Input is dropped while a synchronous operation runs and for windows
    // that are disabled (under a modal box).
    bool InputRefused(WindowHandle window);
    void RegisterPeer(GtkBrowserPeer* peer) { m_peers.push_back(peer); }
    // True for a colour-keyed window, whose browsers' pixels shape it.
    bool WantsSnapshots(WindowHandle window) {
        NativeWindow* w = FindAlive(window);
        return w && w->colorKeyed;
    }
    void UnregisterPeer(GtkBrowserPeer* peer);

    // GTK signal handlers (static trampolines live in the .cpp files).
    void OnToplevelFocus(WindowHandle window, bool in);
    void OnWidgetFocus(WindowHandle window, bool in);
    void OnConfigure(WindowHandle window);
    void OnWindowState(WindowHandle window, GdkEventWindowState* event);
    void OnDeleteRequest(WindowHandle window);
    gboolean OnDraw(WindowHandle window, cairo_t* cr);
    gboolean OnButton(WindowHandle window, GdkEventButton* event);
    gboolean OnMotion(WindowHandle window, GdkEventMotion* event);
    gboolean OnLeave(WindowHandle window, GdkEventCrossing* event);
    gboolean OnScroll(WindowHandle window, GdkEventScroll* event);
    gboolean OnKey(WindowHandle window, GdkEventKey* event);
    void OnTimer(WindowHandle window, uintptr_t id);

private:
    NativeWindow* Find(WindowHandle window);
    intptr_t Deliver(NativeWindow& w, uint32_t message, uintptr_t wParam, intptr_t lParam);
    WindowHandle TopLevelOf(WindowHandle window);
    Point ClientOriginOnScreen(const NativeWindow& w);
    Rect ScreenRect(const NativeWindow& w);

    // Windows.
    void BuildToplevel(NativeWindow& w);
    void BuildChild(NativeWindow& w, GtkWidget* widget);
    void DestroyTree(NativeWindow& w);
    void SendDestroy(NativeWindow& w);
    void SendNcDestroy(NativeWindow& w);
    void ReleaseRecord(WindowHandle handle);
    void SetVisible(NativeWindow& w, bool visible);
    void SyncGtkVisibility(NativeWindow& w);
    void SyncOwnedVisibility(WindowHandle owner);
    void PushGeometry(NativeWindow& w);
    void ApplyPlacement(NativeWindow& w, const Rect& target, unsigned flags);
    MinMaxInfo QueryMinMax(NativeWindow& w);
    void Maximize(NativeWindow& w);
    void Minimize(NativeWindow& w);
    void Restore(NativeWindow& w);
    void RaiseWindow(NativeWindow& w);
    void RequestActivation(NativeWindow& w);
    // Makes the window the active one (WM_NCACTIVATE, WM_ACTIVATE); asks the
    // window manager for the focus unless the window just received it.
    void ActivateWindow(WindowHandle window, bool askWindowManager = true);
    void Deactivate(WindowHandle window);
    void MoveFocus(WindowHandle to);
    void UpdateFullscreen(NativeWindow& w);

    // Default processing.
    intptr_t DefaultSysCommand(NativeWindow& w, uintptr_t command);
    void BeginSystemDrag(NativeWindow& w, intptr_t hit);

    // Loop and painting.
    bool NextMessage(Message& message);
    bool NextPaint(Message& message);
    // Pre-translates, translates and dispatches; true when pre-translation
    // consumed the message.
    bool ProcessMessage(const Message& message, IMessagePreTranslator* preTranslator);
    void TranslateKeyMessage(const Message& message);
    void ApplyShape(NativeWindow& w);
    void EnsureBacking(NativeWindow& w, int width, int height, bool alpha);
    void CopyToBacking(NativeWindow& w, const Canvas& canvas, const Rect& area);

    // Input.
    void MouseMessage(NativeWindow& w, uint32_t clientMessage, uint32_t ncMessage, Point client,
                      Point screen, uintptr_t keys);
    uintptr_t MouseKeys(guint state);
    WindowHandle KeyTarget(WindowHandle toplevel);

    // Message boxes and modal loops.
    void RunModalUntil(const bool& done);

    std::map<uintptr_t, std::unique_ptr<NativeWindow>> m_windows;
    uintptr_t m_nextHandle = 1;
    std::map<std::u16string, WindowClassInfo> m_classes;
    std::deque<Message> m_queue;
    std::optional<int> m_quitCode;
    IMessagePreTranslator* m_preTranslator = nullptr;
    WindowHandle m_active = nullptr;
    WindowHandle m_focus = nullptr;
    WindowHandle m_capture = nullptr;
    WindowHandle m_trackLeave = nullptr;
    guint32 m_lastUserTime = 0;
    int m_inputBlocked = 0;
    // The button press being dispatched, for starting a system drag from it.
    struct PressInfo {
        WindowHandle window = nullptr;
        guint button = 0;
        gint rootX = 0, rootY = 0;
        guint32 time = 0;
        bool valid = false;
    } m_press;
    // Double clicks: the previous press.
    struct LastClick {
        WindowHandle window = nullptr;
        guint32 time = 0;
        Point screen;
        bool pairUsed = false;
    } m_lastClick;
    std::map<int, bool> m_buttons;  // mouse buttons held (virtual key codes)
    std::map<int, bool> m_keys;     // keys held (virtual key codes)
    char16_t m_keyChar = 0;         // the character of the key being dispatched
    std::vector<GtkBrowserPeer*> m_peers;

    GtkResources m_resources;
    std::unique_ptr<ITextRenderer> m_textRenderer;
    std::unique_ptr<BrowserContext> m_browsers;
    std::unique_ptr<GtkTray> m_tray;
    GdkCursor* m_cursor = nullptr;
    CursorShape m_cursorShape = CursorShape::kArrow;
};

// Runs `body`, swallowing any exception: used at every GTK callback.
template <typename F, typename R>
R Guarded(F&& body, R fallback) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}
template <typename F>
void GuardedVoid(F&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// The handle stored on GTK objects, and the platform in use.
GtkPlatform* CurrentPlatform();
WindowHandle HandleOfWidget(GtkWidget* widget);
void SetHandleOfWidget(GtkWidget* widget, WindowHandle handle);

}  // namespace kavo::gtk

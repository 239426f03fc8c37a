#pragma once

// The Linux platform: native windows are undecorated GTK 3 windows driven by
// the kit's message model, browsers are WebKitGTK views, the tray is a
// GtkStatusIcon. One GUI thread: GTK callbacks translate events into
// messages, and the message loop alternates between the platform's own queue
// and GTK's main context.

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/window_model.h"
#include "platform/gtk/gtk_browser.h"
#include "platform/gtk/gtk_guard.h"
#include "platform/gtk/gtk_handles.h"
#include "platform/gtk/gtk_resources.h"
#include "platform/platform.h"

union _XEvent;

namespace kavo::gtk {

class GtkTray;

// A key grabbed on the root window for a window of the client.
struct GlobalKey {
    WindowHandle window = nullptr;
    int id = 0;
    unsigned keycode = 0;
    unsigned mask = 0;  // X modifier mask
};

// A geometry the platform asked the window manager for and has not seen
// confirmed yet.
struct PendingGeometry {
    Rect rect;
    gint64 when = 0;  // monotonic microseconds
};

// One native window. Top-level windows own a GtkWindow holding an overlay:
// a drawing area that presents the kit's buffer and takes the mouse, and
// above it the child windows (browsers), placed by their rectangles.
struct NativeWindow : WindowRecord {
    // GTK objects (owned by the GTK widget tree; the record holds references).
    GtkWidget* window = nullptr;   // top level: the GtkWindow
    GtkWidget* overlay = nullptr;  // top level: holds the area and the children
    GtkWidget* area = nullptr;     // top level: drawing area; child: its widget
    bool gtkShown = false;
    bool gtkFullscreen = false;
    bool gtkIconified = false;
    bool drawn = false;       // top level: its first frame has gone to the display
    bool drawnQueued = false;  // top level: first drawn, waiting to be flushed
    bool geometryHints = false;      // size limits set for a resize drag
    bool leavingFullscreen = false;  // asked to leave full screen, not yet out
    // Holds a page that plays on unseen (the game page): hidden, the window
    // is withdrawn from the display while GTK and the engine go on taking
    // it for shown, so the page never counts as hidden.
    bool keepsPageSeen = false;
    bool withdrawnForPage = false;  // hidden that way now
    bool seen = false;              // on screen, as the pages in it were last told
    gint64 leftFullscreenAt = 0;     // when it asked (monotonic microseconds)
    std::vector<PendingGeometry> pending;

    // Painting.
    CairoSurface backing;  // the last presented content, client sized
    bool layered = false;  // backing carries per-pixel alpha
    // Shape: rounded region, alpha of a layered window, colour key.
    bool hasRoundRegion = false;
    Rect roundRect;
    Size roundEllipse;
    bool colorKeyed = false;
    uint32_t colorKey = 0;  // 0x00BBGGRR
    uint64_t alphaShapeHash = 0;
    CairoRegion contentShape;  // null: no shape from the content
    // A per-pixel-alpha window's pixels that take clicks (alpha above 0),
    // where a compositor blends the rest.
    std::vector<Rect> clickShape;

    std::map<uintptr_t, SourceId> timers;
};

class GtkPlatform : public WindowModel {
public:
    GtkPlatform();
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    // ---- Platform -----------------------------------------------------------
    bool SetWindowPosition(WindowHandle window, WindowHandle insertAfter, int x, int y, int cx,
                           int cy, unsigned flags) override;
    bool MoveNativeWindow(WindowHandle window, int x, int y, int cx, int cy, bool repaint) override;
    bool AdjustWindowRectangle(Rect& rect, uint32_t style, bool hasMenu, uint32_t exStyle) override;
    bool IsKeyDown(int virtualKey) override;
    void SetCursorShape(CursorShape shape) override;
    Point GetCursorPosition() override;
    void EndPaint(WindowHandle window) override;
    Scale GetWindowScale(WindowHandle window) override;
    void PresentOpaque(WindowHandle window, const Canvas& canvas, const Rect& area) override;
    void PresentLayered(WindowHandle window, const Canvas& canvas) override;
    bool SetLayeredAttributes(WindowHandle window, uint32_t colorKey, uint8_t alpha,
                              unsigned flags) override;
    void SetRoundRegion(WindowHandle window, const Rect& rect, int ellipseWidth, int ellipseHeight,
                        bool redraw) override;
    bool StartTimer(WindowHandle window, uintptr_t id, unsigned milliseconds) override;
    bool StopTimer(WindowHandle window, uintptr_t id) override;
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
    void SetApplicationName(const WString& name) override;
    MonitorInfo GetMonitorInfoNear(WindowHandle window) override;
    bool NotifyTrayIcon(unsigned action, const TrayIconData& data) override;
    bool IsTrayIconReachable(WindowHandle owner, unsigned id) override;
    int TrackMenu(int menuId, int subMenuIndex, WindowHandle owner, Point screenPoint,
                  unsigned flags) override;
    IResourceProvider& Resources() override { return m_resources; }
    IconHandle LoadIconResource(int id, int cx, int cy) override;
    bool GetIconPixels(IconHandle icon, IconPixels& pixels) override;
    void DestroyIcon(IconHandle icon) override;
    ITextRenderer& TextRenderer() override { return *m_textRenderer; }
    IUpdateServices* UpdateServices() override;
    IHealthServices* HealthServices() override;
    void KeepCrashReports(std::string_view package, std::string_view version) override;
    std::unique_ptr<IBrowserPeer> CreateBrowser(WindowHandle parent, const Rect& rect) override;
    void SetSoundMuted(bool muted) override;
    bool LoadPlayerValue(const WString& name, WString& value) override;
    bool SavePlayerValue(const WString& name, const WString& value) override;
    WString GetPicturesFolder() override;
    bool SaveNewFile(const WString& path, std::string_view bytes, std::string& reason) override;
    bool RegisterGlobalKey(WindowHandle window, int id, unsigned modifiers, unsigned key) override;
    void UnregisterGlobalKey(WindowHandle window, int id) override;
    void HideClientWindows(bool hide) override;

    // ---- Used by the browser, tray and event handlers ------------------------
    NativeWindow* FindAlive(WindowHandle window) {
        return static_cast<NativeWindow*>(FindAliveRecord(window));
    }
    // A child window record around an existing widget (a browser view).
    WindowHandle CreateChildForWidget(WindowHandle parent, GtkWidget* widget, const Rect& rect);
    // Input as the loop retrieves it: posted messages first, then this one,
    // pre-translated and dispatched now. True when the pre-translation
    // consumed it.
    bool DispatchInput(const Message& message);
    void NoteUserTime(guint32 time);
    // The browser data store shared by every view of the process, made on
    // first use.
    BrowserContext& Browsers();
    // The web engine's start-up (its context, processes, views) waits until
    // the windows on screen have shown their first frame, so the login
    // artwork is not held back by it: `start` runs once every shown top
    // level has been drawn and flushed to the display, at once after that,
    // and after kFirstFrameWaitMs at the latest.
    void WhenFirstFrameShown(std::function<void()> start);
    void NoteToplevelDrawn(WindowHandle window);
    void CheckFirstFrameShown(bool giveUp);
    // A child window record's widget replaced (a browser view taking its
    // placeholder's place).
    void ReplaceChildWidget(WindowHandle child, GtkWidget* widget);
    // Recomputes a colour-keyed window's shape from its content and its
    // browsers' snapshots.
    void UpdateContentShape(WindowHandle window);
    bool InputBlocked() const { return m_inputBlocked > 0; }
    // Input is dropped while a synchronous operation runs and for windows
    // that are disabled (under a modal box).
    bool InputRefused(WindowHandle window);
    void RegisterPeer(GtkBrowserPeer* peer) { m_peers.push_back(peer); }
    // `window`'s top level holds a page that keeps playing while the window
    // is minimised or hidden (background_play.h); its peers hear through
    // SetWindowSeen when the window leaves the screen and comes back.
    void KeepPageSeen(WindowHandle window);
    // True for a colour-keyed window, whose browsers' pixels shape it.
    bool WantsSnapshots(WindowHandle window) {
        NativeWindow* w = FindAlive(window);
        return w && w->colorKeyed;
    }
    void UnregisterPeer(GtkBrowserPeer* peer);
    // The GTK window of `owner`'s top-level window, the parent of its boxes;
    // then shows `dialog` (a GtkDialog holding a reference) as the modal box of
    // `owner`'s top-level window, with `text` published on it, and returns
    // the response once it is answered (GTK_RESPONSE_DELETE_EVENT for a
    // close when `closable`). The caller destroys the dialog.
    GtkWindow* DialogParent(WindowHandle owner);
    int RunOwnedDialog(WindowHandle owner, GtkWidget* dialog, const std::string& text,
                       bool closable);
    bool SoundMuted() const { return m_soundMuted; }
    // A notice of the tray icon: a desktop notification.
    void ShowDesktopNotice(const WString& title, const WString& text);
    // A key press on the root window: true when it was a global key.
    bool OnRootKey(union _XEvent* event);
    // The name the client goes by: the caption of what pages ask.
    const WString& ApplicationName() const { return m_applicationName; }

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

protected:
    // ---- The window model's hooks -------------------------------------------
    std::unique_ptr<WindowRecord> NewRecord(const WindowCreateInfo& info) override;
    void BuildNative(WindowRecord& w) override;
    Rect ClientArea(const WindowRecord& w) const override;
    void SetTrackLimits(MinMaxInfo& mmi, const MonitorInfo& monitor,
                        const Rect& frame) const override;
    void SyncNativeVisibility(WindowRecord& w) override;
    void PrepareShow(WindowRecord& w, bool activate) override;
    void FinishShow(WindowRecord& w, bool activate) override;
    void SetNativeIconic(WindowRecord& w, bool iconic) override;
    void IconicChanged(WindowHandle window) override { SyncOwnedVisibility(window); }
    void PlaceNatively(WindowRecord& w, const Rect& old, unsigned flags) override;
    void RequestNativeActivation(WindowRecord& w, bool askSystem) override;
    void FocusNatively(WindowRecord& w) override;
    void ActiveWindowGone(WindowHandle window) override { Deactivate(window); }
    void ReleaseRecord(WindowHandle window) override;
    void ApplyTitle(WindowRecord& w) override;
    void ApplyIcons(WindowRecord& w) override;
    void ApplyStyle(WindowRecord& w, uint32_t oldStyle) override;
    void ApplyExStyle(WindowRecord& w) override;
    void BeginSystemDrag(WindowRecord& w, intptr_t hit) override;
    char16_t CharOfKey(const Message&) override { return m_keyChar; }
    void DispatchMouse(const Message& message) override { DispatchInput(message); }

private:
    static NativeWindow& Of(WindowRecord& w) { return static_cast<NativeWindow&>(w); }
    // Windows.
    void BuildToplevel(NativeWindow& w);
    void BuildChild(NativeWindow& w, GtkWidget* widget);
    void SyncGtkVisibility(NativeWindow& w);
    void SyncOwnedVisibility(WindowHandle owner);
    static bool OnScreen(const NativeWindow& w);
    void NoteSeen(NativeWindow& w);
    void PushGeometry(NativeWindow& w);
    void RaiseWindow(NativeWindow& w);
    void UpdateFullscreen(NativeWindow& w);

    // Loop and painting.
    void ApplyShape(NativeWindow& w);
    void EnsureBacking(NativeWindow& w, const Canvas& canvas, bool alpha);
    void CopyToBacking(NativeWindow& w, const Canvas& canvas, const Rect& logical);

    // Input.
    uintptr_t MouseKeys(guint state);
    WindowHandle KeyTarget(WindowHandle toplevel);

    // Modal loops.
    void RunModalUntil(const bool& done);

    IMessagePreTranslator* m_preTranslator = nullptr;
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
    WString m_applicationName;
    bool m_soundMuted = false;
    std::vector<GlobalKey> m_globalKeys;
    // What HideClientWindows(true) hid, to be shown again.
    std::vector<WindowHandle> m_hiddenWindows;
    std::vector<GObjectPtr<GtkWidget>> m_hiddenGtkWindows;

    GtkResources m_resources;
    std::unique_ptr<ITextRenderer> m_textRenderer;
    std::unique_ptr<BrowserContext> m_browsers;
    bool m_firstFrameShown = false;
    std::vector<std::function<void()>> m_waitingForFirstFrame;
    SourceId m_firstFrameTimer;
    std::unique_ptr<GtkTray> m_tray;
    GObjectPtr<GdkCursor> m_cursor;
    CursorShape m_cursorShape = CursorShape::kArrow;
};

// The handle stored on GTK objects, and the platform in use.
GtkPlatform* CurrentPlatform();
WindowHandle HandleOfWidget(GtkWidget* widget);
void SetHandleOfWidget(GtkWidget* widget, WindowHandle handle);

}  // namespace kavo::gtk

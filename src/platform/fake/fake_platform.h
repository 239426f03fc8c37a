#pragma once

// A deterministic, in-memory platform for tests: windows are records, the
// message queue is a deque, the default processing imitates Windows where the
// kit and the client rely on it, and every call is written to a log. Input,
// message-box answers, tray clicks, menu choices and browser events come from
// the test. One FakePlatform plays one process; several may share one
// FakeSystem (instance markers, registry, cache, desktop, monitors).

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/window_model.h"
#include "platform/fake/fake_browser.h"
#include "platform/fake/fake_resources.h"
#include "platform/fake/fake_system.h"
#include "platform/platform.h"

namespace kavo::fake {

// One native call as the log keeps it.
struct FakeCall {
    std::string name;
    WindowHandle window = nullptr;
    std::vector<intptr_t> args;
    WString text;
};

// One message delivered to a window procedure.
struct DeliveredMessage {
    WindowHandle window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    bool posted = false;  // came through the queue (else sent)
};

struct MessageBoxCall {
    WindowHandle owner = nullptr;
    WString text;
    WString caption;
    unsigned flags = 0;
    int answer = 0;
    bool scripted = false;
};

struct MenuItem {
    int id = 0;
    WString text;
};

struct MenuCall {
    int menuId = 0;
    int subMenuIndex = 0;
    WindowHandle owner = nullptr;
    Point point;
    unsigned flags = 0;
    std::vector<MenuItem> items;  // the popup as loaded; empty when missing
    int choice = 0;
};

// A window as the fake keeps it.
struct FakeWindow : WindowRecord {
    Rect client;  // the client area relative to the window's top-left corner
    uintptr_t menu = 0;
    // Drawing.
    bool inPaint = false;
    bool hasRegion = false;
    Rect regionRect;
    Size regionEllipse;
    bool hasLayeredAttributes = false;
    uint32_t colorKey = 0;
    uint8_t alpha = 255;
    unsigned layeredFlags = 0;
    Bitmap presented;  // last content shown
    bool presentedLayered = false;
    int presentCount = 0;
    std::map<uintptr_t, unsigned> timers;
};

class FakePlatform : public WindowModel {
public:
    explicit FakePlatform(FakeSystem& system);
    ~FakePlatform() override;
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // ---- Platform -----------------------------------------------------------
    ClassRegistration RegisterWindowClass(const WindowClassInfo& info) override;
    WindowHandle CreateNativeWindow(const WindowCreateInfo& info) override;
    bool DestroyNativeWindow(WindowHandle window) override;
    intptr_t SetWindowField(WindowHandle window, int index, intptr_t value) override;
    bool SetWindowTitle(WindowHandle window, const WString& text) override;
    void SetWindowIcon(WindowHandle window, uintptr_t kind, IconHandle icon) override;
    bool ShowNativeWindow(WindowHandle window, int showCommand) override;
    bool SetWindowPosition(WindowHandle window, WindowHandle insertAfter, int x, int y, int cx,
                           int cy, unsigned flags) override;
    bool MoveNativeWindow(WindowHandle window, int x, int y, int cx, int cy, bool repaint) override;
    bool AdjustWindowRectangle(Rect& rect, uint32_t style, bool hasMenu, uint32_t exStyle) override;
    WindowHandle SetFocusWindow(WindowHandle window) override;
    bool IsKeyDown(int virtualKey) override;
    WindowHandle SetCaptureWindow(WindowHandle window) override;
    bool ReleaseCaptureWindow() override;
    void SetCursorShape(CursorShape shape) override;
    Point GetCursorPosition() override;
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
    bool NotifyTrayIcon(unsigned action, const TrayIconData& data) override;
    bool IsTrayIconReachable(WindowHandle owner, unsigned id) override;
    int TrackMenu(int menuId, int subMenuIndex, WindowHandle owner, Point screenPoint,
                  unsigned flags) override;
    IResourceProvider& Resources() override { return m_resources; }
    IconHandle LoadIconResource(int id, int cx, int cy) override;
    bool GetIconPixels(IconHandle icon, IconPixels& pixels) override;
    void DestroyIcon(IconHandle icon) override;
    ITextRenderer& TextRenderer() override { return *m_textRenderer; }
    // None unless a test hands the platform its own.
    IUpdateServices* UpdateServices() override { return updateServices; }
    IUpdateServices* updateServices = nullptr;
    std::unique_ptr<IBrowserPeer> CreateBrowser(WindowHandle parent, const Rect& rect) override;
    void WriteDiagnostic(std::string_view line) override { m_diagnostics.emplace_back(line); }
    void SetSoundMuted(bool muted) override;
    bool LoadPlayerValue(const WString& name, WString& value) override;
    bool SavePlayerValue(const WString& name, const WString& value) override;
    WString GetPicturesFolder() override { return picturesFolder; }
    bool SaveNewFile(const WString& path, std::string_view bytes, std::string& reason) override;
    bool RegisterGlobalKey(WindowHandle window, int id, unsigned modifiers, unsigned key) override;
    void UnregisterGlobalKey(WindowHandle window, int id) override;
    void HideClientWindows(bool hide) override;
    void SetBrowserDocumentMode(uint32_t mode) override {
        Log("SetBrowserDocumentMode", nullptr, {static_cast<intptr_t>(mode)});
        documentMode = mode;
    }
    uint64_t MonotonicMilliseconds() override { return m_now; }

    // ---- Configuration ------------------------------------------------------
    FakeSystem& system() { return m_system; }
    FakeResources& resources() { return m_resources; }
    WString executablePath = u"C:\\Games\\Kavo\\kavo.exe";
    bool executablePathFails = false;
    bool componentsFail = false;
    bool browserCreationFails = false;
    bool trayAddFails = false;
    // A desktop without a notification area: icons are added but never shown.
    bool noNotificationArea = false;
    WString picturesFolder = u"C:\\Users\\player\\Pictures";
    // Why SaveNewFile fails (a full disk...); empty: it writes.
    std::string saveFailure;
    // Global keys another program holds already: (modifiers, key).
    std::vector<std::pair<unsigned, unsigned>> keysHeldElsewhere;
    uint32_t documentMode = 0;  // the last SetBrowserDocumentMode

    // A global key is pressed: its kWmHotKey is posted. False when no window
    // registered it.
    bool PressGlobalKey(unsigned modifiers, unsigned key);

    // ---- What the tests read ----------------------------------------------
    const std::vector<FakeCall>& calls() const { return m_calls; }
    std::vector<FakeCall> CallsNamed(const std::string& name) const;
    int CountCalls(const std::string& name) const;
    void ClearLog() {
        m_calls.clear();
        m_delivered.clear();
    }
    const std::vector<DeliveredMessage>& delivered() const { return m_delivered; }
    // The messages delivered to `window`, in order.
    std::vector<uint32_t> MessagesTo(WindowHandle window) const;
    const FakeWindow* Window(WindowHandle window) const;
    // Live windows in creation order.
    std::vector<WindowHandle> LiveWindows() const;
    // Live top-level windows from the top of the Z order down.
    const std::vector<WindowHandle>& zOrder() const { return m_zOrder; }
    WindowHandle FindWindowByClass(const WString& className, const WString& text = WString()) const;
    Rect ScreenRect(WindowHandle window) const;

    std::optional<int> exitCode() const { return m_exitCode; }
    bool ended() const { return m_exitCode.has_value(); }
    bool loopStarved() const { return m_loopStarved; }
    const std::vector<MessageBoxCall>& messageBoxes() const { return m_boxes; }
    // Every diagnostic line written, in order.
    const std::vector<std::string>& diagnostics() const { return m_diagnostics; }
    const std::vector<MenuCall>& menus() const { return m_menus; }
    const std::vector<WString>& openedAddresses() const { return m_opened; }
    const std::map<std::pair<WindowHandle, unsigned>, TrayIconData>& trayIcons() const {
        return m_tray;
    }
    CursorShape cursorShape() const { return m_cursor; }
    bool soundMuted() const { return m_soundMuted; }
    // Every notice shown by a tray icon (kNifInfo), in order.
    const std::vector<TrayIconData>& notices() const { return m_notices; }
    // Files written with SaveNewFile, by path.
    const std::map<WString, std::string>& savedFiles() const { return m_files; }
    const std::vector<std::shared_ptr<FakeBrowserState>>& browsers() const { return m_browsers; }
    int openMarkerHandles() const;
    int openStartupKeys() const { return m_openStartupKeys; }
    int liveIcons() const;

    // ---- Scripts ------------------------------------------------------------
    // Answers for the next message boxes, in order. A function answer runs
    // while the box is "up" and may do anything a user could meanwhile.
    void AnswerMessageBox(int answer);
    void AnswerMessageBox(std::function<int(const MessageBoxCall&)> answer);
    int pendingMessageBoxAnswers() const { return static_cast<int>(m_boxAnswers.size()); }
    // Choices for the next popup menus (0: dismissed).
    void ChooseMenuItem(int command);
    // Steps run, one at a time, whenever the message loop finds nothing to
    // do. When none is left the loop gives up (loopStarved()) and returns -1.
    void WhenIdle(std::function<void()> step);

    // ---- Input (client coordinates of `window`, or screen coordinates) -------
    void MouseMove(WindowHandle window, Point client);
    void MouseDown(WindowHandle window, Point client);
    void MouseUp(WindowHandle window, Point client);
    void Click(WindowHandle window, Point client);
    void DoubleClick(WindowHandle window, Point client);
    void RightClick(WindowHandle window, Point client);
    // At a screen point, on the topmost visible window there.
    void ClickAtScreen(Point screen);
    WindowHandle WindowAtScreen(Point screen) const;
    // Key presses go to the focus window (else the active window) through the
    // queue, so the loop's pre-translation sees them. `alt` makes it a system key.
    void KeyDown(int virtualKey, bool alt = false);
    void KeyUp(int virtualKey, bool alt = false);
    void PressKey(int virtualKey, bool alt = false);
    void SetKeyState(int virtualKey, bool down);
    // The tray: a mouse message on an icon (posted as its callback message).
    bool TrayMouse(WindowHandle owner, unsigned id, uint32_t mouseMessage);
    // Fires a timer once (posts WM_TIMER).
    bool FireTimer(WindowHandle window, uintptr_t id);
    // The monotonic clock the client reads; it moves only when a test moves it.
    void AdvanceClock(uint64_t milliseconds) { m_now += milliseconds; }

    // ---- Running ------------------------------------------------------------
    // Processes queued messages and pending paints until none is left (no
    // idle steps), offering each to `preTranslator`. Returns the number of
    // messages processed.
    int Pump(IMessagePreTranslator* preTranslator = nullptr);
    // Destroys every live window (owners take their owned windows with them),
    // as process exit would leave nothing behind.
    void DestroyAllWindows();

    // Internal: used by the fake browser.
    void Log(std::string name, WindowHandle window = nullptr, std::vector<intptr_t> args = {},
             WString text = WString());
    WindowHandle CreateBrowserHostWindow(WindowHandle parent, const Rect& rect);

protected:
    // ---- The window model's hooks -------------------------------------------
    std::unique_ptr<WindowRecord> NewRecord(const WindowCreateInfo& info) override;
    void BuildNative(WindowRecord& w) override;
    void StoreClientArea(WindowRecord& w, const Rect& client) override;
    void SetTrackLimits(MinMaxInfo& mmi, const MonitorInfo& monitor,
                        const Rect& frame) const override;
    void PlaceNatively(WindowRecord& w, const Rect& old, unsigned flags) override;
    void RaiseActivated(WindowHandle window) override { BringToTop(window); }
    void ActiveWindowGone(WindowHandle window) override { ActivateNextAfter(window); }
    void ReleaseRecord(WindowHandle window) override;
    Rect ClientArea(const WindowRecord& w) const override;
    Rect FrameInsets(uint32_t style, uint32_t exStyle) const override;
    void BeginSystemDrag(WindowRecord& w, intptr_t hit) override;
    char16_t CharOfKey(const Message& keyDown) override;
    void DispatchMouse(const Message& message) override { m_queue.push_back(message); }
    void NoteDelivery(const WindowRecord& w, uint32_t message, uintptr_t wParam, intptr_t lParam,
                      bool posted) override;

private:
    struct Drag {
        WindowHandle window = nullptr;
        intptr_t hit = 0;
        Point start;
        Rect startRect;
    };

    FakeWindow* Find(WindowHandle window) { return static_cast<FakeWindow*>(FindRecord(window)); }
    const FakeWindow* Find(WindowHandle window) const {
        return static_cast<const FakeWindow*>(FindRecord(window));
    }
    FakeWindow* FindAlive(WindowHandle window) {
        return static_cast<FakeWindow*>(FindAliveRecord(window));
    }
    static FakeWindow& Of(const std::unique_ptr<WindowRecord>& record) {
        return static_cast<FakeWindow&>(*record);
    }
    void RecalcClient(FakeWindow& w, const Rect& oldRect);
    void BringToTop(WindowHandle window);
    void RemoveFromZOrder(WindowHandle window);
    void PlaceInZOrder(WindowHandle window, WindowHandle insertAfter);
    void ActivateNextAfter(WindowHandle window);
    void ContinueDrag(Point screen);
    void EndDrag();
    void MouseButton(WindowHandle window, Point client, uint32_t clientMessage, uint32_t ncMessage);
    std::vector<MenuItem> LoadMenuItems(int menuId, int subMenuIndex);

    FakeSystem& m_system;
    FakeResources m_resources;
    std::unique_ptr<ITextRenderer> m_textRenderer;
    std::vector<WindowHandle> m_zOrder;
    Drag m_drag;
    std::map<int, bool> m_keys;
    Point m_cursorPos;
    CursorShape m_cursor = CursorShape::kArrow;
    std::deque<std::function<void()>> m_idleSteps;
    bool m_loopStarved = false;
    std::optional<int> m_exitCode;
    std::vector<FakeCall> m_calls;
    std::vector<DeliveredMessage> m_delivered;
    std::deque<std::function<int(const MessageBoxCall&)>> m_boxAnswers;
    std::vector<MessageBoxCall> m_boxes;
    std::vector<std::string> m_diagnostics;
    uint64_t m_now = 1000000;
    std::deque<int> m_menuChoices;
    std::vector<MenuCall> m_menus;
    std::vector<WString> m_opened;
    std::map<std::pair<WindowHandle, unsigned>, TrayIconData> m_tray;
    std::vector<TrayIconData> m_notices;
    bool m_soundMuted = false;
    std::map<WString, std::string> m_files;
    struct GlobalKey {
        WindowHandle window;
        int id;
        unsigned modifiers;
        unsigned key;
    };
    std::vector<GlobalKey> m_globalKeys;
    std::vector<WindowHandle> m_hiddenByClient;
    std::map<uintptr_t, WString> m_markerHandles;  // handle -> name ("" for unnamed)
    uintptr_t m_nextMarker = 1;
    int m_openStartupKeys = 0;
    std::map<uintptr_t, IconPixels> m_icons;
    uintptr_t m_nextIcon = 1;
    std::vector<std::shared_ptr<FakeBrowserState>> m_browsers;
    int m_componentInits = 0;
};

}  // namespace kavo::fake

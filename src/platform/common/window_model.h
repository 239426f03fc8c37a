#pragma once

// The Windows-like window model the fake and the GTK platforms share: the
// window records and their table, the posted-message queue, the default
// processing of messages, and the routing of mouse input through hit tests
// and activation. A platform derives from WindowModel and supplies what only
// it can do (what the window looks like on screen, how a system drag
// starts) through the hooks below. No OS headers here.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kavo {

// Internal SetWindowPos flags Windows adds to WM_WINDOWPOSCHANGED.
constexpr unsigned kSwpNoClientSize = 0x0800;
constexpr unsigned kSwpNoClientMove = 0x1000;
// A placement the system made (the window manager, a drag), recorded
// without asking the system again (not a Windows flag; never passed in from
// outside).
constexpr unsigned kSwpFromSystem = 0x40000000;
// WM_MOUSEACTIVATE answers.
constexpr intptr_t kMaActivate = 1;
constexpr intptr_t kMaNoActivate = 3;
constexpr intptr_t kMaNoActivateAndEat = 4;

// What every platform keeps of one window.
struct WindowRecord {
    virtual ~WindowRecord() = default;

    WindowHandle handle = nullptr;
    WString className;
    WindowProcedure procedure = nullptr;  // null: default processing only
    uint32_t classStyle = 0;
    WString text;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    intptr_t userData = 0;
    WindowHandle parent = nullptr;    // of a child window
    WindowHandle owner = nullptr;     // of a top-level window
    Rect rect;                        // screen (top level) or parent client coordinates (child)
    Rect restoreRect;                 // where restore puts a minimised or maximised window
    bool restoreToMaximized = false;  // a minimised window that was maximised
    bool alive = true;                // false once WM_NCDESTROY went out
    bool destroying = false;
    bool visible = false;
    // The update region, as one rectangle of client coordinates.
    Rect updateRect;
    bool needsPaint = false;
    IconHandle bigIcon = nullptr;
    IconHandle smallIcon = nullptr;

    bool isChild() const { return (style & kWsChild) != 0; }
    bool minimized() const { return (style & kWsMinimize) != 0; }
    bool maximized() const { return (style & kWsMaximize) != 0; }
};

class WindowModel : public Platform {
public:
    // ---- Platform: what the model answers by itself --------------------------
    ClassRegistration RegisterWindowClass(const WindowClassInfo& info) override;
    WindowHandle CreateNativeWindow(const WindowCreateInfo& info) override;
    bool DestroyNativeWindow(WindowHandle window) override;
    bool ShowNativeWindow(WindowHandle window, int showCommand) override;
    bool MoveNativeWindow(WindowHandle window, int x, int y, int cx, int cy, bool repaint) override;
    WindowHandle SetFocusWindow(WindowHandle window) override;
    WindowHandle SetCaptureWindow(WindowHandle window) override;
    bool ReleaseCaptureWindow() override;
    void TrackMouseLeave(WindowHandle window) override;
    intptr_t DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) override;
    bool IsWindowAlive(WindowHandle window) override;
    intptr_t GetWindowField(WindowHandle window, int index) override;
    intptr_t SetWindowField(WindowHandle window, int index, intptr_t value) override;
    bool SetWindowTitle(WindowHandle window, const WString& text) override;
    WString GetWindowTitle(WindowHandle window) override;
    void SetWindowIcon(WindowHandle window, uintptr_t kind, IconHandle icon) override;
    bool IsWindowShown(WindowHandle window) override;
    bool IsMinimized(WindowHandle window) override;
    bool IsMaximized(WindowHandle window) override;
    bool GetWindowRectangle(WindowHandle window, Rect& rect) override;
    bool GetClientRectangle(WindowHandle window, Rect& rect) override;
    bool ClientToScreen(WindowHandle window, Point& point) override;
    bool ScreenToClient(WindowHandle window, Point& point) override;
    WindowHandle GetParentWindow(WindowHandle window) override;
    WindowHandle GetOwnerWindow(WindowHandle window) override;
    WindowHandle GetFocusWindow() override;
    WindowHandle GetActiveNativeWindow() override;
    WindowHandle GetCaptureWindow() override;
    void InvalidateRectangle(WindowHandle window, const Rect* rect) override;
    void UpdateNow(WindowHandle window) override;
    Rect BeginPaint(WindowHandle window) override;
    bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) override;
    intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) override;
    void PostQuit(int code) override;
    int GetMetric(int index) override;
    Rect GetPrimaryWorkArea() override;

protected:
    // ---- Hooks ---------------------------------------------------------------
    // A blank record of the platform's kind for a window being created.
    virtual std::unique_ptr<WindowRecord> NewRecord(const WindowCreateInfo& info) = 0;
    // The record is in the table, before WM_NCCREATE: make its native side.
    virtual void BuildNative(WindowRecord& w) = 0;
    // WM_NCCALCSIZE at creation answered `client` (relative to the window).
    virtual void StoreClientArea(WindowRecord& w, const Rect& client);
    // The smallest and largest sizes a user may drag the window to.
    virtual void SetTrackLimits(MinMaxInfo& mmi, const MonitorInfo& monitor,
                                const Rect& frame) const = 0;
    // The record's visibility changed, or may differ from the screen's.
    virtual void SyncNativeVisibility(WindowRecord& w);
    // ShowWindow: before the window shows (`activate`: it will be
    // activated), and after it has.
    virtual void PrepareShow(WindowRecord& w, bool activate);
    virtual void FinishShow(WindowRecord& w, bool activate);
    // The window becomes or stops being iconic on screen.
    virtual void SetNativeIconic(WindowRecord& w, bool iconic);
    // The window was minimised or left the minimised state.
    virtual void IconicChanged(WindowHandle window);
    // The record's rectangle changed from `old`: place the window on screen
    // and recompute the client area.
    virtual void PlaceNatively(WindowRecord& w, const Rect& old, unsigned flags) = 0;
    // Activation of a top-level window: before anything is sent, and once
    // it is the active window.
    virtual void RequestNativeActivation(WindowRecord& w, bool askSystem);
    virtual void RaiseActivated(WindowHandle window);
    // SetFocusWindow: give the window the native keyboard focus.
    virtual void FocusNatively(WindowRecord& w);
    // The active window is going away (hidden, minimised, destroyed).
    virtual void ActiveWindowGone(WindowHandle window) = 0;
    // WM_NCDESTROY went out: the record is dead from now on.
    virtual void ReleaseRecord(WindowHandle window) = 0;
    // The client area relative to the window's top-left corner (empty while
    // minimised).
    virtual Rect ClientArea(const WindowRecord& w) const = 0;
    // The frame around the client area of a window of these styles.
    virtual Rect FrameInsets(uint32_t style, uint32_t exStyle) const;
    // The record's title, icons or styles changed: show it on screen.
    virtual void ApplyTitle(WindowRecord& w);
    virtual void ApplyIcons(WindowRecord& w);
    virtual void ApplyStyle(WindowRecord& w, uint32_t oldStyle);
    virtual void ApplyExStyle(WindowRecord& w);
    // SC_MOVE / SC_SIZE: the system's move or size loop for `hit`.
    virtual void BeginSystemDrag(WindowRecord& w, intptr_t hit) = 0;
    // The character a key-down message makes (TranslateMessage), or 0.
    virtual char16_t CharOfKey(const Message& keyDown) = 0;
    // A routed mouse message, ready to be retrieved.
    virtual void DispatchMouse(const Message& message) = 0;
    // Seen before each delivery to a window procedure.
    virtual void NoteDelivery(const WindowRecord& w, uint32_t message, uintptr_t wParam,
                              intptr_t lParam, bool posted);

    // ---- The window table ----------------------------------------------------
    // Handles are multiples of 16 in creation order, never reused.
    WindowHandle AddRecord(std::unique_ptr<WindowRecord> record);
    WindowRecord* FindRecord(WindowHandle window);
    const WindowRecord* FindRecord(WindowHandle window) const;
    WindowRecord* FindAliveRecord(WindowHandle window);
    // Drops a record from the table (a platform that keeps dead records for its
    // tests to read marks them instead).
    std::unique_ptr<WindowRecord> TakeRecord(WindowHandle window);
    const std::map<uintptr_t, std::unique_ptr<WindowRecord>>& Records() const { return m_windows; }
    void ClearRecords() { m_windows.clear(); }
    const WindowClassInfo* FindClass(const WString& name) const;

    intptr_t Deliver(WindowRecord& w, uint32_t message, uintptr_t wParam, intptr_t lParam,
                     bool posted = false);
    WindowHandle TopLevelOf(WindowHandle window) const;
    Point ClientOriginOnScreen(const WindowRecord& w) const;
    Rect ScreenRectOf(const WindowRecord& w) const;
    // WM_KILLFOCUS to the focus window when it is `window` or inside it.
    void DropFocusWithin(WindowHandle window);
    // The handles of the live children of `parent`, or of the top-level
    // windows `owner` owns, in creation order.
    std::vector<WindowHandle> ChildrenOf(WindowHandle parent) const;
    std::vector<WindowHandle> OwnedBy(WindowHandle owner) const;

    // ---- Destruction ---------------------------------------------------------
    // Owned windows first, then WM_DESTROY down the tree, then WM_NCDESTROY
    // up from the leaves.
    void DestroyTree(WindowRecord& w);
    void SendDestroy(WindowRecord& w);
    void SendNcDestroy(WindowRecord& w);

    // ---- Visibility, placement, activation -------------------------------------
    // Shows or hides the record (kWsVisible follows), natively too.
    void SetVisible(WindowRecord& w, bool visible);
    MinMaxInfo QueryMinMax(WindowRecord& w);
    void Maximize(WindowRecord& w);
    void Minimize(WindowRecord& w);
    void Restore(WindowRecord& w);
    // Moves and sizes the record to `target` with WM_WINDOWPOSCHANGING and
    // WM_WINDOWPOSCHANGED around it.
    void ApplyPlacement(WindowRecord& w, const Rect& target, unsigned flags);
    // SetWindowPos's rectangle for the window, by its kSwpNoMove/kSwpNoSize.
    static Rect PlacementTarget(const WindowRecord& w, int x, int y, int cx, int cy,
                                unsigned flags);
    // SetWindowPos's kSwpShowWindow / kSwpHideWindow; false when the window died.
    bool ApplyShowHideFlags(WindowHandle window, unsigned flags);
    enum class Activation { kByProgram, kByMouse, kBySystem };
    // Makes the top-level window of `window` the active one (WM_NCACTIVATE,
    // WM_ACTIVATE).
    void ActivateWindow(WindowHandle window, Activation how);
    // The active window stops being active, and nothing else becomes so.
    void Deactivate(WindowHandle window);
    void MoveFocus(WindowHandle to);

    // ---- The queue -----------------------------------------------------------
    bool TakeQueued(Message& message);
    // WM_PAINT for the first shown window with an update region.
    bool NextPaint(Message& message);
    // Queued messages first, then the quit message, then paints.
    bool NextMessage(Message& message);
    // Pre-translates, translates and dispatches; true when pre-translation
    // consumed the message.
    bool ProcessMessage(const Message& message, IMessagePreTranslator* preTranslator);

    // A mouse message at `client` of `window` (`screen` on the screen): to the
    // capture window, else through the hit test, the cursor, leave tracking
    // and activation to the window's client or non-client message.
    void RouteMouse(WindowHandle window, uint32_t clientMessage, uint32_t ncMessage, Point client,
                    Point screen, uintptr_t keys);

    std::map<std::u16string, WindowClassInfo> m_classes;
    std::deque<Message> m_queue;
    std::optional<int> m_quitCode;
    WindowHandle m_active = nullptr;
    WindowHandle m_focus = nullptr;
    WindowHandle m_capture = nullptr;
    WindowHandle m_trackLeave = nullptr;

private:
    intptr_t DefaultSysCommand(WindowRecord& w, uintptr_t command);
    intptr_t DefaultWindowPosChanged(WindowRecord& w, const WindowPos& pos);
    void TranslateKeyMessage(const Message& message);
    bool SendCreationMessages(WindowHandle handle, CreateStruct& cs);

    std::map<uintptr_t, std::unique_ptr<WindowRecord>> m_windows;
    uintptr_t m_nextHandle = 1;
};

}  // namespace kavo

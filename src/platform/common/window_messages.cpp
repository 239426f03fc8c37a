// The posted-message queue, painting and the default processing of messages.

#include "platform/common/window_model.h"

namespace kavo {

namespace {

// The answer DefaultWindowProc gives for any part of the frame outside the caption.
constexpr intptr_t kHtBorder = 18;

// SC_SIZE carries the edge being dragged in its low four bits as a WMSZ_*
// number (1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom,
// 7 bottom-left, 8 bottom-right), which runs in the same order as the hit-test
// codes of those edges, HTLEFT (10) to HTBOTTOMRIGHT (17): the one is the
// other minus this.
constexpr intptr_t kHitOfSizeEdge = kHtLeft - 1;

// Sizing edges map to double arrows and everything else to the arrow. The default hit test never
// answers an edge, so a sizing cursor appears only when a window's own hit test answers one.
CursorShape CursorOfHit(intptr_t hit) {
    switch (hit) {
        case kHtLeft:
        case kHtRight:
            return CursorShape::kSizeWE;
        case kHtTop:
        case kHtBottom:
            return CursorShape::kSizeNS;
        case kHtTopLeft:
        case kHtBottomRight:
            return CursorShape::kSizeNWSE;
        case kHtTopRight:
        case kHtBottomLeft:
            return CursorShape::kSizeNESW;
        default:
            return CursorShape::kArrow;
    }
}

}  // namespace

// ---- Painting ------------------------------------------------------------------

void WindowModel::InvalidateRectangle(WindowHandle window, const Rect* rect) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return;
    Rect client = ClientArea(*w);
    Rect all{0, 0, client.width(), client.height()};
    // The rect is clipped to client coordinates {0, 0, width, height}, and null means the whole
    // client area. An empty result leaves the pending area unchanged.
    Rect r = rect ? rect->intersect(all) : all;
    if (r.empty()) return;
    // Pending areas merge by bounding union: {0, 0, 10, 10} followed by {20, 20, 30, 30} gives {0,
    // 0, 30, 30}.
    w->updateRect = w->needsPaint ? w->updateRect.unite(r) : r;
    w->needsPaint = true;
}

void WindowModel::UpdateNow(WindowHandle window) {
    WindowRecord* w = FindAliveRecord(window);
    // A hidden or minimized window is not painted and keeps needsPaint, so it is painted once
    // shown.
    if (!w || !w->needsPaint || !IsWindowShown(window) || w->minimized()) return;
    Deliver(*w, kWmPaint, 0, 0);
    // Cleared after the handler whether or not it validated.
    if ((w = FindAliveRecord(window)) != nullptr) w->needsPaint = false;
}

Rect WindowModel::BeginPaint(WindowHandle window) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return {};
    // Returns the pending area and validates it; with nothing pending the rect is empty.
    Rect r = w->needsPaint ? w->updateRect : Rect{};
    w->needsPaint = false;
    w->updateRect = {};
    return r;
}

// ---- Messages ------------------------------------------------------------------

bool WindowModel::PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) {
    // A null window is queued as a message for no window; a dead window is refused.
    if (window && !FindAliveRecord(window)) return false;
    m_queue.push_back({window, message, wParam, lParam});
    return true;
}

intptr_t WindowModel::SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam) {
    WindowRecord* w = FindAliveRecord(window);
    // A dead window answers 0 without running any handler.
    return w ? Deliver(*w, message, wParam, lParam) : 0;
}

void WindowModel::PostQuit(int code) {
    // The quit is only recorded here and is delivered once the queue is empty; a later call
    // overwrites the code.
    m_quitCode = code;
}

bool WindowModel::TakeQueued(Message& message) {
    if (m_queue.empty()) return false;
    message = m_queue.front();
    m_queue.pop_front();
    return true;
}

// WM_PAINT is made up on demand for the first window in m_windows order that needs it; it is never
// queued.
bool WindowModel::NextPaint(Message& message) {
    for (const auto& entry : m_windows) {
        const WindowRecord& w = *entry.second;
        if (w.alive && w.needsPaint && !w.minimized() && IsWindowShown(w.handle)) {
            message = {w.handle, kWmPaint, 0, 0};
            return true;
        }
    }
    return false;
}

// Posted messages come first, then a pending quit (handed out once), then paints.
bool WindowModel::NextMessage(Message& message) {
    if (TakeQueued(message)) return true;
    if (m_quitCode) {
        message = {nullptr, kWmQuit, static_cast<uintptr_t>(*m_quitCode), 0};
        m_quitCode.reset();
        return true;
    }
    return NextPaint(message);
}

void WindowModel::TranslateKeyMessage(const Message& message) {
    bool sys = message.message == kWmSysKeyDown;
    if (message.message != kWmKeyDown && !sys) return;
    char16_t ch = CharOfKey(message);
    if (ch == 0) return;
    // Pushed to the front, so the character is taken next, ahead of messages posted earlier.
    m_queue.push_front({message.window, sys ? kWmSysChar : kWmChar, ch, message.lParam});
}

bool WindowModel::ProcessMessage(const Message& original, IMessagePreTranslator* preTranslator) {
    Message message = original;
    // A consumed message is neither translated nor delivered, and only this path returns true.
    if (preTranslator && preTranslator->PreTranslate(message)) return true;
    TranslateKeyMessage(message);
    WindowRecord* w = FindAliveRecord(message.window);
    // Messages for a null or dead window, such as a WM_QUIT, are not delivered.
    if (!w) return false;
    Deliver(*w, message.message, message.wParam, message.lParam, true);
    // A paint handler that does not validate would otherwise be asked forever.
    if (message.message == kWmPaint)
        if ((w = FindAliveRecord(message.window)) != nullptr) w->needsPaint = false;
    return false;
}

// ---- Default processing ----------------------------------------------------------

intptr_t WindowModel::DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam) {
    WindowRecord* w = FindAliveRecord(window);
    if (!w) return 0;
    switch (message) {
        case kWmNcCreate:
            return 1;
        case kWmNcCalcSize: {
            Rect f = FrameInsets(w->style, w->exStyle);
            // A nonzero wParam means lParam is NCCALCSIZE_PARAMS, whose first rect is adjusted;
            // otherwise lParam is the Rect itself.
            Rect* r = wParam ? &reinterpret_cast<NcCalcSizeParams*>(lParam)->rects[0]
                             : reinterpret_cast<Rect*>(lParam);
            r->left += f.left;
            r->top += f.top;
            r->right -= f.right;
            r->bottom -= f.bottom;
            return 0;
        }
        case kWmNcHitTest: {
            Point p = PointFromLParam(lParam);
            Rect screen = ScreenRectOf(*w);
            if (!screen.contains(p)) return kHtNowhere;
            // The client area, which ClientArea gives relative to the window,
            // moved to where its origin is on the screen.
            Point o = ClientOriginOnScreen(*w);
            Rect area = ClientArea(*w);
            Rect client = area.offset(o.x - area.left, o.y - area.top);
            if (client.contains(p)) return kHtClient;
            // Outside the client area: a window with a caption has its title
            // bar between the top of the client area and the top border,
            // whose thickness is that of the side borders (the frame's left
            // inset). Everything else of the frame is HTBORDER, a border
            // without sizing zones: windows are resized through their skin's
            // size box, which their own hit test answers before this one.
            Rect f = FrameInsets(w->style, w->exStyle);
            // The caption runs from below the top border, as thick as the left inset, down to the
            // client's top. With screen top 100, left inset 4 and client top 130, y 104 to 129 is
            // caption and 100 to 103 is border.
            if ((w->style & kWsCaption) == kWsCaption && p.y < client.top &&
                p.y >= screen.top + f.left)
                return kHtCaption;
            return kHtBorder;
        }
        case kWmNcActivate:
            return 1;
        case kWmMouseActivate:
            return kMaActivate;
        case kWmActivate:
            // On activation the window that receives WM_ACTIVATE focuses itself, unless it is
            // minimized.
            if (LowWord(wParam) != kWaInactive && !w->minimized()) SetFocusWindow(window);
            return 0;
        case kWmSetCursor:
            SetCursorShape(
                CursorOfHit(static_cast<int16_t>(LowWord(static_cast<uintptr_t>(lParam)))));
            return 1;
        case kWmClose:
            // A close with no handler of its own destroys the window and everything under it.
            DestroyNativeWindow(window);
            return 0;
        case kWmEraseBkgnd:
            return 1;
        case kWmPaint:
            // Validates the pending area, so NextPaint stops offering this window.
            BeginPaint(window);
            EndPaint(window);
            return 0;
        case kWmWindowPosChanged:
            return DefaultWindowPosChanged(*w, *reinterpret_cast<WindowPos*>(lParam));
        case kWmSysCommand:
            return DefaultSysCommand(*w, wParam);
        case kWmNcLButtonDown:
            // A caption press sends SC_MOVE plus HTCAPTION. An edge press sends SC_SIZE plus its
            // WMSZ number: HTRIGHT (11) minus 9 gives 2.
            if (wParam == static_cast<uintptr_t>(kHtCaption))
                SendWindowMessage(window, kWmSysCommand, kScMove + kHtCaption, lParam);
            else if (wParam >= static_cast<uintptr_t>(kHtLeft) &&
                     wParam <= static_cast<uintptr_t>(kHtBottomRight))
                SendWindowMessage(window, kWmSysCommand,
                                  kScSize + (wParam - static_cast<uintptr_t>(kHitOfSizeEdge)),
                                  lParam);
            return 0;
        case kWmNcLButtonDblClk:
            // A caption double-click toggles maximize only when the window has a maximize box.
            if (wParam == static_cast<uintptr_t>(kHtCaption) && (w->style & kWsMaximizeBox))
                SendWindowMessage(window, kWmSysCommand, w->maximized() ? kScRestore : kScMaximize,
                                  lParam);
            return 0;
        case kWmSysKeyDown:
            // Alt+F4 posts SC_CLOSE to the top-level window, so the close runs after the current
            // message is done.
            if (wParam == kVkF4 && (lParam & kKeyAltDownFlag))
                PostWindowMessage(TopLevelOf(window), kWmSysCommand, kScClose, 0);
            return 0;
        case kWmSetText:
            // lParam is read as null-terminated UTF-16 text.
            w->text = WString(reinterpret_cast<const char16_t*>(lParam));
            ApplyTitle(*w);
            return 1;
        case kWmSetIcon:
            (wParam == kIconBig ? w->bigIcon : w->smallIcon) = reinterpret_cast<IconHandle>(lParam);
            ApplyIcons(*w);
            return 0;
        default:
            return 0;
    }
}

intptr_t WindowModel::DefaultWindowPosChanged(WindowRecord& w, const WindowPos& pos) {
    WindowHandle window = w.handle;
    if (!(pos.flags & kSwpNoClientMove)) {
        Rect client = ClientArea(w);
        SendWindowMessage(window, kWmMove, 0,
                          MakeLParam(w.rect.left + client.left, w.rect.top + client.top));
    }
    // The WM_MOVE handler may have destroyed the window, so it is looked up again before WM_SIZE.
    WindowRecord* fw = FindAliveRecord(window);
    if (!fw || (pos.flags & kSwpNoClientSize)) return 0;
    // The size kind follows the window's current state: minimized, then maximized, else restored.
    uintptr_t kind = fw->minimized()   ? kSizeMinimized
                     : fw->maximized() ? kSizeMaximized
                                       : kSizeRestored;
    Rect client = ClientArea(*fw);
    SendWindowMessage(window, kWmSize, kind, MakeLParam(client.width(), client.height()));
    return 0;
}

intptr_t WindowModel::DefaultSysCommand(WindowRecord& w, uintptr_t command) {
    WindowHandle window = w.handle;
    // The low four bits are masked off to find the command. For SC_SIZE they carry the edge, which
    // kHitOfSizeEdge turns back into a hit code: edge 8 (bottom-right) gives 17.
    switch (command & 0xFFF0) {
        case kScClose:
            SendWindowMessage(window, kWmClose, 0, 0);
            return 0;
        case kScMinimize:
            ShowNativeWindow(window, kSwMinimize);
            return 0;
        case kScMaximize:
            ShowNativeWindow(window, kSwMaximize);
            return 0;
        case kScRestore:
            ShowNativeWindow(window, kSwRestore);
            return 0;
        case kScMove:
            BeginSystemDrag(w, kHtCaption);
            return 0;
        case kScSize:
            BeginSystemDrag(w, static_cast<intptr_t>(command & 0x000F) + kHitOfSizeEdge);
            return 0;
        // Unknown commands are ignored and answer 0.
        default:
            return 0;
    }
}

}  // namespace kavo

// The fake's default window procedure and the system's move and size loop.

#include <algorithm>

#include "platform/fake/fake_platform.h"

namespace kavo::fake {

namespace {
constexpr unsigned kSwpNoClientSize = 0x0800;
constexpr unsigned kSwpNoClientMove = 0x1000;
constexpr intptr_t kHtBorder = 18;
constexpr intptr_t kMaActivate = 1;
}  // namespace

intptr_t FakePlatform::DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam,
                                         intptr_t lParam) {
    FakeWindow* w = FindAlive(window);
    if (!w) return 0;
    switch (message) {
        case kWmNcCreate:
            return 1;
        case kWmNcCalcSize: {
            Rect f = FrameInsets(w->style, w->exStyle);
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
            Rect screen = ScreenRect(window);
            if (!screen.contains(p)) return kHtNowhere;
            Point o = ClientOriginOnScreen(*w);
            Rect client = w->client.offset(o.x - w->client.left, o.y - w->client.top);
            if (client.contains(p)) return kHtClient;
            Rect f = FrameInsets(w->style, w->exStyle);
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
            if (LowWord(wParam) != kWaInactive && !w->minimized()) SetFocusWindow(window);
            return 0;
        case kWmClose:
            DestroyNativeWindow(window);
            return 0;
        case kWmEraseBkgnd:
            return 1;
        case kWmPaint:
            BeginPaint(window);
            EndPaint(window);
            return 0;
        case kWmWindowPosChanged: {
            auto* pos = reinterpret_cast<WindowPos*>(lParam);
            if (!(pos->flags & kSwpNoClientMove)) {
                Point o{w->rect.left + w->client.left, w->rect.top + w->client.top};
                SendWindowMessage(window, kWmMove, 0, MakeLParam(o.x, o.y));
            }
            if ((w = FindAlive(window)) == nullptr) return 0;
            if (!(pos->flags & kSwpNoClientSize)) {
                uintptr_t kind = w->minimized()   ? kSizeMinimized
                                 : w->maximized() ? kSizeMaximized
                                                  : kSizeRestored;
                SendWindowMessage(window, kWmSize, kind,
                                  MakeLParam(w->client.width(), w->client.height()));
            }
            return 0;
        }
        case kWmSysCommand:
            return DefaultSysCommand(*w, wParam, lParam);
        case kWmNcLButtonDown:
            if (wParam == static_cast<uintptr_t>(kHtCaption))
                SendWindowMessage(window, kWmSysCommand, kScMove + kHtCaption, lParam);
            else if (wParam >= static_cast<uintptr_t>(kHtLeft) &&
                     wParam <= static_cast<uintptr_t>(kHtBottomRight))
                SendWindowMessage(window, kWmSysCommand, kScSize + (wParam - 9), lParam);
            return 0;
        case kWmNcLButtonDblClk:
            if (wParam == static_cast<uintptr_t>(kHtCaption) && (w->style & kWsMaximizeBox))
                SendWindowMessage(window, kWmSysCommand, w->maximized() ? kScRestore : kScMaximize,
                                  lParam);
            return 0;
        case kWmSysKeyDown:
            if (wParam == kVkF4 && (lParam & kKeyAltDownFlag))
                PostWindowMessage(TopLevelOf(window), kWmSysCommand, kScClose, 0);
            return 0;
        case kWmSetText:
            w->text = WString(reinterpret_cast<const char16_t*>(lParam));
            return 1;
        case kWmSetIcon:
            (wParam == kIconBig ? w->bigIcon : w->smallIcon) = reinterpret_cast<IconHandle>(lParam);
            return 0;
        default:
            return 0;
    }
}

intptr_t FakePlatform::DefaultSysCommand(FakeWindow& w, uintptr_t command, intptr_t lParam) {
    (void)lParam;
    WindowHandle window = w.handle;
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
            BeginDrag(w, kHtCaption);
            return 0;
        case kScSize:
            BeginDrag(w, static_cast<intptr_t>(command & 0x000F) + 9);
            return 0;
        default:
            return 0;
    }
}

void FakePlatform::BeginDrag(FakeWindow& w, intptr_t hit) {
    // A maximised or minimised window can be neither moved nor sized.
    if (w.maximized() || w.minimized()) return;
    Log(hit == kHtCaption ? "BeginMoveDrag" : "BeginSizeDrag", w.handle, {hit});
    m_drag = {w.handle, hit, m_cursorPos, w.rect};
    Deliver(w, kWmEnterSizeMove, 0, 0, false);
}

void FakePlatform::ContinueDrag(Point screen) {
    FakeWindow* w = FindAlive(m_drag.window);
    if (!w) {
        m_drag = {};
        return;
    }
    int dx = screen.x - m_drag.start.x, dy = screen.y - m_drag.start.y;
    Rect r = m_drag.startRect;
    intptr_t hit = m_drag.hit;
    if (hit == kHtCaption) {
        r = r.offset(dx, dy);
        SetWindowPosition(w->handle, nullptr, r.left, r.top, 0, 0,
                          kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
        return;
    }
    bool left = hit == kHtLeft || hit == kHtTopLeft || hit == kHtBottomLeft;
    bool right = hit == kHtRight || hit == kHtTopRight || hit == kHtBottomRight;
    bool top = hit == kHtTop || hit == kHtTopLeft || hit == kHtTopRight;
    bool bottom = hit == kHtBottom || hit == kHtBottomLeft || hit == kHtBottomRight;
    MinMaxInfo mmi = QueryMinMax(*w);
    auto clamp = [](int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); };
    if (left) r.left = r.right - clamp(r.width() - dx, mmi.minTrackSize.x, mmi.maxTrackSize.x);
    if (right) r.right = r.left + clamp(r.width() + dx, mmi.minTrackSize.x, mmi.maxTrackSize.x);
    if (top) r.top = r.bottom - clamp(r.height() - dy, mmi.minTrackSize.y, mmi.maxTrackSize.y);
    if (bottom) r.bottom = r.top + clamp(r.height() + dy, mmi.minTrackSize.y, mmi.maxTrackSize.y);
    if (FindAlive(m_drag.window))
        SetWindowPosition(m_drag.window, nullptr, r.left, r.top, r.width(), r.height(),
                          kSwpNoZOrder | kSwpNoActivate);
}

void FakePlatform::EndDrag() {
    WindowHandle window = m_drag.window;
    m_drag = {};
    Log("EndDrag", window);
    if (FakeWindow* w = FindAlive(window)) Deliver(*w, kWmExitSizeMove, 0, 0, false);
}

}  // namespace kavo::fake

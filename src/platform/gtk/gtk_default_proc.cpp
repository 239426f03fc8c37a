// The default processing of messages, as the kit leaves them to the system:
// closing destroys, system commands minimise, maximise, restore, move and
// size, caption and border presses start the window manager's drags.

#include <algorithm>

#include "platform/gtk/gtk_platform.h"

namespace kavo::gtk {

namespace {

constexpr unsigned kSwpNoClientSize = 0x0800;
constexpr unsigned kSwpNoClientMove = 0x1000;
constexpr intptr_t kMaActivate = 1;

bool EdgeOfHit(intptr_t hit, GdkWindowEdge& edge) {
    switch (hit) {
        case kHtLeft:
            edge = GDK_WINDOW_EDGE_WEST;
            return true;
        case kHtRight:
            edge = GDK_WINDOW_EDGE_EAST;
            return true;
        case kHtTop:
            edge = GDK_WINDOW_EDGE_NORTH;
            return true;
        case kHtTopLeft:
            edge = GDK_WINDOW_EDGE_NORTH_WEST;
            return true;
        case kHtTopRight:
            edge = GDK_WINDOW_EDGE_NORTH_EAST;
            return true;
        case kHtBottom:
            edge = GDK_WINDOW_EDGE_SOUTH;
            return true;
        case kHtBottomLeft:
            edge = GDK_WINDOW_EDGE_SOUTH_WEST;
            return true;
        case kHtBottomRight:
            edge = GDK_WINDOW_EDGE_SOUTH_EAST;
            return true;
        default:
            return false;
    }
}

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

intptr_t GtkPlatform::DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam) {
    NativeWindow* w = FindAlive(window);
    if (!w) return 0;
    switch (message) {
        case kWmNcCreate:
            return 1;
        case kWmNcCalcSize:
            return 0;  // no frame: the client area is the whole window
        case kWmNcHitTest:
            return ScreenRect(*w).contains(PointFromLParam(lParam)) ? kHtClient : kHtNowhere;
        case kWmNcActivate:
            return 1;
        case kWmMouseActivate:
            return kMaActivate;
        case kWmActivate:
            if (LowWord(wParam) != kWaInactive && !w->minimized()) SetFocusWindow(window);
            return 0;
        case kWmSetCursor:
            SetCursorShape(
                CursorOfHit(static_cast<int16_t>(LowWord(static_cast<uintptr_t>(lParam)))));
            return 1;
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
            if (!(pos->flags & kSwpNoClientMove))
                SendWindowMessage(window, kWmMove, 0, MakeLParam(w->rect.left, w->rect.top));
            if ((w = FindAlive(window)) == nullptr) return 0;
            if (!(pos->flags & kSwpNoClientSize)) {
                w->sizeSent = true;
                uintptr_t kind = w->minimized()   ? kSizeMinimized
                                 : w->maximized() ? kSizeMaximized
                                                  : kSizeRestored;
                int cx = w->minimized() ? 0 : w->rect.width();
                int cy = w->minimized() ? 0 : w->rect.height();
                SendWindowMessage(window, kWmSize, kind, MakeLParam(cx, cy));
            }
            return 0;
        }
        case kWmSysCommand:
            return DefaultSysCommand(*w, wParam);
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
            SetWindowTitle(window, WString(reinterpret_cast<const char16_t*>(lParam)));
            return 1;
        case kWmSetIcon:
            SetWindowIcon(window, wParam, reinterpret_cast<IconHandle>(lParam));
            return 0;
        default:
            return 0;
    }
}

intptr_t GtkPlatform::DefaultSysCommand(NativeWindow& w, uintptr_t command) {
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
            BeginSystemDrag(w, kHtCaption);
            return 0;
        case kScSize:
            BeginSystemDrag(w, static_cast<intptr_t>(command & 0x000F) + 9);
            return 0;
        default:
            return 0;
    }
}

void GtkPlatform::BeginSystemDrag(NativeWindow& w, intptr_t hit) {
    NativeWindow* top = FindAlive(TopLevelOf(w.handle));
    if (!top || !top->window || !m_press.valid || top->minimized() || top->maximized()) return;
    GtkWindow* win = GTK_WINDOW(top->window);
    m_buttons.clear();  // the window manager takes the release
    if (hit == kHtCaption) {
        gtk_window_begin_move_drag(win, static_cast<gint>(m_press.button), m_press.rootX,
                                   m_press.rootY, m_press.time);
        return;
    }
    GdkWindowEdge edge;
    if (!EdgeOfHit(hit, edge)) return;
    MinMaxInfo mmi = QueryMinMax(*top);
    if ((top = FindAlive(top->handle)) == nullptr) return;
    GdkGeometry limits{};
    limits.min_width = std::max(mmi.minTrackSize.x, 1);
    limits.min_height = std::max(mmi.minTrackSize.y, 1);
    limits.max_width = std::max(mmi.maxTrackSize.x, limits.min_width);
    limits.max_height = std::max(mmi.maxTrackSize.y, limits.min_height);
    gtk_window_set_geometry_hints(win, nullptr, &limits,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    top->geometryHints = true;
    gtk_window_begin_resize_drag(win, edge, static_cast<gint>(m_press.button), m_press.rootX,
                                 m_press.rootY, m_press.time);
}

}  // namespace kavo::gtk

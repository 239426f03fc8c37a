#include "platform/win32/window_procedure.h"

#include <map>
#include <vector>

#include "platform/win32/display_scale.h"
#include "platform/win32/win32_guard.h"

namespace kavo::win32 {

namespace {

std::map<ATOM, WindowProcedure>& ClassProcedures() {
    static std::map<ATOM, WindowProcedure> procedures;
    return procedures;
}

// The messages being handled whose lParam the kit got in a form of its own
// (creation parameters; coordinates at a display scale), innermost last,
// with the system's lParam they were made from. Handling one message may
// send others, which nests them.
struct KitFrame {
    UINT message;
    LPARAM kit;
    LPARAM native;
    KitMessageView* view;  // null for a creation message
};
std::vector<KitFrame>& KitFrames() {
    static std::vector<KitFrame> frames;
    return frames;
}

struct FrameScope {
    FrameScope(UINT message, LPARAM kit, LPARAM native, KitMessageView* view) {
        KitFrames().push_back({message, kit, native, view});
    }
    ~FrameScope() { KitFrames().pop_back(); }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
};

WindowProcedure ProcedureOf(HWND window) {
    const ATOM atom = static_cast<ATOM>(::GetClassLongPtrW(window, GCW_ATOM));
    auto& procedures = ClassProcedures();
    auto it = procedures.find(atom);
    return it == procedures.end() ? nullptr : it->second;
}

int LogicalUnlessDefault(const Scale& scale, int device) {
    return device == CW_USEDEFAULT ? device : EdgeToLogical(scale, device);
}

CreateStruct ToKitCreateStruct(const CREATESTRUCTW& cs, const Scale& scale) {
    CreateStruct out;
    out.createParams = cs.lpCreateParams;
    out.menu = reinterpret_cast<uintptr_t>(cs.hMenu);
    out.parent = FromHwnd(cs.hwndParent);
    out.cy = LogicalUnlessDefault(scale, cs.cy);
    out.cx = LogicalUnlessDefault(scale, cs.cx);
    out.y = LogicalUnlessDefault(scale, cs.y);
    out.x = LogicalUnlessDefault(scale, cs.x);
    out.style = static_cast<uint32_t>(cs.style);
    out.name = FromWide(cs.lpszName);
    // A class given by atom has no name to copy.
    if (!IS_INTRESOURCE(cs.lpszClass)) out.className = FromWide(cs.lpszClass);
    out.exStyle = cs.dwExStyle;
    return out;
}

// The window's device rectangle in its parent's client coordinates.
RECT PlacementInParent(HWND child, HWND parent) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Keeps a window's children at their logical places from scale `before` to
// scale `after`.
void RescaleChildren(HWND window, const Scale& before, const Scale& after) {
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    for (HWND child : children) {
        const RECT moved =
            RectToDevice(after, RectToLogical(before, PlacementInParent(child, window)));
        ::SetWindowPos(child, nullptr, moved.left, moved.top, moved.right - moved.left,
                       moved.bottom - moved.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

struct OwnedSearch {
    HWND owner;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectOwned(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<OwnedSearch*>(data);
    if (window != search->owner && ScaleOwner(window) == search->owner)
        search->found.push_back(window);
    return TRUE;
}

// WM_DPICHANGED: the window moved to a monitor of another scale (or the
// monitor's scale changed). It takes the rectangle the system suggests; its
// child windows, and the windows it owns (which draw at its scale), keep
// their logical places and sizes at the new scale; everything is drawn
// again in the new device pixels. A window that draws at its owner's scale
// follows its owner, not its own monitor: it is left where it is.
LRESULT FollowScaleChange(HWND window, WPARAM wParam, LPARAM lParam) {
    HWND scaleOwner = ScaleOwner(window);
    if (scaleOwner && scaleOwner != window) return 0;
    const Scale before = ScaleOfWindow(window);
    RecordWindowDpi(window, LOWORD(wParam));
    const Scale after = ScaleOfWindow(window);
    OwnedSearch owned{window, {}};
    if (before != after) {
        ::EnumThreadWindows(::GetCurrentThreadId(), CollectOwned, reinterpret_cast<LPARAM>(&owned));
        for (HWND popup : owned.found) {
            RECT r{};
            ::GetWindowRect(popup, &r);
            const RECT moved = RectToDevice(after, RectToLogical(before, r));
            RescaleChildren(popup, before, after);
            ::SetWindowPos(popup, nullptr, moved.left, moved.top, moved.right - moved.left,
                           moved.bottom - moved.top, SWP_NOZORDER | SWP_NOACTIVATE);
            ::InvalidateRect(popup, nullptr, FALSE);
        }
        RescaleChildren(window, before, after);
    }
    if (const auto* suggested = reinterpret_cast<const RECT*>(lParam)) {
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::InvalidateRect(window, nullptr, FALSE);
    return 0;
}

LRESULT CallKitProcedure(WindowProcedure procedure, HWND window, UINT message, WPARAM wParam,
                         LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
            if (!(::GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD))
                RecordWindowDpi(window, QueryWindowDpi(window));
            break;
        case WM_DPICHANGED:
            return FollowScaleChange(window, wParam, lParam);
        case WM_NCDESTROY: {
            struct Forget {
                HWND window;
                ~Forget() { ForgetWindowDpi(window); }
            } forget{window};
            return procedure(FromHwnd(window), message, wParam, lParam);
        }
        default:
            break;
    }
    const Scale scale = ScaleOfWindow(window);
    if (message == WM_NCCREATE || message == WM_CREATE) {
        const CreateStruct kit =
            ToKitCreateStruct(*reinterpret_cast<CREATESTRUCTW*>(lParam), scale);
        FrameScope frame(message, reinterpret_cast<LPARAM>(&kit), lParam, nullptr);
        return procedure(FromHwnd(window), message, wParam, reinterpret_cast<LPARAM>(&kit));
    }
    if (scale.IsOne()) return procedure(FromHwnd(window), message, wParam, lParam);
    KitMessageView view(message, wParam, lParam, scale);
    if (view.KitLParam() == lParam) return procedure(FromHwnd(window), message, wParam, lParam);
    FrameScope frame(message, view.KitLParam(), lParam, &view);
    const LRESULT result = procedure(FromHwnd(window), message, wParam, view.KitLParam());
    view.PushToNative();
    return result;
}

}  // namespace

void BindClassProcedure(ATOM atom, WindowProcedure procedure) {
    ClassProcedures()[atom] = procedure;
}

LRESULT CALLBACK KitWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WindowProcedure procedure = ProcedureOf(window);
    if (!procedure) return ::DefWindowProcW(window, message, wParam, lParam);
    return Guarded(BoundaryKind::kWindowProcedure, "class window procedure",
                   [&] { return CallKitProcedure(procedure, window, message, wParam, lParam); });
}

LRESULT DefaultProcessing(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto& frames = KitFrames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (it->message != message || it->kit != lParam) continue;
        KitMessageView* view = it->view;
        if (!view) return ::DefWindowProcW(window, message, wParam, it->native);
        // The system works on its own structure: the kit's changes first,
        // the system's answer back into the kit's copy after.
        view->PushToNative();
        const LRESULT result = ::DefWindowProcW(window, message, wParam, it->native);
        view->PullFromNative();
        return result;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kavo::win32

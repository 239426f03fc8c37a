// Windows at a display scale: the kit keeps working in logical pixels while
// the system's windows, messages and regions are in device pixels, and a
// window follows WM_DPICHANGED to the suggested rectangle. The prefix runs at
// 96 DPI, so the windows here are brought to 200 % by WM_DPICHANGED, as a
// move to a 192-DPI monitor would.

#include <memory>
#include <vector>

#include "platform/win32/display_scale.h"
#include "platform/win32/doc_host.h"
#include "skin/webbrowser.h"
#include "test_support.h"
#include "tiny_test.h"

namespace kavo::wintest {

namespace {

// What the kit-side procedure saw, in the kit's coordinates.
struct ScaleLog {
    Point lastClientPoint{-1, -1};
    Point lastHitPoint{-1, -1};
    Point lastSize{-1, -1};
    CreateStruct create;
    Point minTrack{0, 0};
};
ScaleLog g_seen;

intptr_t ScaleProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case kWmCreate:
            g_seen.create = *reinterpret_cast<const CreateStruct*>(lParam);
            break;
        case kWmLButtonDown:
            g_seen.lastClientPoint = PointFromLParam(lParam);
            break;
        case kWmNcHitTest:
            g_seen.lastHitPoint = PointFromLParam(lParam);
            break;
        case kWmSize:
            g_seen.lastSize = {LowWord(static_cast<uintptr_t>(lParam)),
                               HighWord(static_cast<uintptr_t>(lParam))};
            break;
        case kWmNcCalcSize:
            // Frameless, as the kit's skinned windows: the client area is
            // the whole window.
            return 0;
        case kWmGetMinMaxInfo:
            if (g_seen.minTrack.x > 0)
                reinterpret_cast<MinMaxInfo*>(lParam)->minTrackSize = g_seen.minTrack;
            break;
        default:
            break;
    }
    return TestPlatform().DefaultWindowProc(window, message, wParam, lParam);
}

WindowHandle CreateScaleWindow(WindowHandle parent, uint32_t style, const Rect& at) {
    WindowClassInfo info;
    info.name = u"KavoScaleTestClass";
    info.procedure = ScaleProcedure;
    TestPlatform().RegisterWindowClass(info);
    WindowCreateInfo create;
    create.className = info.name;
    create.style = style;
    create.parent = parent;
    create.x = at.left;
    create.y = at.top;
    create.cx = at.width();
    create.cy = at.height();
    return TestPlatform().CreateNativeWindow(create);
}

RECT NativeRect(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

// The window's rectangle relative to its parent's client area.
RECT NativeRectInParent(HWND window) {
    RECT r = NativeRect(window);
    ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct DestroyWindowOnExit {
    WindowHandle window;
    ~DestroyWindowOnExit() {
        if (window) TestPlatform().DestroyNativeWindow(window);
    }
};

void ChangeDpi(WindowHandle window, int dpi, RECT suggested) {
    ::SendMessageW(win32::ToHwnd(window), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
}

}  // namespace

KT_TEST(AWindowFollowsWmDpiChangedAndKeepsItsLogicalGeometry) {
    Platform& p = TestPlatform();
    g_seen = ScaleLog{};
    g_seen.minTrack = {100, 50};
    WindowHandle window =
        CreateScaleWindow(nullptr, kWsPopup | kWsThickFrame | kWsVisible, Rect{40, 30, 360, 230});
    DestroyWindowOnExit cleanup{window};
    KT_REQUIRE(window != nullptr);
    HWND hwnd = win32::ToHwnd(window);
    WindowHandle child = CreateScaleWindow(window, kWsChild | kWsVisible, Rect{10, 10, 60, 30});
    KT_REQUIRE(child != nullptr);
    WindowHandle popup = CreateScaleWindow(window, kWsPopup | kWsVisible, Rect{50, 40, 150, 90});
    KT_REQUIRE(popup != nullptr);
    KT_CHECK(p.GetWindowScale(window).IsOne());
    KT_CHECK(Same(NativeRect(hwnd), RECT{40, 30, 360, 230}));

    ChangeDpi(window, 192, RECT{80, 60, 720, 460});

    // The system's rectangles are the suggested device ones; the kit's stay
    // logical.
    KT_CHECK(p.GetWindowScale(window) == (Scale{2, 1}));
    KT_CHECK(p.GetWindowScale(child) == (Scale{2, 1}));
    KT_CHECK(Same(NativeRect(hwnd), RECT{80, 60, 720, 460}));
    Rect rect, client;
    KT_REQUIRE(p.GetWindowRectangle(window, rect));
    KT_CHECK(rect == (Rect{40, 30, 360, 230}));
    KT_REQUIRE(p.GetClientRectangle(window, client));
    KT_CHECK(client == (Rect{0, 0, 320, 200}));
    KT_CHECK(g_seen.lastSize == (Point{320, 200}));
    // The child keeps its logical place, in device pixels of the new scale;
    // so does the owned popup, which draws at its owner's scale and leaves
    // the following of monitors to its owner.
    KT_CHECK(Same(NativeRectInParent(win32::ToHwnd(child)), RECT{20, 20, 120, 60}));
    KT_CHECK(p.GetWindowScale(popup) == (Scale{2, 1}));
    KT_CHECK(Same(NativeRect(win32::ToHwnd(popup)), RECT{100, 80, 300, 180}));
    ChangeDpi(popup, 96, RECT{0, 0, 10, 10});
    KT_CHECK(p.GetWindowScale(popup) == (Scale{2, 1}));
    KT_CHECK(Same(NativeRect(win32::ToHwnd(popup)), RECT{100, 80, 300, 180}));

    // Mouse positions reach the kit as the logical pixel they fall in.
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(101, 51));
    KT_CHECK(g_seen.lastClientPoint == (Point{50, 25}));
    ::SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(80 + 101, 60 + 51));
    KT_CHECK(g_seen.lastHitPoint == (Point{90, 55}));
    Point point{5, 6};
    KT_CHECK(p.ClientToScreen(window, point));
    KT_CHECK(point == (Point{45, 36}));
    KT_CHECK(p.ScreenToClient(window, point));
    KT_CHECK(point == (Point{5, 6}));

    // Placement in logical pixels, limited by the kit's logical minimum.
    KT_CHECK(p.SetWindowPosition(window, nullptr, 50, 40, 60, 30, kSwpNoZOrder));
    KT_CHECK(Same(NativeRect(hwnd), RECT{100, 80, 300, 180}));
    KT_CHECK(p.MoveNativeWindow(window, 20, 10, 150, 100, false));
    KT_CHECK(Same(NativeRect(hwnd), RECT{40, 20, 340, 220}));

    // A rounded region covers the mapped window exactly.
    p.SetRoundRegion(window, Rect{0, 0, 151, 101}, 8, 8, true);
    RECT box{};
    KT_CHECK_EQ(::GetWindowRgnBox(hwnd, &box), COMPLEXREGION);
    KT_CHECK(Same(box, RECT{0, 0, 300, 200}));

    // A window made inside a scaled one starts at that scale.
    WindowHandle later = CreateScaleWindow(window, kWsChild | kWsVisible, Rect{5, 6, 35, 16});
    KT_REQUIRE(later != nullptr);
    KT_CHECK(Same(NativeRectInParent(win32::ToHwnd(later)), RECT{10, 12, 70, 32}));
    KT_CHECK_EQ(g_seen.create.x, 5);
    KT_CHECK_EQ(g_seen.create.cx, 30);

    // Back at 96 DPI everything is one to one again.
    ChangeDpi(window, 96, RECT{40, 20, 190, 120});
    KT_CHECK(p.GetWindowScale(window).IsOne());
    KT_CHECK(Same(NativeRect(hwnd), RECT{40, 20, 190, 120}));
    KT_CHECK(Same(NativeRectInParent(win32::ToHwnd(later)), RECT{5, 6, 35, 16}));
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(101, 51));
    KT_CHECK(g_seen.lastClientPoint == (Point{101, 51}));
}

KT_TEST(TheDocumentHearsOfADpiAwareHostOnlyWhenScaled) {
    TestWindow window(0, 0, 320, 240, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    WebBrowserControl control;
    auto doc = win32::ComPtr<win32::DocHostHandler>::Attach(new win32::DocHostHandler());
    doc->SetControl(&control);
    doc->SetScaledWindow(window.Get());
    const DWORD unscaled = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;
    const struct {
        int dpi;
        DWORD flags;
    } rows[] = {{96, unscaled},
                {144, unscaled | DOCHOSTUIFLAG_DPI_AWARE},
                {192, unscaled | DOCHOSTUIFLAG_DPI_AWARE},
                {96, unscaled}};
    for (const auto& row : rows) {
        KT_SCOPE(std::to_string(row.dpi).c_str());
        win32::RecordWindowDpi(window.Get(), row.dpi);
        DOCHOSTUIINFO info{};
        info.cbSize = sizeof(info);
        KT_CHECK_EQ(doc->GetHostInfo(&info), S_OK);
        KT_CHECK_EQ(info.dwFlags, row.flags);
    }
    win32::ForgetWindowDpi(window.Get());
}

}  // namespace kavo::wintest

// Frameless behaviour: hit testing, dragging, rounded region, size limits,
// non-client answers, system close, centring and client resizing.

#include "kit_fixture.h"

namespace kavo::kittest {
namespace {

using FrameTest = KitTest;

// One probe: a point in client coordinates of the 200 x 100 main window and the hit code the
// window must answer for it.
struct HitCase {
    Point pt;
    intptr_t hit;
};

// main.xml: 200 x 100, sizebox 4,4,6,6, caption 0,0,0,30, controls in the
// caption row: Label 10-60, Button 100-140, Text 150-170, Option 172-190.
TEST_F(FrameTest, HitTestingUsesStrictSizeboxComparisonsAndTheCaptionRule) {
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    Pump();
    // Sizebox edges are strict: left and top are borders only while x or y is under 4, and right
    // and bottom only while x > 194 or y > 94 (200 - 6 and 100 - 6), so 4 and 194 are still
    // client. Inside the borders, y < 30 is caption (29 yes, 30 no). In the caption row the Label
    // (20,15) keeps the caption, while the Button, Text and Option (110, 160, 180) answer client.
    const HitCase cases[] = {
        {{0, 0}, kHtTopLeft},        {{3, 3}, kHtTopLeft},    {{4, 3}, kHtTop},
        {{194, 3}, kHtTop},          {{195, 3}, kHtTopRight}, {{3, 50}, kHtLeft},
        {{4, 50}, kHtClient},        {{194, 50}, kHtClient},  {{195, 50}, kHtRight},
        {{50, 94}, kHtClient},       {{50, 95}, kHtBottom},   {{3, 95}, kHtBottomLeft},
        {{195, 99}, kHtBottomRight}, {{80, 29}, kHtCaption},  {{80, 30}, kHtClient},
        {{80, 4}, kHtCaption},       {{20, 15}, kHtCaption},  {{110, 15}, kHtClient},
        {{160, 15}, kHtClient},      {{180, 15}, kHtClient},  {{30, 60}, kHtClient},
    };
    for (const HitCase& c : cases) {
        // Tags each failure with its probe point, since one loop covers all cases.
        SCOPED_TRACE(testing::Message() << c.pt.x << "," << c.pt.y);
        EXPECT_EQ(HitTest(h, c.pt), c.hit);
    }
}

TEST_F(FrameTest, MaximisedWindowHasNoBorders) {
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    // Maximising through the system command, not by resizing, is what takes the sizebox away.
    window->SendMessageW(kWmSysCommand, kScMaximize);
    ASSERT_TRUE(fake.IsMaximized(h));
    Pump();
    // With no borders, the corner point (0,0) falls to the caption rule, and (2,500) is client
    // rather than left edge.
    EXPECT_EQ(HitTest(h, {0, 0}), kHtCaption);
    EXPECT_EQ(HitTest(h, {2, 500}), kHtClient);
    Rect client = ClientRect(h);
    EXPECT_EQ(HitTest(h, {client.right - 1, client.bottom - 1}), kHtClient);
    // Pressing the caption of a maximised window moves nothing.
    Rect before = WindowRect(h);
    // A press on the caption of a maximised window must not start a move; the rectangle is
    // compared before and after.
    fake.MouseDown(h, {80, 10});
    Pump();
    fake.MouseMove(h, {180, 110});
    fake.MouseUp(h, {180, 110});
    Pump();
    EXPECT_EQ(WindowRect(h), before);
}

TEST_F(FrameTest, LayoutWithoutSizeboxOrCaptionIsAllClient) {
    TestWindowOptions options;
    options.layout = u"plain.xml";
    TestWindow* window = NewWindow(options);
    ASSERT_NE(window, nullptr);
    Pump();
    // Corner, last pixel (119,79) and a point where main.xml would have its caption are all
    // client, because plain.xml declares neither sizebox nor caption.
    for (Point p : {Point{0, 0}, Point{119, 79}, Point{60, 10}})
        EXPECT_EQ(HitTest(window->GetHWND(), p), kHtClient);
}

TEST_F(FrameTest, PressingTheCaptionDragsAndPressingAButtonDoesNot) {
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    Pump();
    // (110,15) is inside okbtn (100-140) in the caption row: the press must reach the button, not
    // start a drag.
    fake.MouseDown(h, {110, 15});
    Pump();
    EXPECT_EQ(fake.CountCalls("BeginMoveDrag"), 0);
    fake.MouseUp(h, {110, 15});
    Pump();
    // Only okbtn was clicked, so the press and release reached the button as a click.
    EXPECT_EQ(log->clicks, (std::vector<WString>{u"okbtn"}));

    Rect before = WindowRect(h);
    // (80,10) lies in the caption and on no control, so exactly one move drag begins.
    fake.MouseDown(h, {80, 10});
    Pump();
    ASSERT_EQ(fake.CountCalls("BeginMoveDrag"), 1);
    fake.MouseMove(h, {80 + 25, 10 + 40});
    fake.MouseUp(h, {105, 50});
    // The window moves by the same 25,40 that the pointer moved.
    EXPECT_EQ(WindowRect(h), before.offset(25, 40));
}

TEST_F(FrameTest, SizingFromTheBorderStopsAtTheMinimumSize) {
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    Pump();
    // (198,98) passes both x > 194 and y > 94, so it is the bottom-right corner and starts a size
    // drag.
    fake.MouseDown(h, {198, 98});
    Pump();
    ASSERT_EQ(fake.CountCalls("BeginSizeDrag"), 1);
    // Dragging by -150,-80 asks for 50 x 20; the size stops at the mininfo minimum of 80 x 60.
    fake.MouseMove(h, {198 - 150, 98 - 80});
    fake.MouseUp(h, {48, 18});
    EXPECT_EQ(WindowRect(h), (Rect{0, 0, 80, 60}));  // mininfo 80,60
}

TEST_F(FrameTest, RoundedRegionIsRenewedAtEverySize) {
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    auto regions = fake.CallsNamed("SetRoundRegion");
    ASSERT_FALSE(regions.empty());
    // The region is one pixel larger than the 200 x 100 window in each direction (201, 101), with
    // roundcorner 5,5 passed through.
    EXPECT_EQ(regions.back().args, (std::vector<intptr_t>{0, 0, 201, 101, 5, 5, 1}));

    fake.ClearLog();
    // Each resize sets the region once more: 300 x 150 gives 301 x 151.
    window->ResizeClient(300, 150);
    regions = fake.CallsNamed("SetRoundRegion");
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].args, (std::vector<intptr_t>{0, 0, 301, 151, 5, 5, 1}));

    fake.ClearLog();
    window->SendMessageW(kWmSysCommand, kScMinimize);
    ASSERT_TRUE(fake.IsMinimized(h));
    // Minimising must not set a region.
    EXPECT_EQ(fake.CountCalls("SetRoundRegion"), 0);
}

TEST_F(FrameTest, NoRoundCornerLeavesTheWindowRectangular) {
    TestWindowOptions options;
    options.layout = u"plain.xml";
    TestWindow* window = NewWindow(options);
    ASSERT_NE(window, nullptr);
    window->ResizeClient(300, 150);
    EXPECT_EQ(fake.CountCalls("SetRoundRegion"), 0);
    // plain.xml has no roundcorner, so no region is set at creation or on resize.
    EXPECT_FALSE(fake.Window(window->GetHWND())->hasRegion);
}

TEST_F(FrameTest, SizeLimitsFollowTheWorkAreaOfTheNearestMonitor) {
    // Each monitor is given as {monitor rect, work area}; the second monitor's work area starts 40
    // pixels down.
    system.monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                       {{1920, 0, 3840, 1200}, {1920, 40, 3840, 1200}}};
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    // Only moves the window (kSwpNoSize), to 2500,300, which is on the second monitor.
    fake.SetWindowPosition(h, nullptr, 2500, 300, 0, 0, kSwpNoSize | kSwpNoZOrder);

    MinMaxInfo info;
    info.maxSize = {1111, 2222};
    window->SendMessageW(kWmGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info));
    // maxPosition is the work area relative to that monitor's origin: 1920 - 1920 = 0, 40 - 0 =
    // 40.
    EXPECT_EQ(info.maxPosition, (Point{0, 40}));
    // maxTrackSize is the work area's size: 3840 - 1920 = 1920 wide, 1200 - 40 = 1160 high.
    EXPECT_EQ(info.maxTrackSize, (Point{1920, 1160}));
    // minTrackSize comes from the layout's mininfo.
    EXPECT_EQ(info.minTrackSize, (Point{80, 60}));
    // maxSize was preset to 1111,2222 and must come back unchanged.
    EXPECT_EQ(info.maxSize, (Point{1111, 2222}));  // the system's

    // Maximised, it covers that work area, not the whole screen.
    window->SendMessageW(kWmSysCommand, kScMaximize);
    EXPECT_EQ(WindowRect(h), (Rect{1920, 40, 3840, 1200}));
    // Window and client have the same size, so the frameless window adds no non-client border.
    EXPECT_EQ(ClientRect(h), (Rect{0, 0, 1920, 1160}));
}

TEST_F(FrameTest, NonClientActivationDrawsNoFrame) {
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    // The answer is 1 when wParam is 0 and 0 when wParam is 1.
    EXPECT_EQ(window->SendMessageW(kWmNcActivate, 0), 1);
    EXPECT_EQ(window->SendMessageW(kWmNcActivate, 1), 0);
}

TEST_F(FrameTest, SystemCloseBecomesACloseMessage) {
    bool closeSeen = false;
    TestWindowOptions options;
    // Leaves handled false, so the close still goes on and destroys the window, as the last check
    // shows.
    options.onClose = [&](uint32_t, uintptr_t, intptr_t, bool& handled) {
        closeSeen = true;
        handled = false;
        return intptr_t{0};
    };
    TestWindow* window = NewWindow(options);
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    // A system close is turned into the close message, which reaches the onClose handler.
    EXPECT_EQ(window->SendMessageW(kWmSysCommand, kScClose), 0);
    EXPECT_TRUE(closeSeen);
    EXPECT_FALSE(fake.IsWindowAlive(h));
}

TEST_F(FrameTest, AltF4ClosesThroughTheSystemCommand) {
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    // The second argument true presses F4 with Alt, as the test name states.
    fake.PressKey(kVkF4, true);
    Pump();
    EXPECT_FALSE(fake.IsWindowAlive(h));
    // The window went through its final message and deleted itself, so its destructor marked the
    // log.
    EXPECT_TRUE(log->deleted);
}

// One centring case: a single monitor whose work area is workArea, an optional owner at ownerRect,
// the window's size, and the top-left corner expected afterwards.
struct CentreCase {
    const char* name;
    Rect workArea;
    bool owned;
    Rect ownerRect;
    Size size;
    Point expected;
};

TEST_F(FrameTest, CentreWindowArithmeticAndClamping) {
    // The centre is the midpoint of the owner or work area, truncated toward zero, minus half the
    // size, also truncated. For example 1920 x 1040 with 201 x 101 gives 960 - 100 = 860 and 520 -
    // 50 = 470. For the owner at the bottom right, centre 1860,970 gives 1660,820, which is then
    // pushed back inside to 1920 - 400 = 1520 and 1040 - 300 = 740. A window larger than the work
    // area ends at 0,0.
    const CentreCase cases[] = {
        {"work area", {0, 0, 1920, 1040}, false, {}, {200, 100}, {860, 470}},
        {"odd size halves truncate", {0, 0, 1920, 1040}, false, {}, {201, 101}, {860, 470}},
        {"negative centre rounds toward zero",
         {-1921, 0, 0, 1041},
         false,
         {},
         {200, 100},
         {-1060, 470}},
        {"on the owner", {0, 0, 1920, 1040}, true, {100, 100, 501, 301}, {200, 100}, {200, 150}},
        {"owner at the left edge",
         {0, 0, 1920, 1040},
         true,
         {-50, 100, 150, 300},
         {400, 100},
         {0, 150}},
        {"owner at the bottom right",
         {0, 0, 1920, 1040},
         true,
         {1800, 900, 1920, 1040},
         {400, 300},
         {1520, 740}},
        {"larger than the work area", {0, 0, 1920, 1040}, false, {}, {2000, 1100}, {0, 0}},
    };
    for (const CentreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The monitor rect and the work area are the same, so the case's work area is the whole
        // screen.
        system.monitors = {{c.workArea, c.workArea}};
        WindowHandle owner = nullptr;
        auto ownerLog = std::make_shared<WindowLog>();
        if (c.owned) {
            // The owner gets its own log, so its deletion never touches the fixture log.
            auto* ownerWindow = new TestWindow(ownerLog, [] {
                TestWindowOptions o;
                o.layout = u"plain.xml";
                return o;
            }());
            owner = ownerWindow->Create(nullptr, u"owner", kWsPopup | kWsVisible, 0, 0, 0, 0, 0);
            ASSERT_NE(owner, nullptr);
            fake.SetWindowPosition(owner, nullptr, c.ownerRect.left, c.ownerRect.top,
                                   c.ownerRect.width(), c.ownerRect.height(), kSwpNoZOrder);
        }
        TestWindowOptions options;
        options.layout = u"plain.xml";
        TestWindow* window = NewWindow(options, owner);
        ASSERT_NE(window, nullptr);
        WindowHandle h = window->GetHWND();
        // Sets only the size (kSwpNoMove), so the position is left entirely to CenterWindow.
        fake.SetWindowPosition(h, nullptr, 0, 0, c.size.cx, c.size.cy,
                               kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
        // Records the active window and z-order, so the checks can show centring neither activates
        // nor reorders.
        WindowHandle active = fake.GetActiveNativeWindow();
        std::vector<WindowHandle> zOrder = fake.zOrder();
        window->CenterWindow();
        Rect r = WindowRect(h);
        EXPECT_EQ((Point{r.left, r.top}), c.expected);
        EXPECT_EQ((Size{r.width(), r.height()}), c.size);
        EXPECT_EQ(fake.GetActiveNativeWindow(), active);
        EXPECT_EQ(fake.zOrder(), zOrder);
        // Destroys both windows, which delete themselves, so the next case starts with none.
        fake.DestroyAllWindows();
    }
}

TEST_F(FrameTest, ResizeClientKeepsPositionAndTheOtherDimension) {
    TestWindowOptions options;
    options.layout = u"plain.xml";
    TestWindow* window = NewWindow(options);
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    // Moves plain.xml's 120 x 80 window to 30,40 without resizing it.
    fake.SetWindowPosition(h, nullptr, 30, 40, 0, 0, kSwpNoSize | kSwpNoZOrder);
    // A width of -1 or height of -1 keeps that dimension: 300 x 80 gives right 330 and bottom 120.
    window->ResizeClient(300, -1);
    EXPECT_EQ(WindowRect(h), (Rect{30, 40, 330, 120}));
    window->ResizeClient(-1, 60);
    // The height becomes 60 while the width stays 300.
    EXPECT_EQ(WindowRect(h), (Rect{30, 40, 330, 100}));
    EXPECT_EQ(ClientRect(h), (Rect{0, 0, 300, 60}));
}

}  // namespace
}  // namespace kavo::kittest

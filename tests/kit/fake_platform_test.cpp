// The fake platform's imitation of the system where the client relies on it.

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"

namespace kavo {
// Defined in namespace kavo so gtest finds it by argument-dependent lookup. Failing WString
// comparisons then print as quoted UTF-8.
inline void PrintTo(const WString& s, std::ostream* out) {
    *out << '"' << s.ToUtf8() << '"';
}
}  // namespace kavo

namespace kavo::fake {
namespace {

// Each test gets its own simulated machine and platform. SetUp installs the platform and registers
// the "Plain" class that Make uses. TearDown destroys the remaining windows before uninstalling
// the platform.
class FakePlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetPlatform(&fake);
        fake.RegisterWindowClass({u"Plain", 0, nullptr});
    }
    void TearDown() override {
        fake.DestroyAllWindows();
        SetPlatform(nullptr);
    }
    // The rectangle is left, top, right, bottom. The default {10, 20, 110, 70} gives position (10,
    // 20) and size 100 by 50.
    WindowHandle Make(uint32_t style, WindowHandle parent = nullptr, Rect r = {10, 20, 110, 70}) {
        WindowCreateInfo info;
        info.className = u"Plain";
        info.style = style;
        info.x = r.left;
        info.y = r.top;
        info.cx = r.width();
        info.cy = r.height();
        info.parent = parent;
        return fake.CreateNativeWindow(info);
    }
    // Keeps only WM_DESTROY and WM_NCDESTROY from the delivery log, in order, to compare destroy
    // sequences.
    std::vector<std::pair<WindowHandle, uint32_t>> DestroyMessages() const {
        std::vector<std::pair<WindowHandle, uint32_t>> out;
        for (const auto& m : fake.delivered())
            if (m.message == kWmDestroy || m.message == kWmNcDestroy)
                out.push_back({m.window, m.message});
        return out;
    }

    // Declared before fake because fake is built on it: members are constructed in declaration
    // order and destroyed in reverse.
    FakeSystem system;
    FakePlatform fake{system};
};

// The owned popup is destroyed completely first. Then the owner gets WM_DESTROY, its child is
// destroyed, and the owner's WM_NCDESTROY comes last, so children end inside their parent's
// destroy pair. Posting to the dead owner afterwards fails.
TEST_F(FakePlatformTest, DestroyTakesOwnedWindowsFirstAndChildrenInsideOut) {
    WindowHandle owner = Make(kWsPopup | kWsVisible);
    WindowHandle child = Make(kWsChild | kWsVisible, owner);
    WindowHandle owned = Make(kWsPopup | kWsVisible, owner);
    fake.ClearLog();
    fake.PostWindowMessage(owner, kWmClose, 0, 0);
    fake.Pump();
    std::vector<std::pair<WindowHandle, uint32_t>> expected = {
        {owned, kWmDestroy}, {owned, kWmNcDestroy}, {owner, kWmDestroy},
        {child, kWmDestroy}, {child, kWmNcDestroy}, {owner, kWmNcDestroy},
    };
    EXPECT_EQ(DestroyMessages(), expected);
    EXPECT_TRUE(fake.LiveWindows().empty());
    EXPECT_FALSE(fake.PostWindowMessage(owner, kWmUser, 0, 0));
}

// Right after WM_CREATE the window receives exactly WM_SIZE and then WM_MOVE. Without kWsVisible
// it is not shown.
TEST_F(FakePlatformTest, WindowsGetSizeAndMoveAfterCreation) {
    WindowHandle w = Make(kWsPopup);
    std::vector<uint32_t> messages = fake.MessagesTo(w);
    auto create = std::find(messages.begin(), messages.end(), kWmCreate);
    ASSERT_NE(create, messages.end());
    EXPECT_EQ(std::vector<uint32_t>(create + 1, messages.end()),
              (std::vector<uint32_t>{kWmSize, kWmMove}));
    EXPECT_FALSE(fake.IsWindowShown(w));
}

// A maximized window with a caption covers the work area plus a 4-pixel sizing border on each
// side. A popup covers the whole 1920 by 1080 screen. Restoring returns the rectangle from
// creation.
TEST_F(FakePlatformTest, MaximisedCaptionWindowsCoverTheWorkAreaAndPopupsTheScreen) {
    WindowHandle captioned = Make(kWsOverlappedWindow | kWsVisible);
    fake.ShowNativeWindow(captioned, kSwMaximize);
    Rect r;
    fake.GetWindowRectangle(captioned, r);
    EXPECT_EQ(r, (Rect{-4, -4, 1924, 1044}));  // work area plus the sizing border
    fake.ShowNativeWindow(captioned, kSwRestore);
    fake.GetWindowRectangle(captioned, r);
    EXPECT_EQ(r, (Rect{10, 20, 110, 70}));

    WindowHandle popup = Make(kWsPopup | kWsVisible);
    fake.ShowNativeWindow(popup, kSwMaximize);
    fake.GetWindowRectangle(popup, r);
    EXPECT_EQ(r, (Rect{0, 0, 1920, 1080}));
}

// Replacing the style through SetWindowField drops visibility. kSwpShowWindow shows the window
// again, puts kWsVisible back into the style and makes it the active window.
TEST_F(FakePlatformTest, StyleReplacementDropsVisibilityUntilShownAgain) {
    WindowHandle w = Make(kWsOverlappedWindow | kWsVisible);
    fake.SetWindowField(w, kGwlStyle, static_cast<intptr_t>(kWsPopup));
    EXPECT_FALSE(fake.IsWindowShown(w));
    fake.SetWindowPosition(w, nullptr, 0, 0, 1920, 1080, kSwpShowWindow);
    EXPECT_TRUE(fake.IsWindowShown(w));
    EXPECT_EQ(static_cast<uint32_t>(fake.GetWindowField(w, kGwlStyle)), kWsPopup | kWsVisible);
    EXPECT_EQ(fake.GetActiveNativeWindow(), w);
}

// A newly shown owned popup takes the focus. Clicking the owner moves activation and focus back to
// it, and the popup receives WM_KILLFOCUS.
TEST_F(FakePlatformTest, ClickingTheOwnerTakesFocusFromItsPopup) {
    WindowHandle owner = Make(kWsPopup | kWsVisible, nullptr, {0, 0, 300, 300});
    WindowHandle popup = Make(kWsPopup | kWsVisible, owner, {400, 0, 450, 50});
    ASSERT_EQ(fake.GetFocusWindow(), popup);
    fake.ClearLog();
    fake.Click(owner, {10, 10});
    fake.Pump();
    EXPECT_EQ(fake.GetActiveNativeWindow(), owner);
    EXPECT_EQ(fake.GetFocusWindow(), owner);
    std::vector<uint32_t> toPopup = fake.MessagesTo(popup);
    EXPECT_NE(std::find(toPopup.begin(), toPopup.end(), kWmKillFocus), toPopup.end());
    // Hiding the active window activates its owner.
    fake.SetFocusWindow(popup);
    fake.ShowNativeWindow(popup, kSwHide);
    EXPECT_EQ(fake.GetActiveNativeWindow(), owner);
}

// lastActivation keeps the low word of the last WM_ACTIVATE sent to a window, or all ones if there
// was none. A click activates with kWaClickActive, a programmatic focus change with kWaActive.
TEST_F(FakePlatformTest, ActivationTellsAClickFromAProgrammaticOne) {
    WindowHandle first = Make(kWsPopup | kWsVisible, nullptr, {0, 0, 300, 300});
    WindowHandle second = Make(kWsPopup | kWsVisible, nullptr, {400, 0, 500, 100});
    auto lastActivation = [&](WindowHandle w) {
        uintptr_t state = ~uintptr_t{0};
        for (const auto& m : fake.delivered())
            if (m.window == w && m.message == kWmActivate) state = LowWord(m.wParam);
        return state;
    };
    ASSERT_EQ(fake.GetActiveNativeWindow(), second);
    fake.Click(first, {10, 10});
    EXPECT_EQ(lastActivation(first), kWaClickActive);
    EXPECT_EQ(lastActivation(second), kWaInactive);
    fake.SetFocusWindow(second);
    EXPECT_EQ(lastActivation(second), kWaActive);
}

// Default processing of WM_SETCURSOR reads the hit-test code from the low word of lParam and
// answers 1. The cursor is set to kHand before each case, so every expected shape is a visible
// change; a caption hit gives the arrow.
TEST_F(FakePlatformTest, DefaultProcessingShowsTheCursorOfTheBorderUnderThePointer) {
    WindowHandle w = Make(kWsPopup | kWsVisible);
    const struct {
        intptr_t hit;
        CursorShape cursor;
    } cases[] = {
        {kHtLeft, CursorShape::kSizeWE},      {kHtBottom, CursorShape::kSizeNS},
        {kHtTopLeft, CursorShape::kSizeNWSE}, {kHtBottomLeft, CursorShape::kSizeNESW},
        {kHtCaption, CursorShape::kArrow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hit);
        fake.SetCursorShape(CursorShape::kHand);
        EXPECT_EQ(fake.SendWindowMessage(w, kWmSetCursor, reinterpret_cast<uintptr_t>(w),
                                         MakeLParam(static_cast<int>(c.hit), kWmMouseMove)),
                  1);
        EXPECT_EQ(fake.cursorShape(), c.cursor);
    }
}

// Destroying the child that holds the capture releases it. WM_CAPTURECHANGED arrives before
// WM_DESTROY, and the parent survives.
TEST_F(FakePlatformTest, DestroyingTheCaptureHolderReleasesTheCapture) {
    WindowHandle top = Make(kWsPopup | kWsVisible);
    WindowHandle child = Make(kWsChild | kWsVisible, top, {0, 0, 10, 10});
    fake.SetCaptureWindow(child);
    fake.ClearLog();
    fake.DestroyNativeWindow(child);
    EXPECT_EQ(fake.GetCaptureWindow(), nullptr);
    std::vector<uint32_t> toChild = fake.MessagesTo(child);
    auto changed = std::find(toChild.begin(), toChild.end(), kWmCaptureChanged);
    auto destroyed = std::find(toChild.begin(), toChild.end(), kWmDestroy);
    EXPECT_LT(changed, destroyed);
    EXPECT_TRUE(fake.IsWindowAlive(top));
}

// The later-created window lies above the earlier one, and a point inside a child resolves to that
// child. The repositioning call with kSwpNoMove and kSwpNoSize raises `below`, so it then wins at
// (150, 150).
TEST_F(FakePlatformTest, WindowAtScreenFindsTheTopmostWindowAndItsChild) {
    WindowHandle below = Make(kWsPopup | kWsVisible, nullptr, {0, 0, 300, 300});
    WindowHandle above = Make(kWsPopup | kWsVisible, nullptr, {100, 100, 200, 200});
    WindowHandle child = Make(kWsChild | kWsVisible, above, {10, 10, 20, 20});
    EXPECT_EQ(fake.WindowAtScreen({50, 50}), below);
    EXPECT_EQ(fake.WindowAtScreen({150, 150}), above);
    EXPECT_EQ(fake.WindowAtScreen({115, 115}), child);
    fake.SetWindowPosition(below, nullptr, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize);
    EXPECT_EQ(fake.WindowAtScreen({150, 150}), below);
}

// Idle steps run in registration order, one per idle turn. The first posts a message so the loop
// keeps going, and the second posts quit code 7. A second run has no steps and no messages, so it
// gives up with -1 and marks the loop starved.
TEST_F(FakePlatformTest, LoopRunsIdleStepsReturnsTheQuitCodeAndGivesUpWhenStarved) {
    std::vector<int> order;
    fake.WhenIdle([&] {
        order.push_back(1);
        fake.PostWindowMessage(nullptr, kWmUser, 0, 0);
    });
    fake.WhenIdle([&] {
        order.push_back(2);
        fake.PostQuit(7);
    });
    EXPECT_EQ(fake.RunMessageLoop(nullptr), 7);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(fake.loopStarved());
    EXPECT_EQ(fake.RunMessageLoop(nullptr), -1);
    EXPECT_TRUE(fake.loopStarved());
}

// Pump leaves the quit queued, so the loop then returns 3. After EndProcess the first code wins:
// 1, not 5. The loop returns that code and ignores the quit 0 posted later.
TEST_F(FakePlatformTest, PumpLeavesTheQuitForTheLoopAndEndProcessStopsIt) {
    fake.PostQuit(3);
    fake.Pump();
    EXPECT_EQ(fake.RunMessageLoop(nullptr), 3);
    fake.EndProcess(1);
    fake.EndProcess(5);
    fake.PostQuit(0);
    EXPECT_EQ(fake.RunMessageLoop(nullptr), 1);
    EXPECT_EQ(fake.exitCode(), 1);
}

// Scripted answers are used in order: a fixed value first, then a callback that sees the call
// while the box is up. Unscripted boxes give kIdNo for yes/no and kIdOk for OK, and each record
// notes whether it was scripted.
TEST_F(FakePlatformTest, MessageBoxesAnswerFromTheScriptInOrder) {
    fake.AnswerMessageBox(kIdYes);
    bool ranWhileUp = false;
    fake.AnswerMessageBox([&](const MessageBoxCall& call) {
        ranWhileUp = call.text == WString(u"second");
        return kIdNo;
    });
    EXPECT_EQ(fake.ShowMessageBox(nullptr, u"first", u"提示", kMbYesNo | kMbIconInformation),
              kIdYes);
    EXPECT_EQ(fake.ShowMessageBox(nullptr, u"second", u"提示", kMbYesNo), kIdNo);
    EXPECT_TRUE(ranWhileUp);
    // Unscripted: the answer that changes nothing.
    EXPECT_EQ(fake.ShowMessageBox(nullptr, u"third", u"c", kMbYesNo), kIdNo);
    EXPECT_EQ(fake.ShowMessageBox(nullptr, u"fourth", u"c", kMbOk), kIdOk);
    ASSERT_EQ(fake.messageBoxes().size(), 4u);
    EXPECT_EQ(fake.messageBoxes()[0].flags, kMbYesNo | kMbIconInformation);
    EXPECT_TRUE(fake.messageBoxes()[1].scripted);
    EXPECT_FALSE(fake.messageBoxes()[2].scripted);
}

// Two platforms on one FakeSystem act as two processes sharing markers. A marker is visible only
// after it is created. Closing the creator's handle leaves it open while `seen` holds it.
TEST_F(FakePlatformTest, InstanceMarkersAreSharedBetweenProcessesOfOneMachine) {
    FakePlatform second(system);
    EXPECT_EQ(second.OpenInstanceMarker(u"雾港棋局"), nullptr);
    MarkerHandle first = fake.CreateInstanceMarker(u"雾港棋局");
    MarkerHandle seen = second.OpenInstanceMarker(u"雾港棋局");
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(second.OpenInstanceMarker(u"other"), nullptr);
    fake.CloseInstanceMarker(first);
    EXPECT_NE(second.OpenInstanceMarker(u"雾港棋局"), nullptr);  // still held by `seen`
    // An empty name is never found, even after it was "created".
    fake.CreateInstanceMarker(u"");
    EXPECT_EQ(second.OpenInstanceMarker(u""), nullptr);
}

// The doubled slash is normalised to one backslash before the shortcut is stored. A path outside
// the desktop is refused, and so is any save once desktopWritable is false.
TEST_F(FakePlatformTest, ShortcutLandsOnTheDesktopUnderItsNormalisedName) {
    WString desktop = fake.GetDesktopFolder();
    EXPECT_TRUE(fake.SaveShortcut(desktop + u"//雾港棋局.lnk", u"C:\\x.exe"));
    EXPECT_EQ(system.desktopFiles[desktop + u"\\雾港棋局.lnk"], WString(u"C:\\x.exe"));
    EXPECT_FALSE(fake.SaveShortcut(u"C:\\Elsewhere\\a.lnk", u"C:\\x.exe"));
    system.desktopWritable = false;
    EXPECT_FALSE(fake.SaveShortcut(desktop + u"\\b.lnk", u"C:\\x.exe"));
}

// A successful write is stored, and closing the key brings the open count back to 0. A failing
// write leaves the old value in place, and a failing open returns null.
TEST_F(FakePlatformTest, StartupValueAndItsFailures) {
    StartupKeyHandle key = fake.OpenStartupKey();
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(fake.SetStartupValue(key, u"TEST", u"C:\\k.exe"));
    fake.CloseStartupKey(key);
    EXPECT_EQ(system.startupValues[u"TEST"], WString(u"C:\\k.exe"));
    EXPECT_EQ(fake.openStartupKeys(), 0);
    system.startupValueWriteFails = true;
    key = fake.OpenStartupKey();
    EXPECT_FALSE(fake.SetStartupValue(key, u"TEST", u"other"));
    fake.CloseStartupKey(key);
    EXPECT_EQ(system.startupValues[u"TEST"], WString(u"C:\\k.exe"));
    system.startupKeyOpenFails = true;
    EXPECT_EQ(fake.OpenStartupKey(), nullptr);
}

// Of the three entries, the normal one is deleted, the cookie is kept and the in-use entry counts
// as failed. That leaves two entries, with the cookie first.
TEST_F(FakePlatformTest, CacheCleanKeepsCookiesAndEntriesInUse) {
    system.cache = {{u"http://a/page", kNormalCacheEntry, false},
                    {u"Cookie:u@a/", kCookieCacheEntry, false},
                    {u"http://a/pic.png", kNormalCacheEntry, true}};
    CacheCleanResult result = fake.CleanBrowserCache();
    EXPECT_EQ(result.entries, 3);
    EXPECT_EQ(result.deleted, 1);
    EXPECT_EQ(result.keptCookies, 1);
    EXPECT_EQ(result.failed, 1);
    ASSERT_EQ(system.cache.size(), 2u);
    EXPECT_EQ(system.cache[0].url, WString(u"Cookie:u@a/"));
}

// Adding the same icon twice fails. A 128-character tip is refused even under a new id. TrayMouse
// posts the icon's callback message with the mouse message as lParam, and the owner receives it on
// the pump.
TEST_F(FakePlatformTest, TrayIconCallbacksAndTheShippedMenu) {
    fake.resources().AddShipped();
    WindowHandle owner = Make(kWsOverlappedWindow | kWsVisible);
    TrayIconData data;
    data.owner = owner;
    data.flags = kNifMessage | kNifIcon | kNifTip;
    data.callbackMessage = kWmUser + 1;
    data.tip = u"雾港棋局";
    EXPECT_TRUE(fake.NotifyTrayIcon(kNimAdd, data));
    EXPECT_FALSE(fake.NotifyTrayIcon(kNimAdd, data));
    TrayIconData longTip = data;
    longTip.id = 1;
    longTip.tip = WString(std::u16string(128, u'x'));
    EXPECT_FALSE(fake.NotifyTrayIcon(kNimAdd, longTip));

    fake.ClearLog();
    EXPECT_TRUE(fake.TrayMouse(owner, 0, kWmRButtonDown));
    fake.Pump();
    bool got = false;
    for (const auto& m : fake.delivered())
        got |= m.window == owner && m.message == kWmUser + 1 && m.lParam == kWmRButtonDown;
    EXPECT_TRUE(got);

    // Menu 105 from the shipped resources lists two items. The chosen id 40007 is returned and
    // also posted as a WM_COMMAND, which is the only message the owner gets on the next pump. An
    // id outside the menu makes TrackMenu return 0.
    fake.ChooseMenuItem(40007);
    EXPECT_EQ(fake.TrackMenu(105, 0, owner, {5, 6}, kTpmRightButton), 40007);
    ASSERT_EQ(fake.menus().size(), 1u);
    const MenuCall& menu = fake.menus()[0];
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].id, 40006);
    EXPECT_EQ(menu.items[0].text, WString(u"显示游戏界面"));
    EXPECT_EQ(menu.items[1].text, WString(u"退出游戏"));
    fake.ClearLog();
    fake.Pump();
    ASSERT_EQ(fake.MessagesTo(owner), std::vector<uint32_t>{kWmCommand});
    EXPECT_EQ(LowWord(fake.delivered()[0].wParam), 40007);

    fake.ChooseMenuItem(12345);  // not in the menu: dismissed
    EXPECT_EQ(fake.TrackMenu(105, 0, owner, {5, 6}, kTpmRightButton), 0);
    EXPECT_TRUE(fake.NotifyTrayIcon(kNimDelete, data));
    EXPECT_TRUE(fake.trayIcons().empty());
}

// Shipped icon 103 loaded at 16 by 16 gives 256 ARGB pixels, at least one with non-zero alpha.
// Destroying it brings the live count to 0, and an unknown id gives null.
TEST_F(FakePlatformTest, ShippedIconLoadsAtTheAskedSize) {
    fake.resources().AddShipped();
    IconHandle icon = fake.LoadIconResource(103, 16, 16);
    ASSERT_NE(icon, nullptr);
    IconPixels pixels;
    ASSERT_TRUE(fake.GetIconPixels(icon, pixels));
    EXPECT_EQ(pixels.width, 16);
    EXPECT_EQ(pixels.argb.size(), 256u);
    EXPECT_TRUE(std::any_of(pixels.argb.begin(), pixels.argb.end(),
                            [](uint32_t p) { return (p >> 24) != 0; }));
    fake.DestroyIcon(icon);
    EXPECT_EQ(fake.liveIcons(), 0);
    EXPECT_EQ(fake.LoadIconResource(999, 16, 16), nullptr);
}

// Records every dispatch id. For BeforeNavigate2 it also records the URL and cancels when the URL
// contains "client=", by writing kVariantTrue through the cancel pointer.
class RecordingSink : public IBrowserEventSink {
public:
    HResult OnBrowserEvent(int dispid, BrowserEventArgs& args) override {
        events.push_back(dispid);
        if (dispid == kDispidBeforeNavigate2) {
            urls.push_back(args.url->stringValue);
            if (args.url->stringValue.Find(u"client=") >= 0) *args.cancel = kVariantTrue;
        }
        return kSOk;
    }
    std::vector<int> events;
    std::vector<WString> urls;
};

// Events reach the sink only after ConnectEvents, yet the earlier navigation is still listed in
// navigations. RaiseBeforeNavigate returns whether the sink cancelled. Navigate raises
// BeforeNavigate2, NavigateComplete2 and DocumentComplete. Resetting the peer ends the state and
// the host window, after which raises return false and deliver nothing.
TEST_F(FakePlatformTest, BrowserDeliversEventsOnlyWhenConnectedAndReadsCancelBack) {
    WindowHandle owner = Make(kWsPopup | kWsVisible);
    std::unique_ptr<IBrowserPeer> peer = fake.CreateBrowser(owner, {0, 0, 50, 40});
    ASSERT_NE(peer, nullptr);
    std::shared_ptr<FakeBrowserState> state = fake.browsers().back();
    RecordingSink sink;
    peer->Navigate(u"about:blank");
    EXPECT_TRUE(sink.events.empty());
    peer->ConnectEvents(&sink);
    EXPECT_FALSE(state->RaiseBeforeNavigate(u"http://op/login"));
    EXPECT_TRUE(state->RaiseBeforeNavigate(u"http://op/x?client=1", state->FrameObject(0)));
    peer->Navigate(u"http://op/next");
    EXPECT_EQ(sink.events, (std::vector<int>{kDispidBeforeNavigate2, kDispidBeforeNavigate2,
                                             kDispidBeforeNavigate2, kDispidNavigateComplete2,
                                             kDispidDocumentComplete}));
    EXPECT_EQ(state->currentUrl, WString(u"http://op/next"));
    EXPECT_EQ(state->navigations, (std::vector<WString>{u"about:blank", u"http://op/next"}));

    WindowHandle host = peer->HostWindow();
    EXPECT_TRUE(fake.IsWindowAlive(host));
    EXPECT_EQ(fake.GetParentWindow(host), owner);
    peer.reset();
    EXPECT_FALSE(state->alive);
    EXPECT_FALSE(fake.IsWindowAlive(host));
    EXPECT_FALSE(state->RaiseBeforeNavigate(u"http://op/x?client=2"));
    EXPECT_EQ(sink.events.size(), 5u);
}

}  // namespace
}  // namespace kavo::fake

/*
 * Covers the game window opened from the login page: which navigations are intercepted (from the
 * top page and from a frame), how GameAddressFrom picks the address to open, and how the window
 * then behaves. Each GameWindowTest opens the game in one idle step and runs its checks in the
 * next; the checks cover the title, the logo, maximise and restore, the tray icon and its menu,
 * hiding, the link and reload buttons, and F8 full screen. The fake work area is 1920 x 1040 on a
 * 1920 x 1080 screen.
 */
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "resource_ids.h"
#include "skin/image.h"
#include "skin/paint_manager.h"
#include "windows/tray_icon.h"

namespace kavo::test {
namespace {

const WString kGameAddress = u"http://game.example/play?client=1&zone=3";
const Rect kWorkArea = {0, 0, 1920, 1040};
const Rect kScreen = {0, 0, 1920, 1080};
// The game window's restored place: 1286 x 768, centred in the work area.
const Rect kRestored = {317, 136, 317 + 1286, 136 + 768};

// Counts live KavoClientFrame windows other than the login window and the pane, which share that
// class.
int CountGameWindows(const fake::FakePlatform& platform, WindowHandle login, WindowHandle pane) {
    int count = 0;
    for (WindowHandle w : platform.LiveWindows()) {
        const fake::FakeWindow* record = platform.Window(w);
        if (record->className == WString(u"KavoClientFrame") && w != login && w != pane) ++count;
    }
    return count;
}

class InterceptionTest : public ClientTest, public ::testing::WithParamInterface<bool> {};

// NavigateAsUser returns whether the navigation proceeds: addresses without the lower-case keyword
// pass, the keyword address is cancelled and opens one maximised game window whose browser loads
// about:blank and then that address. A second keyword navigation is also cancelled and leaves the
// window, its page and its state as they were.
TEST_P(InterceptionTest, KeywordNavigationOpensOneMaximisedGameWindow) {
    const bool inFrame = GetParam();
    Then([&] {
        Pump();
        fake::FakeBrowserState* page = BrowserIn(Pane()->GetHWND());
        ASSERT_NE(page, nullptr);
        ComObject* frame = inFrame ? page->FrameObject(0) : nullptr;
        // Addresses without the keyword, or with it in another case, go through.
        EXPECT_TRUE(page->NavigateAsUser(u"http://127.0.0.1:18517/news.html", frame));
        EXPECT_TRUE(page->NavigateAsUser(u"http://game.example/?Client=1", frame));
        EXPECT_EQ(Game(), nullptr);

        EXPECT_FALSE(page->NavigateAsUser(kGameAddress, frame));
        ASSERT_NE(Game(), nullptr);
        const WindowHandle game = Game()->GetHWND();
        Pump();
        EXPECT_TRUE(platform->IsMaximized(game));
        EXPECT_EQ(ScreenRect(game), kWorkArea);
        EXPECT_FALSE(platform->IsWindowShown(Login()->GetHWND()));
        EXPECT_FALSE(platform->IsWindowShown(Pane()->GetHWND()));
        EXPECT_TRUE(ControlVisible(*Game(), u"restorebtn"));
        EXPECT_FALSE(ControlVisible(*Game(), u"maxbtn"));
        fake::FakeBrowserState* gamePage = BrowserIn(game);
        ASSERT_NE(gamePage, nullptr);
        EXPECT_EQ(gamePage->navigations, (std::vector<WString>{u"about:blank", kGameAddress}));

        // A second keyword navigation is cancelled and changes nothing else.
        const size_t windows = platform->LiveWindows().size();
        CMircroClientPlayFrame* first = Game();
        EXPECT_FALSE(page->NavigateAsUser(u"http://other.example/?client=2", frame));
        Pump();
        EXPECT_EQ(Game(), first);
        EXPECT_EQ(platform->LiveWindows().size(), windows);
        EXPECT_EQ(CountGameWindows(*platform, Login()->GetHWND(), Pane()->GetHWND()), 1);
        EXPECT_EQ(gamePage->navigations, (std::vector<WString>{u"about:blank", kGameAddress}));
        EXPECT_TRUE(platform->IsMaximized(game));
        EXPECT_FALSE(platform->IsWindowShown(Login()->GetHWND()));
    });
    Run();
}

INSTANTIATE_TEST_SUITE_P(TopPageAndFrame, InterceptionTest, ::testing::Values(false, true));

// Cases: an address starting with http or https is kept whole; otherwise the tail from the first
// later http is opened, trailing characters included; with no http the address is kept as it is.
TEST(GameAddressTest, KeepsTheTailFromTheFirstPlainHttpAfterTheStart) {
    const struct {
        const char16_t* address;
        const char16_t* opened;
    } cases[] = {
        {u"http://a.example/?client=1", u"http://a.example/?client=1"},
        {u"https://a.example/?client=1", u"https://a.example/?client=1"},
        {u"https://a.example/go?client=1&to=http://b.example/x", u"http://b.example/x"},
        {u"javascript:open('http://b.example/?client=1')", u"http://b.example/?client=1')"},
        {u"client=", u"client="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.address).ToUtf8());
        EXPECT_EQ(GameAddressFrom(c.address), WString(c.opened));
    }
}

class GameWindowTest : public ClientTest {
protected:
    // Starts the client and opens the game window, then runs `step`.
    void WithGame(std::function<void()> step) {
        // Two separate idle steps, so `step` runs only after the loop has processed the game
        // window's creation.
        Then([this] { OpenGame(kGameAddress); });
        Then(std::move(step));
    }
    WindowHandle GameWnd() const { return Game()->GetHWND(); }
};

// Before any completion the title is the class name; a completion, even a frame's, copies the top
// document's title to the window and the titelLabel control, and an empty title leaves the
// previous one.
TEST_F(GameWindowTest, TitleFollowsThePageAndIgnoresEmptyTitles) {
    WithGame([&] {
        Pump();
        fake::FakeBrowserState* page = BrowserIn(GameWnd());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(platform->GetWindowTitle(GameWnd()), WString(u"KavoClientFrame"));
        page->title = u"雾港棋局 - 一区";
        page->RaiseNavigateComplete(kGameAddress);
        EXPECT_EQ(platform->GetWindowTitle(GameWnd()), WString(u"雾港棋局 - 一区"));
        EXPECT_EQ(Game()->GetPaintManager().FindControl(u"titelLabel")->GetText(),
                  WString(u"雾港棋局 - 一区"));
        // A frame's completion reads the top document's title again.
        page->title = u"第二页";
        page->RaiseNavigateComplete(u"http://game.example/frame", page->FrameObject(1));
        EXPECT_EQ(platform->GetWindowTitle(GameWnd()), WString(u"第二页"));
        page->title = WString();
        page->RaiseNavigateComplete(kGameAddress);
        EXPECT_EQ(platform->GetWindowTitle(GameWnd()), WString(u"第二页"));
    });
    Run();
}

// The logo image is decoded at the small-icon metrics without alpha, while the window's own small
// icon stays unset.
TEST_F(GameWindowTest, LogoIsTheSmallApplicationIcon) {
    WithGame([&] {
        PaintManager& manager = Game()->GetPaintManager();
        EXPECT_EQ(manager.FindControl(u"logo")->GetBkImage(), WString(u"Logo.png"));
        const ImageData* logo = manager.GetImageTable().Find(u"Logo.png");
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->width, platform->GetMetric(kSmCxSmIcon));
        EXPECT_EQ(logo->height, platform->GetMetric(kSmCySmIcon));
        EXPECT_FALSE(logo->alpha);
        // The window keeps the system's icons: only the tray and the logo
        // show the application icon.
        EXPECT_EQ(Record(GameWnd())->smallIcon, nullptr);
    });
    Run();
}

// Restore gives kRestored and maximise the whole work area, the two buttons swapping visibility
// each time; minimise minimises.
TEST_F(GameWindowTest, MaximiseAndRestoreButtonsSwap) {
    WithGame([&] {
        ClickControl(*Game(), u"restorebtn");
        EXPECT_FALSE(platform->IsMaximized(GameWnd()));
        EXPECT_EQ(ScreenRect(GameWnd()), kRestored);
        EXPECT_FALSE(ControlVisible(*Game(), u"restorebtn"));
        EXPECT_TRUE(ControlVisible(*Game(), u"maxbtn"));
        ClickControl(*Game(), u"maxbtn");
        EXPECT_TRUE(platform->IsMaximized(GameWnd()));
        EXPECT_EQ(ScreenRect(GameWnd()), kWorkArea);
        EXPECT_TRUE(ControlVisible(*Game(), u"restorebtn"));
        EXPECT_FALSE(ControlVisible(*Game(), u"maxbtn"));
        ClickControl(*Game(), u"minbtn");
        EXPECT_TRUE(platform->IsMinimized(GameWnd()));
    });
    Run();
}

// One tray icon, id 0, owned by the game window, with callback message kWmUser + 1 and the client
// name as tip; both a left press and a double click on it bring back a hidden window maximised,
// but a minimised window stays minimised.
TEST_F(GameWindowTest, TrayIconCarriesTheClientNameAndBringsBackAHiddenWindow) {
    WithGame([&] {
        ASSERT_EQ(platform->trayIcons().size(), 1u);
        const TrayIconData& icon = platform->trayIcons().begin()->second;
        EXPECT_EQ(icon.owner, GameWnd());
        EXPECT_EQ(icon.id, 0u);
        EXPECT_EQ(icon.flags, kNifMessage | kNifIcon | kNifTip);
        EXPECT_EQ(icon.callbackMessage, kWmUser + 1);
        EXPECT_NE(icon.icon, nullptr);
        EXPECT_EQ(icon.tip, WString(u"雾港棋局"));

        for (uint32_t click : {kWmLButtonDown, kWmLButtonDblClk}) {
            ClickControl(*Game(), u"hidebtn");
            EXPECT_FALSE(platform->IsWindowShown(GameWnd()));
            EXPECT_EQ(platform->trayIcons().size(), 1u);
            EXPECT_TRUE(platform->TrayMouse(GameWnd(), 0, click));
            Pump();
            EXPECT_TRUE(platform->IsWindowShown(GameWnd()));
            EXPECT_TRUE(platform->IsMaximized(GameWnd()));
        }
        // A minimised window stays minimised.
        ClickControl(*Game(), u"minbtn");
        platform->TrayMouse(GameWnd(), 0, kWmLButtonDown);
        Pump();
        EXPECT_TRUE(platform->IsMinimized(GameWnd()));
    });
    Run();
}

TEST_F(GameWindowTest, HideGoesToTheTrayOnlyWhereTheIconCanBeReached) {
    WithGame([&] {
        // Without a notification area a hidden game could not come back:
        // the window is minimised instead and stays on the taskbar.
        struct Case {
            bool noNotificationArea;
            bool shown;
            bool minimised;
        };
        // With a notification area, hide leaves the window unshown and not minimised; without one
        // it stays shown and is minimised. The tray icon exists in both cases, and the window is
        // restored and shown between cases.
        for (const Case& c : {Case{false, false, false}, Case{true, true, true}}) {
            SCOPED_TRACE(c.noNotificationArea);
            platform->noNotificationArea = c.noNotificationArea;
            ClickControl(*Game(), u"hidebtn");
            EXPECT_EQ(platform->IsWindowShown(GameWnd()), c.shown);
            EXPECT_EQ(platform->IsMinimized(GameWnd()), c.minimised);
            EXPECT_EQ(platform->trayIcons().size(), 1u);
            platform->ShowNativeWindow(GameWnd(), kSwRestore);
            platform->ShowNativeWindow(GameWnd(), kSwShow);
            Pump();
        }
    });
    Run();
}

// The show item is queued before the right click; the menu is sub-menu 0 of IDR_TRAY_MENU, opened
// at the cursor for the game window with kTpmRightButton, and picking it shows the hidden window
// again.
TEST_F(GameWindowTest, TrayMenuShowsTheGame) {
    WithGame([&] {
        ClickControl(*Game(), u"hidebtn");
        platform->ChooseMenuItem(IDM_SHOW_GAME);
        platform->TrayMouse(GameWnd(), 0, kWmRButtonDown);
        Pump();
        ASSERT_EQ(platform->menus().size(), 1u);
        const fake::MenuCall& menu = platform->menus()[0];
        EXPECT_EQ(menu.menuId, IDR_TRAY_MENU);
        EXPECT_EQ(menu.subMenuIndex, 0);
        EXPECT_EQ(menu.owner, GameWnd());
        EXPECT_EQ(menu.flags, kTpmRightButton);
        EXPECT_EQ(menu.point, platform->GetCursorPosition());
        ASSERT_EQ(menu.items.size(), 2u);
        EXPECT_EQ(menu.items[0].text, WString(u"显示游戏界面"));
        EXPECT_EQ(menu.items[1].text, WString(u"退出游戏"));
        EXPECT_TRUE(platform->IsWindowShown(GameWnd()));
    });
    Run();
}

// Each link button hands its configured address to the platform to open; refresh and re-enter each
// reload the game page once, and neither hides the window.
TEST_F(GameWindowTest, LinkAndReloadButtons) {
    WithGame([&] {
        const struct {
            const char16_t* button;
            const char* address;
        } links[] = {
            {u"guanfangbtn", KAVO_OFFICIAL_URL},
            {u"chargebtn", KAVO_RECHARGE_URL},
            {u"luntanbtn", KAVO_FORUM_URL},
            {u"kefubtn", KAVO_SUPPORT_URL},
        };
        for (const auto& link : links) {
            SCOPED_TRACE(WString(link.button).ToUtf8());
            ClickControl(*Game(), link.button);
            ASSERT_FALSE(platform->openedAddresses().empty());
            EXPECT_EQ(platform->openedAddresses().back(), WString::FromUtf8(link.address));
        }
        fake::FakeBrowserState* page = BrowserIn(GameWnd());
        ASSERT_NE(page, nullptr);
        ClickControl(*Game(), u"refreshbtn");
        ClickControl(*Game(), u"reenterbtn");
        EXPECT_EQ(page->refreshes, 2);
        EXPECT_TRUE(platform->IsWindowShown(GameWnd()));
    });
    Run();
}

// Each F8 is checked in a later idle step so the loop has handled it. The first F8 turns the
// window into a plain popup covering the whole screen, the second brings back the maximised style
// on the work area; while the page's host has the focus and consumes F8, the key goes to the page
// and the style stays.
TEST_F(GameWindowTest, F8TogglesFullScreenWhenTheWindowHasTheFocus) {
    WithGame([&] {
        ClickControl(*Game(), u"restorebtn");  // a press on the toolbar focuses the window
        EXPECT_EQ(platform->GetFocusWindow(), GameWnd());
        platform->PressKey(kVkF8);
    });
    Then([&] {
        EXPECT_EQ(Record(GameWnd())->style & ~kWsVisible, kWsPopup);
        EXPECT_EQ(ScreenRect(GameWnd()), kScreen);
        platform->PressKey(kVkF8);
    });
    Then([&] {
        EXPECT_EQ(Record(GameWnd())->style & ~kWsVisible, kWsMaximize);
        EXPECT_EQ(ScreenRect(GameWnd()), kWorkArea);
        // Keys typed into the page stay with the page.
        fake::FakeBrowserState* page = BrowserIn(GameWnd());
        platform->SetFocusWindow(page->host);
        page->consumedKeys.insert(kVkF8);
        platform->PressKey(kVkF8);
    });
    Then([&] {
        EXPECT_EQ(Record(GameWnd())->style & ~kWsVisible, kWsMaximize);
        fake::FakeBrowserState* page = BrowserIn(GameWnd());
        EXPECT_FALSE(page->translatedKeys.empty());
    });
    Run();
}

}  // namespace
}  // namespace kavo::test

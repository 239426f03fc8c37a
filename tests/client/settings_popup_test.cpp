/*
 * Tests of the game window's settings popup, run against the fake platform and system state of
 * ClientTest. Each test queues steps with Then and then calls Run. WithPlacedGame first opens the
 * game window, restores it and moves it to a known place, and every popup position below follows
 * from that placement. The popup opens on a click of the game's "setbtn" control, and its actions
 * run on clicks of its named controls. The results are read back from window records, focus,
 * stored start-up values, the cache and the diagnostics list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_fixture.h"
#include "skin/control.h"
#include "windows/settings_actions.h"

namespace kavo::test {
namespace {

// The work area is the screen less 40 pixels at the bottom: maximising fills kWorkArea, full
// screen fills kScreen.
const Rect kWorkArea = {0, 0, 1920, 1040};
const Rect kScreen = {0, 0, 1920, 1080};

class SettingsPopupTest : public ClientTest {
protected:
    // Opens the game window, restores it and puts it at (100, 50).
    void WithPlacedGame(std::function<void()> step) {
        // The step ends with Pump, so the caller's step starts only after the restore and the move
        // have been handled.
        Then([this] {
            OpenGame();
            ClickControl(*Game(), u"restorebtn");
            platform->MoveNativeWindow(GameWnd(), 100, 50, 1286, 768, true);
            Pump();
        });
        Then(std::move(step));
    }
    WindowHandle GameWnd() const { return Game()->GetHWND(); }
    // Null when no popup object exists, so PopupShown is false both before the first click and
    // after the popup has been ended.
    WindowHandle PopupWnd() const { return Popup() ? Popup()->GetHWND() : nullptr; }
    bool PopupShown() const { return PopupWnd() && platform->IsWindowShown(PopupWnd()); }
};

TEST_F(SettingsPopupTest, OpensBelowTheSettingsButtonAndKeepsItsFirstPlace) {
    WithPlacedGame([&] {
        // Worked placement: the game sits at (100, 50) and setbtn's bottom-right corner is (1159,
        // 25), so the popup's top-left is expected at (100 + 1159, 50 + 25) = (1259, 75), with a
        // 58 x 54 size.
        EXPECT_EQ(ControlPos(*Game(), u"setbtn"), (Rect{1121, 7, 1159, 25}));
        ClickControl(*Game(), u"setbtn");
        ASSERT_NE(Popup(), nullptr);
        EXPECT_TRUE(PopupShown());
        EXPECT_EQ(ScreenRect(PopupWnd()), (Rect{1259, 75, 1259 + 58, 75 + 54}));
        EXPECT_EQ(platform->GetOwnerWindow(PopupWnd()), GameWnd());
        EXPECT_TRUE(Record(PopupWnd())->exStyle & kWsExToolWindow);
        // The popup takes the focus when it opens, and the next check relies on that: losing the
        // focus hides it.
        EXPECT_EQ(platform->GetFocusWindow(), PopupWnd());

        // Clicking the game window takes the focus away: the popup hides.
        platform->Click(GameWnd(), {400, 300});
        Pump();
        EXPECT_FALSE(PopupShown());

        // Shown again at its first place although the game window moved.
        ColorSkinWindow* first = Popup();
        // The window is moved without Pump. A popup placed anew from the moved window would sit at
        // (1459, 225), so (1259, 75) shows that the first place is reused by the same object.
        platform->MoveNativeWindow(GameWnd(), 300, 200, 1286, 768, true);
        ClickControl(*Game(), u"setbtn");
        EXPECT_EQ(Popup(), first);
        EXPECT_TRUE(PopupShown());
        EXPECT_EQ(ScreenRect(PopupWnd()), (Rect{1259, 75, 1259 + 58, 75 + 54}));
    });
    Run();
}

TEST_F(SettingsPopupTest, FullScreenButtonTogglesBothWays) {
    WithPlacedGame([&] {
        ClickControl(*Game(), u"setbtn");
        ClickControl(*Popup(), u"quanping");
        // Masking out the visible bit leaves exactly the popup style, and the window covers the
        // whole 1920 x 1080 screen.
        EXPECT_EQ(Record(GameWnd())->style & ~kWsVisible, kWsPopup);
        EXPECT_EQ(ScreenRect(GameWnd()), kScreen);
        EXPECT_TRUE(platform->IsWindowShown(GameWnd()));
        EXPECT_FALSE(PopupShown());

        // The second click does not return to the placed (100, 50) window but to a maximised one
        // filling the work area. The popup hides after both clicks.
        ClickControl(*Game(), u"setbtn");
        ClickControl(*Popup(), u"quanping");
        EXPECT_EQ(Record(GameWnd())->style & ~kWsVisible, kWsMaximize);
        EXPECT_EQ(ScreenRect(GameWnd()), kWorkArea);
        EXPECT_FALSE(PopupShown());
    });
    Run();
}

TEST_F(SettingsPopupTest, StartWithTheSystemWritesTheExecutablePath) {
    const struct {
        const char16_t* path;
        const char16_t* value;
    } cases[] = {
        {u"C:\\Games\\Kavo\\kavo.exe", u"C:\\Games\\Kavo\\kavo.exe"},
        // A path with spaces is quoted: unquoted, a program at a shorter
        // prefix ("C:\Program.exe") would run instead.
        {u"C:\\Program Files\\Kavo\\kavo.exe", u"\"C:\\Program Files\\Kavo\\kavo.exe\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.path).ToUtf8());
        EXPECT_EQ(StartupCommandLine(c.path), WString(c.value));
    }
    // The end-to-end run uses the spaced path, so the stored value must carry the quotes.
    platform->executablePath = cases[1].path;
    WithPlacedGame([&] {
        ClickControl(*Game(), u"setbtn");
        ClickControl(*Popup(), u"kaijiqidong");
        // The value is stored under the name TEST. The zero count means every start-up key that
        // was opened has been closed again.
        EXPECT_EQ(system.startupValues[u"TEST"], WString(cases[1].value));
        EXPECT_FALSE(PopupShown());
        EXPECT_EQ(platform->openStartupKeys(), 0);
    });
    Run();
}

// A failure to open or to write the start-up list gives one diagnostic line and keeps the popup
// open. A failed executable path hides it with no line. No case stores a value.
TEST_F(SettingsPopupTest, StartWithTheSystemFailuresKeepThePopupOpen) {
    const struct {
        bool openFails;
        bool writeFails;
        bool pathFails;
        bool popupHides;
        const char* said;  // the diagnostic line, or null
    } cases[] = {
        {true, false, false, false,
         "kavo: the start-up list cannot be opened: start with the system is not stored"},
        {false, true, false, false,
         "kavo: the start-up list cannot be written: start with the system is not stored"},
        {false, false, true, true, nullptr},
    };
    WithPlacedGame([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.openFails << c.writeFails << c.pathFails);
            // All three flags are set anew in each case, so no failure carries over from the
            // previous case.
            system.startupKeyOpenFails = c.openFails;
            system.startupValueWriteFails = c.writeFails;
            platform->executablePathFails = c.pathFails;
            // Counted per case, so only the lines said by this click are compared.
            const size_t before = platform->diagnostics().size();
            ClickControl(*Game(), u"setbtn");
            ClickControl(*Popup(), u"kaijiqidong");
            EXPECT_TRUE(system.startupValues.empty());
            EXPECT_EQ(PopupShown(), !c.popupHides);
            EXPECT_EQ(platform->openStartupKeys(), 0);
            const std::vector<std::string> said(platform->diagnostics().begin() + before,
                                                platform->diagnostics().end());
            EXPECT_EQ(said, c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{});
        }
    });
    Run();
}

TEST_F(SettingsPopupTest, CacheCleanKeepsCookies) {
    // Two cookie entries and two ordinary ones; the clean must remove exactly the ordinary two.
    system.cache = {
        {u"Cookie:player@game.example/", fake::kCookieCacheEntry},
        {u"http://game.example/static/game.js", fake::kNormalCacheEntry},
        {u"http://game.example/logo.png", fake::kNormalCacheEntry},
        {u"Cookie:player@127.0.0.1/", fake::kCookieCacheEntry},
    };
    WithPlacedGame([&] {
        ClickControl(*Game(), u"setbtn");
        ClickControl(*Popup(), u"qinglihuancun");
        ASSERT_EQ(system.cache.size(), 2u);
        for (const fake::CacheEntry& entry : system.cache)
            EXPECT_EQ(entry.type & fake::kCookieCacheEntry, fake::kCookieCacheEntry);
        EXPECT_FALSE(PopupShown());
    });
    Run();
}

TEST_F(SettingsPopupTest, OnlyClicksActAndAnyOtherSenderHides) {
    WithPlacedGame([&] {
        ClickControl(*Game(), u"setbtn");
        // This control is none of the popup's buttons, so only the notification type decides.
        Control other;
        other.SetName(u"other");
        const struct {
            const char16_t* type;
            bool hides;
        } cases[] = {{u"setfocus", false}, {u"windowinit", false}, {u"CLICK", true}};
        for (const auto& c : cases) {
            SCOPED_TRACE(WString(c.type).ToUtf8());
            // The popup is shown again before each case, so a hide from an earlier case cannot
            // decide the next one.
            Popup()->ShowWindow(true, true);
            Notification n;
            n.type = c.type;
            n.sender = &other;
            Popup()->Notify(n);
            EXPECT_EQ(PopupShown(), !c.hides);
        }
    });
    Run();
}

TEST_F(SettingsPopupTest, EscapeEndsThePopupAndTheNextClickMakesANewOne) {
    WithPlacedGame([&] {
        ClickControl(*Game(), u"setbtn");
        ASSERT_NE(Popup(), nullptr);
        EXPECT_EQ(platform->GetFocusWindow(), PopupWnd());
        // The key press is checked only in the next step, after it has been handled.
        platform->PressKey(kVkEscape);
    });
    Then([&] {
        // The popup object is gone rather than hidden, so the next click builds a new one. With
        // the game window unmoved, it opens at the same (1259, 75).
        EXPECT_EQ(Popup(), nullptr);
        ClickControl(*Game(), u"setbtn");
        ASSERT_NE(Popup(), nullptr);
        EXPECT_TRUE(PopupShown());
        EXPECT_EQ(ScreenRect(PopupWnd()), (Rect{1259, 75, 1259 + 58, 75 + 54}));
    });
    Run();
}

}  // namespace
}  // namespace kavo::test

// The player's keys in the game window: mute (kept for the next run),
// screenshot (with its notice, also when the disk refuses), the boss key,
// and the brand's own choice of keys; every other key still reaches the page.
#include <gtest/gtest.h>

#include <regex>

#include "client_fixture.h"
#include "resource_ids.h"
#include "skin/keys.h"
#include "windows/player_options.h"

namespace kavo::test {
namespace {

// The boss key's modifiers, compared with the second argument of the recorded RegisterHotKey call
// and used as the key that keysHeldElsewhere makes unavailable.
constexpr unsigned kCtrlAlt = kModControl | kModAlt;

// Adds to ClientTest the game page with focus, a check of which keys the page saw, and a way to
// swap the brand's operator document before the client starts.
class PlayerKeysTest : public ClientTest {
protected:
    // The game window open, the keyboard focus in its page.
    fake::FakeBrowserState& PlayWithFocusInPage() {
        // OpenGame with no address opens the game window; Pump lets its browser come up before
        // BrowserIn looks for it in that window.
        OpenGame();
        Pump();
        fake::FakeBrowserState* page = BrowserIn(Game()->GetHWND());
        // gtest's ASSERT macros need a function that returns void, so this check is an EXPECT.
        EXPECT_NE(page, nullptr);
        // With the focus on the page's host, a pressed key travels as a player's would, so the
        // tests can tell the keys the client takes from those it passes on.
        platform->SetFocusWindow(page->host);
        return *page;
    }

    bool PageGotKey(const fake::FakeBrowserState& page, unsigned key) const {
        // A key counts as reaching the page when translatedKeys holds a key-down or system
        // key-down for it; F10 arrives as a system key-down, which is why both are accepted.
        for (const Message& m : page.translatedKeys)
            if ((m.message == kWmKeyDown || m.message == kWmSysKeyDown) && m.wParam == key)
                return true;
        return false;
    }

    // Wraps `inside` in an operator element as the xml resource IDR_OPERATOR; for example, an
    // empty `inside` gives a document with neither keys nor documentMode.
    void UseOperatorDocument(const std::string& inside) {
        platform->resources().Set(IDR_OPERATOR, u"xml", "<operator>" + inside + "</operator>");
    }
};

TEST_F(PlayerKeysTest, MuteKeyTogglesTheSoundBeforeThePageSeesItAndIsKeptForTheNextRun) {
    Then([&] {
        fake::FakeBrowserState& page = PlayWithFocusInPage();
        EXPECT_FALSE(platform->soundMuted());
        // F7 is the mute key when the brand chooses none; the page must not see it.
        platform->PressKey(kVkF7);
        Pump();
        EXPECT_TRUE(platform->soundMuted());
        EXPECT_TRUE(Game()->IsMuted());
        // The stored "muted" value, "1" or "0", is what carries the choice into the next run.
        EXPECT_EQ(system.playerValues[u"muted"], WString(u"1"));
        EXPECT_FALSE(PageGotKey(page, kVkF7));
        // Keys the client does not use go on to the page, F8 and F10 too.
        for (unsigned key : {unsigned('A'), unsigned(kVkF8), 0x75u /* F6 */, 0x79u /* F10 */}) {
            platform->PressKey(static_cast<int>(key));
            Pump();
            EXPECT_TRUE(PageGotKey(page, key)) << key;
        }
        platform->PressKey(kVkF7);
        Pump();
        EXPECT_FALSE(platform->soundMuted());
        EXPECT_EQ(system.playerValues[u"muted"], WString(u"0"));
        Login()->Close(1);
    });
    Run();
}

TEST_F(PlayerKeysTest, AMutedPlayerStartsMuted) {
    // Set before Then, so the stored value is already there when the client starts.
    system.playerValues[u"muted"] = u"1";
    Then([&] {
        PlayWithFocusInPage();
        EXPECT_TRUE(platform->soundMuted());
        platform->PressKey(kVkF7);
        Pump();
        EXPECT_FALSE(platform->soundMuted());
        Login()->Close(1);
    });
    Run();
}

TEST_F(PlayerKeysTest, ScreenshotKeyWritesThePagesPictureAndSaysWhere) {
    Then([&] {
        fake::FakeBrowserState& page = PlayWithFocusInPage();
        page.picture = Bitmap(4, 3, 0xFF336699u);
        // Two presses before one Pump: when both fall in the same second, the second file takes
        // the " (2)" the pattern allows.
        platform->PressKey(kVkF9);
        platform->PressKey(kVkF9);
        Pump();
        EXPECT_FALSE(PageGotKey(page, kVkF9));
        ASSERT_EQ(platform->savedFiles().size(), 2u);
        const std::regex name(
            R"(C:\\Users\\player\\Pictures\\雾港棋局\\\d{4}-\d\d-\d\d \d\d-\d\d-\d\d( \(2\))?\.png)");
        for (const auto& [path, bytes] : platform->savedFiles()) {
            EXPECT_TRUE(std::regex_match(path.ToUtf8(), name)) << path.ToUtf8();
            // The first eight bytes must be the PNG signature.
            EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        }
        ASSERT_EQ(platform->notices().size(), 2u);
        for (const TrayIconData& notice : platform->notices()) {
            EXPECT_EQ(notice.infoTitle, WString(u"雾港棋局"));
            const WString prefix = u"截图已保存到 ";
            // Each notice is the prefix followed by the saved path, which must name one of the
            // saved files.
            ASSERT_EQ(notice.info.Find(prefix), 0);
            const WString path(notice.info.c_str() + prefix.GetLength());
            EXPECT_EQ(platform->savedFiles().count(path), 1u) << path.ToUtf8();
        }
        Login()->Close(1);
    });
    Run();
}

TEST_F(PlayerKeysTest, AScreenshotThatCannotBeWrittenGivesTheReasonInstead) {
    // Each case breaks one step of the save: the disk's error text, an empty pictures folder, or a
    // page with no picture; the notice then gives that reason after its prefix.
    const struct {
        const char* saveFailure;
        const char16_t* pictures;
        bool pagePicture;
        const char16_t* notice;
    } cases[] = {
        {"There is not enough space on the disk", u"C:\\Pictures", true,
         u"截图未能保存：There is not enough space on the disk"},
        {"", u"", true, u"截图未能保存：there is no pictures folder"},
        {"", u"C:\\Pictures", false, u"截图未能保存：the page shows nothing yet"},
    };
    Then([&] {
        fake::FakeBrowserState& page = PlayWithFocusInPage();
        for (const auto& c : cases) {
            platform->saveFailure = c.saveFailure;
            platform->picturesFolder = c.pictures;
            page.picture = c.pagePicture ? Bitmap(2, 2, 0xFF000000u) : Bitmap();
            platform->PressKey(kVkF9);
            Pump();
            ASSERT_FALSE(platform->notices().empty());
            EXPECT_EQ(platform->notices().back().info, WString(c.notice));
        }
        // None of the three cases leaves a file, and the game window stays shown through all of
        // them.
        EXPECT_TRUE(platform->savedFiles().empty());
        EXPECT_TRUE(platform->IsWindowShown(Game()->GetHWND()));
        Login()->Close(1);
    });
    Run();
}

TEST_F(PlayerKeysTest, BossKeyHidesEverythingAndMutesThenBringsItBackAsItWas) {
    Then([&] {
        PlayWithFocusInPage();
        const WindowHandle game = Game()->GetHWND();
        // Exactly one registration, on the game window, with Ctrl+Alt as args[1] and Z as args[2].
        const auto registered = platform->CallsNamed("RegisterHotKey");
        ASSERT_EQ(registered.size(), 1u);
        EXPECT_EQ(registered[0].window, game);
        EXPECT_EQ(registered[0].args[1], intptr_t{kCtrlAlt});
        EXPECT_EQ(registered[0].args[2], intptr_t{'Z'});

        // First unmuted, then muted by ToggleMute: hiding mutes either way, and showing again
        // restores whichever state came before.
        for (bool mutedBefore : {false, true}) {
            if (mutedBefore) Game()->ToggleMute();
            ASSERT_TRUE(platform->PressGlobalKey(kCtrlAlt, 'Z'));
            Pump();
            EXPECT_FALSE(platform->IsWindowShown(game));
            EXPECT_TRUE(platform->trayIcons().empty());
            EXPECT_TRUE(platform->soundMuted());
            ASSERT_TRUE(platform->PressGlobalKey(kCtrlAlt, 'Z'));
            Pump();
            EXPECT_TRUE(platform->IsWindowShown(game));
            EXPECT_TRUE(platform->IsMaximized(game));
            EXPECT_FALSE(platform->IsWindowShown(Login()->GetHWND()));
            EXPECT_EQ(platform->trayIcons().size(), 1u);
            EXPECT_EQ(platform->soundMuted(), mutedBefore);
        }
        Login()->Close(1);
    });
    Run();
    // Checked after Run, once the client has ended: the one registered key is given back once.
    EXPECT_EQ(platform->CountCalls("UnregisterHotKey"), 1);
}

TEST_F(PlayerKeysTest, ABossKeyHeldElsewhereIsReportedOnceAndTheClientRunsWithoutIt) {
    // The registration of Ctrl+Alt+Z fails, so PressGlobalKey returns false and the key does
    // nothing in the client.
    platform->keysHeldElsewhere = {{kCtrlAlt, 'Z'}};
    Then([&] {
        PlayWithFocusInPage();
        EXPECT_FALSE(platform->PressGlobalKey(kCtrlAlt, 'Z'));
        int reports = 0;
        for (const std::string& line : platform->diagnostics())
            if (line.find("boss key Ctrl+Alt+Z is held by another program") != std::string::npos)
                ++reports;
        EXPECT_EQ(reports, 1);
        EXPECT_TRUE(platform->IsWindowShown(Game()->GetHWND()));
        Login()->Close(1);
    });
    Run();
    // Nothing was registered, so nothing is unregistered.
    EXPECT_EQ(platform->CountCalls("UnregisterHotKey"), 0);
}

TEST_F(PlayerKeysTest, TheBrandChoosesTheKeysAndSwitchesThemOff) {
    // Empty mute and boss attributes switch those keys off and screenshot moves to Shift+F2, so F7
    // and F9 go on to the page and no hotkey is registered.
    UseOperatorDocument(R"(<keys mute="" screenshot="Shift+F2" boss=""/>)");
    Then([&] {
        fake::FakeBrowserState& page = PlayWithFocusInPage();
        page.picture = Bitmap(2, 2, 0xFF000000u);
        EXPECT_EQ(platform->CountCalls("RegisterHotKey"), 0);
        platform->PressKey(kVkF7);
        platform->PressKey(kVkF9);
        Pump();
        EXPECT_TRUE(PageGotKey(page, kVkF7));
        EXPECT_TRUE(PageGotKey(page, kVkF9));
        EXPECT_FALSE(platform->soundMuted());
        EXPECT_TRUE(platform->savedFiles().empty());
        // Shift is held only around the F2 press, so the match needs the modifier and not just the
        // key.
        platform->SetKeyState(kVkShift, true);
        platform->PressKey(0x71);  // F2
        Pump();
        platform->SetKeyState(kVkShift, false);
        EXPECT_EQ(platform->savedFiles().size(), 1u);
        EXPECT_FALSE(PageGotKey(page, 0x71));
        Login()->Close(1);
    });
    Run();
}

TEST_F(PlayerKeysTest, TheDocumentModeIsSetOnlyWhenTheBrandAsks) {
    UseOperatorDocument("");
    Then([&] { Login()->Close(1); });
    Run();
    // Without a documentMode element the mode stays 0 and the setting call is never made.
    EXPECT_EQ(platform->documentMode, 0u);
    EXPECT_EQ(platform->CountCalls("SetBrowserDocumentMode"), 0);
}

TEST_F(PlayerKeysTest, TheBrandsDocumentModeIsSetBeforeTheFirstBrowser) {
    UseOperatorDocument(R"(<documentMode value="11001"/>)");
    Then([&] {
        // Checked inside Then, once the first browser already exists, so the value was in place
        // before it.
        EXPECT_EQ(platform->documentMode, 11001u);
        Login()->Close(1);
    });
    Run();
}

}  // namespace
}  // namespace kavo::test

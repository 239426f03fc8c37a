/*
 * Checks every way of ending the client: each ExitCase says how the request is made, whether the
 * game window is open and which question the confirmation box must ask. Answering No must change
 * nothing; answering Yes must end the run with code 0 and leave no windows, tray icons, live
 * browsers or marker handles. Further tests cover ending with the settings popup open, a web pane
 * that ignores close requests, Escape and Return that close nothing, and a long client name cut to
 * fit the tray tip.
 */
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "resource_ids.h"
#include "resources/embedded_resources.h"
#include "windows/window_count.h"

namespace kavo::test {
namespace {

// Expected box text while only the login window is open.
const WString kLoginQuestion = u"此操作将退出游戏，是否继续？";
// Expected box text once the game window is open.
const WString kGameQuestion = u"正在游戏是否退出？";

enum class ExitPath { kLoginCloseButton, kGameCloseButton, kAltF4, kTaskbarClose, kTrayMenu };

// `withGame` decides whether OpenGame runs first; `question` points at the text the box must show.
struct ExitCase {
    const char* name;
    ExitPath path;
    bool withGame;
    const WString* question;
};

// Lets gtest print a case by its name instead of raw bytes.
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

// Only the login close button is tried without the game window.
const ExitCase kExitCases[] = {
    {"LoginCloseButton", ExitPath::kLoginCloseButton, false, &kLoginQuestion},
    {"GameCloseButton", ExitPath::kGameCloseButton, true, &kGameQuestion},
    {"AltF4", ExitPath::kAltF4, true, &kGameQuestion},
    {"TaskbarClose", ExitPath::kTaskbarClose, true, &kGameQuestion},
    {"TrayMenu", ExitPath::kTrayMenu, true, &kGameQuestion},
};

class ExitTest : public ClientTest, public ::testing::WithParamInterface<ExitCase> {
protected:
    // Asks the client to end the way the case says; the box is answered
    // with `answer`.
    void AskToEnd(int answer) {
        // Armed before the request, since the box appears while the request is being handled.
        platform->AnswerMessageBox(answer);
        switch (GetParam().path) {
            case ExitPath::kLoginCloseButton:
                ClickControl(*Login(), u"closebtn");
                break;
            case ExitPath::kGameCloseButton:
                ClickControl(*Game(), u"closebtn");
                break;
            case ExitPath::kAltF4:
                platform->SetFocusWindow(Game()->GetHWND());
                platform->PressKey(kVkF4, true);
                break;
            case ExitPath::kTaskbarClose:
                platform->PostWindowMessage(Game()->GetHWND(), kWmClose, 0, 0);
                break;
            case ExitPath::kTrayMenu:
                // The menu choice is queued before the right click so the tray menu returns it
                // when it pops up.
                platform->ChooseMenuItem(IDM_EXIT_GAME);
                platform->TrayMouse(Game()->GetHWND(), 0, kWmRButtonDown);
                break;
        }
    }
    // The box belongs to the game window when it exists, otherwise to the login window.
    WindowHandle QuestionOwner() const {
        return GetParam().withGame ? Game()->GetHWND() : Login()->GetHWND();
    }
};

TEST_P(ExitTest, AsksAndEndsOnlyOnYes) {
    const ExitCase& c = GetParam();
    size_t liveWindows = 0;
    // The first idle step answers No; the second checks that one box was shown and nothing
    // changed, then asks again answering Yes, which ends the run.
    Then([&] {
        if (c.withGame) OpenGame();
        Pump();
        liveWindows = platform->LiveWindows().size();
        AskToEnd(kIdNo);
    });
    Then([&] {
        ASSERT_EQ(platform->messageBoxes().size(), 1u);
        const fake::MessageBoxCall& box = platform->messageBoxes()[0];
        EXPECT_EQ(box.text, *c.question);
        EXPECT_EQ(box.caption, WString(u"提示"));
        EXPECT_EQ(box.flags, kMbYesNo | kMbIconInformation);
        EXPECT_EQ(box.owner, QuestionOwner());
        // No changes nothing.
        EXPECT_EQ(platform->LiveWindows().size(), liveWindows);
        EXPECT_EQ(platform->trayIcons().size(), c.withGame ? 1u : 0u);
        if (c.withGame) {
            EXPECT_TRUE(platform->IsWindowShown(Game()->GetHWND()));
        }
        AskToEnd(kIdYes);
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(platform->loopStarved());
    // One box per request: the No and the Yes.
    EXPECT_EQ(platform->messageBoxes().size(), 2u);
    EXPECT_TRUE(platform->trayIcons().empty());
    EXPECT_TRUE(platform->LiveWindows().empty());
    EXPECT_EQ(WindowObjectCount::Get(), 0);
    EXPECT_EQ(platform->openMarkerHandles(), 0);
    for (const auto& browser : platform->browsers()) EXPECT_FALSE(browser->alive);
}

// Instances are named after the case, e.g. EveryPath/ExitTest.AltF4.
INSTANTIATE_TEST_SUITE_P(EveryPath, ExitTest, ::testing::ValuesIn(kExitCases),
                         [](const ::testing::TestParamInfo<ExitCase>& info) {
                             return std::string(info.param.name);
                         });

// The settings popup is still open when Yes is answered; the run must still free every window.
TEST_F(ClientTest, EndingWithTheSettingsPopupOpenFreesEverything) {
    Then([&] {
        OpenGame();
        ClickControl(*Game(), u"setbtn");
        ASSERT_NE(Popup(), nullptr);
        platform->AnswerMessageBox(kIdYes);
        ClickControl(*Game(), u"closebtn");
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(platform->LiveWindows().empty());
    EXPECT_EQ(WindowObjectCount::Get(), 0);
}

// The pane must outlive nothing but the login window, which keeps placing it.
TEST_F(ClientTest, PaneRefusesCloseRequests) {
    Then([&] {
        const WindowHandle pane = Pane()->GetHWND();
        platform->SetFocusWindow(pane);
        platform->PressKey(kVkEscape);
        platform->PostWindowMessage(pane, kWmSysCommand, kScClose, 0);
        platform->PostWindowMessage(pane, kWmClose, 0, 0);
    });
    Then([&] {
        ASSERT_NE(Pane(), nullptr);
        EXPECT_TRUE(platform->IsWindowAlive(Pane()->GetHWND()));
        // Still following the login window.
        platform->MoveNativeWindow(Login()->GetHWND(), 10, 20, 1158, 730, true);
        Pump();
        // The pane keeps its offset from the login window: moved to x = 10, its left edge is 10 +
        // 570 = 580.
        EXPECT_EQ(ScreenRect(Pane()->GetHWND()).left, 10 + 570);
    });
    Run();
}

// Escape and Return go first to the login window, then to the game window; neither closes and no
// box is asked.
TEST_F(ClientTest, EscapeAndReturnNeverCloseTheLoginOrGameWindow) {
    Then([&] {
        platform->SetFocusWindow(Login()->GetHWND());
        platform->PressKey(kVkEscape);
        platform->PressKey(kVkReturn);
    });
    Then([&] {
        EXPECT_TRUE(platform->IsWindowShown(Login()->GetHWND()));
        OpenGame();
        platform->SetFocusWindow(Game()->GetHWND());
        platform->PressKey(kVkEscape);
        platform->PressKey(kVkReturn);
    });
    Then([&] {
        EXPECT_TRUE(platform->IsWindowAlive(Game()->GetHWND()));
        EXPECT_TRUE(platform->messageBoxes().empty());
    });
    Run();
}

// The shipped clientName element is replaced by 200 repeats of one character; the tray tip must
// hold exactly the first 127 UTF-16 units of it.
TEST_F(ClientTest, LongClientNameIsCutToFitTheTrayTip) {
    std::string config(resources::ClientConfig());
    const std::string name = "<clientName value=\"雾港棋局\" />";
    const size_t at = config.find(name);
    ASSERT_NE(at, std::string::npos);
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "棋";
    config.replace(at, name.size(), "<clientName value=\"" + longName + "\" />");
    platform->resources().Set(IDR_CLIENT_CONFIG, u"XML", config);
    Then([&] {
        OpenGame();
        ASSERT_EQ(platform->trayIcons().size(), 1u);
        const WString& tip = platform->trayIcons().begin()->second.tip;
        EXPECT_EQ(tip.GetLength(), 127);
        EXPECT_EQ(WString::FromUtf8(longName).view().substr(0, 127), tip.view());
    });
    Run();
}

}  // namespace
}  // namespace kavo::test

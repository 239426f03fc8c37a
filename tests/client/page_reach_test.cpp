// What a web page can reach through the client: no host object and no
// script-error dialogs, no address of its own opened outside the client, and
// the game address it navigates to only ever handed to a browser.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/operator_urls.h"
#include "platform/web_browser_event_handler.h"
#include "client_fixture.h"
#include "skin/webbrowser.h"

namespace kavo::test {
namespace {

// Addresses a hostile login page might navigate to. The first holds the
// keyword and becomes the game address; all of them carry text that a shell
// would treat as commands.
const WString kHostileGame = u"http://game.example/play?client=1\" & calc.exe & \"";
const WString kHostileOthers[] = {
    u"file:///C:/Windows/System32/calc.exe?client=2",
    u"javascript:alert(1)//client=3",
    u"http://evil.example/?q=1|cmd /c whoami",
    u"ms-settings:display",
};

std::set<WString> OperatorAddresses() {
    const OperatorUrls& urls = GetOperatorUrls();
    return {urls.official, urls.forum, urls.support, urls.recharge};
}

// Names of the native calls, other than navigations of a browser, whose text
// holds `address`.
std::vector<std::string> CallsOutsideBrowsers(const fake::FakePlatform& platform,
                                              const WString& address) {
    std::vector<std::string> names;
    for (const fake::FakeCall& call : platform.calls()) {
        if (call.name != "Navigate" && call.text.Find(address) >= 0) names.push_back(call.name);
    }
    return names;
}

class PageReachTest : public ClientTest {
protected:
    // The login page, then the game page, with the game opened from the
    // hostile keyword address.
    void WithBothPages(std::function<void(fake::FakeBrowserState&, fake::FakeBrowserState&)> step) {
        Then([this, step] {
            OpenGame(kHostileGame);
            ASSERT_NE(Pane(), nullptr);
            ASSERT_NE(Game(), nullptr);
            Pump();
            fake::FakeBrowserState* login = BrowserIn(Pane()->GetHWND());
            fake::FakeBrowserState* game = BrowserIn(Game()->GetHWND());
            ASSERT_NE(login, nullptr);
            ASSERT_NE(game, nullptr);
            step(*login, *game);
        });
        Run();
    }
};

// (Script errors are the platform's own answer, not the window's: each
// platform's tests show that scripts keep running without a dialog.)
TEST_F(PageReachTest, PagesGetNoHostObject) {
    WithBothPages([&](fake::FakeBrowserState& login, fake::FakeBrowserState& game) {
        for (fake::FakeBrowserState* page : {&login, &game}) {
            // From a page's first completed navigation on, the window's
            // handler answers its document-host questions.
            ASSERT_TRUE(page->NavigateAsUser(u"http://127.0.0.1:18517/news.html"));
            ASSERT_NE(page->documentControl, nullptr);
            CWebBrowserEventHandler* handler = page->documentControl->GetWebBrowserEventHandler();
            ASSERT_NE(handler, nullptr);
            ComObject* external = nullptr;
            EXPECT_EQ(handler->GetExternal(&external), kENotImpl);
            EXPECT_EQ(external, nullptr);
        }
        EXPECT_TRUE(platform->messageBoxes().empty());
    });
}

TEST_F(PageReachTest, OnlyTheFourOperatorAddressesOpenOutsideTheClient) {
    WithBothPages([&](fake::FakeBrowserState& login, fake::FakeBrowserState& game) {
        // Whatever the pages do: navigate anywhere, open windows, fail.
        for (const WString& address : kHostileOthers) {
            login.NavigateAsUser(address);
            game.NavigateAsUser(address);
            login.RaiseNewWindow(address, kHostileGame);
            game.RaiseNewWindow(address, kHostileGame);
            login.RaiseNavigateError(address, 404);
            game.RaiseNavigateError(address, 404);
            Pump();
        }
        // Every button of every window (the questions to end are answered no).
        platform->AnswerMessageBox([](const fake::MessageBoxCall&) { return kIdNo; });
        for (const char16_t* button :
             {u"officialbtn", u"forumbtn", u"supportbtn", u"rechargebtn", u"closebtn", u"minbtn"}) {
            ClickControl(*Login(), button);
        }
        for (const char16_t* button :
             {u"reenterbtn", u"chargebtn", u"guanfangbtn", u"luntanbtn", u"kefubtn", u"refreshbtn",
              u"restorebtn", u"maxbtn", u"closebtn", u"setbtn"}) {
            ClickControl(*Game(), button);
        }
        ASSERT_NE(Popup(), nullptr);
        for (const char16_t* button : {u"quanping", u"kaijiqidong", u"qinglihuancun"}) {
            ClickControl(*Popup(), button);
        }
        ClickControl(*Game(), u"hidebtn");

        const std::set<WString> allowed = OperatorAddresses();
        std::set<WString> opened;
        for (const WString& address : platform->openedAddresses()) {
            SCOPED_TRACE(address.ToUtf8());
            EXPECT_EQ(allowed.count(address), 1u);
            opened.insert(address);
        }
        EXPECT_EQ(opened, allowed);

        // The game address reached the game's browser, and nothing else did
        // anything with any page's address.
        EXPECT_EQ(game.navigations.size() >= 2 ? game.navigations[1] : WString(), kHostileGame);
        for (const WString& address : {kHostileGame, kHostileOthers[0], kHostileOthers[1],
                                       kHostileOthers[2], kHostileOthers[3]}) {
            SCOPED_TRACE(address.ToUtf8());
            EXPECT_TRUE(CallsOutsideBrowsers(*platform, address).empty());
        }
    });
}

}  // namespace
}  // namespace kavo::test

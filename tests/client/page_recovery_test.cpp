// A page that cannot be reached gives way to the client's own page, which
// retries with a growing delay; pages that load, frames, and navigations
// stopped on purpose are left alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/client_config.h"
#include "browser/page_recovery.h"
#include "client_fixture.h"

namespace kavo::test {
namespace {

constexpr int32_t kRefused = static_cast<int32_t>(0x800C0005u);  // INET_E_RESOURCE_NOT_FOUND

const WString kOwnPage = u"kavo-test://pages/netError.html";

bool IsOwnPageAddress(const WString& address) {
    return address.Find(kOwnPage) == 0;
}

// The fragment parameter `name` of the own page's address.
std::string Parameter(const WString& address, const std::string& name) {
    const std::string text = address.ToUtf8();
    const size_t hash = text.find('#');
    if (hash == std::string::npos) return "<none>";
    const std::string fragment = "&" + text.substr(hash + 1) + "&";
    const size_t at = fragment.find("&" + name + "=");
    if (at == std::string::npos) return "<none>";
    const size_t start = at + name.size() + 2;
    return fragment.substr(start, fragment.find('&', start) - start);
}

class PageRecoveryTest : public ClientTest {
protected:
    // Runs `step` with the login page's browser, once the client is up.
    void WithLoginPage(std::function<void(fake::FakeBrowserState&)> step) {
        Then([this, step] {
            Pump();
            fake::FakeBrowserState* login = BrowserIn(Pane()->GetHWND());
            ASSERT_NE(login, nullptr);
            step(*login);
        });
        Run();
    }
    // Opens the game window at `address` and returns its browser (null when
    // no game window came).
    fake::FakeBrowserState* OpenGameBrowser(const WString& address) {
        OpenGame(address);
        if (!Game()) return nullptr;
        Pump();
        return BrowserIn(Game()->GetHWND());
    }
    // A failure of the top page, and what the client did about it: whether
    // it cancelled the browser's own error page, and the own page's address
    // it opened (empty when none).
    WString Fail(fake::FakeBrowserState& page, const WString& url, int32_t status,
                 bool* cancelled = nullptr) {
        const size_t before = page.navigations.size();
        const bool cancel = page.RaiseNavigateError(url, status);
        if (cancelled) *cancelled = cancel;
        Pump();
        return page.navigations.size() > before ? page.navigations.back() : WString();
    }
};

TEST_F(PageRecoveryTest, UnreachableLoginPageShowsTheOwnPageThatRetriesLater) {
    WithLoginPage([&](fake::FakeBrowserState& login) {
        const WString url = ClientConfig().loginURL;
        bool cancelled = false;
        const WString shown = Fail(login, url, kRefused, &cancelled);
        EXPECT_TRUE(cancelled) << "the browser's own error page stays away";
        ASSERT_TRUE(IsOwnPageAddress(shown)) << shown.ToUtf8();
        EXPECT_EQ(Parameter(shown, "reason"), "noanswer");
        EXPECT_EQ(Parameter(shown, "delay"), "2");
        EXPECT_EQ(Parameter(shown, "url"), "http%3A%2F%2F127.0.0.1%3A18517%2Flogin.html");
        EXPECT_EQ(Parameter(shown, "name"), EncodeParameter(ClientConfig().clientName));
        EXPECT_EQ(login.currentUrl, shown);
        ASSERT_EQ(platform->diagnostics().size(), 1u);
        EXPECT_EQ(platform->diagnostics()[0],
                  "kavo: page http://127.0.0.1:18517/login.html is not shown (the server did not "
                  "answer); showing the retry page, next try in 2 s");

        // Each retry that fails waits twice as long, never more than a minute.
        for (const char* delay : {"4", "8", "16", "32", "60", "60"}) {
            ASSERT_FALSE(login.RaiseBeforeNavigate(url)) << "the retry is an ordinary navigation";
            EXPECT_EQ(Parameter(Fail(login, url, kRefused), "delay"), delay);
        }
        // The page is back as soon as it loads; the next failure starts over.
        ASSERT_TRUE(login.NavigateAsUser(url));
        EXPECT_EQ(login.currentUrl, url);
        EXPECT_EQ(Parameter(Fail(login, url, 503), "delay"), "2");
    });
}

TEST_F(PageRecoveryTest, OnlyNetworkFailuresAndHttpErrorsOfTheTopPageCount) {
    struct Case {
        int32_t status;
        const char* reason;  // nullptr: not a failure to reach the page
    };
    const Case cases[] = {
        {503, "server"},
        {404, "server"},
        {500, "server"},
        {static_cast<int32_t>(0x800C0003u), "offline"},
        {static_cast<int32_t>(0x800C0004u), "noanswer"},
        {kRefused, "noanswer"},
        {static_cast<int32_t>(0x800C0008u), "noanswer"},
        {static_cast<int32_t>(0x800C000Bu), "noanswer"},
        // Content that arrived but cannot be shown, an unknown protocol, an
        // aborted navigation, success codes.
        {static_cast<int32_t>(0x800C0010u), nullptr},
        {static_cast<int32_t>(0x800C000Du), nullptr},
        {static_cast<int32_t>(0x80004004u), nullptr},
        {200, nullptr},
        {0, nullptr},
    };
    WithLoginPage([&](fake::FakeBrowserState& login) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.status);
            bool cancelled = true;
            const WString shown = Fail(login, u"http://site.example/a", c.status, &cancelled);
            if (c.reason) {
                EXPECT_TRUE(cancelled);
                EXPECT_EQ(Parameter(shown, "reason"), c.reason);
                if (std::string(c.reason) == "server") {
                    EXPECT_EQ(Parameter(shown, "status"), std::to_string(c.status));
                }
                ASSERT_TRUE(login.NavigateAsUser(u"http://site.example/a"));
            } else {
                EXPECT_FALSE(cancelled);
                EXPECT_TRUE(shown.IsEmpty()) << shown.ToUtf8();
            }
        }
    });
}

TEST_F(PageRecoveryTest, FramesTheOwnPageAndTheGameInterceptionAreLeftAlone) {
    WithLoginPage([&](fake::FakeBrowserState& login) {
        // A frame inside a loaded page: left to the page.
        const size_t loaded = login.navigations.size();
        EXPECT_FALSE(login.RaiseNavigateError(u"http://ads.example/frame", 503, login.FrameObject(0)));
        Pump();
        EXPECT_EQ(login.navigations.size(), loaded);

        // The own page failing does not open itself again.
        const WString shown = Fail(login, ClientConfig().loginURL, kRefused);
        ASSERT_TRUE(IsOwnPageAddress(shown));
        EXPECT_TRUE(Fail(login, shown, kRefused).IsEmpty());

        // The game address the pane cancelled is not a failure, and the own
        // page's address is never taken for a game address.
        const WString game = u"http://game.example/play?client=1";
        ASSERT_FALSE(login.NavigateAsUser(game));
        ASSERT_NE(Game(), nullptr);
        ASSERT_TRUE(Pane() && !platform->IsWindowShown(Pane()->GetHWND()));
        const size_t before = login.navigations.size();
        login.RaiseNavigateError(game, kRefused);
        Pump();
        EXPECT_EQ(login.navigations.size(), before);
    });
}

TEST_F(PageRecoveryTest, GameWindowShowsTheOwnPageAndItsReloadRetriesAtOnce) {
    Then([&] {
        const WString address = u"http://game.example/play?client=1";
        fake::FakeBrowserState* game = OpenGameBrowser(address);
        ASSERT_NE(game, nullptr);
        const WString shown = Fail(*game, address, 503);
        ASSERT_TRUE(IsOwnPageAddress(shown)) << shown.ToUtf8();
        EXPECT_EQ(Parameter(shown, "reason"), "server");
        EXPECT_EQ(Parameter(shown, "status"), "503");

        const int refreshes = game->refreshes;
        ClickControl(*Game(), u"refreshbtn");
        EXPECT_EQ(game->navigations.back(), address);
        EXPECT_EQ(game->refreshes, refreshes);
        // On a real page the button reloads it as before.
        ClickControl(*Game(), u"refreshbtn");
        EXPECT_EQ(game->refreshes, refreshes + 1);
        Login()->Close(1);
    });
    platform->AnswerMessageBox(kIdYes);
    Run();
}

TEST_F(PageRecoveryTest, PagesThatLoadChangeNothing) {
    WithLoginPage([&](fake::FakeBrowserState& login) {
        const size_t before = login.navigations.size();
        for (const char16_t* address : {u"http://127.0.0.1:18517/news.html",
                                        u"http://127.0.0.1:18517/login.html"}) {
            ASSERT_TRUE(login.NavigateAsUser(address));
            Pump();
        }
        EXPECT_EQ(login.navigations.size(), before);
        EXPECT_TRUE(platform->diagnostics().empty());
    });
}

// The game window's page process ends: the page loads again, until its
// process has ended more than three times within a minute.
TEST_F(PageRecoveryTest, GamePageWhoseProcessEndsLoadsAgainUntilItEndsTooOften) {
    struct Case {
        const char* name;
        std::vector<uint64_t> secondsBefore;  // between one end and the next
        int crashPageAt;                      // the end that shows the own page; -1: none
    };
    const Case cases[] = {
        {"four ends within a minute", {0, 10, 10, 10}, 3},
        {"four ends within a minute, one second apart at the last", {0, 20, 20, 19}, 3},
        {"ends spread over more than a minute", {0, 25, 25, 25, 25}, -1},
        {"the fourth end just past the minute, the fifth within", {0, 20, 20, 21, 5}, 4},
    };
    Then([&] {
        const WString address = u"http://game.example/play?client=1";
        fake::FakeBrowserState* game = OpenGameBrowser(address);
        fake::FakeBrowserState* pane = BrowserIn(Pane()->GetHWND());
        ASSERT_TRUE(game && pane);
        const size_t paneLoads = pane->navigations.size();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The cases lie more than a minute apart, each on the game page.
            platform->AdvanceClock(120000);
            ASSERT_TRUE(game->NavigateAsUser(address));
            Pump();
            for (size_t i = 0; i < c.secondsBefore.size(); ++i) {
                SCOPED_TRACE(i);
                platform->AdvanceClock(c.secondsBefore[i] * 1000);
                const size_t before = game->navigations.size();
                // The pane and the game share the process: both hear of its end.
                pane->RaisePageProcessEnded();
                game->RaisePageProcessEnded();
                Pump();
                ASSERT_EQ(game->navigations.size(), before + 1);
                const WString shown = game->navigations.back();
                if (static_cast<int>(i) == c.crashPageAt) {
                    ASSERT_TRUE(IsOwnPageAddress(shown)) << shown.ToUtf8();
                    EXPECT_EQ(Parameter(shown, "reason"), "crashed");
                    EXPECT_EQ(Parameter(shown, "url"), EncodeParameter(address));
                } else {
                    EXPECT_EQ(shown, address);
                }
            }
        }
        // The hidden pane is left alone.
        EXPECT_EQ(pane->navigations.size(), paneLoads);
        Login()->Close(1);
    });
    platform->AnswerMessageBox(kIdYes);
    Run();
}

TEST_F(PageRecoveryTest, LoginPageWhoseProcessEndsLoadsAgainWhileThePaneShows) {
    WithLoginPage([&](fake::FakeBrowserState& login) {
        // No page has completed yet (the first one is on its way): that one
        // loads again.
        // Each end is told with its reason (the health report counts them).
        static std::vector<PageProcessEnd> told;
        told.clear();
        ObservePageProcessEnds([](PageProcessEnd reason) { told.push_back(reason); });
        const WString url = ClientConfig().loginURL;
        const size_t before = login.navigations.size();
        login.RaisePageProcessEnded(PageProcessEnd::kMemoryLimit);
        Pump();
        EXPECT_EQ(told, std::vector<PageProcessEnd>{PageProcessEnd::kMemoryLimit});
        ASSERT_EQ(login.navigations.size(), before + 1);
        EXPECT_EQ(login.navigations.back(), url);
        ASSERT_EQ(platform->diagnostics().size(), 1u);
        EXPECT_EQ(platform->diagnostics()[0],
                  "kavo: the process of page http://127.0.0.1:18517/login.html ended; reloading it");

        // On the own page, the own page loads again and keeps retrying the
        // login page.
        const WString shown = Fail(login, url, kRefused);
        ASSERT_TRUE(IsOwnPageAddress(shown));
        const int refreshes = login.refreshes;
        login.RaisePageProcessEnded();
        Pump();
        EXPECT_EQ(login.refreshes, refreshes + 1);
        EXPECT_EQ(login.navigations.back(), shown);
        EXPECT_EQ(told, (std::vector<PageProcessEnd>{PageProcessEnd::kMemoryLimit, PageProcessEnd::kCrashed}));
        ObservePageProcessEnds(nullptr);
    });
}

// A page that does not answer for ten seconds gives way to the own page with
// its reload choice; one that answers again in time is left alone.
TEST_F(PageRecoveryTest, GamePageThatStopsAnsweringForTenSecondsShowsTheOwnPage) {
    Then([&] {
        const WString address = u"http://game.example/play?client=1";
        fake::FakeBrowserState* game = OpenGameBrowser(address);
        ASSERT_NE(game, nullptr);
        const WindowHandle window = Game()->GetHWND();
        ASSERT_TRUE(game->NavigateAsUser(address));
        const size_t loaded = game->navigations.size();
        auto watch = [&]() -> unsigned {
            const auto& timers = Record(window)->timers;
            const auto it = timers.find(kUnresponsiveTimer);
            return it == timers.end() ? 0 : it->second;
        };

        // Answering again before ten seconds: nothing happens.
        game->RaisePageResponsiveness(false);
        Pump();
        EXPECT_EQ(watch(), 10000u);
        game->RaisePageResponsiveness(true);
        Pump();
        EXPECT_EQ(watch(), 0u);
        EXPECT_FALSE(platform->FireTimer(window, kUnresponsiveTimer));
        Pump();
        EXPECT_EQ(game->navigations.size(), loaded);

        // The process ending takes the silence with it.
        game->RaisePageResponsiveness(false);
        Pump();
        game->RaisePageProcessEnded();
        Pump();
        EXPECT_EQ(watch(), 0u);
        EXPECT_EQ(game->navigations.back(), address);

        // Silent for ten seconds: the own page, which offers a reload and
        // does not retry by itself.
        game->RaisePageResponsiveness(false);
        Pump();
        ASSERT_TRUE(platform->FireTimer(window, kUnresponsiveTimer));
        Pump();
        const WString shown = game->navigations.back();
        ASSERT_TRUE(IsOwnPageAddress(shown)) << shown.ToUtf8();
        EXPECT_EQ(Parameter(shown, "reason"), "hung");
        EXPECT_EQ(Parameter(shown, "delay"), "0");
        EXPECT_EQ(Parameter(shown, "url"), EncodeParameter(address));
        EXPECT_EQ(watch(), 0u);
        // The toolbar's reload opens the game again.
        ClickControl(*Game(), u"refreshbtn");
        EXPECT_EQ(game->navigations.back(), address);
        Login()->Close(1);
    });
    platform->AnswerMessageBox(kIdYes);
    Run();
}

TEST_F(PageRecoveryTest, HiddenPaneIgnoresASilentPageButThePaneShownDoesNot) {
    WithLoginPage([&](fake::FakeBrowserState& login) {
        const WindowHandle window = Pane()->GetHWND();
        login.RaisePageResponsiveness(false);
        Pump();
        ASSERT_TRUE(platform->FireTimer(window, kUnresponsiveTimer));
        Pump();
        EXPECT_EQ(Parameter(login.navigations.back(), "reason"), "hung");
        ASSERT_TRUE(login.NavigateAsUser(ClientConfig().loginURL));

        OpenGame();
        ASSERT_TRUE(Game() && !platform->IsWindowShown(window));
        const size_t before = login.navigations.size();
        login.RaisePageResponsiveness(false);
        login.RaisePageProcessEnded();
        Pump();
        EXPECT_FALSE(platform->FireTimer(window, kUnresponsiveTimer));
        Pump();
        EXPECT_EQ(login.navigations.size(), before);
    });
}

}  // namespace
}  // namespace kavo::test

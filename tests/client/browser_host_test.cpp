/*
 * Exercises BrowserHost against the fake platform, which keeps a FakeBrowserState per created
 * browser (navigations, event sink, document host, alive flag, keys). SetUp installs the platform,
 * makes a plain popup window and configures the WebBrowserControl; Start then creates the host and
 * picks up the newest browser state. Each test raises events or key messages through that state
 * and checks the return codes and what RecordingHandler heard. TearDown destroys the host before
 * clearing the platform, so the host lets go of its browser while the platform is still installed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/browser_host.h"
#include "kit/kit.h"
#include "platform/fake/fake_platform.h"
#include "platform/web_browser_event_handler.h"

namespace kavo::test {
namespace {

// Records which operation the host called.
class RecordingHandler : public CWebBrowserEventHandler {
public:
    // Names of the overrides in call order; tests compare the whole vector, so one raised event
    // must yield exactly one entry.
    std::vector<std::string> calls;
    WString completedName;
    // When set, BeforeNavigate2 writes kVariantTrue through the cancel pointer, which
    // RaiseBeforeNavigate reports back as a cancelled navigation.
    bool cancelNavigation = false;

    void BeforeNavigate2(ComObject*, Variant*&, Variant*&, Variant*&, Variant*&, Variant*&,
                         VariantBool*& cancel) override {
        calls.push_back("BeforeNavigate2");
        // Writes through the caller's pointer, so every BeforeNavigate2 raised here has its
        // args.cancel pointed at a live local.
        if (cancelNavigation) *cancel = kVariantTrue;
    }
    void NavigateError(ComObject*, Variant*&, Variant*&, Variant*&, VariantBool*&) override {
        calls.push_back("NavigateError");
    }
    void NavigateComplete2(ComObject*, Variant*&, const WString& name) override {
        calls.push_back("NavigateComplete2");
        // Keeps only the last name; the completion test expects the control's name, u"WebBrowser".
        completedName = name;
    }
    void ProgressChange(int32_t, int32_t) override { calls.push_back("ProgressChange"); }
    void NewWindow3(ComObject**, VariantBool*&, uint32_t, const WString&, const WString&) override {
        calls.push_back("NewWindow3");
    }
    void CommandStateChange(int32_t, VariantBool) override {
        calls.push_back("CommandStateChange");
    }
};

class BrowserHostTest : public ::testing::Test {
protected:
    // Kit::Reset runs first so no kit state from an earlier test leaks in; the class must be
    // registered before CreateNativeWindow looks up u"Plain". The control defaults to
    // auto-navigation with a home page, which individual tests override before Start.
    void SetUp() override {
        Kit::Reset();
        SetPlatform(&platform);
        platform.RegisterWindowClass({u"Plain", 0, nullptr});
        WindowCreateInfo info;
        info.className = u"Plain";
        info.style = kWsPopup | kWsVisible;
        info.cx = 400;
        info.cy = 300;
        window = platform.CreateNativeWindow(info);
        control.SetName(u"WebBrowser");
        control.SetAutoNavigate(true);
        control.SetHomePage(u"http://home.example/");
    }
    void TearDown() override {
        // Destroying the host first lets it detach from the fake browser while the platform is
        // still set.
        host.reset();
        SetPlatform(nullptr);
    }

    // EXPECT_NE rather than ASSERT_NE because gtest's fatal assertions only work in functions
    // returning void; the newest entry of browsers() is the one this Create made, so repeated
    // Starts in a loop each inspect their own browser.
    BrowserHost& Start() {
        host = BrowserHost::Create(platform, window, control);
        EXPECT_NE(host, nullptr);
        state = platform.browsers().back().get();
        return *host;
    }

    fake::FakeSystem system;
    fake::FakePlatform platform{system};
    WindowHandle window = nullptr;
    WebBrowserControl control;
    RecordingHandler handler;
    std::unique_ptr<BrowserHost> host;
    // Points into the platform's browser list, not into the host, so it stays readable after
    // host.reset().
    fake::FakeBrowserState* state = nullptr;
};

// Only auto-navigation with a non-empty home page navigates, first to about:blank and then to the
// home page; an empty home page or auto-navigation off gives no navigation. Creation must not
// deliver any event to the handler.
TEST_F(BrowserHostTest, OpensBlankThenTheHomePageBeforeEventsFlow) {
    const struct {
        bool autoNavigate;
        const char16_t* homePage;
        std::vector<WString> navigations;
    } cases[] = {
        {true, u"http://home.example/", {u"about:blank", u"http://home.example/"}},
        {true, u"", {}},
        {false, u"http://home.example/", {}},
    };
    control.SetWebBrowserEventHandler(&handler);
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.homePage).ToUtf8() + (c.autoNavigate ? " auto" : ""));
        control.SetAutoNavigate(c.autoNavigate);
        control.SetHomePage(c.homePage);
        // Replaces the host reset at the end of the previous pass.
        Start();
        EXPECT_EQ(state->navigations, c.navigations);
        EXPECT_TRUE(state->deliveredEvents.empty());
        EXPECT_TRUE(handler.calls.empty());
        // The host registers itself as the browser's event sink.
        EXPECT_EQ(state->sink, host.get());
        host.reset();
        // Released: no more events, no document-host answers.
        EXPECT_EQ(state->sink, nullptr);
        EXPECT_EQ(state->documentControl, nullptr);
        EXPECT_FALSE(state->alive);
    }
}

// With browserCreationFails, Create yields null instead of a host without a browser.
TEST_F(BrowserHostTest, NoBrowserWhenThePlatformMakesNone) {
    platform.browserCreationFails = true;
    EXPECT_EQ(BrowserHost::Create(platform, window, control), nullptr);
}

// Each identifier with its expected result: StatusTextChange and DocumentComplete succeed but call
// nothing, ProgressChange and TitleChange are refused with kDispEMemberNotFound even though the
// handler overrides ProgressChange, and so is the unknown 9999.
TEST_F(BrowserHostTest, DispatchesEventsByIdentifier) {
    control.SetWebBrowserEventHandler(&handler);
    Start();
    const struct {
        int dispid;
        HResult result;
        const char* call;  // null: the handler hears nothing
    } cases[] = {
        {kDispidStatusTextChange, kSOk, nullptr},
        {kDispidCommandStateChange, kSOk, "CommandStateChange"},
        {kDispidBeforeNavigate2, kSOk, "BeforeNavigate2"},
        {kDispidNavigateComplete2, kSOk, "NavigateComplete2"},
        {kDispidDocumentComplete, kSOk, nullptr},
        {kDispidNavigateError, kSOk, "NavigateError"},
        {kDispidNewWindow3, kSOk, "NewWindow3"},
        {kDispidProgressChange, kDispEMemberNotFound, nullptr},
        {kDispidTitleChange, kDispEMemberNotFound, nullptr},
        {9999, kDispEMemberNotFound, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dispid);
        // Cleared per case so each expectation sees only this event's call.
        handler.calls.clear();
        // Fresh url and cancel each pass, so a write from one case does not reach the next.
        Variant url = Variant::String(u"http://a.example/");
        VariantBool cancel = kVariantFalse;
        BrowserEventArgs args;
        args.url = &url;
        args.cancel = &cancel;
        EXPECT_EQ(state->RaiseEvent(c.dispid, args), c.result);
        if (c.call) {
            EXPECT_EQ(handler.calls, std::vector<std::string>{c.call});
        } else {
            EXPECT_TRUE(handler.calls.empty());
        }
    }
}

TEST_F(BrowserHostTest, RefusesOtherInterfacesAndAnswersTheDownloadControl) {
    control.SetWebBrowserEventHandler(&handler);
    Start();
    Variant url = Variant::String(u"http://a.example/");
    VariantBool cancel = kVariantFalse;
    BrowserEventArgs args;
    args.url = &url;
    args.cancel = &cancel;
    // A non-null interface identifier makes the host refuse the call with kEInvalidArg before any
    // dispatch.
    args.nullInterfaceId = false;
    EXPECT_EQ(state->RaiseEvent(kDispidBeforeNavigate2, args), kEInvalidArg);
    EXPECT_TRUE(handler.calls.empty());

    // The ambient download-control query needs no handler; the host answers through args.result
    // with an integer.
    Variant answer;
    BrowserEventArgs ambient;
    ambient.result = &answer;
    EXPECT_EQ(state->RaiseEvent(kDispidAmbientDlControl, ambient), kSOk);
    EXPECT_EQ(answer.kind, Variant::Kind::kInt);
    EXPECT_EQ(answer.intValue, 0x30);
}

// The first completion, raised with no handler set, still attaches the control as document host;
// the second, from frame object 0, passes the control's name to the handler; DocumentComplete
// triggers one body cleanup.
TEST_F(BrowserHostTest, CompletionAttachesTheDocumentHostAndNamesTheControl) {
    Start();
    // Without a handler the attachment still happens.
    state->RaiseNavigateComplete(u"http://a.example/");
    EXPECT_EQ(state->documentControl, &control);
    control.SetWebBrowserEventHandler(&handler);
    state->RaiseNavigateComplete(u"http://a.example/", state->FrameObject(0));
    EXPECT_EQ(handler.completedName, WString(u"WebBrowser"));
    // Completion of the document cleans its body.
    state->RaiseDocumentComplete(u"http://a.example/");
    EXPECT_EQ(state->bodyCleanups, 1);
}

TEST_F(BrowserHostTest, HandlerCancelsNavigation) {
    control.SetWebBrowserEventHandler(&handler);
    Start();
    // RaiseBeforeNavigate returns whether the navigation was cancelled: false while the handler
    // leaves cancel alone, true once it sets it.
    EXPECT_FALSE(state->RaiseBeforeNavigate(u"http://a.example/"));
    handler.cancelNavigation = true;
    EXPECT_TRUE(state->RaiseBeforeNavigate(u"http://a.example/"));
}

// Setting null does not clear a handler already set, and setting the same one again keeps it;
// `other` is never registered and must hear nothing.
TEST_F(BrowserHostTest, HandlerOnceSetStays) {
    RecordingHandler other;
    control.SetWebBrowserEventHandler(&handler);
    control.SetWebBrowserEventHandler(nullptr);
    EXPECT_EQ(control.GetWebBrowserEventHandler(), &handler);
    control.SetWebBrowserEventHandler(&handler);
    EXPECT_EQ(control.GetWebBrowserEventHandler(), &handler);
    Start();
    state->RaiseCommandStateChange(1, true);
    EXPECT_EQ(handler.calls, std::vector<std::string>{"CommandStateChange"});
    EXPECT_TRUE(other.calls.empty());
}

// Tab is marked as consumed by the browser. With the focus on the outer window the host answers
// kSFalse without asking the browser; with the focus on the browser's host window only the
// consumed key gives kSOk, and two of the three messages reach the browser's translation.
TEST_F(BrowserHostTest, KeysGoToTheBrowserOnlyWhileItHasTheFocus) {
    BrowserHost& h = Start();
    state->consumedKeys.insert(kVkTab);
    const Message key{state->host, kWmKeyDown, kVkTab, 0};
    const Message character{state->host, kWmChar, 'a', 0};
    const Message click{state->host, kWmLButtonDown, 0, 0};

    platform.SetFocusWindow(window);
    EXPECT_EQ(h.TranslateAcceleratorKey(key), kSFalse);
    EXPECT_TRUE(state->translatedKeys.empty());

    platform.SetFocusWindow(state->host);
    EXPECT_EQ(h.TranslateAcceleratorKey(key), kSOk);
    EXPECT_EQ(h.TranslateAcceleratorKey(character), kSFalse);
    EXPECT_EQ(h.TranslateAcceleratorKey(click), kSFalse);
    EXPECT_EQ(state->translatedKeys.size(), 2u);
}

}  // namespace
}  // namespace kavo::test

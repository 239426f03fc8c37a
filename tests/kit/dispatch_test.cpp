// Message dispatch, notification maps, the base click handling and lifetime.

#include "kit_fixture.h"

namespace kavo::kittest {
namespace {

using DispatchTest = KitTest;

// Where WM_CLOSE ends up depending on who takes it.
struct CloseCase {
    // Each case gives a label for SCOPED_TRACE. handlerTakes and customTakes are the values the
    // onClose handler and the custom handler write into handled. customCalled and destroyed are
    // the outcomes the test expects.
    const char* name;
    bool handlerTakes;
    bool customTakes;
    bool customCalled;
    bool destroyed;
};

// WM_CLOSE goes to the onClose handler first. If that handler leaves handled false, the custom
// handler is offered the message. If the custom handler also declines, default processing destroys
// the window. In the first case customTakes is true but never matters, because the custom handler
// is not reached.
TEST_F(DispatchTest, HandlerThenCustomThenDefault) {
    const CloseCase cases[] = {
        {"handler takes it", true, true, false, false},
        {"custom takes it", false, true, true, false},
        {"default destroys", false, false, true, true},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool customCalled = false;
        TestWindowOptions options;
        options.onClose = [&](uint32_t, uintptr_t, intptr_t, bool& handled) {
            handled = c.handlerTakes;
            return intptr_t{0};
        };
        options.custom = [&](uint32_t message, uintptr_t, intptr_t, bool& handled) {
            // The custom handler always starts with handled false, even after onClose ran and
            // declined.
            EXPECT_FALSE(handled);
            if (message == kWmClose) {
                customCalled = true;
                handled = c.customTakes;
            }
            return intptr_t{0};
        };
        TestWindow* window = NewWindow(options);
        ASSERT_NE(window, nullptr);
        WindowHandle h = window->GetHWND();
        fake.SendWindowMessage(h, kWmClose, 0, 0);
        EXPECT_EQ(customCalled, c.customCalled);
        EXPECT_EQ(!fake.IsWindowAlive(h), c.destroyed);
        // Windows are destroyed before the loop moves on, so no window keeps lambdas that capture
        // this round's `c` and customCalled.
        fake.DestroyAllWindows();
    }
}

// The custom handler gets messages no map entry handles, and its return value becomes the send's
// result when it sets handled. WM_ERASEBKGND and WM_NCPAINT are answered by the base itself and
// never offered to it. The base answers 1 to erase-background.
TEST_F(DispatchTest, CustomHandlerSeesMessagesWithoutAHandler) {
    std::vector<uint32_t> seen;
    TestWindowOptions options;
    options.custom = [&](uint32_t message, uintptr_t, intptr_t, bool& handled) {
        seen.push_back(message);
        if (message == kWmUser + 7) {
            handled = true;
            return intptr_t{42};
        }
        return intptr_t{0};
    };
    TestWindow* window = NewWindow(options);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->SendMessageW(kWmUser + 7), 42);
    // Handled by the base's own handlers: never offered as custom messages.
    window->SendMessageW(kWmEraseBkgnd);
    window->SendMessageW(kWmNcPaint);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kWmEraseBkgnd), 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kWmNcPaint), 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kWmUser + 7), 1);
    EXPECT_EQ(window->SendMessageW(kWmEraseBkgnd), 1);
    fake.DestroyAllWindows();  // before the handler's captures go
}

// A class whose own map names one control and has a catch-all listed first.
class MapWindow : public TestWindow {
public:
    using TestWindow::TestWindow;
    // The sender's name is added so the test can tell which control reached the catch-all.
    void OnAny(Notification& n) { m_log->mapped.push_back(u"any:" + n.sender->GetName()); }
    void OnOk(Notification&) { m_log->mapped.push_back(u"ok"); }

protected:
    // An empty sender name matches any sender, and the entry count 2 must equal the array length.
    // The entries and map are function statics, so they outlive every window that returns them.
    // BaseMessageMap is chained as the parent map.
    const MessageMap* GetMessageMap() const override {
        static const MessageMapEntry entries[] = {
            MapEntry<MapWindow, &MapWindow::OnAny>(u"click", u""),
            MapEntry<MapWindow, &MapWindow::OnOk>(u"click", u"okbtn"),
        };
        static const MessageMap map{SkinWindow::BaseMessageMap(), entries, 2};
        return &map;
    }
};

// A class whose own map knows only one control: others fall through.
class NarrowMapWindow : public TestWindow {
public:
    using TestWindow::TestWindow;
    void OnOk(Notification&) { m_log->mapped.push_back(u"narrow-ok"); }

protected:
    // Only okbtn's click is listed here. Any other lookup must continue into the chained base map.
    const MessageMap* GetMessageMap() const override {
        static const MessageMapEntry entries[] = {
            MapEntry<NarrowMapWindow, &NarrowMapWindow::OnOk>(u"click", u"okbtn"),
        };
        static const MessageMap map{SkinWindow::BaseMessageMap(), entries, 1};
        return &map;
    }
};

// The catch-all is listed first, yet okbtn's click reaches only OnOk, so an exact sender entry is
// preferred over the empty one. otherbtn matches only the catch-all.
TEST_F(DispatchTest, SenderSpecificEntryWinsAndOtherSendersFindTheCatchAll) {
    auto* window = new MapWindow(log);
    ASSERT_NE(window->Create(nullptr, u"t", kWsPopup, 0, 0, 0, 0, 0), nullptr);
    PaintManager& pm = window->GetPaintManager();
    pm.SendNotify(pm.FindControl(u"okbtn"), u"click");
    pm.SendNotify(pm.FindControl(u"otherbtn"), u"click");
    EXPECT_EQ(log->mapped, (std::vector<WString>{u"ok", u"any:otherbtn"}));
    EXPECT_TRUE(log->clicks.empty());  // the class's own map answered both
}

// otherbtn finds no entry in the narrow map, so lookup continues to the base map. The base map's
// click handler records it in clicks, while okbtn stays with the derived entry.
TEST_F(DispatchTest, DerivedMapWithoutAMatchFallsBackToTheBaseClick) {
    auto* window = new NarrowMapWindow(log);
    ASSERT_NE(window->Create(nullptr, u"t", kWsPopup, 0, 0, 0, 0, 0), nullptr);
    PaintManager& pm = window->GetPaintManager();
    pm.SendNotify(pm.FindControl(u"okbtn"), u"click");
    pm.SendNotify(pm.FindControl(u"otherbtn"), u"click");
    EXPECT_EQ(log->mapped, (std::vector<WString>{u"narrow-ok"}));
    EXPECT_EQ(log->clicks, (std::vector<WString>{u"otherbtn"}));
}

// A notification type must match exactly. "Click" with a capital letter and "setfocus" reach no
// click handler; only the exact "click" reaches one.
TEST_F(DispatchTest, TypesCompareExactlyAndOtherTypesReachNoHandler) {
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    PaintManager& pm = window->GetPaintManager();
    pm.SendNotify(pm.FindControl(u"otherbtn"), u"Click");
    pm.SendNotify(pm.FindControl(u"otherbtn"), u"setfocus");
    EXPECT_TRUE(log->clicks.empty());
    pm.SendNotify(pm.FindControl(u"otherbtn"), u"click");
    EXPECT_EQ(log->clicks.size(), 1u);
}

// Controls get their positions on the first paint, so pumping before the click is needed. Client
// point (30, 60) then falls on otherbtn in the default layout.
TEST_F(DispatchTest, MouseClickOnAButtonReachesOnClick) {
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    Pump();  // first paint lays the controls out
    fake.Click(h, {30, 60});
    Pump();
    EXPECT_EQ(log->clicks, (std::vector<WString>{u"otherbtn"}));
    // The press gave the window the keyboard focus.
    EXPECT_EQ(fake.GetFocusWindow(), h);
}

// Each case names the sender and says whether its base click should post a close, minimize or
// maximize the window.
struct ClickCase {
    const char16_t* sender;
    bool closes;
    bool minimized;
    bool maximized;
};

// closebtn and the four buttons listed in options.linkButtons post WM_CLOSE with wParam 1. minbtn
// and maxbtn change the window state at once. otherbtn does nothing. A fresh window is made for
// each case.
TEST_F(DispatchTest, BaseClickActsByTheSendersName) {
    const ClickCase cases[] = {
        {u"closebtn", true, false, false},    {u"officialbtn", true, false, false},
        {u"forumbtn", true, false, false},    {u"supportbtn", true, false, false},
        {u"rechargebtn", true, false, false}, {u"minbtn", false, true, false},
        {u"maxbtn", false, false, true},      {u"otherbtn", false, false, false},
    };
    TestWindowOptions options;
    options.layout = u"buttons.xml";
    options.linkButtons = {u"officialbtn", u"forumbtn", u"supportbtn", u"rechargebtn"};
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(WString(c.sender).ToUtf8());
        TestWindow* window = NewWindow(options);
        ASSERT_NE(window, nullptr);
        WindowHandle h = window->GetHWND();
        PaintManager& pm = window->GetPaintManager();
        // The log is cleared so only the posts made by this click are inspected.
        fake.ClearLog();
        pm.SendNotify(pm.FindControl(c.sender), u"click");
        auto posts = fake.CallsNamed("PostMessage");
        // Only the first post is checked: a close counts only when it is WM_CLOSE with wParam 1.
        bool postedClose = !posts.empty() && posts[0].args[0] == kWmClose && posts[0].args[1] == 1;
        EXPECT_EQ(postedClose, c.closes);
        EXPECT_EQ(fake.IsMinimized(h), c.minimized);
        EXPECT_EQ(fake.IsMaximized(h), c.maximized);
        // Pumping delivers the posted close, so only the windows of closing senders are gone
        // afterwards.
        Pump();
        EXPECT_EQ(fake.IsWindowAlive(h), !c.closes);
        fake.DestroyAllWindows();
    }
}

// The window is maximized through WM_SYSCOMMAND. restorebtn must undo that and bring back the
// exact rectangle the window had before.
TEST_F(DispatchTest, RestoreButtonRestoresAMaximisedWindow) {
    TestWindowOptions options;
    options.layout = u"buttons.xml";
    TestWindow* window = NewWindow(options);
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    Rect before = WindowRect(h);
    window->SendMessageW(kWmSysCommand, kScMaximize);
    ASSERT_TRUE(fake.IsMaximized(h));
    PaintManager& pm = window->GetPaintManager();
    pm.SendNotify(pm.FindControl(u"restorebtn"), u"click");
    EXPECT_FALSE(fake.IsMaximized(h));
    EXPECT_EQ(WindowRect(h), before);
}

// Close only posts the message, so the window stays alive until the pump. The final-message hook
// then receives the old handle while GetHWND already returns null, and the object deletes itself.
// WM_NCDESTROY is the last message and WM_DESTROY arrives exactly once.
TEST_F(DispatchTest, FinalMessageClearsTheLinkBeforeTheObjectDeletesItself) {
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    window->Close();
    EXPECT_TRUE(fake.IsWindowAlive(h));  // the close is posted
    Pump();
    EXPECT_FALSE(fake.IsWindowAlive(h));
    EXPECT_TRUE(log->finalCalled);
    EXPECT_EQ(log->finalArgument, h);
    EXPECT_EQ(log->handleAtFinal, nullptr);
    EXPECT_TRUE(log->deleted);
    std::vector<uint32_t> messages = fake.MessagesTo(h);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), kWmNcDestroy);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kWmDestroy), 1);
}

// SC_CLOSE is handled without pumping: both objects are deleted before the send returns. The owned
// window's WM_DESTROY and WM_NCDESTROY both come before the owner's WM_DESTROY.
TEST_F(DispatchTest, OwnedWindowsEndBeforeTheirOwner) {
    auto ownedLog = std::make_shared<WindowLog>();
    TestWindow* owner = NewWindow();
    ASSERT_NE(owner, nullptr);
    WindowHandle ownerHandle = owner->GetHWND();
    // The owned window gets its own log, so its deletion can be told apart from the owner's.
    auto* owned = new TestWindow(ownedLog, [] {
        TestWindowOptions o;
        o.layout = u"plain.xml";
        return o;
    }());
    WindowHandle ownedHandle =
        owned->Create(ownerHandle, u"owned", kWsPopup | kWsVisible, 0, 0, 0, 0, 0);
    ASSERT_NE(ownedHandle, nullptr);

    fake.ClearLog();
    owner->SendMessageW(kWmSysCommand, kScClose);
    EXPECT_TRUE(log->deleted);
    EXPECT_TRUE(ownedLog->deleted);
    // Order of the destroy messages: the owned window is gone before the owner's WM_DESTROY.
    std::vector<std::pair<WindowHandle, uint32_t>> order;
    for (const auto& m : fake.delivered())
        if (m.message == kWmDestroy || m.message == kWmNcDestroy)
            order.push_back({m.window, m.message});
    std::vector<std::pair<WindowHandle, uint32_t>> expected = {
        {ownedHandle, kWmDestroy},
        {ownedHandle, kWmNcDestroy},
        {ownerHandle, kWmDestroy},
        {ownerHandle, kWmNcDestroy},
    };
    EXPECT_EQ(order, expected);
}

// With deleteSelf off and the base clean-up on, destroying the native window clears the control
// tree. It also removes the paint manager's link to the window handle, but the object lives on.
// The object is deleted only when the unique_ptr is reset.
TEST_F(DispatchTest, BaseCleanUpForgetsTheTreeAndLeavesTheObjectToItsOwner) {
    TestWindowOptions options;
    options.deleteSelf = false;
    options.baseCleanup = true;
    auto window = std::make_unique<TestWindow>(log, options);
    ASSERT_NE(window->Create(nullptr, u"t", kWsPopup | kWsVisible, 0, 0, 0, 0, 0), nullptr);
    PaintManager& pm = window->GetPaintManager();
    EXPECT_EQ(Kit::GetWindowOf(pm), window->GetHWND());
    fake.DestroyNativeWindow(window->GetHWND());
    EXPECT_FALSE(log->deleted);
    EXPECT_EQ(pm.GetRoot(), nullptr);
    EXPECT_EQ(pm.FindControl(u"okbtn"), nullptr);
    EXPECT_EQ(Kit::GetWindowOf(pm), nullptr);
    window.reset();
    EXPECT_TRUE(log->deleted);
}

}  // namespace
}  // namespace kavo::kittest

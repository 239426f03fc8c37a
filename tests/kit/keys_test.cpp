// Key pre-translation: default key response, Tab focus, the responsible paint
// manager for child windows, accelerator translators.

#include "kit/message_filter.h"
#include "kit_fixture.h"

namespace kavo::kittest {
namespace {

using KeysTest = KitTest;

// Key-downs of `key` the window procedure of `window` received.
int KeyDownsDelivered(const fake::FakePlatform& fake, WindowHandle window, unsigned key) {
    int n = 0;
    // Counts every matching entry in the delivery record, so each key-down of the key counts, not
    // just the first.
    for (const auto& m : fake.delivered())
        if (m.window == window && m.message == kWmKeyDown && m.wParam == key) ++n;
    return n;
}

// One default-key case. ignoreDefaultKeys makes the response log the key and answer 0 without the
// base response. responds says whether the response must be offered the key, and closes whether
// the window must be gone afterwards.
struct DefaultKeyCase {
    const char* name;
    unsigned key;
    bool ignoreDefaultKeys;
    bool responds;
    bool closes;
};

TEST_F(KeysTest, ReturnAndEscapeReachTheResponseAndAreStillDispatched) {
    const DefaultKeyCase cases[] = {
        {"escape closes", kVkEscape, false, true, true},
        {"return does nothing", kVkReturn, false, true, false},
        {"escape with a silent response", kVkEscape, true, true, false},
        {"other keys are not offered", 'A', false, false, false},
    };
    for (const DefaultKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log per case, so keyResponses holds only this window's calls.
        log = std::make_shared<WindowLog>();
        TestWindowOptions options;
        options.ignoreDefaultKeys = c.ignoreDefaultKeys;
        TestWindow* window = NewWindow(options);
        ASSERT_NE(window, nullptr);
        WindowHandle h = window->GetHWND();
        // The new window must hold the focus, or the pressed key would not be its own.
        ASSERT_EQ(fake.GetFocusWindow(), h);
        fake.PressKey(static_cast<int>(c.key));
        Pump();
        EXPECT_EQ(log->keyResponses,
                  c.responds ? std::vector<uintptr_t>{c.key} : std::vector<uintptr_t>{});
        // The key-down still reaches the window procedure once, whether or not the response saw
        // it.
        EXPECT_EQ(KeyDownsDelivered(fake, h, c.key), 1);
        EXPECT_EQ(fake.IsWindowAlive(h), !c.closes);
        fake.DestroyAllWindows();
        // Clears windows and the fake's log before the next case.
        fake.ClearLog();
    }
}

// Alt with a character activates the control of that shortcut. Alt is read
// from the message's context bit: a system key-down without it (a key sent to
// the active window while no window has the focus) is no Alt combination.
TEST_F(KeysTest, AltWithAShortcutCharacterActivatesItsControl) {
    const struct {
        const char* name;
        uint32_t message;
        intptr_t lParam;
        bool activates;
    } cases[] = {
        {"system key with Alt held", kWmSysKeyDown, 1 | kKeyAltDownFlag, true},
        {"system key without Alt", kWmSysKeyDown, 1, false},
        {"plain key", kWmKeyDown, 1, false},
    };
    TestWindowOptions options;
    options.layout = u"buttons.xml";
    // OnClick records the click but skips SkinWindow::OnClick, so only the recording happens.
    options.baseClick = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log = std::make_shared<WindowLog>();
        TestWindow* window = NewWindow(options);
        ASSERT_NE(window, nullptr);
        Pump();
        // wParam 'O' matches otherbtn's shortcut in buttons.xml.
        Message message{window->GetHWND(), c.message, 'O', c.lParam};
        // TranslateMessage answers true only when a control was activated.
        EXPECT_EQ(Kit::TranslateMessage(message), c.activates);
        EXPECT_EQ(log->clicks, c.activates ? std::vector<WString>{u"otherbtn"}
                                           : std::vector<WString>{});
        fake.DestroyAllWindows();
    }
}

TEST_F(KeysTest, TabMovesTheFocusAndIsConsumed) {
    TestWindowOptions options;
    options.layout = u"buttons.xml";
    TestWindow* window = NewWindow(options);
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    Pump();
    PaintManager& pm = window->GetPaintManager();
    // The first Tab focuses the first button in the layout.
    fake.PressKey(kVkTab);
    Pump();
    ASSERT_NE(pm.GetFocus(), nullptr);
    EXPECT_EQ(pm.GetFocus()->GetName(), WString(u"minbtn"));
    fake.PressKey(kVkTab);
    Pump();
    EXPECT_EQ(pm.GetFocus()->GetName(), WString(u"maxbtn"));
    // Shift is held only around this press, so it moves the focus backwards, to minbtn.
    fake.SetKeyState(kVkShift, true);
    fake.PressKey(kVkTab);
    Pump();
    fake.SetKeyState(kVkShift, false);
    EXPECT_EQ(pm.GetFocus()->GetName(), WString(u"minbtn"));
    // No Tab key-down reached the window procedure: each one was consumed.
    EXPECT_EQ(KeyDownsDelivered(fake, h, kVkTab), 0);
}

// Owner A (created first, silent key response), popup B owned by A (base
// response), and a child window inside B, as the login window, its web pane
// and the pane's browser.
class ChildKeysTest : public KitTest {
protected:
    // Creation order is owner first, then the popup it owns, then the browser's child window
    // inside the popup.
    void SetUp() override {
        KitTest::SetUp();
        TestWindowOptions a;
        // The owner answers default keys silently, so an Escape it responds to closes nothing.
        a.ignoreDefaultKeys = true;
        owner = NewWindow(a);
        ASSERT_NE(owner, nullptr);
        TestWindowOptions b;
        b.layout = u"plain.xml";
        // The popup records into popupLog, so its responses can be told apart from the owner's.
        popup = new TestWindow(popupLog, b);
        ASSERT_NE(popup->Create(owner->GetHWND(), u"popup", kWsPopup | kWsVisible, 0, 0, 0, 0, 0),
                  nullptr);
        browser = fake.CreateBrowser(popup->GetHWND(), {0, 0, 50, 50});
        ASSERT_NE(browser, nullptr);
        child = browser->HostWindow();
        Pump();
    }
    void TearDown() override {
        // Releases the browser peer before the fixture destroys all windows.
        browser.reset();
        KitTest::TearDown();
    }

    // Raw pointers to windows that delete themselves when destroyed.
    TestWindow* owner = nullptr;
    TestWindow* popup = nullptr;
    std::shared_ptr<WindowLog> popupLog = std::make_shared<WindowLog>();
    std::unique_ptr<IBrowserPeer> browser;
    // The browser's host window, a child of the popup.
    WindowHandle child = nullptr;
};

TEST_F(ChildKeysTest, KeysOfAChildGoToTheFirstManagerUpItsParentsAndOwners) {
    WindowHandle popupHandle = popup->GetHWND();
    fake.SetFocusWindow(child);
    fake.PressKey(kVkEscape);
    Pump();
    // Escape from the child is answered by the owner's response, and the popup's stays unused.
    EXPECT_EQ(log->keyResponses, std::vector<uintptr_t>{kVkEscape});
    EXPECT_TRUE(popupLog->keyResponses.empty());
    // Because the owner's response is silent, the popup survives the Escape.
    EXPECT_TRUE(fake.IsWindowAlive(popupHandle));
    // The key-down is still delivered to the child once.
    EXPECT_EQ(KeyDownsDelivered(fake, child, kVkEscape), 1);

    // Tab there is taken by the owner's manager and never reaches the child.
    fake.PressKey(kVkTab);
    Pump();
    EXPECT_EQ(KeyDownsDelivered(fake, child, kVkTab), 0);
}

TEST_F(ChildKeysTest, KeysOfATopLevelWindowGoToItsOwnManager) {
    WindowHandle popupHandle = popup->GetHWND();
    // With the focus on the popup itself, its own base response handles the key.
    fake.SetFocusWindow(popupHandle);
    fake.PressKey(kVkEscape);
    Pump();
    EXPECT_TRUE(log->keyResponses.empty());
    EXPECT_EQ(popupLog->keyResponses, std::vector<uintptr_t>{kVkEscape});
    // The base response to Escape closes the popup, which then deletes itself.
    EXPECT_FALSE(fake.IsWindowAlive(popupHandle));
    EXPECT_TRUE(popupLog->deleted);
}

class KeyEater : public IAcceleratorTranslator {
public:
    // Answers kSOk to consume the message and kSFalse to let it go on.
    HResult TranslateAcceleratorKey(const Message& message) override {
        // Translators see every message; only keys interest this one.
        if (message.message < kWmKeyFirst || message.message > kWmKeyLast) return kSFalse;
        // Records the wParam of every keyboard message, including key-ups, so one press can add
        // several entries.
        seen.push_back(static_cast<unsigned>(message.wParam));
        // Eats only the key-downs of Escape and F5.
        bool eat = message.message == kWmKeyDown &&
                   (message.wParam == kVkEscape || message.wParam == kVkF5);
        return eat ? kSOk : kSFalse;
    }
    std::vector<unsigned> seen;
};

TEST_F(KeysTest, AcceleratorTranslatorsComeFirstAndConsumeWithSOk) {
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    KeyEater eater;
    // Registers the translator on this window's paint manager.
    Kit::AddTranslateAccelerator(window->GetPaintManager(), &eater);
    fake.PressKey(kVkEscape);
    fake.PressKey(kVkF5);
    fake.PressKey(kVkReturn);
    Pump();
    EXPECT_EQ(KeyDownsDelivered(fake, h, kVkEscape), 0);
    EXPECT_EQ(KeyDownsDelivered(fake, h, kVkF5), 0);
    EXPECT_EQ(KeyDownsDelivered(fake, h, kVkReturn), 1);
    // Only Return reached the default-key response; eaten keys are never offered to it.
    EXPECT_EQ(log->keyResponses, std::vector<uintptr_t>{kVkReturn});
    // Return's response leaves the window open.
    EXPECT_TRUE(fake.IsWindowAlive(h));

    Kit::RemoveTranslateAccelerator(window->GetPaintManager(), &eater);
    // Counts what the eater has seen so far, to show it sees nothing after removal.
    size_t seen = eater.seen.size();
    fake.PressKey(kVkEscape);
    Pump();
    EXPECT_EQ(eater.seen.size(), seen);
    // With the eater gone, Escape reaches the base response and closes the window.
    EXPECT_FALSE(fake.IsWindowAlive(h));
}

TEST_F(KeysTest, AnotherWindowsTranslatorIsNotConsulted) {
    TestWindow* first = NewWindow();
    TestWindowOptions options;
    options.layout = u"plain.xml";
    TestWindow* second = NewWindow(options);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    KeyEater eater;
    // The translator is registered on the first window's manager only.
    Kit::AddTranslateAccelerator(first->GetPaintManager(), &eater);
    fake.SetFocusWindow(second->GetHWND());
    fake.PressKey(kVkF5);
    Pump();
    EXPECT_TRUE(eater.seen.empty());
    // F5, which the eater would consume, reaches the second window.
    EXPECT_EQ(KeyDownsDelivered(fake, second->GetHWND(), kVkF5), 1);
    // Removes the translator before eater leaves scope.
    Kit::RemoveTranslateAccelerator(first->GetPaintManager(), &eater);
}

}  // namespace
}  // namespace kavo::kittest

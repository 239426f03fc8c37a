/*
 * Drives button and focus handling through a small built layout: the ButtonStates fixture builds
 * two floating buttons and a label, lays them out at 100 x 100, and feeds synthetic events to
 * `manager`. Each test then reads the button flags, the focus and hover the manager reports, the
 * host's capture, cursor and invalidated rectangles, and the notifications recorded in `notes`.
 * RunSteps replays a table of events and checks every flag after each one, so the tables read as
 * state transitions. Each test relies on SetUp having run Layout, because hit testing uses the
 * laid-out rectangles.
 */
#include <gtest/gtest.h>

#include "layout_fixture.h"
#include "skin/keys.h"

namespace kavo::testing {
namespace {

// One button at (10, 10, 50, 30) in a 100 x 100 window, a second one below.
class ButtonStates : public LayoutFixture {
public:
    void SetUp() override {
        // Build returning null means the markup was rejected; the ASSERT stops SetUp there, so no
        // test runs against a missing tree.
        ASSERT_NE(Build(u"<Window><Container>"
                        u"<Button name=\"b\" float=\"true\" pos=\"10,10,50,30\"/>"
                        u"<Button name=\"c\" float=\"true\" pos=\"10,40,50,60\"/>"
                        u"<Label name=\"l\" float=\"true\" pos=\"60,10,90,30\"/>"
                        u"</Container></Window>"),
                  nullptr);
        Layout(100, 100);
        // The static_casts assume that the names "b" and "c" resolve to ButtonControl objects; "l"
        // is a label and is only fetched through Find.
        b = static_cast<ButtonControl*>(Find("b"));
        c = static_cast<ButtonControl*>(Find("c"));
    }

    // Wraps one event in the manager's event struct. It returns HandleEvent's result, which tests
    // read as whether anything handled the event.
    bool Send(UiEventType type, Point pt = {}, unsigned key = 0, unsigned modifiers = 0) {
        return manager.HandleEvent({type, pt, key, modifiers});
    }
    int Clicks(Control* sender) const {
        int n = 0;
        // A bool adds as 0 or 1, so n counts only "click" notes sent by this control; clicks from
        // other senders and other note types are ignored.
        for (const auto& e : notes.entries) n += e.type == u"click" && e.sender == sender;
        return n;
    }

    ButtonControl* b = nullptr;
    ButtonControl* c = nullptr;
    // (20, 20) lies in b's rectangle. (80, 80) lies in neither button nor the label (60..90 by
    // 10..30), so it hits only the root.
    const Point inside{20, 20};
    const Point outside{80, 80};
};

struct Step {
    const char* what;
    UiEventType type;
    Point pt;
    // captured is compared with both the button's own flag and the host's capture, so the two must
    // change together.
    bool hot, pushed, captured;
    int clicks;
};

void RunSteps(ButtonStates& f, ButtonControl* button, std::initializer_list<Step> steps,
              int (ButtonStates::*clicks)(Control*) const) {
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        f.manager.HandleEvent({s.type, s.pt, 0, 0});
        EXPECT_EQ(button->IsHot(), s.hot);
        EXPECT_EQ(button->IsPushed(), s.pushed);
        EXPECT_EQ(button->IsCaptured(), s.captured);
        EXPECT_EQ(f.host.captured, s.captured);
        // Clicks is passed as a member pointer and called on f, so the count is taken from the
        // fixture's notes after each event.
        EXPECT_EQ((f.*clicks)(button), s.clicks);
    }
}

TEST_F(ButtonStates, PressMoveOutMoveBackRelease) {
    RunSteps(*this, b,
             {
                 {"enter", UiEventType::MouseMove, {20, 20}, true, false, false, 0},
                 {"press", UiEventType::LButtonDown, {20, 20}, true, true, true, 0},
                 {"move out", UiEventType::MouseMove, {80, 80}, false, false, true, 0},
                 {"move back", UiEventType::MouseMove, {25, 15}, true, true, true, 0},
                 {"release inside", UiEventType::LButtonUp, {25, 15}, true, false, false, 1},
                 {"leave", UiEventType::MouseMove, {80, 80}, false, false, false, 1},
             },
             &ButtonStates::Clicks);
}

TEST_F(ButtonStates, ReleaseOutsideSendsNoClick) {
    RunSteps(
        *this, b,
        {
            {"press", UiEventType::LButtonDown, {20, 20}, true, true, true, 0},
            {"move onto the other button", UiEventType::MouseMove, {20, 50}, false, false, true, 0},
            {"release there", UiEventType::LButtonUp, {20, 50}, false, false, false, 0},
        },
        &ButtonStates::Clicks);
    EXPECT_TRUE(c->IsHot());  // the pointer ended over the other button
    EXPECT_EQ(Clicks(c), 0);
}

TEST_F(ButtonStates, DoubleClickPressesToo) {
    // The first down/up pair makes one click. The double-click message pushes the button like a
    // down, so the final up makes the second click.
    Send(UiEventType::LButtonDown, inside);
    Send(UiEventType::LButtonUp, inside);
    Send(UiEventType::LButtonDblClk, inside);
    EXPECT_TRUE(b->IsPushed());
    Send(UiEventType::LButtonUp, inside);
    EXPECT_EQ(Clicks(b), 2);
}

TEST_F(ButtonStates, LostCaptureAbandonsThePress) {
    Send(UiEventType::LButtonDown, inside);
    // Once capture is lost the press is dropped, so the later up at the same point counts as no
    // click.
    Send(UiEventType::CaptureLost, inside);
    EXPECT_FALSE(b->IsPushed());
    EXPECT_FALSE(b->IsCaptured());
    Send(UiEventType::LButtonUp, inside);
    EXPECT_EQ(Clicks(b), 0);
}

TEST_F(ButtonStates, DisabledButtonNeverReactsNorClicks) {
    Send(UiEventType::MouseMove, inside);
    b->SetFocus();
    EXPECT_TRUE(b->IsHot());
    // Disabling clears hot and focus at once; the manager's focus also drops to null instead of
    // still pointing at b.
    b->SetEnabled(false);
    EXPECT_FALSE(b->IsHot());
    EXPECT_FALSE(b->IsFocused());
    EXPECT_EQ(manager.GetFocus(), nullptr);
    Send(UiEventType::LButtonDown, inside);
    EXPECT_FALSE(b->IsPushed());
    Send(UiEventType::LButtonUp, inside);
    // Activate is the programmatic click; on a disabled button it reports false and sends nothing.
    EXPECT_FALSE(b->Activate());
    EXPECT_EQ(Clicks(b), 0);

    // Disabled in the middle of a press: the release sends nothing either.
    b->SetEnabled(true);
    Send(UiEventType::LButtonDown, inside);
    b->SetEnabled(false);
    EXPECT_FALSE(b->IsPushed());
    Send(UiEventType::LButtonUp, inside);
    EXPECT_EQ(Clicks(b), 0);
    EXPECT_FALSE(host.captured);
}

TEST_F(ButtonStates, SpaceAndEnterClickTheFocusedButton) {
    // With no focus the key goes nowhere, so HandleEvent reports it unhandled.
    EXPECT_FALSE(Send(UiEventType::KeyDown, {}, kVkSpace));  // nothing focused
    b->SetFocus();
    EXPECT_TRUE(b->IsFocused());
    Send(UiEventType::KeyDown, {}, kVkSpace);
    Send(UiEventType::KeyDown, {}, kVkReturn);
    // 'A' and Escape are not activation keys; only Space and Return add to the count of 2.
    Send(UiEventType::KeyDown, {}, 'A');
    Send(UiEventType::KeyDown, {}, kVkEscape);
    EXPECT_EQ(Clicks(b), 2);
    b->SetVisible(false);  // a hidden button loses the focus and never clicks
    EXPECT_EQ(manager.GetFocus(), nullptr);
    EXPECT_FALSE(b->Activate());
    EXPECT_EQ(Clicks(b), 2);
}

TEST_F(ButtonStates, PressFocusesAndTabCyclesThroughButtons) {
    Send(UiEventType::LButtonDown, inside);
    Send(UiEventType::LButtonUp, inside);
    EXPECT_EQ(manager.GetFocus(), b);
    EXPECT_EQ(notes.Count(u"setfocus"), 1);
    EXPECT_TRUE(manager.PreTranslateKey({UiEventType::KeyDown, {}, kVkTab, 0}));
    EXPECT_EQ(manager.GetFocus(), c);
    EXPECT_FALSE(b->IsFocused());
    EXPECT_EQ(notes.Count(u"killfocus"), 1);
    Send(UiEventType::KeyDown, {}, kVkTab);  // wraps around; labels are no tab stops
    EXPECT_EQ(manager.GetFocus(), b);
    // Shift+Tab goes backwards from b and wraps to c, since only the two buttons take part in tab
    // order.
    manager.PreTranslateKey({UiEventType::KeyDown, {}, kVkTab, kModShift});
    EXPECT_EQ(manager.GetFocus(), c);
    EXPECT_FALSE(manager.PreTranslateKey({UiEventType::KeyDown, {}, kVkReturn, 0}));
}

TEST_F(ButtonStates, HandCursorAndRepaintOnEveryChange) {
    Send(UiEventType::MouseMove, inside);
    EXPECT_EQ(host.cursor, CursorKind::Hand);
    Send(UiEventType::MouseMove, {70, 20});  // over the label
    EXPECT_EQ(host.cursor, CursorKind::Arrow);

    host.invalidated.clear();
    Send(UiEventType::MouseMove, inside);    // hot
    // (21, 21) is still inside b, so nothing changes and nothing is invalidated. The remaining
    // four invalidations are hot, focused, pushed and released, each b's own rectangle.
    Send(UiEventType::MouseMove, {21, 21});  // no change
    Send(UiEventType::LButtonDown, inside);  // focused, then pushed
    Send(UiEventType::LButtonUp, inside);    // released
    ASSERT_EQ(host.invalidated.size(), 4u);
    for (const Rect& r : host.invalidated) EXPECT_EQ(r, (Rect{10, 10, 50, 30}));
}

TEST_F(ButtonStates, ReceiverMayHideTheButtonWhileNotified) {
    struct Hider : INotifyReceiver {
        void Notify(Notification& n) override {
            if (n.type == u"click") n.sender->SetVisible(false);
        }
    } hider;
    // hider is a local object, so it is removed at the end of the test before it goes out of
    // scope.
    manager.AddNotifier(&hider);
    Send(UiEventType::LButtonDown, inside);
    Send(UiEventType::LButtonUp, inside);
    EXPECT_FALSE(b->IsVisible());
    EXPECT_EQ(Clicks(b), 1);
    Send(UiEventType::MouseMove, inside);
    // After b is hidden during its own click, hover follows the hit test at the same point rather
    // than staying on the hidden button.
    EXPECT_EQ(manager.GetHover(), manager.FindControlAt(inside));
    manager.RemoveNotifier(&hider);
}

TEST_F(ButtonStates, ForgetRootDropsEveryReference) {
    Send(UiEventType::MouseMove, inside);
    b->SetFocus();
    Send(UiEventType::LButtonDown, inside);
    manager.ForgetRoot();
    EXPECT_EQ(manager.GetRoot(), nullptr);
    EXPECT_EQ(manager.GetFocus(), nullptr);
    EXPECT_EQ(manager.GetHover(), nullptr);
    EXPECT_EQ(manager.GetCaptured(), nullptr);
    EXPECT_EQ(manager.FindControl(u"b"), nullptr);
    EXPECT_FALSE(host.captured);
    // With the root forgotten, the pending release finds no captured control and goes unhandled.
    EXPECT_FALSE(Send(UiEventType::LButtonUp, inside));
}

TEST_F(ButtonStates, HitTestFindsTheTopmostVisibleControl) {
    EXPECT_EQ(manager.FindControlAt(inside), b);
    EXPECT_EQ(manager.FindControlAt({70, 20}), Find("l"));
    EXPECT_EQ(manager.FindControlAt(outside), manager.GetRoot());
    // (200, 20) lies outside the 100 x 100 window, so even the root misses. Inside the window an
    // empty spot falls back to the root.
    EXPECT_EQ(manager.FindControlAt({200, 20}), nullptr);
    b->SetVisible(false);
    EXPECT_EQ(manager.FindControlAt(inside), manager.GetRoot());
}

}  // namespace
}  // namespace kavo::testing

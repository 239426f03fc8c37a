// Painting a skinned window into the platform.

#include "kit_fixture.h"

namespace kavo::kittest {
namespace {

using PaintTest = KitTest;

// layered.xml is 50 x 40 with bktrans, so the window gets the layered extended style and presents
// its bitmap with alpha.
TEST_F(PaintTest, LayeredWindowPresentsItsWholeClientAreaWithAlpha) {
    TestWindowOptions options;
    options.layout = u"layered.xml";
    TestWindow* window = NewWindow(options);
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    Pump();
    const fake::FakeWindow* record = fake.Window(h);
    // The first pump paints exactly once.
    ASSERT_EQ(record->presentCount, 1);
    EXPECT_TRUE(record->presentedLayered);
    EXPECT_NE(record->exStyle & kWsExLayered, 0u);
    ASSERT_EQ(record->presented.width(), 50);
    ASSERT_EQ(record->presented.height(), 40);
    // Half-transparent red, premultiplied.
    EXPECT_EQ(record->presented.pixels()[0] >> 24, 0x80u);

    // A partial repaint still redraws and presents the whole window.
    Rect part{0, 0, 5, 5};
    // Invalidates only a 5 x 5 corner.
    fake.InvalidateRectangle(h, &part);
    Pump();
    EXPECT_EQ(fake.Window(h)->presentCount, 2);
    // Even then the layered present covers the whole 50 x 40 bitmap.
    EXPECT_EQ(fake.CallsNamed("PresentLayered").back().args, (std::vector<intptr_t>{50, 40}));
}

// An opaque window presents only the invalidated rectangle, as its arguments show.
TEST_F(PaintTest, OpaqueWindowPresentsTheDirtyRectangle) {
    TestWindowOptions options;
    options.layout = u"plain.xml";
    TestWindow* window = NewWindow(options);
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    Pump();
    EXPECT_EQ(fake.CountCalls("PresentLayered"), 0);
    ASSERT_EQ(fake.CountCalls("PresentOpaque"), 1);
    Rect part{10, 10, 20, 30};
    fake.InvalidateRectangle(h, &part);
    Pump();
    auto presents = fake.CallsNamed("PresentOpaque");
    ASSERT_EQ(presents.size(), 2u);
    // The second present carries exactly the rectangle invalidated, 10,10,20,30.
    EXPECT_EQ(presents[1].args, (std::vector<intptr_t>{10, 10, 20, 30}));
    EXPECT_FALSE(fake.Window(h)->presentedLayered);
}

TEST_F(PaintTest, HiddenOrEmptyWindowsAreNotPainted) {
    TestWindowOptions options;
    options.layout = u"plain.xml";
    // Created without kWsVisible, so the pump must present nothing.
    TestWindow* hidden = NewWindow(options, nullptr, kWsPopup);
    ASSERT_NE(hidden, nullptr);
    Pump();
    EXPECT_EQ(fake.Window(hidden->GetHWND())->presentCount, 0);
    // Showing the window leads to its first present.
    hidden->ShowWindow(true, true);
    Pump();
    EXPECT_EQ(fake.Window(hidden->GetHWND())->presentCount, 1);
}

}  // namespace
}  // namespace kavo::kittest

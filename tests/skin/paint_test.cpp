/*
 * Paints skin layouts into a bitmap and reads back pixels and recorded text calls to pin down the
 * painting rules: layer order within a control, clipping by containers, child order, partial and
 * layered repaints, the state picture a button picks, and text colour, placement and font. The
 * Painting fixture builds a layout, registers five small solid pictures, lays the window out and
 * fills the bitmap with a marker value; Paint then draws an area and At reads one pixel.
 * ButtonImages extends it with five buttons and helpers that send mouse events.
 */
#include <gtest/gtest.h>

#include "layout_fixture.h"
#include "skin/keys.h"

namespace kavo::testing {
namespace {

// Values are 0xAARRGGBB, so the top byte is alpha; the layered test reads it with >> 24.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
                   kYellow = 0xFFFFFF00, kBlack = 0xFF000000, kGrey = 0xFF808080,
                   kCyan = 0xFF00FFFF;

ImageData Solid(int w, int h, uint32_t argb) {
    ImageData image;
    image.width = w;
    image.height = h;
    // The product is formed in size_t so width times height cannot overflow int; pixels are stored
    // row by row.
    image.pixels.assign(static_cast<size_t>(w) * h, argb);
    return image;
}

// A window painted into a 60 x 40 canvas; the pictures "red", "green",
// "grey", "cyan" and "blue" are 4 x 4 opaque squares in its image table.
class Painting : public LayoutFixture {
protected:
    void Load(std::u16string_view layout, Size size = {60, 40}) {
        // A fatal failure here returns from Load only, so the calling test goes on and runs its
        // checks against whatever was built.
        ASSERT_NE(Build(layout), nullptr);
        for (auto [name, color] : {std::pair{u"red", kRed},
                                   {u"green", kGreen},
                                   {u"grey", kGrey},
                                   {u"cyan", kCyan},
                                   {u"blue", kBlue}}) {
            manager.AddImage(name, Solid(4, 4, color), false);
        }
        Layout(size.cx, size.cy);
        // The marker 0x12345678 lets a test tell pixels no paint reached from ones painted black.
        bitmap.Reset(size.cx, size.cy, 0x12345678);
    }
    void Paint(Rect area = {0, 0, 10000, 10000}) {
        Canvas canvas = bitmap.canvas();
        manager.Paint(canvas, area);
    }
    uint32_t At(int x, int y) const {
        // Row-major with no bounds check: x and y must lie inside the size given to Load, 60 x 40
        // by default.
        return bitmap.pixels()[static_cast<size_t>(y) * bitmap.width() + x];
    }
    // The cast is unchecked, so the name must belong to a Button.
    ButtonControl* Button(const char* name) { return static_cast<ButtonControl*>(Find(name)); }

    Bitmap bitmap;
};

TEST_F(Painting, LayersInOrderColourImageStateTextBorder) {
    Load(
        u"<Window><Container><Button name=\"b\" float=\"true\" pos=\"0,0,40,20\" "
        u"bkcolor=\"#FF0000FF\" bkimage=\"file='red' dest='0,0,30,20'\" "
        u"normalimage=\"file='green' dest='0,0,20,20'\" text=\"T\" textcolor=\"#FFFFFFFF\" "
        u"textpadding=\"0,0,30,10\" bordercolor=\"#FFFFFF00\" bordersize=\"1\"/>"
        u"</Container></Window>");
    Paint();
    // The button covers 0..40 by 0..20; textpadding 0,0,30,10 leaves the text 0..10 by 0..10, so
    // (5,5) shows text over the 20 x 20 green state picture, and (39,19) is the last pixel inside
    // the one-pixel border.
    EXPECT_EQ(At(35, 10), kBlue);   // background colour
    EXPECT_EQ(At(25, 10), kRed);    // background image over it
    EXPECT_EQ(At(15, 15), kGreen);  // state image over that
    EXPECT_EQ(At(5, 5), kWhite);    // text over that
    EXPECT_EQ(At(0, 0), kYellow);   // border last
    EXPECT_EQ(At(39, 19), kYellow);
    EXPECT_EQ(At(45, 10), kBlack);  // outside the button: the window background
}

TEST_F(Painting, ContainersClipChildrenToContentOrItemRectangles) {
    Load(
        u"<Window><Container>"
        u"<VerticalLayout float=\"true\" pos=\"0,0,30,30\" inset=\"5,5,5,5\">"
        u"<Control width=\"100\" height=\"100\" bkcolor=\"#FFFF0000\"/>"
        u"<Control float=\"true\" pos=\"0,0,40,3\" bkcolor=\"#FF00FF00\"/>"
        u"</VerticalLayout></Container></Window>");
    Paint();
    // The layout spans 0..30 with inset 5, so its content is 5..25: the 100 x 100 child shows only
    // there, while the floating child is clipped to 0..30 instead.
    EXPECT_EQ(At(10, 10), kRed);
    EXPECT_EQ(At(2, 10), kBlack);  // inset: the flowing child is clipped
    EXPECT_EQ(At(27, 10), kBlack);
    EXPECT_EQ(At(10, 27), kBlack);
    EXPECT_EQ(At(40, 10), kBlack);  // beyond the container
    EXPECT_EQ(At(1, 1), kGreen);    // a floating child may use the inset...
    EXPECT_EQ(At(29, 1), kGreen);
    EXPECT_EQ(At(31, 1), kBlack);  // ...but not leave the item rectangle
}

TEST_F(Painting, LaterChildrenPaintOverEarlierOnesAndHiddenOnesNotAtAll) {
    Load(
        u"<Window><Container>"
        u"<Control bkcolor=\"#FFFF0000\"/>"
        u"<Control float=\"true\" pos=\"0,0,10,10\" bkcolor=\"#FF00FF00\"/>"
        u"<Control name=\"h\" float=\"true\" pos=\"0,0,5,5\" bkcolor=\"#FF0000FF\" "
        u"visible=\"false\"/>"
        u"</Container></Window>");
    Paint();
    EXPECT_EQ(At(2, 2), kGreen);
    EXPECT_EQ(At(20, 20), kRed);
    // Showing the hidden control needs no new layout before it paints over the green one.
    Find("h")->SetVisible(true);
    Paint();
    EXPECT_EQ(At(2, 2), kBlue);
}

TEST_F(Painting, OnlyThePaintedAreaChangesInAnOpaqueWindow) {
    Load(u"<Window><Control bkcolor=\"#FFFF0000\"/></Window>");
    Paint({0, 0, 10, 10});
    EXPECT_EQ(At(5, 5), kRed);
    // Pixels outside the 10 x 10 area keep the marker the bitmap was filled with.
    EXPECT_EQ(At(15, 15), 0x12345678u);
}

TEST_F(Painting, LayeredWindowRepaintsAllFromTransparentPixels) {
    Load(
        u"<Window bktrans=\"true\"><Container>"
        u"<Control float=\"true\" pos=\"0,0,10,10\" bkcolor=\"#80FF0000\"/>"
        u"</Container></Window>");
    Paint({0, 0, 1, 1});
    // Although only a 1 x 1 area was asked for, pixels far outside it are 0, and the
    // half-transparent red keeps its alpha of 0x80.
    EXPECT_EQ(At(30, 30), 0u);  // untouched pixels are fully transparent
    EXPECT_EQ(At(5, 5) >> 24, 0x80u);
}

// -------------------------------------------------------- button images

class ButtonImages : public Painting {
protected:
    void SetUp() override {
        // Five 8 x 8 buttons sit at x = 0, 10, 20, 30 and 40 along the top; each has the grey
        // normal picture and a different set of state pictures and colours.
        Load(
            u"<Window><Container>"
            u"<Button name=\"all\" float=\"true\" pos=\"0,0,8,8\" normalimage=\"grey\" "
            u"hotimage=\"green\" pushedimage=\"red\" disabledimage=\"blue\" "
            u"focusedimage=\"cyan\"/>"
            u"<Button name=\"np\" float=\"true\" pos=\"10,0,18,8\" normalimage=\"grey\" "
            u"hotimage=\"green\"/>"
            u"<Button name=\"bk\" float=\"true\" pos=\"20,0,28,8\" normalimage=\"grey\" "
            u"hotbkcolor=\"#FFFFFF00\" foreimage=\"file='red' dest='0,0,2,2'\"/>"
            u"<Button name=\"fore\" float=\"true\" pos=\"30,0,38,8\" normalimage=\"grey\" "
            u"hotimage=\"green\" foreimage=\"file='red' dest='0,0,2,2'\" "
            u"hotforeimage=\"file='blue' dest='0,0,2,2'\"/>"
            u"<Button name=\"plain\" float=\"true\" pos=\"40,0,48,8\" normalimage=\"grey\"/>"
            u"</Container></Window>");
    }
    // Each event carries a type and a point; the two trailing fields are zero in every event these
    // tests send.
    void Press(Point pt) { manager.HandleEvent({UiEventType::LButtonDown, pt, 0, 0}); }
    void Move(Point pt) { manager.HandleEvent({UiEventType::MouseMove, pt, 0, 0}); }
    void Release(Point pt) { manager.HandleEvent({UiEventType::LButtonUp, pt, 0, 0}); }
};

// The sequence shows pushed winning over hot, focused showing once neither holds, and disabled
// winning over focused.
TEST_F(ButtonImages, StateImageFollowsTheFirstStateThatHolds) {
    Paint();
    EXPECT_EQ(At(4, 4), kGrey);
    Move({4, 4});
    Paint();
    EXPECT_EQ(At(4, 4), kGreen);
    Press({4, 4});
    Paint();
    EXPECT_EQ(At(4, 4), kRed);
    Release({4, 4});
    // (55,30) lies outside every button, so none is hot and only the focus from the press remains.
    Move({55, 30});
    Paint();
    EXPECT_EQ(At(4, 4), kCyan);  // still focused from the press
    Button("all")->SetEnabled(false);
    Paint();
    EXPECT_EQ(At(4, 4), kBlue);
    Button("plain")->SetEnabled(false);  // no disabled image: normal
    Paint();
    EXPECT_EQ(At(44, 4), kGrey);
}

TEST_F(ButtonImages, PushedWithoutPushedImageShowsNormalEvenWhileHot) {
    Press({14, 4});
    ASSERT_TRUE(Button("np")->IsHot());
    Paint();
    // Being pushed still blocks the hot picture even though no pushed picture exists, so the
    // normal one shows.
    EXPECT_EQ(At(14, 4), kGrey);
}

TEST_F(ButtonImages, HotBackgroundColourReplacesTheStateLayer) {
    Move({24, 4});
    Paint();
    EXPECT_EQ(At(24, 4), kYellow);
    // The hot colour takes the place of both the state picture and the fore picture, so (20,0) is
    // yellow rather than red.
    EXPECT_EQ(At(20, 0), kYellow);  // no fore image over the colour
    Move({55, 30});
    Paint();
    EXPECT_EQ(At(24, 4), kGrey);
    EXPECT_EQ(At(20, 0), kRed);  // the fore image after the normal image
    Move({44, 4});               // hot without hot image nor colour: normal
    Paint();
    EXPECT_EQ(At(44, 4), kGrey);
}

TEST_F(ButtonImages, HotForeImageFollowsTheHotImage) {
    Paint();
    EXPECT_EQ(At(30, 0), kRed);
    Move({34, 4});
    Paint();
    // The fore picture switches from red to blue together with the state picture switching to
    // green.
    EXPECT_EQ(At(30, 0), kBlue);
    EXPECT_EQ(At(34, 4), kGreen);
}

// ----------------------------------------------------------------- text

TEST_F(Painting, TextColoursIgnoreAlphaAndFallBackToWindowDefaults) {
    Load(
        u"<Window defaultfontcolor=\"#FF010203\"><VerticalLayout>"
        u"<Label name=\"title\" text=\"a\" textcolor=\"#00FFFBF0\"/>"
        u"<Label name=\"unset\" text=\"b\"/>"
        u"<Label name=\"off\" text=\"c\" enabled=\"false\"/>"
        u"<Label name=\"offset\" text=\"d\" enabled=\"false\" disabledtextcolor=\"#FF00AA00\"/>"
        u"<Label name=\"empty\"/>"
        u"<Button name=\"btn\" text=\"e\" hottextcolor=\"#FF0000EE\" "
        u"pushedtextcolor=\"#FFEE0000\"/>"
        u"</VerticalLayout></Window>",
        {60, 200});
    Paint();
    // The label with no text makes no call, leaving five: title, unset, off, offset and btn in
    // layout order.
    ASSERT_EQ(text.calls.size(), 5u);  // an empty text draws nothing
    EXPECT_EQ(text.calls[0].rgb, 0xFFFBF0u);
    EXPECT_EQ(text.calls[1].rgb, 0x010203u);
    // A disabled label without disabledtextcolor does not fall back to the window default colour.
    EXPECT_EQ(text.calls[2].rgb, 0xA7A6AAu);
    EXPECT_EQ(text.calls[3].rgb, 0x00AA00u);
    EXPECT_EQ(text.calls[4].rgb, 0x010203u);
    EXPECT_EQ(text.calls[0].text, u"a");

    Rect btn = Find("btn")->GetPos();
    Point mid{(btn.left + btn.right) / 2, (btn.top + btn.bottom) / 2};
    // Calls accumulate across paints; clearing here makes back() the button, the last control in
    // the layout.
    text.calls.clear();
    manager.HandleEvent({UiEventType::MouseMove, mid, 0, 0});
    Paint();
    EXPECT_EQ(text.calls.back().rgb, 0x0000EEu);
    manager.HandleEvent({UiEventType::LButtonDown, mid, 0, 0});
    Paint();
    EXPECT_EQ(text.calls.back().rgb, 0xEE0000u);
}

TEST_F(Painting, TextPlacementFlagsAndRectangle) {
    Load(
        u"<Window><VerticalLayout>"
        u"<Label text=\"a\" height=\"10\" align=\"left\" textpadding=\"2,1,3,4\"/>"
        u"<Label text=\"b\" height=\"10\" align=\"right bottom\" endellipsis=\"true\"/>"
        u"<Button text=\"c\" height=\"10\" align=\"left\"/>"
        u"<Button text=\"d\" height=\"10\"/>"
        u"</VerticalLayout></Window>");
    Paint();
    ASSERT_EQ(text.calls.size(), 4u);
    // The first label spans 0..60 by 0..10; padding 2,1,3,4 leaves {2, 1, 60 − 3, 10 − 4} = {2, 1,
    // 57, 6}.
    EXPECT_EQ(text.calls[0].rect, (Rect{2, 1, 57, 6}));
    EXPECT_EQ(text.calls[0].flags, kTextSingleLine);  // a label always draws one line
    EXPECT_EQ(text.calls[1].flags, kTextRight | kTextBottom | kTextSingleLine | kTextEndEllipsis);
    // align="left" on a button yields no flags at all, whereas the default button centres its text
    // on one line.
    EXPECT_EQ(text.calls[2].flags, 0u);  // a button without one-line flag
    EXPECT_EQ(text.calls[3].flags, kTextCenter | kTextVCenter | kTextSingleLine);
    EXPECT_EQ(text.calls[3].font, manager.GetDefaultFont());
}

TEST_F(Painting, LabelDrawsInItsSelectedFont) {
    Load(
        u"<Window><Font name=\"A\" size=\"20\"/><Font name=\"B\" size=\"9\" default=\"true\"/>"
        u"<VerticalLayout><Label text=\"x\" font=\"0\"/><Label text=\"y\"/>"
        u"<Label text=\"z\" font=\"5\"/></VerticalLayout></Window>",
        {60, 200});
    Paint();
    ASSERT_EQ(text.calls.size(), 3u);
    // font indexes the window's Font list from 0; no font, or an index past the end such as 5,
    // falls back to the font marked default.
    EXPECT_EQ(text.calls[0].font.face, WString(u"A"));
    EXPECT_EQ(text.calls[1].font.face, WString(u"B"));
    EXPECT_EQ(text.calls[2].font.face, WString(u"B"));
}

TEST_F(Painting, SetBkImageRepaintsOnlyWhenChanged) {
    Load(u"<Window><VerticalLayout name=\"v\"/></Window>");
    Control* v = Find("v");
    host.invalidated.clear();
    v->SetBkImage(u"red");
    v->SetBkImage(u"red");
    // Setting the same picture a second time invalidates nothing more.
    EXPECT_EQ(host.invalidated.size(), 1u);
    Paint();
    EXPECT_EQ(At(30, 20), kRed);
}

TEST_F(Painting, AddImageKeepsTheFirstImageOfAName) {
    Load(u"<Window><Control bkimage=\"red\"/></Window>");
    // Both a name already in the table and an empty image are refused with false, and the first
    // red picture stays in use.
    EXPECT_FALSE(manager.AddImage(u"red", Solid(4, 4, kGreen), false));
    EXPECT_FALSE(manager.AddImage(u"none", ImageData{}, false));
    Paint();
    EXPECT_EQ(At(10, 10), kRed);
}

}  // namespace
}  // namespace kavo::testing

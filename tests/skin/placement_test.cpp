/*
 * Lays out skin windows at given client sizes and checks the rectangle of each control: shipped
 * layouts at worked sizes, a table of container edge cases, floating and relatively positioned
 * children, size setters, deferred layout and visibility. Each test builds a tree through the
 * LayoutFixture, then Layout sets the client size and places it, and Pos, Find and ChildAt read
 * the results. Setters on controls only mark the layout; nothing moves until the next Layout or
 * UpdateLayout.
 */
#include <gtest/gtest.h>

#include "layout_fixture.h"

namespace kavo::testing {
namespace {

using Placement = LayoutFixture;

struct Expected {
    const char* name;
    Rect rect;
};

// Looks each control up by name through the manager; the ASSERT returns from this helper only, so
// a name not found skips the rest of the list while the test goes on.
void ExpectRects(LayoutFixture& f, std::initializer_list<Expected> expected) {
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        Control* c = f.manager.FindControl(WString::FromUtf8(e.name).view());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetPos(), e.rect);
    }
}

// ------------------------------------------------------- worked placements

TEST_F(Placement, SettingsPopupAt58x54) {
    Control* root = BuildShipped("setWnd.xml");
    ASSERT_NE(root, nullptr);
    Layout(58, 54);
    // Three 18-pixel buttons stack at 0, 18 and 36 and fill the 54-pixel popup exactly.
    EXPECT_EQ(root->GetPos(), (Rect{0, 0, 58, 54}));
    ExpectRects(*this, {{"quanping", {0, 0, 58, 18}},
                        {"kaijiqidong", {0, 18, 58, 36}},
                        {"qinglihuancun", {0, 36, 58, 54}}});
    // A larger popup leaves the buttons where they are.
    Layout(100, 120);
    EXPECT_EQ(root->GetPos(), (Rect{0, 0, 100, 120}));
    ExpectRects(*this, {{"quanping", {0, 0, 58, 18}},
                        {"kaijiqidong", {0, 18, 58, 36}},
                        {"qinglihuancun", {0, 36, 58, 54}}});
}

TEST_F(Placement, GameWindowAt1286x768) {
    Control* root = BuildShipped("playGameWindow.xml");
    ASSERT_NE(root, nullptr);
    Layout(1286, 768);
    Control* frame = ChildAt(root, {0});
    EXPECT_EQ(root->GetPos(), (Rect{0, 0, 1286, 768}));
    EXPECT_EQ(frame->GetPos(), (Rect{0, 0, 1286, 768}));
    struct Row {
        std::initializer_list<int> path;
        Rect rect;
    };
    // The title row's fixed blocks sum to 330 + 243 + 15 + 102 + 10 = 700, leaving 1286 − 700 =
    // 586 for the flexible spacer (330..916); the content row is 768 − 32 − 2 = 734 high.
    const Row rows[] = {
        {{0, 0}, {0, 0, 1286, 32}},           // title row
        {{0, 1}, {0, 32, 1286, 766}},         // content row
        {{0, 2}, {0, 766, 1286, 768}},        // bottom strip
        {{0, 0, 0}, {0, 0, 330, 32}},         // logo and title block
        {{0, 0, 1}, {330, 0, 916, 32}},       // flexible spacer
        {{0, 0, 2}, {916, 0, 1159, 32}},      // text-button column
        {{0, 0, 3}, {1159, 0, 1174, 32}},     // spacer 15
        {{0, 0, 4}, {1174, 0, 1276, 32}},     // icon-button column
        {{0, 0, 5}, {1276, 0, 1286, 32}},     // spacer 10
        {{0, 0, 0, 0}, {0, 0, 10, 32}},       // spacer 10
        {{0, 0, 0, 1}, {10, 0, 26, 32}},      // logo column
        {{0, 0, 0, 1, 0}, {10, 0, 26, 9}},    // spacer 9
        {{0, 0, 0, 2}, {26, 0, 30, 32}},      // spacer 4
        {{0, 0, 2, 1}, {916, 7, 1159, 25}},   // text-button row
        {{0, 0, 4, 1}, {1174, 7, 1276, 25}},  // icon-button row
        {{0, 1, 0}, {0, 32, 2, 766}},         // left margin
        {{0, 1, 2}, {1284, 32, 1286, 766}},   // right margin
    };
    // Controls are reached by child-index path, so unnamed rows and spacers are checked too; the
    // trace names the expected rectangle.
    for (const Row& row : rows) {
        Control* c = ChildAt(root, row.path);
        ASSERT_NE(c, nullptr);
        SCOPED_TRACE(RectText(row.rect));
        EXPECT_EQ(c->GetPos(), row.rect);
    }
    // Six text buttons 38 wide with 3-pixel gaps fill 6·38 + 5·3 = 243, the text column; five icon
    // buttons 18 wide fill 5·18 + 4·3 = 102, the icon column.
    ExpectRects(*this, {{"logo", {10, 9, 26, 25}},
                        {"titelLabel", {30, 0, 330, 32}},
                        {"reenterbtn", {916, 7, 954, 25}},
                        {"chargebtn", {957, 7, 995, 25}},
                        {"guanfangbtn", {998, 7, 1036, 25}},
                        {"luntanbtn", {1039, 7, 1077, 25}},
                        {"kefubtn", {1080, 7, 1118, 25}},
                        {"setbtn", {1121, 7, 1159, 25}},
                        {"refreshbtn", {1174, 7, 1192, 25}},
                        {"hidebtn", {1195, 7, 1213, 25}},
                        {"minbtn", {1216, 7, 1234, 25}},
                        {"restorebtn", {1237, 7, 1255, 25}},
                        {"closebtn", {1258, 7, 1276, 25}},
                        {"WebBrowser", {2, 32, 1284, 766}}});
    EXPECT_FALSE(Find("maxbtn")->IsVisible());

    // Swapping maximise and restore re-places the row at the next layout.
    Find("maxbtn")->SetVisible(true);
    Find("restorebtn")->SetVisible(false);
    // The visibility setters only mark; this update re-places the row, and maxbtn then takes the
    // slot restorebtn held while closebtn stays put.
    manager.UpdateLayout();
    EXPECT_EQ(Pos("maxbtn"), (Rect{1237, 7, 1255, 25}));
    EXPECT_EQ(Pos("closebtn"), (Rect{1258, 7, 1276, 25}));
}

TEST_F(Placement, GameWindowFollowsOtherClientSizes) {
    ASSERT_NE(BuildShipped("playGameWindow.xml"), nullptr);
    // The last size, 700 wide, equals the title row's fixed total, so there the flexible spacer is
    // 0 and the close button still ends 10 from the edge.
    for (Size size : {Size{1920, 1080}, Size{800, 600}, Size{700, 100}}) {
        SCOPED_TRACE(size.cx);
        Layout(size.cx, size.cy);
        // Everything right of the spacer keeps its distance from the right edge.
        EXPECT_EQ(Pos("closebtn"), (Rect{size.cx - 28, 7, size.cx - 10, 25}));
        // The browser keeps a 2-pixel margin left and right and sits above the 2-pixel bottom
        // strip.
        EXPECT_EQ(Pos("WebBrowser"), (Rect{2, 32, size.cx - 2, size.cy - 2}));
    }
}

TEST_F(Placement, TitleRowNarrowerThanItsFixedBlocks) {
    Control* root = BuildShipped("playGameWindow.xml");
    ASSERT_NE(root, nullptr);
    Layout(600, 400);
    // At 600 the spacer cannot go below 0 and the fixed blocks keep their widths, so the row runs
    // on to 700 without being cut or shrunk.
    EXPECT_EQ(ChildAt(root, {0, 0, 1})->GetPos(), (Rect{330, 0, 330, 32}));  // spacer 0 wide
    EXPECT_EQ(ChildAt(root, {0, 0, 2})->GetPos(), (Rect{330, 0, 573, 32}));
    EXPECT_EQ(ChildAt(root, {0, 0, 5})->GetPos(), (Rect{690, 0, 700, 32}));  // past x = 600
}

TEST_F(Placement, LoginWindowButtonsAtConfiguredRectangles) {
    ASSERT_NE(BuildShipped("login.xml"), nullptr);
    const Expected configured[] = {
        {"minbtn", {931, 218, 981, 268}},      {"closebtn", {986, 218, 1036, 268}},
        {"officialbtn", {565, 276, 685, 318}}, {"forumbtn", {687, 276, 807, 318}},
        {"supportbtn", {809, 276, 929, 318}},  {"rechargebtn", {930, 276, 1050, 318}},
    };
    // What the login window does before its first paint.
    for (const auto& e : configured) {
        Control* c = Find(e.name);
        ASSERT_NE(c, nullptr);
        // Each button is forced to float and given its fixed position and size from the expected
        // rectangle, so the layout must reproduce it exactly.
        if (!c->IsFloat()) c->SetFloat(true);
        c->SetFixedXY({e.rect.left, e.rect.top});
        c->SetFixedWidth(e.rect.width());
        c->SetFixedHeight(e.rect.height());
    }
    Layout(1158, 730);
    for (const auto& e : configured) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(Pos(e.name), e.rect);  // maxwidth and maxheight do not limit floats
    }
    // The first child of the root still fills the whole 1158 x 730 client area.
    EXPECT_EQ(ChildAt(manager.GetRoot(), {0})->GetPos(), (Rect{0, 0, 1158, 730}));
}

TEST_F(Placement, LoginPaneBrowserFillsTheClientArea) {
    ASSERT_NE(BuildShipped("loginWebWnd.xml"), nullptr);
    for (Size size : {Size{637, 523}, Size{482, 317}}) {
        Layout(size.cx, size.cy);
        // Here the browser has no margins and fills the client at both sizes.
        EXPECT_EQ(Pos("WebBrowser"), (Rect{0, 0, size.cx, size.cy}));
    }
}

// ----------------------------------------------------------- edge cases

struct LayoutCase {
    const char* title;
    const char* children;   // children of the layout under test
    const char* container;  // opening tag attributes of the layout under test
    Size client;
    std::vector<Rect> expected;  // rectangles of the children in order
};

class LayoutCases : public LayoutFixture, public ::testing::WithParamInterface<LayoutCase> {};

// Wraps the container tag and children in a Window and closes the container by its element name.
TEST_P(LayoutCases, PlacesChildren) {
    const LayoutCase& c = GetParam();
    std::string xml = std::string("<Window>") + c.container + c.children;
    // The element name runs from after '<' to the first space or '>': in <VerticalLayout
    // childpadding=...> the space is at 15, so substr(1, 14) gives VerticalLayout.
    std::string kind =
        std::string(c.container).substr(1, std::string(c.container).find_first_of(" >") - 1);
    xml += "</" + kind + "></Window>";
    Control* root = Build(WString::FromUtf8(xml).view());
    ASSERT_NE(root, nullptr);
    Layout(c.client.cx, c.client.cy);
    // The layout under test is the root, so its children are the ones compared in order; the count
    // check below guards the indexed loop.
    ContainerControl* container = root->AsContainer();
    ASSERT_NE(container, nullptr);
    ASSERT_EQ(container->GetCount(), static_cast<int>(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(container->GetItemAt(static_cast<int>(i))->GetPos(), c.expected[i]);
    }
}

// Worked shares: three flexible children in 100 get 100 / 3 = 33 and the last takes the remaining
// 34; with childpadding 10 the first gets (100 − 10) / 2 = 45 and the last gets 100 − 45 − 10 − 10
// = 35; a label is 19 high and a button 23, so the line height is 15; padding 2,3,4,5 on a row
// child 10 wide gives {2, 3, 2 + 10 + 4, 20 − 5} = {2, 3, 16, 15}.
const LayoutCase kLayoutCases[] = {
    {"three flexible share 100 as 33 33 34",
     "<Control/><Control/><Control/>",
     "<VerticalLayout>",
     {50, 100},
     {{0, 0, 50, 33}, {0, 33, 50, 66}, {0, 66, 50, 100}}},
    {"first flexible limited: the last takes the rest",
     "<Control maxheight=\"10\"/><Control/>",
     "<VerticalLayout>",
     {50, 100},
     {{0, 0, 50, 10}, {0, 10, 50, 100}}},
    {"last flexible limited: space stays empty",
     "<Control/><Control maxheight=\"10\"/>",
     "<VerticalLayout>",
     {50, 100},
     {{0, 0, 50, 50}, {0, 50, 50, 60}}},
    {"min height above the share squeezes the last",
     "<Control minheight=\"80\"/><Control/>",
     "<VerticalLayout>",
     {50, 100},
     {{0, 0, 50, 80}, {0, 80, 50, 100}}},
    {"min height beyond the container: last is 0, later overflow",
     "<Control minheight=\"120\"/><Control/><Control height=\"10\"/>",
     "<VerticalLayout>",
     {50, 100},
     {{0, 0, 50, 120}, {0, 120, 50, 120}, {0, 120, 50, 130}}},
    {"min width above max width gives max",
     "<Control minwidth=\"50\" maxwidth=\"30\"/>",
     "<VerticalLayout>",
     {100, 40},
     {{0, 0, 30, 40}}},
    {"hidden child takes no space nor child padding",
     "<Control/><Control visible=\"false\" height=\"30\"/><Control/>",
     "<VerticalLayout childpadding=\"10\">",
     {50, 100},
     {{0, 0, 50, 45}, {0, 0, 0, 0}, {0, 55, 50, 90}}},
    {"child padding: second flexible is 35",
     "<Control/><Control/>",
     "<VerticalLayout childpadding=\"10\">",
     {50, 100},
     {{0, 0, 50, 45}, {0, 55, 50, 90}}},
    {"bottom padding extends the rectangle",
     "<Control height=\"20\" padding=\"0,0,0,5\"/><Control height=\"10\" padding=\"3,2,0,0\"/>",
     "<VerticalLayout childpadding=\"1\">",
     {50, 100},
     {{0, 0, 50, 25}, {3, 28, 50, 38}}},
    {"narrow child stays left after its padding",
     "<Control width=\"20\" padding=\"4,0,0,0\"/>",
     "<VerticalLayout inset=\"1,2,3,4\">",
     {50, 100},
     {{5, 2, 25, 96}}},
    {"label is line height + 4, button + 8",
     "<Label/><Button/><Control/>",
     "<VerticalLayout>",
     {50, 100},
     {{0, 0, 50, 19}, {0, 19, 50, 42}, {0, 42, 50, 100}}},
    {"label without width is flexible in a row",
     "<Label/><Control width=\"10\"/>",
     "<HorizontalLayout>",
     {50, 20},
     {{0, 0, 40, 20}, {40, 0, 50, 20}}},
    // The fixed remainder keeps the paddings, so the last flexible child
    // gives them up once more.
    {"row: right padding extends, bottom padding does not",
     "<Control width=\"10\" padding=\"2,3,4,5\"/><Control/>",
     "<HorizontalLayout>",
     {50, 20},
     {{2, 3, 16, 15}, {16, 0, 44, 20}}},
    {"row: fixed height stays at the top",
     "<Control height=\"6\"/><Control height=\"6\" maxwidth=\"5\"/>",
     "<HorizontalLayout>",
     {50, 20},
     {{0, 0, 25, 6}, {25, 0, 30, 6}}},
    {"container children overlap and ignore their sizes",
     "<Control width=\"10\" height=\"10\" padding=\"1,1,1,1\"/><Control maxwidth=\"3\"/>",
     "<Container inset=\"2,3,4,5\">",
     {50, 40},
     {{2, 3, 46, 35}, {2, 3, 46, 35}}},
    {"floating child anchored right stays 2 from the edge",
     "<Control float=\"true\" pos=\"-30,4,-2,30\"/>",
     "<VerticalLayout>",
     {200, 100},
     {{170, 4, 198, 30}}},
    {"floating child ignores inset, padding, min and max",
     "<Control float=\"true\" pos=\"5,6,65,36\" padding=\"9,9,9,9\" maxwidth=\"10\" "
     "minheight=\"90\"/>",
     "<HorizontalLayout inset=\"20,20,20,20\">",
     {200, 100},
     {{5, 6, 65, 36}}},
    {"floating child takes no space and no child padding",
     "<Control/><Control float=\"true\" pos=\"0,0,5,5\"/><Control/>",
     "<VerticalLayout childpadding=\"4\">",
     {10, 100},
     {{0, 0, 10, 48}, {0, 0, 5, 5}, {0, 52, 10, 96}}},
    {"root ignores its own sizes",
     "<Control/>",
     "<VerticalLayout width=\"10\" height=\"10\" pos=\"1,1,5,5\" maxwidth=\"3\" float=\"true\" "
     "padding=\"4,4,4,4\">",
     {60, 40},
     {{0, 0, 60, 40}}},
    {"inverted inset collapses the content",
     "<Control/>",
     "<VerticalLayout inset=\"40,0,40,0\">",
     {60, 40},
     {{40, 0, 40, 40}}},
};

// Each row of the table becomes one instance of PlacesChildren.
INSTANTIATE_TEST_SUITE_P(EdgeCases, LayoutCases, ::testing::ValuesIn(kLayoutCases));

TEST_F(Placement, FloatingChildFollowsTheRightEdgeWhenItsContainerWidens) {
    ASSERT_NE(Build(u"<Window><HorizontalLayout><Button name=\"b\" float=\"true\" "
                    u"pos=\"-30,4,-2,30\"/></HorizontalLayout></Window>"),
              nullptr);
    for (int width : {100, 300, 1000}) {
        Layout(width, 50);
        // The negative pos is measured from the container's right edge: at 300 wide the button
        // spans 270..298.
        EXPECT_EQ(Pos("b"), (Rect{width - 30, 4, width - 2, 30}));
    }
}

TEST_F(Placement, RelativePositionMovesAndZoomsByPercentages) {
    ASSERT_NE(Build(u"<Window><Container><Control name=\"c\" float=\"true\" pos=\"10,10,30,20\" "
                    u"relativepos=\"50,100,50,0\"/></Container></Window>"),
              nullptr);
    Layout(100, 100);
    EXPECT_EQ(Pos("c"), (Rect{10, 10, 30, 20}));  // first placement records the size
    Layout(200, 150);                             // dx 100, dy 50
    // relativepos moves x by 50% of dx, moves y by 100% of dy and widens by 50% of dx: left 10 +
    // 50 = 60, top 10 + 50 = 60, width 20 + 50 = 70, height unchanged at 10.
    EXPECT_EQ(Pos("c"), (Rect{60, 60, 130, 70}));
}

TEST_F(Placement, RootFillsTheClientAreaWhateverItsAttributes) {
    Control* root = Build(u"<Window><Label width=\"5\" height=\"5\" float=\"true\"/></Window>");
    Layout(70, 30);
    // The float, width and height on the root are ignored; it takes the full 70 x 30.
    EXPECT_EQ(root->GetPos(), (Rect{0, 0, 70, 30}));
}

// ------------------------------------------------------ setters and marking

TEST_F(Placement, NegativeSizesAreIgnored) {
    Control c;
    c.SetFixedWidth(12);
    c.SetFixedHeight(13);
    c.SetMinWidth(3);
    c.SetMaxHeight(40);
    c.SetFixedWidth(-1);
    c.SetFixedHeight(-5);
    c.SetMinWidth(-2);
    c.SetMaxHeight(-9);
    // Each negative value was dropped, leaving the earlier setting in place.
    EXPECT_EQ(c.GetFixedWidth(), 12);
    EXPECT_EQ(c.GetFixedHeight(), 13);
    EXPECT_EQ(c.GetMinWidth(), 3);
    EXPECT_EQ(c.GetMaxHeight(), 40);
    c.SetFixedXY({-7, -8});  // stored without any check
    EXPECT_EQ(c.GetFixedXY(), (Size{-7, -8}));
}

// A control that counts its placements.
class ProbeControl : public Control {
public:
    ProbeControl() : Control(u"Probe") {}
    // Counts every placement before handing the rectangle to the base class, so the control is
    // still placed normally.
    void SetPos(const Rect& r) override {
        ++placements;
        Control::SetPos(r);
    }
    int placements = 0;
};

class ProbeFactory : public IControlFactory {
public:
    Control* CreateControl(std::u16string_view element) override {
        // Every element the builder asks about is recorded; anything but Probe gets nullptr.
        asked.emplace_back(element);
        if (element != u"Probe") return nullptr;
        return new ProbeControl;
    }
    std::vector<std::u16string> asked;
};

TEST_F(Placement, LayoutIsDeferredAndOnlyMarkedSubtreesArePlaced) {
    ProbeFactory factory;
    ASSERT_NE(Build(u"<Window><VerticalLayout>"
                    u"<HorizontalLayout name=\"top\" height=\"20\"><Probe name=\"a\"/>"
                    u"<Control name=\"x\" width=\"10\"/></HorizontalLayout>"
                    u"<HorizontalLayout><Probe name=\"b\"/></HorizontalLayout>"
                    u"</VerticalLayout></Window>",
                    &factory),
              nullptr);
    auto* a = static_cast<ProbeControl*>(Find("a"));
    auto* b = static_cast<ProbeControl*>(Find("b"));
    Layout(100, 100);
    EXPECT_EQ(a->placements, 1);
    EXPECT_EQ(b->placements, 1);

    // Several changes, nothing placed until the next layout, then once.
    Find("x")->SetFixedWidth(30);
    Find("x")->SetFixedWidth(40);
    Find("x")->SetMinHeight(2);
    // The three setter calls have not moved x yet: it is still 10 wide at the right of the
    // 100-wide row.
    EXPECT_EQ(Pos("x"), (Rect{90, 0, 100, 20}));
    EXPECT_TRUE(manager.IsUpdateNeeded());
    manager.UpdateLayout();
    // After one update x is 40 wide at 60..100, and the flexible probe a takes the remaining
    // 0..60.
    EXPECT_EQ(Pos("x"), (Rect{60, 0, 100, 20}));
    EXPECT_EQ(Pos("a"), (Rect{0, 0, 60, 20}));
    EXPECT_EQ(a->placements, 2);
    EXPECT_EQ(b->placements, 1);  // the other row was not touched
    manager.UpdateLayout();
    // With nothing marked, a further update places nothing again.
    EXPECT_EQ(a->placements, 2);
}

TEST_F(Placement, FloatingSettersDoNotMarkTheParent) {
    ASSERT_NE(Build(u"<Window><VerticalLayout><Control name=\"f\" float=\"true\"/>"
                    u"</VerticalLayout></Window>"),
              nullptr);
    Layout(100, 100);
    Find("f")->SetFixedWidth(30);
    Find("f")->SetFixedXY({5, 5});
    // Size and position setters on a floating child leave the layout unmarked.
    EXPECT_FALSE(manager.IsUpdateNeeded());
    Find("f")->SetFloat(false);  // a different float value marks the parent
    EXPECT_TRUE(manager.IsUpdateNeeded());
}

TEST_F(Placement, HiddenContainerHidesItsDescendants) {
    ASSERT_NE(Build(u"<Window><VerticalLayout><VerticalLayout name=\"box\" height=\"30\">"
                    u"<Button name=\"b\"/></VerticalLayout><Control name=\"rest\"/>"
                    u"</VerticalLayout></Window>"),
              nullptr);
    Layout(100, 100);
    EXPECT_EQ(Pos("rest"), (Rect{0, 30, 100, 100}));
    Find("box")->SetVisible(false);
    // IsVisible follows the hidden parent while IsOwnVisible still reports the child's own flag.
    EXPECT_FALSE(Find("b")->IsVisible());
    EXPECT_TRUE(Find("b")->IsOwnVisible());
    manager.UpdateLayout();
    // Once box is hidden, rest moves up into its 30 pixels after the update.
    EXPECT_EQ(Pos("rest"), (Rect{0, 0, 100, 100}));
    Find("box")->SetVisible(true);
    EXPECT_TRUE(Find("b")->IsVisible());
    manager.UpdateLayout();
    EXPECT_EQ(Pos("rest"), (Rect{0, 30, 100, 100}));
}

TEST_F(Placement, EmptyClientPlacesNothingAndWindowInitFollowsTheFirstLayout) {
    ASSERT_NE(Build(u"<Window><VerticalLayout><Control name=\"c\"/></VerticalLayout></Window>"),
              nullptr);
    Layout(0, 0);
    // A 0 x 0 client leaves every rectangle empty and sends no windowinit; the first non-empty
    // layout sends it once, and later sizes do not repeat it.
    EXPECT_EQ(Pos("c"), (Rect{}));
    EXPECT_EQ(notes.Count(u"windowinit"), 0);
    Layout(40, 30);
    EXPECT_EQ(Pos("c"), (Rect{0, 0, 40, 30}));
    EXPECT_EQ(notes.Count(u"windowinit"), 1);
    Layout(50, 30);
    EXPECT_EQ(notes.Count(u"windowinit"), 1);
}

TEST_F(Placement, AbsurdNumbersDoNotBreakPlacement) {
    ASSERT_NE(Build(u"<Window><VerticalLayout inset=\"-2147483648,2147483647,9,9\" "
                    u"childpadding=\"2147483647\"><Control height=\"2147483647\" "
                    u"padding=\"2147483647,-2147483648,5,5\"/><Control minheight=\"2147483647\"/>"
                    u"<Control float=\"true\" pos=\"-2147483648,2147483647,2147483647,-5\" "
                    u"relativepos=\"2147483647,2147483647,-2147483648,9\"/>"
                    u"</VerticalLayout></Window>"),
              nullptr);
    // The values sit at the limits of int in insets, padding, sizes and relative positions; laying
    // out at two sizes and painting must simply finish, since no rectangle is checked.
    Layout(100, 100);
    Layout(3000, 2000);
    Bitmap bitmap(50, 50);
    Canvas canvas = bitmap.canvas();
    manager.Paint(canvas, canvas.bounds());
    SUCCEED();
}

}  // namespace
}  // namespace kavo::testing

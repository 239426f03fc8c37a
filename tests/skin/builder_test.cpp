/*
 * Exercises the layout builder through LayoutFixture, whose Build and Find build a document or
 * file name into the fixture's manager and look controls up by name. The attr functions' parsing
 * of numbers, lists, booleans and colours is checked first, then how elements become controls,
 * with Default, Font and Window declarations taking effect only at the document's top level.
 * Include files with their counts, recursion and size limits follow, and failures that return null
 * and leave a message in GetError. PeekBackground must agree with what a build paints, and
 * WebBrowser controls get their browser from a factory at their first layout.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "layout_fixture.h"
#include "skin/attribute_values.h"

namespace kavo::testing {
namespace {

using Builder = LayoutFixture;

// Converts UTF-8 test text to the builder's UTF-16 form by way of WString.
std::u16string U(const std::string& utf8) {
    return WString::FromUtf8(utf8).str();
}

// ------------------------------------------------------------ value syntax

TEST(AttributeValues, NumbersListsAndBooleans) {
    struct Case {
        std::u16string_view text;
        Rect expected;
    };
    // ParseRect fills left, top, right and bottom in turn from up to four numbers; values beyond
    // int saturate, so 99999999999 gives INT_MAX and its negative INT_MIN.
    const Case cases[] = {
        {u"0,0,0,98", {0, 0, 0, 98}},
        {u"637;523", {637, 523, 0, 0}},  // any one character separates
        {u"637", {637, 0, 0, 0}},        // missing numbers are 0
        {u" -12abc", {-12, 0, 0, 0}},    // 'a' is skipped, "bc" gives no digit
        {u"+7, 8", {7, 8, 0, 0}},        // whitespace before a number is skipped
        {u",5,6", {0, 5, 6, 0}},         // no digit: 0, the comma is the skip
        {u"1,,3,4", {1, 0, 3, 4}},
        {u"99999999999,-99999999999", {INT_MAX, INT_MIN, 0, 0}},
        {u"- 4,5", {0, 4, 5, 0}},  // a sign without digit consumes nothing
        {u"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.text).ToUtf8());
        EXPECT_EQ(attr::ParseRect(c.text), c.expected);
    }
    // ParseBool accepts only the exact lower-case word; other case, digits, padding and synonyms
    // all give false.
    EXPECT_TRUE(attr::ParseBool(u"true"));
    for (std::u16string_view no : {u"True", u"1", u"", u"TRUE", u" true", u"yes"}) {
        EXPECT_FALSE(attr::ParseBool(no)) << WString(no).ToUtf8();
    }
    // ParseInt skips leading tabs and spaces and stops at the first non-digit, so "\t 42px" is 42.
    EXPECT_EQ(attr::ParseInt(u"\t 42px"), 42);
}

TEST_F(Builder, AttributeValueSyntaxOnControls) {
    // Each named control tests one attribute rule; "f" carries bordersize twice, and the later one
    // is applied over the earlier.
    ASSERT_NE(Build(u"<Window><VerticalLayout>"
                    u"<Label name=\"a\" visible=\"True\" textcolor=\"FFA7A6AA\"/>"
                    u"<Label name=\"b\" visible=\"true\" textcolor=\"#FFA7A6AA\"/>"
                    u"<Label name=\"c\" textcolor=\"#\" disabledtextcolor=\"#12\"/>"
                    u"<Control name=\"d\" bordersize=\"2\" bkcolor=\"  #FF102030\"/>"
                    u"<Control name=\"e\" bordersize=\"1,2,3,4\" bkcolor2=\"#FF0000FF\"/>"
                    u"<Control name=\"f\" bordersize=\"1,2,3,4\" bordersize=\"5\"/>"
                    u"</VerticalLayout></Window>"),
              nullptr);
    EXPECT_FALSE(Find("a")->IsVisible());  // only the exact lower-case word counts
    EXPECT_TRUE(Find("b")->IsVisible());
    auto* a = static_cast<LabelControl*>(Find("a"));
    auto* b = static_cast<LabelControl*>(Find("b"));
    auto* c = static_cast<LabelControl*>(Find("c"));
    EXPECT_EQ(a->GetTextColor(), 0xFFA7A6AAu);  // with or without '#'
    EXPECT_EQ(b->GetTextColor(), 0xFFA7A6AAu);
    // "#" alone parses to 0 and "#12" to 0x12; no alpha byte is added to short values.
    EXPECT_EQ(c->GetTextColor(), 0u);
    EXPECT_EQ(c->GetDisabledTextColor(), 0x12u);
    // A single-number bordersize sets the uniform size and leaves the side rectangle empty; a
    // four-number one sets the sides and zeroes the uniform size.
    EXPECT_EQ(Find("d")->GetBorderSize(), 2);
    EXPECT_EQ(Find("d")->GetSideBorderSize(), (Rect{}));
    EXPECT_EQ(Find("d")->GetBkColor(), 0xFF102030u);  // bkcolor skips leading spaces
    EXPECT_EQ(Find("e")->GetBorderSize(), 0);
    EXPECT_EQ(Find("e")->GetSideBorderSize(), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(Find("e")->GetBkColor2(), 0xFF0000FFu);
    // For "f" the later single number both sets 5 and clears the earlier sides.
    EXPECT_EQ(Find("f")->GetBorderSize(), 5);
    EXPECT_EQ(Find("f")->GetSideBorderSize(), (Rect{}));
}

TEST_F(Builder, AlignWordsChangeTheTextStyleInTheirOrder) {
    struct Case {
        const char* element;
        const char* align;
        unsigned expected;
    };
    // Short names for the style bits, so each expected value reads as a union of them.
    const unsigned C = kTextCenter, R = kTextRight, V = kTextVCenter, B = kTextBottom,
                   S = kTextSingleLine;
    // Labels start with vertical centring only, buttons with centred single-line text, and each
    // word then adds or removes bits. For Label "center top": V, "center" adds C, "top" drops V
    // and adds S, giving C | S.
    const Case cases[] = {
        {"Label", nullptr, V},
        {"Button", nullptr, C | V | S},
        {"Label", "left", 0},
        {"Button", "left", 0},
        {"Label", "center", C | V},
        {"Label", "right", R},
        {"Button", "right", R},
        {"Label", "top", S},
        {"Label", "vcenter", C | V | S},  // "vcenter" also contains "center"
        {"Label", "bottom", B | S},
        {"Button", "right bottom", R | B | S},
        {"Label", "left vcenter", C | V | S},
        {"Label", "center top", C | S},
        {"Label", "Center", V},  // words are case-sensitive
    };
    for (const Case& c : cases) {
        // The align attribute is left out when none is given, so the control's default style is
        // what gets seen.
        std::string xml = std::string("<Window><") + c.element + " name=\"t\"" +
                          (c.align ? std::string(" align=\"") + c.align + "\"" : "") +
                          "/></Window>";
        SCOPED_TRACE(xml);
        ASSERT_NE(Build(U(xml)), nullptr);
        EXPECT_EQ(static_cast<LabelControl*>(Find("t"))->GetTextStyle(), c.expected);
    }
}

TEST_F(Builder, PosAndSizeAttributesApplyInDocumentOrder) {
    ASSERT_NE(Build(u"<Window><Container>"
                    u"<Control name=\"a\" pos=\"10,20,40,70\" width=\"5\"/>"
                    u"<Control name=\"b\" width=\"5\" pos=\"10,20,40,70\"/>"
                    u"<Control name=\"c\" pos=\"-30,4,-2,30\"/>"
                    u"<Control name=\"d\" width=\"9\" pos=\"50,50,40,40\"/>"
                    u"</Container></Window>"),
              nullptr);
    // pos sets the fixed position and size from its rectangle; a width written after pos replaces
    // its width, while one written before is replaced by it: for "b", 40 - 10 = 30.
    EXPECT_EQ(Find("a")->GetFixedWidth(), 5);
    EXPECT_EQ(Find("a")->GetFixedHeight(), 50);
    EXPECT_EQ(Find("b")->GetFixedWidth(), 30);
    EXPECT_EQ(Find("a")->GetFixedXY(), (Size{10, 20}));
    // For "c", the rectangle -30,4,-2,30 gives position (-2, 4), width -2 - (-30) = 28 and height
    // 30 - 4 = 26.
    EXPECT_EQ(Find("c")->GetFixedXY(), (Size{-2, 4}));
    EXPECT_EQ(Find("c")->GetFixedWidth(), 28);
    EXPECT_EQ(Find("c")->GetFixedHeight(), 26);
    // For "d", pos 50,50,40,40 gives -10 both ways, so the earlier width of 9 stays.
    EXPECT_EQ(Find("d")->GetFixedWidth(), 9);  // a negative size is ignored
}

// -------------------------------------------------------------- structure

TEST_F(Builder, OnlyDirectChildrenOfTheRootDeclareResources) {
    // A factory that records every element name it is offered and creates nothing.
    struct Names : IControlFactory {
        Control* CreateControl(std::u16string_view element) override {
            asked.emplace_back(element);
            return nullptr;
        }
        std::vector<std::u16string> asked;
    } factory;
    Control* root = Build(
        u"<Window><Default name=\"Label\" value=\"text=&quot;top&quot;\"/>"
        u"<VerticalLayout>"
        u"<Font name=\"Inner\" size=\"20\"/>"
        u"<Default name=\"Button\" value=\"text=&quot;inner&quot;\"/>"
        u"<Label name=\"l\"/><Button name=\"b\"/>"
        u"<Menu name=\"m\"><Button name=\"insideMenu\"/></Menu>"
        u"<Label name=\"nested\"><Button name=\"childOfLabel\"/></Label>"
        u"</VerticalLayout>"
        u"<Font name=\"Late\" size=\"9\"/>"
        u"<Button name=\"second\"/>"
        u"</Window>",
        &factory);
    ASSERT_NE(root, nullptr);
    // The first control element under the root becomes the tree's root; the Window element itself
    // yields no control.
    EXPECT_EQ(root->GetClass(), u"VerticalLayout");
    EXPECT_EQ(Find("l")->GetText(), WString(u"top"));
    EXPECT_EQ(Find("b")->GetText(), WString());  // Default below the root ignored
    ASSERT_EQ(manager.GetFontCount(), 1);        // Font below the root ignored
    EXPECT_EQ(manager.GetFont(0).face, WString(u"Late"));
    // Built-in element names never reach the factory; only the unknown Menu does, and its null
    // result drops it together with its children.
    EXPECT_EQ(factory.asked, std::vector<std::u16string>{u"Menu"});
    EXPECT_EQ(manager.FindControl(u"m"), nullptr);
    EXPECT_EQ(manager.FindControl(u"insideMenu"), nullptr);  // skipped with its subtree
    // Label is no container, so elements written inside it are not attached.
    EXPECT_EQ(manager.FindControl(u"childOfLabel"), nullptr);
    EXPECT_EQ(manager.FindControl(u"second"), nullptr);  // built, never attached
    // The layout holds l, b and nested; the inner Font and Default and the Menu add nothing.
    EXPECT_EQ(root->AsContainer()->GetCount(), 3);
}

TEST_F(Builder, FactoryControlsJoinTheTree) {
    struct Factory : IControlFactory {
        Control* CreateControl(std::u16string_view element) override {
            // Only the Gauge element gets a control, a Label whose class name is Gauge; every
            // other name is left unhandled.
            return element == u"Gauge" ? new LabelControl(u"Gauge") : nullptr;
        }
    } factory;
    ASSERT_NE(Build(u"<Window><HorizontalLayout><Gauge name=\"g\" text=\"x\"/></HorizontalLayout>"
                    u"</Window>",
                    &factory),
              nullptr);
    EXPECT_EQ(Find("g")->GetClass(), u"Gauge");
    // Attributes are applied to factory-made controls just as to built-in ones.
    EXPECT_EQ(Find("g")->GetText(), WString(u"x"));
}

TEST_F(Builder, EveryAcceptedElementNameCreatesItsKind) {
    struct Case {
        std::u16string_view element;
        bool container;
    };
    const Case cases[] = {
        {u"Control", false},
        {u"Container", true},
        {u"VerticalLayout", true},
        {u"HorizontalLayout", true},
        {u"TileLayout", true},
        {u"TabLayout", true},
        {u"ChildLayout", true},
        {u"Label", false},
        {u"Text", false},
        {u"Button", false},
        {u"Option", false},
        {u"CheckBox", false},
        {u"Edit", false},
        {u"RichEdit", false},
        {u"Combo", false},
        {u"ComboBox", false},
        {u"List", true},
        {u"ListHeader", true},
        {u"ListHeaderItem", false},
        {u"ListTextElement", false},
        {u"ListLabelElement", false},
        {u"ListContainerElement", true},
        {u"Progress", false},
        {u"Slider", false},
        {u"ScrollBar", false},
        {u"DateTime", false},
        {u"TreeView", true},
        {u"TreeNode", true},
        {u"ActiveX", false},
        {u"WebBrowser", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.element).ToUtf8());
        std::unique_ptr<Control> control = CreateBuiltinControl(c.element);
        ASSERT_NE(control, nullptr);
        // Each accepted name reports itself as its class, so aliases such as Combo and ComboBox
        // stay distinct.
        EXPECT_EQ(control->GetClass(), c.element);
        EXPECT_EQ(control->AsContainer() != nullptr, c.container);
    }
    // Lookup is case-sensitive and excludes names the builder handles itself, such as Window and
    // Font, or leaves to a factory, such as Menu.
    for (std::u16string_view unknown : {u"Menu", u"MenuElement", u"button", u"Window", u"Font"}) {
        EXPECT_EQ(CreateBuiltinControl(unknown), nullptr);
    }
}

TEST_F(Builder, ChildrenAreBuiltBeforeTheParentsAttributes) {
    ASSERT_NE(Build(u"<Window><VerticalLayout><HorizontalLayout name=\"h\" visible=\"false\">"
                    u"<Button name=\"b\"/></HorizontalLayout></VerticalLayout></Window>"),
              nullptr);
    // The parent's visible="false" is applied once the child is already attached, so the child
    // shows as hidden through its parent while its own flag stays true.
    EXPECT_FALSE(Find("b")->IsVisible());
    EXPECT_TRUE(Find("b")->IsOwnVisible());
    EXPECT_EQ(Find("b")->GetParent(), Find("h"));
    // Built controls point at the fixture's manager.
    EXPECT_EQ(Find("b")->GetManager(), &manager);
}

TEST_F(Builder, DefaultListsApplyBeforeOwnAttributes) {
    // Default lists hold attributes for every element of that name and are applied before the
    // element's own; a list is read pair by pair and stops at the first part that is not a
    // name="value" pair after a single space.
    ASSERT_NE(
        Build(u"<Window>"
              u"<Default name=\"Button\" value=\"width=&quot;20&quot; text=&quot;d&quot; "
              u"height=&quot;7&quot;\"/>"
              u"<Default name=\"Button\" value=\"width=&quot;99&quot;\"/>"
              u"<Default name=\"Label\" value=\"width=&quot;11&quot;  height=&quot;12&quot;\"/>"
              u"<Default name=\"Control\" value=\"width=&quot;13&quot; bad height=&quot;3&quot;\"/>"
              u"<VerticalLayout>"
              u"<Button name=\"b1\"/><Button name=\"b2\" width=\"5\"/>"
              u"<Label name=\"l\"/><Control name=\"c\"/>"
              u"</VerticalLayout></Window>"),
        nullptr);
    EXPECT_EQ(Find("b1")->GetFixedWidth(), 20);  // the second Default is ignored
    EXPECT_EQ(Find("b1")->GetText(), WString(u"d"));
    EXPECT_EQ(Find("b2")->GetFixedWidth(), 5);  // own attributes win
    EXPECT_EQ(Find("b2")->GetFixedHeight(), 7);
    EXPECT_EQ(Find("l")->GetFixedWidth(), 11);  // two spaces: the list stops there
    EXPECT_EQ(Find("l")->GetFixedHeight(), 0);
    EXPECT_EQ(Find("c")->GetFixedWidth(), 13);  // stops at the malformed pair
    EXPECT_EQ(Find("c")->GetFixedHeight(), 0);
}

TEST_F(Builder, WindowSettingsAndTheirDefaults) {
    ASSERT_NE(Build(u"<Window><Control/></Window>"), nullptr);
    const WindowSettings& d = manager.GetSettings();
    // With no Window attributes every setting is empty, the window is not layered, the default
    // colours take these fixed values and the host is never asked to resize.
    EXPECT_EQ(d.caption, (Rect{}));
    EXPECT_EQ(d.sizeBox, (Rect{}));
    EXPECT_EQ(d.roundCorner, (Size{}));
    EXPECT_EQ(d.minInfo, (Size{}));
    EXPECT_FALSE(manager.IsLayered());
    EXPECT_EQ(manager.GetDefaultFontColor(), 0xFF000000u);
    EXPECT_EQ(manager.GetDefaultDisabledColor(), 0xFFA7A6AAu);
    EXPECT_EQ(manager.GetDefaultLinkFontColor(), 0xFF0000FFu);
    EXPECT_EQ(manager.GetDefaultLinkHoverFontColor(), 0xFFD3215Fu);
    EXPECT_EQ(manager.GetDefaultSelectedBkColor(), 0xFFBAE4FFu);
    EXPECT_TRUE(host.resizes.empty());

    // A separate manager and host, so the full attribute set does not disturb the fixture's state.
    PaintManager other;
    RecordingHost otherHost;
    other.SetHost(&otherHost);
    LayoutBuilder b;
    ASSERT_NE(
        b.Create(u"<Window size=\"637;523\" sizebox=\"4,4,6,6\" caption=\"0,0,0,98\" "
                 u"roundcorner=\"5,5\" mininfo=\"58,54\" maxinfo=\"900,800\" showdirty=\"true\" "
                 u"shadow=\"true\" shadowimage=\"s.png\" shadowtopleft=\"1,2,3,4\" alpha=\"300\" "
                 u"bktrans=\"true\" defaultfontcolor=\"#FF112233\" disabledfontcolor=\"#1\" "
                 u"linkfontcolor=\"#2\" linkhoverfontcolor=\"#3\" selectedcolor=\"#4\" "
                 u"opacity=\"true\" transparency=\"0\"><Control/></Window>",
                 nullptr, &other),
        nullptr);
    const WindowSettings& s = other.GetSettings();
    // size both records the initial size and asks the host for exactly one resize.
    ASSERT_EQ(otherHost.resizes.size(), 1u);
    EXPECT_EQ(otherHost.resizes[0], (Size{637, 523}));
    EXPECT_EQ(other.GetInitSize(), (Size{637, 523}));
    EXPECT_EQ(other.GetSizeBox(), (Rect{4, 4, 6, 6}));
    EXPECT_EQ(other.GetCaptionRect(), (Rect{0, 0, 0, 98}));
    EXPECT_EQ(other.GetRoundCorner(), (Size{5, 5}));
    EXPECT_EQ(other.GetMinInfo(), (Size{58, 54}));
    EXPECT_EQ(other.GetMaxInfo(), (Size{900, 800}));
    EXPECT_TRUE(s.showDirty);
    EXPECT_TRUE(s.shadow);
    EXPECT_EQ(s.shadowImage, WString(u"s.png"));
    EXPECT_EQ(s.shadowTopLeft, (Rect{1, 2, 3, 4}));
    // alpha is clamped into 0..255: 300 gives 255, and -5 below gives 0.
    EXPECT_EQ(other.GetAlpha(), 255);
    // bktrans="true" makes the window layered.
    EXPECT_TRUE(other.IsLayered());
    EXPECT_EQ(other.GetDefaultFontColor(), 0xFF112233u);
    // Colours written with few hex digits keep their value with no alpha added: "#1" is 1.
    EXPECT_EQ(other.GetDefaultDisabledColor(), 1u);
    EXPECT_EQ(other.GetDefaultLinkFontColor(), 2u);
    EXPECT_EQ(other.GetDefaultLinkHoverFontColor(), 3u);
    EXPECT_EQ(other.GetDefaultSelectedBkColor(), 4u);

    PaintManager third;
    ASSERT_NE(b.Create(u"<Window alpha=\"-5\" size=\"70\"><Control/></Window>", nullptr, &third),
              nullptr);
    EXPECT_EQ(third.GetAlpha(), 0);
    EXPECT_EQ(third.GetInitSize(), (Size{70, 0}));  // one number: height 0
}

TEST_F(Builder, WindowSettingsOnlyFromAnElementNamedExactlyWindow) {
    ASSERT_NE(Build(u"<window size=\"50,50\" bktrans=\"true\"><Font name=\"F\"/><Label name=\"x\"/>"
                    u"</window>"),
              nullptr);
    // A lower-case window element yields no window settings, yet its Font declaration and controls
    // are still taken.
    EXPECT_TRUE(host.resizes.empty());
    EXPECT_FALSE(manager.IsLayered());
    EXPECT_EQ(manager.GetFontCount(), 1);  // declarations still count
    EXPECT_NE(manager.FindControl(u"x"), nullptr);
}

TEST_F(Builder, FontsAreNumberedInDocumentOrder) {
    const std::u16string longName(40, u'n');
    ASSERT_NE(Build(U("<Window><Font name=\"A\" size=\"15\" bold=\"true\" italic=\"false\"/>"
                      "<Font size=\"20\"/>"
                      "<Font name=\"Missing\" size=\"9\"/>"
                      "<Font name=\"" +
                      WString(longName).ToUtf8() +
                      "\" bold=\"1\" underline=\"true\" italic=\"true\" default=\"true\"/>"
                      "<Label name=\"l\" font=\"1\"/></Window>")),
              nullptr);
    // The Font without a name and the Missing one add nothing, so the long-named font becomes
    // index 1.
    ASSERT_EQ(manager.GetFontCount(), 2);  // no name, or not creatable: nothing added
    EXPECT_EQ(manager.GetFont(0).face, WString(u"A"));
    EXPECT_EQ(manager.GetFont(0).size, 15);
    EXPECT_TRUE(manager.GetFont(0).bold);
    const FontSpec& second = manager.GetFont(1);
    // Face names are cut to 31 characters: 40 in gives 31.
    EXPECT_EQ(second.face.GetLength(), 31);
    // A font without size gets 12.
    EXPECT_EQ(second.size, 12);
    EXPECT_FALSE(second.bold);  // "1" is not true
    EXPECT_TRUE(second.underline);
    EXPECT_TRUE(second.italic);
    // default="true" makes it the default font, and that is what any index past the end returns.
    EXPECT_EQ(manager.GetDefaultFont(), second);
    EXPECT_EQ(manager.GetFont(7), second);  // out of range: the default font
    // The label's estimate uses its font: 12 + 3 + 4.
    EXPECT_EQ(Find("l")->EstimateSize({}).cy, 19);
}

TEST_F(Builder, ShippedLayoutsBuildTheirTrees) {
    struct Case {
        const char* file;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {"login.xml",
         {"minbtn", "closebtn", "officialbtn", "forumbtn", "supportbtn", "rechargebtn"}},
        {"loginWebWnd.xml", {"WebBrowser"}},
        {"playGameWindow.xml",
         {"logo", "titelLabel", "reenterbtn", "chargebtn", "guanfangbtn", "luntanbtn", "kefubtn",
          "setbtn", "refreshbtn", "hidebtn", "minbtn", "restorebtn", "maxbtn", "closebtn",
          "WebBrowser"}},
        {"setWnd.xml", {"quanping", "kaijiqidong", "qinglihuancun"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PaintManager m;
        // File names resolve against the shipped skin directory; each layout gets its own manager,
        // so names found in two layouts, such as minbtn and closebtn, cannot collide.
        PaintManager::SetResourcePath(WString::FromUtf8(KAVO_SOURCE_DIR "/resources/skin/"));
        std::unique_ptr<Control> root =
            builder.Create(WString::FromUtf8(c.file).view(), nullptr, &m);
        // GetError carries the builder's message when the build fails.
        ASSERT_NE(root, nullptr) << builder.GetError();
        m.AttachRoot(std::move(root));
        for (const char* name : c.names) {
            EXPECT_NE(m.FindControl(WString::FromUtf8(name).view()), nullptr) << name;
        }
    }
    // BuildShipped builds into the fixture's manager, so its settings and fonts can be read
    // afterwards.
    ASSERT_NE(BuildShipped("setWnd.xml"), nullptr);
    // setWnd's initial window size and its three root children are fixed here.
    EXPECT_EQ(manager.GetInitSize(), (Size{58, 54}));
    EXPECT_EQ(manager.GetRoot()->GetClass(), u"VerticalLayout");
    EXPECT_EQ(manager.GetRoot()->AsContainer()->GetCount(), 3);
    EXPECT_EQ(manager.GetFontCount(), 2);
    EXPECT_TRUE(manager.GetDefaultFont().face == WString(u"微软雅黑"));
    EXPECT_FALSE(manager.GetDefaultFont().bold);

    ASSERT_NE(BuildShipped("playGameWindow.xml"), nullptr);
    EXPECT_FALSE(Find("maxbtn")->IsVisible());
    EXPECT_TRUE(Find("restorebtn")->IsVisible());
    auto* title = static_cast<LabelControl*>(Find("titelLabel"));
    // The expected colour has a zero top byte, so no alpha is forced onto it.
    EXPECT_EQ(title->GetTextColor(), 0x00FFFBF0u);
}

// The first visible control with a background in a built tree, a control
// before its children.
const Control* BuiltBackground(const Control* control) {
    // Pre-order search: a hidden control ends the search down its branch, a control with a
    // background image wins over its children, and children are tried in order. Null input gives
    // null.
    if (!control || !control->IsVisible()) return nullptr;
    if (!control->GetBkImage().IsEmpty()) return control;
    // AsContainer is called on a non-const pointer, hence the cast; the container is only read.
    if (const ContainerControl* container = const_cast<Control*>(control)->AsContainer())
        for (int i = 0; i < container->GetCount(); ++i)
            if (const Control* found = BuiltBackground(container->GetItemAt(i))) return found;
    return nullptr;
}

TEST_F(Builder, PeekedBackgroundIsTheOneTheBuiltTreePaintsFirst) {
    struct Case {
        const char16_t* layout;
        const char16_t* image;
        bool layered;
    } cases[] = {
        {u"<Window bktrans=\"true\"><Container><VerticalLayout bkimage=\"file='a.png' "
         u"mask='0xffff00ff'\"><Button bkimage=\"b.png\"/></VerticalLayout></Container></Window>",
         u"file='a.png' mask='0xffff00ff'", true},
        {u"<Window><Font name=\"x\" size=\"9\"/><VerticalLayout><Container visible=\"false\">"
         u"<Label bkimage=\"hidden.png\"/></Container><HorizontalLayout><Label/>"
         u"<Label bkimage=\"shown.png\"/></HorizontalLayout></VerticalLayout></Window>",
         u"shown.png", false},
        // Only the first control of the document becomes the root.
        {u"<Window><VerticalLayout/><Label bkimage=\"dropped.png\"/></Window>", u"", false},
        // The root element is the document's: its attributes are no control's.
        {u"<Window bkimage=\"root.png\"><VerticalLayout/></Window>", u"", false},
        {u"<Window><VerticalLayout><Button/></VerticalLayout></Window>", u"", false},
    };
    // Each layout built into a manager of its own, as a window's is.
    auto expectBuiltAlike = [this](std::u16string_view layout,
                                   const LayoutBuilder::Background& peeked) {
        // Builds the same layout for real and checks that the first background painted and the
        // layered flag equal what was peeked.
        PaintManager m;
        std::unique_ptr<Control> root = builder.Create(layout, nullptr, &m);
        ASSERT_NE(root, nullptr) << builder.GetError();
        m.AttachRoot(std::move(root));
        const Control* built = BuiltBackground(m.GetRoot());
        EXPECT_EQ(built ? built->GetBkImage().str() : std::u16string(), peeked.image.str());
        EXPECT_EQ(m.IsLayered(), peeked.layered);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.layout).ToUtf8());
        // PeekBackground takes either document text or, as the later loops show, a file name.
        const LayoutBuilder::Background peeked = LayoutBuilder::PeekBackground(c.layout);
        EXPECT_EQ(peeked.image.str(), std::u16string(c.image));
        EXPECT_EQ(peeked.layered, c.layered);
        expectBuiltAlike(c.layout, peeked);
    }
    // Shipped file names resolve in the skin directory from here on.
    PaintManager::SetResourcePath(WString::FromUtf8(KAVO_SOURCE_DIR "/resources/skin/"));
    for (const char16_t* file : {u"login.xml", u"playGameWindow.xml", u"setWnd.xml"}) {
        SCOPED_TRACE(WString(file).ToUtf8());
        const LayoutBuilder::Background peeked = LayoutBuilder::PeekBackground(file);
        EXPECT_FALSE(peeked.image.IsEmpty());
        expectBuiltAlike(file, peeked);
    }
    // What cannot be read names nothing.
    for (const char16_t* unreadable : {u"<Window><Label bkimage=\"x.png\"", u"missing.xml", u""})
        EXPECT_TRUE(LayoutBuilder::PeekBackground(unreadable).image.IsEmpty());
}

// ---------------------------------------------------------------- Include

class IncludeTest : public LayoutFixture {
protected:
    // Each test gets a scratch directory under the build tree and makes it the resource path, so
    // file names given to Build and Include resolve there.
    IncludeTest() {
        dir = std::filesystem::path(KAVO_BINARY_DIR) / "include_test";
        std::filesystem::create_directories(dir);
        PaintManager::SetResourcePath(WString::FromUtf8(dir.string() + "/"));
    }
    void Write(const char* name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any build reads it.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::filesystem::path dir;
};

TEST_F(IncludeTest, BuildsTheIncludedControlsCountTimes) {
    Write("row.xml", "<Window><Button width=\"10\"/><Label/></Window>");
    Write("main.xml",
          "<Window><HorizontalLayout name=\"h\"><Include source=\"row.xml\" count=\"3\"/>"
          "<Include source=\"missing.xml\"/></HorizontalLayout></Window>");
    ASSERT_NE(Build(u"main.xml"), nullptr);
    auto* h = Find("h")->AsContainer();
    // Three copies of a Button and a Label give six items; the missing include adds nothing and
    // does not stop the build.
    ASSERT_EQ(h->GetCount(), 6);
    // Items alternate Button and Label, so index 4 is the third copy's Button.
    EXPECT_EQ(h->GetItemAt(4)->GetClass(), u"Button");
}

TEST_F(IncludeTest, SelfAndMutualInclusionStop) {
    Write("self.xml",
          "<Window><VerticalLayout name=\"v\"><Include source=\"self.xml\"/><Control/>"
          "</VerticalLayout></Window>");
    ASSERT_NE(Build(u"self.xml"), nullptr);
    // The self-inclusion is cut off, leaving only the Control.
    EXPECT_EQ(Find("v")->AsContainer()->GetCount(), 1);

    Write("a.xml", "<Window><VerticalLayout><Include source=\"b.xml\"/></VerticalLayout></Window>");
    Write("b.xml", "<Window><VerticalLayout><Include source=\"a.xml\"/></VerticalLayout></Window>");
    // Mutual inclusion between a.xml and b.xml also ends and still yields a tree.
    ASSERT_NE(Build(u"a.xml"), nullptr);
}

TEST_F(IncludeTest, HugeCountsAreBounded) {
    Write("one.xml", "<Window><Control/></Window>");
    Write("empty.xml", "<Window></Window>");
    // An include that adds nothing can be repeated any number of times.
    EXPECT_NE(Build(u"<Window><VerticalLayout><Include source=\"empty.xml\" count=\"2000000000\"/>"
                    u"</VerticalLayout></Window>"),
              nullptr);
    std::unique_ptr<Control> root = builder.Create(
        u"<Window><VerticalLayout><Include source=\"one.xml\" count=\"2000000000\"/>"
        u"</VerticalLayout></Window>",
        nullptr, &manager);
    // Two billion copies of one control fail instead, with a message naming controls.
    EXPECT_EQ(root, nullptr);
    EXPECT_NE(builder.GetError().find("controls"), std::string::npos);
}

// ---------------------------------------------------------------- failure

TEST_F(IncludeTest, FailuresGiveNoTreeAndAMessage) {
    // Each file fails differently: empty text, an unclosed element, no control at all, and a
    // document longer than the limit; absent.xml is never written.
    Write("empty.xml", "");
    Write("broken.xml", "<Window><Control></Window>");
    Write("nocontrol.xml", "<Window><Font name=\"x\"/></Window>");
    {
        std::ofstream big(dir / "big.xml", std::ios::binary);
        big << "<Window><Control/>";
        // kMaxLayoutBytes spaces plus the tags put the file over kMaxLayoutBytes.
        big << std::string(LayoutBuilder::kMaxLayoutBytes, ' ');
        big << "</Window>";
    }
    for (const char* name : {"absent.xml", "empty.xml", "broken.xml", "nocontrol.xml", "big.xml"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<Control> root = builder.Create(U(name), nullptr, &manager);
        EXPECT_EQ(root, nullptr);
        EXPECT_FALSE(builder.GetError().empty());
    }
}

TEST_F(Builder, NestingDepthIsLimited) {
    auto nested = [](int depth) {
        std::string xml = "<Window>";
        for (int i = 0; i < depth; ++i) xml += "<VerticalLayout>";
        for (int i = 0; i < depth; ++i) xml += "</VerticalLayout>";
        return xml + "</Window>";
    };
    // 200 nested layouts build; 5000 fail with a message containing "deeper".
    EXPECT_NE(builder.Create(U(nested(200)), nullptr, &manager), nullptr);
    EXPECT_EQ(builder.Create(U(nested(5000)), nullptr, &manager), nullptr);
    EXPECT_NE(builder.GetError().find("deeper"), std::string::npos) << builder.GetError();
}

// --------------------------------------------------------------- browsers

class RecordingBrowser : public IEmbeddedBrowser {
public:
    // Records every rectangle the control places the browser at.
    void SetRect(const Rect& rect) override { rects.push_back(rect); }
    std::vector<Rect> rects;
};

class RecordingFactory : public IBrowserFactory {
public:
    // Records the home page at the moment of creation and keeps a raw pointer to each browser
    // while ownership passes to the control.
    std::unique_ptr<IEmbeddedBrowser> CreateBrowser(WebBrowserControl& control) override {
        homePages.push_back(control.GetHomePage());
        auto browser = std::make_unique<RecordingBrowser>();
        browsers.push_back(browser.get());
        return browser;
    }
    std::vector<WString> homePages;
    std::vector<RecordingBrowser*> browsers;
};

TEST_F(Builder, WebBrowserAttributesAndCreationAtFirstPlacement) {
    const std::u16string longId(120, u'x');
    ASSERT_NE(Build(U("<Window><VerticalLayout><WebBrowser name=\"w\" autonavi=\"true\" "
                      "homepage=\"http://a/\"/><WebBrowser name=\"plain\" clsid=\"" +
                      WString(longId).ToUtf8() +
                      "\" delaycreate=\"false\" height=\"10\"/></VerticalLayout></Window>")),
              nullptr);
    auto* w = static_cast<WebBrowserControl*>(Find("w"));
    auto* plain = static_cast<WebBrowserControl*>(Find("plain"));
    // Without clsid the default class id is used and creation is delayed; the 120-character clsid
    // is cut to kMaxClassIdChars.
    EXPECT_EQ(w->GetClassId(), WString(WebBrowserControl::kDefaultClassId));
    EXPECT_TRUE(w->IsDelayCreate());
    EXPECT_TRUE(w->IsAutoNavigate());
    EXPECT_EQ(w->GetHomePage(), WString(u"http://a/"));
    EXPECT_EQ(plain->GetClassId().GetLength(), ActiveXControl::kMaxClassIdChars);
    EXPECT_FALSE(plain->IsAutoNavigate());
    EXPECT_FALSE(plain->IsDelayCreate());

    // No factory yet: nothing is created, and creation is tried again later.
    Layout(100, 100);
    // No factory is set yet, so the first layout creates nothing.
    EXPECT_EQ(w->GetBrowser(), nullptr);

    RecordingFactory factory;
    manager.SetBrowserFactory(&factory);
    w->SetHomePage(u"http://login/");  // replaced before the browser exists
    Layout(120, 100);
    // With a factory, the next layout creates both browsers in document order, delayed or not, and
    // reads the home page only then.
    ASSERT_EQ(factory.browsers.size(), 2u);
    EXPECT_EQ(w->GetBrowser(), factory.browsers[0]);
    EXPECT_EQ(plain->GetBrowser(), factory.browsers[1]);
    EXPECT_EQ(factory.homePages[0], WString(u"http://login/"));
    // The fixture's notes record "showactivex" twice, once per browser created.
    EXPECT_EQ(notes.Count(u"showactivex"), 2);
    // plain is 10 high, so w fills the rest: 100 - 10 = 90.
    EXPECT_EQ(factory.browsers[0]->rects.back(), (Rect{0, 0, 120, 90}));

    // Afterwards the browser follows every placement; none is created again.
    Layout(200, 150);
    EXPECT_EQ(factory.browsers.size(), 2u);
    // At 200 by 150, w gets rows 0 to 140 and plain the last 10.
    EXPECT_EQ(factory.browsers[0]->rects.back(), (Rect{0, 0, 200, 140}));
    EXPECT_EQ(factory.browsers[1]->rects.back(), (Rect{0, 140, 200, 150}));
}

}  // namespace
}  // namespace kavo::testing

namespace kavo::testing {
namespace {

// Every prefix of a shipped layout either builds a tree or fails cleanly,
// and whatever is built lays out and paints.
TEST_F(Builder, LayoutsCutAnywhereNeverCrash) {
    std::ifstream in(KAVO_SOURCE_DIR "/resources/skin/playGameWindow.xml", std::ios::binary);
    std::string full((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(full.size(), 1000u);
    int built = 0;
    // The document starts at the first '<', skipping any byte order mark before the declaration.
    const std::string doc = full.substr(full.find('<'));
    std::vector<size_t> cuts;
    // Cuts every 13 bytes from 1, plus the full length, so prefixes end mid-tag, mid-attribute or
    // inside a multi-byte character.
    for (size_t cut = 1; cut < doc.size(); cut += 13) cuts.push_back(cut);
    cuts.push_back(doc.size());  // the whole document builds
    for (size_t cut : cuts) {
        PaintManager m;
        // Each prefix gets a fresh manager that uses the fixture's text renderer.
        m.SetTextRenderer(&text);
        std::u16string prefix = U(doc.substr(0, cut));
        std::unique_ptr<Control> root = builder.Create(prefix, nullptr, &m);
        // A prefix that builds nothing must leave a message.
        if (!root) {
            EXPECT_FALSE(builder.GetError().empty());
            continue;
        }
        ++built;
        m.AttachRoot(std::move(root));
        // A built tree is sized to 200 by 100 and painted into a bitmap of that size.
        m.OnSize({200, 100});
        Bitmap bitmap(200, 100);
        Canvas canvas = bitmap.canvas();
        m.Paint(canvas, canvas.bounds());
    }
    // At least the full document must build.
    EXPECT_GT(built, 0);
}

}  // namespace
}  // namespace kavo::testing

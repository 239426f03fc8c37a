// The layout lint: one broken layout per mistake a skin designer makes, with
// the message it must give, and the shipped skin, which must give none.

#include "skin/skin_lint.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "skin/skin_preview.h"
#include "skin/zip_archive.h"
#include "skin/zip_writer.h"

namespace kavo {
namespace {

// Reads a source-tree file as raw bytes; a file that cannot be opened yields an empty string, not
// an error.
std::string ReadSourceFile(const std::string& relative) {
    std::ifstream in(std::string(KAVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A skin of one layout, "w.xml", the 174 x 18 strip "strip.png" with its
// double-resolution sibling, "flat.png" without one, and an included layout
// "part.xml".
SkinArchive SkinWith(const std::string& layout) {
    // Every member is stored uncompressed, and the layout is always w.xml, so every expected
    // finding starts with "w.xml:".
    ZipWriter writer;
    EXPECT_TRUE(writer.Add("w.xml", layout, ZipWriter::kStored));
    EXPECT_TRUE(
        writer.Add("strip.png", ReadSourceFile("resources/skin/quanping.png"), ZipWriter::kStored));
    EXPECT_TRUE(writer.Add("strip@2x.png", ReadSourceFile("resources/skin/quanping@2x.png"),
                           ZipWriter::kStored));
    EXPECT_TRUE(
        writer.Add("flat.png", ReadSourceFile("resources/skin/kefu.png"), ZipWriter::kStored));
    // part.xml exists, so an Include of it raises no finding, while the "parts.xml" case does.
    EXPECT_TRUE(writer.Add("part.xml", "<Window><Label/></Window>", ZipWriter::kStored));
    SkinArchive skin;
    // A failed Open is only a non-fatal expectation; the archive is returned either way.
    EXPECT_TRUE(skin.Open(writer.Finish()));
    return skin;
}

// Joins FormatFinding's text for each finding into newline-ended lines, so an empty string means
// no findings and a mismatch prints every finding at once.
std::string Describe(const std::vector<LintFinding>& findings) {
    std::string out;
    for (const LintFinding& f : findings) out += FormatFinding(f) + "\n";
    return out;
}

TEST(SkinLint, ReportsEachMistakeAtItsLine) {
    struct Case {
        const char* what;
        std::string layout;  // line 1 is the Window start tag
        // The complete expected output, one line per finding, each ending in a newline.
        std::string expected;
    };
    const std::string png = "normalimage=\"file='strip.png' source='0,0,58,18'\"";
    // Among these cases, two attributes naming flat.png give a single @2x finding, on the first
    // attribute. Include with count="2" of an existing layout passes. Values that fail to parse
    // are reported with what they read as instead, such as 12 for "12px" or 637,0 for "637". The
    // Default case shows four distinct findings from one element kind: an unknown attribute, a
    // list that stops early, a duplicate for a class, and an unknown class.
    const Case cases[] = {
        {"unknown attribute on a control, found through the class chain",
         "<Window>\n<VerticalLayout inset=\"1,1,1,1\">\n"
         "<Button pos=\"0,0,1,1\" align=\"center\" colour=\"#FF000000\"/>\n"
         "</VerticalLayout></Window>",
         "w.xml:3: unknown attribute \"colour\" on Button\n"},
        {"unknown attribute of the window, on its own line",
         "<Window size=\"10,10\"\n  sizbox=\"4,4,4,4\"><Control/></Window>",
         "w.xml:2: unknown attribute \"sizbox\" on Window; did you mean \"sizebox\"?\n"},
        {"unknown control class, skipped with its inside",
         "<Window><Container>\n<Lable text=\"x\"><Bad/></Lable>\n</Container></Window>",
         "w.xml:2: unknown control class \"Lable\"; it is skipped with everything inside it; "
         "did you mean \"Label\"?\n"},
        {"boolean with a capital", "<Window><Control\n visible=\"True\"/></Window>",
         "w.xml:2: visible=\"True\" is not \"true\" or \"false\"; it reads as false\n"},
        {"number with a unit, and a negative size",
         "<Window><Control width=\"12px\"\n height=\"-3\"/></Window>",
         "w.xml:1: width=\"12px\" is not a whole number; it reads as 12\n"
         "w.xml:2: height=\"-3\" is negative and is ignored\n"},
        {"pair with one number", "<Window size=\"637\"><Control/></Window>",
         "w.xml:1: size=\"637\" is not two numbers \"a,b\"; it reads as 637,0\n"},
        {"rectangle with three numbers", "<Window><Control padding=\"1,2,3\"/></Window>",
         "w.xml:1: padding=\"1,2,3\" is not four numbers \"l,t,r,b\"; it reads as 1,2,3,0\n"},
        {"colour by name", "<Window><Label textcolor=\"red\"/></Window>",
         "w.xml:1: textcolor=\"red\" is not a colour \"#AARRGGBB\"; it reads as #00000000\n"},
        {"alignment word misspelt", "<Window><Label align=\"centre\"/></Window>",
         "w.xml:1: align=\"centre\" has none of the words left, center, right, top, vcenter, "
         "bottom\n"},
        {"picture the skin lacks", "<Window><Control\n bkimage=\"file='strip_n.png'\"/></Window>",
         "w.xml:2: bkimage names \"strip_n.png\", which the skin lacks\n"},
        {"bare picture name the skin lacks", "<Window><Control bkimage=\"logo.png\"/></Window>",
         "w.xml:1: bkimage names \"logo.png\", which the skin lacks\n"},
        {"image description key misspelt",
         "<Window><Button normalimage=\"flie='strip.png'\"/></Window>",
         "w.xml:1: normalimage: unknown key \"flie\" in the image description; did you mean "
         "\"file\"?\n"
         "w.xml:1: normalimage names no image file\n"},
        {"image description cut by a tab",
         "<Window><Button normalimage=\"file='strip.png'\tsource='0,0,58,18'\"/></Window>",
         "w.xml:1: normalimage: reading the image description stops at "
         "\"\\tsource='0,0,58,18'\"; the rest is ignored\n"},
        {"picture without a double-resolution sibling, said once",
         "<Window><Button normalimage=\"file='flat.png' source='0,0,38,18'\"\n"
         " hotimage=\"file='flat.png' source='38,0,76,18'\"/></Window>",
         "w.xml:1: normalimage: picture \"flat.png\" has no @2x sibling (\"flat@2x.png\"); "
         "displays above 100 % enlarge it\n"},
        {"image source beyond the picture",
         "<Window><Button hotimage=\"file='strip.png' source='116,0,180,18'\"/></Window>",
         "w.xml:1: hotimage: source 116,0,180,18 is not inside \"strip.png\" (174x18)\n"},
        {"image key value that does not parse",
         "<Window><Button hotimage=\"file='strip.png' corner='4,4'\"/></Window>",
         "w.xml:1: hotimage: corner='4,4' is not four numbers \"l,t,r,b\"; it reads as 4,4,0,0\n"},
        {"floating control outside the window",
         "<Window size=\"100,50\"><Container>\n<Button name=\"closebtn\" float=\"true\" "
         "pos=\"80,10,120,30\"/>\n<Button float=\"true\" pos=\"-30,4,-2,30\"/>\n"
         "</Container></Window>",
         "w.xml:2: floating Button \"closebtn\" at 80,10,120,30 lies outside the window "
         "(100x50)\n"},
        {"declaration below the root",
         "<Window><Container>\n<Font name=\"x\"/>\n</Container></Window>",
         "w.xml:2: Font is read only directly under the root; this one is ignored\n"},
        {"children of a control that takes none", "<Window><Button>\n<Label/></Button></Window>",
         "w.xml:1: Button takes no children; the elements inside it are not shown\n"},
        {"second control under the root", "<Window><Control/>\n<Control/></Window>",
         "w.xml:2: Control is not shown: only the first control under the root is\n"},
        {"include of a layout the skin lacks, and of one it has",
         "<Window><Container>\n<Include source=\"parts.xml\"/>\n<Include source=\"part.xml\" "
         "count=\"2\"/></Container></Window>",
         "w.xml:2: Include names \"parts.xml\", which the skin lacks\n"},
        {"Default lists: a misspelt attribute, a list that stops, a second list, no class",
         "<Window>\n<Default name=\"Button\" value=\"align=&quot;center&quot; "
         "hotimge=&quot;x&quot;\"/>\n"
         "<Default name=\"Label\"\n value=\"align=&quot;left&quot;,font=&quot;1&quot;\"/>\n"
         "<Default name=\"Button\" value=\"\"/>\n"
         "<Default name=\"Buton\" value=\"\"/><Control/></Window>",
         "w.xml:2: unknown attribute \"hotimge\" on Default for Button; did you mean "
         "\"hotimage\"?\n"
         "w.xml:4: Default for Label: reading the list stops at \",font=\\\"1\\\"\"; the rest "
         "is ignored\n"
         "w.xml:5: a second Default for Button is ignored; the first counts\n"
         "w.xml:6: Default for \"Buton\", which is no control class; did you mean \"Button\"?\n"},
        {"font attribute misspelt", "<Window>\n<Font name=\"x\" blod=\"true\"/><Control/></Window>",
         "w.xml:2: unknown attribute \"blod\" on Font; did you mean \"bold\"?\n"},
        {"malformed document", "<Window>\n<Control name=\"a\"\n/x></Window>",
         "w.xml:3: malformed layout: Expected start-tag closing\n"},
        {"root that is not Window", "<Windw size=\"10,10\"><Control/></Windw>",
         "w.xml:1: the root element \"Windw\" is not Window, so its attributes are not read\n"},
    };
    // A fresh archive is built for every case, so the members and findings of one layout never
    // reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Describe(LintSkin(SkinWith(c.layout))), c.expected);
    }
}

// One layout combines many accepted spellings, and any finding at all fails the test. "Strip.png"
// and "STRIP.PNG" match strip.png regardless of letter case. res='121' restype='PNG' names a
// resource rather than a skin file, so no missing-picture finding arises. bordersize is accepted
// with four numbers or with one.
TEST(SkinLint, AcceptsWhatTheFormatAllows) {
    // Separators other than a comma, blanks before numbers, colours with
    // and without '#' or 0x, a bkcolor after spaces, a bordersize of one
    // number or four, the attributes that are recognised without effect,
    // pictures named in any letter case, a resource picture.
    const std::string layout =
        "<Window size=\"100;50\" caption=\"0, 0, 0, 30\" opacity=\"true\" transparency=\"0\">"
        "<Font name=\"x\" size=\"12\" bold=\"false\" default=\"true\"/>"
        "<Image name=\"STRIP.PNG\" mask=\"#FFFF00FF\"/>"
        "<Default name=\"Button\" value=\"align=&quot;left&quot;\"/>"
        "<VerticalLayout bkcolor=\"  #FF102030\" bordersize=\"1,2,3,4\" sepheight=\"4\" "
        "vscrollbar=\"true\">"
        "<Label textcolor=\"FFA7A6AA\" disabledtextcolor=\"0xFF000000\" align=\"vcenter\" "
        "showhtml=\"true\" bordersize=\"2\"/>"
        "<Button float=\"true\" pos=\"10,10,68,28\" "
        "normalimage=\"file='Strip.png' source='0,0,58,18' mask='0xffff00ff' fade='128'\" "
        "hotimage=\"res='121' restype='PNG'\"/>"
        "<WebBrowser clsid=\"{8856F961-340A-11D0-A96B-00C04FD705A2}\" delaycreate=\"false\" "
        "autonavi=\"true\" homepage=\"about:blank\"/>"
        "</VerticalLayout></Window>";
    // An empty description means LintSkin returned no findings for any of these attributes.
    EXPECT_EQ(Describe(LintSkin(SkinWith(layout))), "");
}

TEST(SkinLint, ShippedSkinIsClean) {
    // Opens the shipped skin folder through SkinSource, which reports any failure through error,
    // and the assertion prints it.
    SkinSource skin;
    std::string error;
    ASSERT_TRUE(skin.Open(KAVO_SOURCE_DIR "/resources/skin", error)) << error;
    // Lints the archive the opened source exposes, so the folder is checked through the same
    // reader the packed skin uses.
    EXPECT_EQ(Describe(LintSkin(skin.GetArchive())), "");
}

}  // namespace
}  // namespace kavo

// Runs the built kavo-skin tool's `layout` and `render` verbs on the shipped
// skin, as a folder and as a packed archive.

#include <gtest/gtest.h>

#include <filesystem>

#include "skin/image.h"
#include "tool_fixture.h"

namespace kavo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ToolRun;

// Both paths are built by joining string literals onto KAVO_SOURCE_DIR, so every test reads the
// shipped skin and configuration where they sit in the source tree.
const std::string kSkin = KAVO_SOURCE_DIR "/resources/skin";
const std::string kConfig = KAVO_SOURCE_DIR "/resources/config.xml";

// The fixture adds one picture-reading helper to KavoSkinToolTest, which supplies Tool and the
// scratch folder m_dir.
class KavoSkinLayout : public kavo::testing::KavoSkinToolTest {
protected:
    // Reads a PNG the tool wrote and decodes it. A failed decode is only a non-fatal expectation,
    // and whatever DecodeImage left in image is still returned, so callers assert width and height
    // before they index pixels.
    ImageData RenderedPicture(const std::string& png) {
        std::string bytes = ReadFile(png);
        ImageData image;
        EXPECT_TRUE(
            DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, image));
        return image;
    }
};

// The layout verb prints one line per control: class, name or "-" when it has none, then
// left,top,right,bottom, indented two spaces per nesting level. Here the 54-pixel height splits
// into three equal 18-pixel rows: 0–18, 18–36 and 36–54.
TEST_F(KavoSkinLayout, PrintsEveryControlWithItsRectangle) {
    ToolRun run = Tool({"layout", kSkin, "setWnd.xml", "--size", "58x54"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "VerticalLayout - 0,0,58,54\n"
              "  Button quanping 0,0,58,18\n"
              "  Button kaijiqidong 0,18,58,36\n"
              "  Button qinglihuancun 0,36,58,54\n");
}

// Packing first makes the layout come from the archive. The capitalised "LOGIN.XML" still
// resolves, while the render test below asks for "login.xml", so member lookup here ignores letter
// case.
TEST_F(KavoSkinLayout, PlacesTheLoginButtonsFromTheConfigurationInAnArchive) {
    std::string archive = (m_dir / "skin.zip").string();
    ASSERT_EQ(Tool({"pack", kSkin, "-o", archive}).exitCode, 0);
    // --hide keeps forumbtn in the listing with a 0,0,0,0 rectangle and the word hidden, and the
    // buttons after it keep their own positions.
    ToolRun run = Tool({"layout", archive, "LOGIN.XML", "--size", "1158x730", "--config", kConfig,
                        "--hide", "forumbtn"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Container - 0,0,1158,730\n"
              "  VerticalLayout - 0,0,1158,730\n"
              "    Button minbtn 931,218,981,268\n"
              "    Button closebtn 986,218,1036,268\n"
              "    Button officialbtn 565,276,685,318\n"
              "    Button forumbtn 0,0,0,0 hidden\n"
              "    Button supportbtn 809,276,929,318\n"
              "    Button rechargebtn 930,276,1050,318\n");
}

// --show gives maxbtn a real rectangle and --hide collapses restorebtn. The test searches for the
// two lines, indented ten spaces (five levels deep), so the rest of the window's tree can change
// without breaking it.
TEST_F(KavoSkinLayout, ShowAndHideSwapTheGameWindowButtons) {
    ToolRun run = Tool({"layout", kSkin, "playGameWindow.xml", "--size", "1286x768", "--show",
                        "maxbtn", "--hide", "restorebtn"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("          Button maxbtn 1237,7,1255,25\n"), std::string::npos);
    EXPECT_NE(run.out.find("          Button restorebtn 0,0,0,0 hidden\n"), std::string::npos);
}

// Every bad invocation must exit with code 1, print nothing on standard output and carry the
// fragment in standard error. For example, "0x10" is refused for its zero width, and 9000x9 at
// scale 2 is refused by naming its 18000x18 device size.
TEST_F(KavoSkinLayout, ClearErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"layout", kSkin, "nope.xml", "--size", "10x10"}, "no layout 'nope.xml'"},
        {{"layout", kSkin, "setWnd.xml", "--size", "10by10"}, "bad size '10by10'"},
        {{"layout", kSkin, "setWnd.xml", "--size", "0x10"}, "bad size '0x10'"},
        {{"layout", kSkin, "setWnd.xml"}, "missing --size"},
        {{"layout", kSkin, "setWnd.xml", "--size", "9x9", "--hide", "ghost"}, "named 'ghost'"},
        {{"render", kSkin, "setWnd.xml", "--size", "9x9", "--hot", "ghost", "-o", "x.png"},
         "named 'ghost'"},
        {{"render", kSkin, "setWnd.xml", "--size", "9x9"}, "missing -o"},
        {{"render", kSkin, "setWnd.xml", "--size", "9x9", "--text", "=x", "-o", "x.png"},
         "bad --text"},
        {{"layout", "/no/such/skin", "setWnd.xml", "--size", "9x9"}, "cannot open skin"},
        {{"layout", kSkin, "setWnd.xml", "--size", "9x9", "--config", kConfig}, "login.xml"},
        {{"render", kSkin, "setWnd.xml", "--size", "9x9", "--scale", "1.333", "-o", "x.png"},
         "bad --scale '1.333'"},
        {{"render", kSkin, "setWnd.xml", "--size", "9000x9", "--scale", "2", "-o", "x.png"},
         "18000x18"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's message, so the failing row of the table can be
        // identified.
        SCOPED_TRACE(c.message);
        ToolRun run = Tool(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(KavoSkinLayout, RendersLayeredWindowsWithAlphaAndRoundsCorners) {
    std::string login = (m_dir / "login.png").string();
    ToolRun run = Tool({"render", kSkin, "login.xml", "--size", "1158x730", "--config", kConfig,
                        "--hot", "officialbtn", "-o", login});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ImageData picture = RenderedPicture(login);
    ASSERT_EQ(picture.width, 1158);
    ASSERT_EQ(picture.height, 730);
    EXPECT_EQ(picture.pixels[0] >> 24, 0u);  // the artwork's transparent surround
    // Index 300 * 1158 + 800 is the pixel at column 800 of row 300 in the row-major buffer. Its
    // top byte, the alpha, must be fully opaque inside the artwork.
    EXPECT_EQ(picture.pixels[300 * 1158 + 800] >> 24, 255u);

    std::string game = (m_dir / "game.png").string();
    // --text sets titelLabel's text before painting, so a labelled window renders without failing.
    run = Tool({"render", kSkin, "playGameWindow.xml", "--size", "300x200", "--text",
                "titelLabel=Title", "-o", game});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    picture = RenderedPicture(game);
    ASSERT_EQ(picture.width, 300);
    EXPECT_EQ(picture.pixels[0] >> 24, 0u);                   // cut by the 5 x 5 round corner
    EXPECT_EQ(picture.pixels[100 * 300 + 150], 0xFF000000u);  // opaque window
}

// At a display scale the picture is the client size in device pixels.
TEST_F(KavoSkinLayout, RendersAtADisplayScale) {
    // The picture is measured in device pixels: 300x200 at scale 2 gives 600x400.
    std::string path = (m_dir / "game2.png").string();
    ToolRun run = Tool({"render", kSkin, "playGameWindow.xml", "--size", "300x200", "--scale",
                        "2", "-o", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ImageData picture = RenderedPicture(path);
    ASSERT_EQ(picture.width, 600);
    ASSERT_EQ(picture.height, 400);
    EXPECT_EQ(picture.pixels[0] >> 24, 0u);  // the corner cut
    // Pixel 0 is transparent and pixel 5 on the same top row is opaque, so at this scale the
    // corner cut ends before column 5.
    EXPECT_EQ(picture.pixels[5] >> 24, 255u);
    // Index 200 * 600 + 300 is the pixel at (300,200), the scaled counterpart of the pixel at
    // (150,100) checked at scale 1.
    EXPECT_EQ(picture.pixels[200 * 600 + 300], 0xFF000000u);

    path = (m_dir / "login15.png").string();
    run = Tool({"render", kSkin, "login.xml", "--size", "1158x730", "--scale", "1.5", "--config",
                kConfig, "-o", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    picture = RenderedPicture(path);
    // 1158 × 1.5 = 1737 and 730 × 1.5 = 1095 are exact products, so this case does not depend on
    // how the tool rounds.
    EXPECT_EQ(picture.width, 1737);
    EXPECT_EQ(picture.height, 1095);
}

}  // namespace
}  // namespace kavo

// kavo-brand check on broken copies of the demo brand: each mistake is named
// with its file and line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "brand.h"
#include "support/brand_folder.h"

namespace kavo::brand {
namespace {

namespace fs = std::filesystem;

using test::Edit;
using test::Read;
using test::Write;

class BrandCheck : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::path(::testing::TempDir()) / ("kavo_brand_check_" + std::to_string(getpid()));
        test::CopyDemoBrand(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::vector<Finding> Check() {
        std::vector<Finding> findings;
        CheckBrand(m_dir.string(), findings);
        return findings;
    }

    fs::path m_dir;
};

TEST_F(BrandCheck, DemoBrandHasNoErrors) {
    // The brand every operator starts from: not even a warning.
    for (const Finding& f : Check()) ADD_FAILURE() << FormatFinding(f);
    Brand brand;
    std::vector<Finding> loadFindings;
    ASSERT_TRUE(LoadBrand(m_dir.string(), brand, loadFindings));
    EXPECT_EQ(brand.clientName, "雾港棋局");
    EXPECT_EQ(brand.info.package, "kavo-demo");
    EXPECT_EQ(brand.info.forum, "http://127.0.0.1:18517/forum-670-1.html");
}

TEST_F(BrandCheck, EachMistakeIsNamedWithItsFileAndLine) {
    const fs::path config = m_dir / "config.xml", op = m_dir / "operator.xml", skin = m_dir / "skin";
    const struct {
        const char* what;
        std::function<void()> breakIt;
        const char* expected;  // the start of the printed finding and a part of its message
        const char* message;
    } cases[] = {
        {"separators with spaces", [&] { Edit(config, "565,276,685,318", "565, 276 ,685,318"); },
         "config.xml:3: error: officialRect", "does not parse as 4 numbers separated by commas: the client reads 565,276,0,685"},
        {"a rectangle beyond the window", [&] { Edit(config, "570,323,1052,640", "570,323,1200,640"); },
         "config.xml:8: error: loginWebRect", "lies outside the login window (1158x730)"},
        {"a size that is no number", [&] { Edit(config, "1158,730", "wide"); },
         "config.xml:7: error: loginFrameSize", "does not parse as 2 numbers"},
        {"single quotes", [&] { Edit(config, "value=\"client=\"", "value='client='"); },
         "config.xml:12: error: does not load", "Expected attribute value"},
        {"a setting misspelt", [&] { Edit(config, "<miniRect", "<minRect"); },
         "config.xml: error: miniRect is missing", ""},
        {"a login page that is not on the web", [&] { Edit(config, "http://127.0.0.1:18517/login.html", "file:///login.html"); },
         "config.xml:11: error: loginURL", "is not an http(s) address"},
        {"a name a file cannot carry", [&] { Edit(config, "雾港棋局", "雾港/棋局"); },
         "config.xml:13: error: clientName", "holds a character a file name cannot"},
        {"an operator address that is not http", [&] { Edit(op, "http://127.0.0.1:18517/pay.html", "ftp://pay"); },
         "operator.xml:8: error: rechargeURL \"ftp://pay\"", "is not an http(s) address"},
        {"a package name with capitals", [&] { Edit(op, "value=\"kavo-demo\"", "value=\"Kavo Demo\""); },
         "operator.xml:12: error: package", "is not a package name"},
        {"a version that is no number", [&] { Edit(op, "1.0.0", "one"); },
         "operator.xml:11: error: version", "is not one to four numbers"},
        {"a layout that does not load", [&] { Edit(skin / "setWnd.xml", "<Font", "<Font <"); },
         "skin/setWnd.xml:3: error: does not load: Error while parsing attributes", ""},
        {"a picture missing", [&] { fs::remove(skin / "jrgw_h.png"); },
         "skin/login.xml:8: error: hotimage names \"jrgw_h.png\", which the skin lacks", ""},
        {"a picture that is not one", [&] { Write(skin / "kefu.png", "not a picture"); },
         "skin/playGameWindow.xml:29: error: picture kefu.png cannot be decoded", ""},
        {"a frame outside its strip", [&] { Edit(skin / "playGameWindow.xml", "source='76,0,114,18'", "source='76,0,152,18'"); },
         "skin/playGameWindow.xml:21: error: pushedimage: source 76,0,152,18 is not inside \"shuaxin.png\" (114x18)", ""},
        {"artwork of another size", [&] { fs::copy_file(m_dir / "app.png", skin / "loginBg.png", fs::copy_options::overwrite_existing); },
         "config.xml:7: error: loginFrameSize 1158,730 differs from the login artwork loginBg.png (48x48)", ""},
        {"an icon that is no icon", [&] { Write(m_dir / "app.ico", "MZ"); }, "app.ico: error: not an icon file", ""},
        {"a Linux icon that is not square", [&] { fs::copy_file(skin / "jrgw_n.png", m_dir / "app.png", fs::copy_options::overwrite_existing); },
         "app.png: error: is 120x42", "must be square"},
        {"a tray menu without the exit command", [&] { Edit(m_dir / "tray_menu.xml", "40007", "40008"); },
         "tray_menu.xml: error: no <Item id=\"40007\">", ""},
        {"a key that is none", [&] { Edit(op, "</operator>", "\t<keys mute=\"\" boss=\"Ctrl+Hyper+Z\"/>\n</operator>"); },
         "operator.xml:15: error: keys boss \"Ctrl+Hyper+Z\" is not a key", "(empty: off)"},
        {"two actions on one key", [&] { Edit(op, "</operator>", "\t<keys mute=\"F9\"/>\n</operator>"); },
         "operator.xml:15: error: keys mute and screenshot are the same key", ""},
        {"a document mode the control lacks", [&] { Edit(op, "\"11001\"", "\"12000\""); },
         "operator.xml:14: error: documentMode \"12000\"", "(11001 is the newest)"},
        // What players would see wrongly: warnings.
        {"no document mode", [&] { Edit(op, "\t<documentMode value=\"11001\"/>\n", ""); },
         "operator.xml: warning: no documentMode", "IE 7 compatibility mode (no canvas)"},
        {"an icon of one size",
         [&] { Write(m_dir / "app.ico", std::string("\0\0\1\0\1\0\x30\x30\0\0\1\0\x20\0\4\0\0\0\x16\0\0\0abcd", 26)); },
         "app.ico: warning: lacks the 16, 32, 256 px images", ""},
        {"a button narrower than its picture", [&] { Edit(config, "931,218,981,268", "931,218,978,268"); },
         "config.xml:9: warning: miniRect is 47x50 but minbtn's picture minimize_n.png is 50x50", "drawn stretched"},
        {"a file missing", [&] { fs::remove(op); }, "operator.xml: error: missing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.breakIt();
        bool found = false;
        std::string all;
        for (const Finding& f : Check()) {
            const std::string text = FormatFinding(f);
            all += text + "\n";
            found = found || (text.rfind(c.expected, 0) == 0 && text.find(c.message) != std::string::npos);
        }
        EXPECT_TRUE(found) << "expected " << c.expected << " ... " << c.message << "\ngot:\n" << all;
    }
}

TEST(BrandValues, AddressesAndPackageNames) {
    for (const char* good : {"http://a", "https://127.0.0.1:18517/login.html?x=1"}) EXPECT_TRUE(IsWebAddress(good));
    for (const char* bad : {"", "http://", "https:///path", "ftp://a", "javascript:alert(1)", "HTTP://a"})
        EXPECT_FALSE(IsWebAddress(bad)) << bad;
    for (const char* good : {"kavo-demo", "a0", "game+1.2"}) EXPECT_TRUE(IsPackageName(good));
    for (const char* bad : {"a", "Kavo", "-kavo", "kavo demo", "kavo_demo"}) EXPECT_FALSE(IsPackageName(bad)) << bad;
}

}  // namespace
}  // namespace kavo::brand

// A broken skin or configuration still shows the player only what it always
// did, and tells whoever made it, in one line on the diagnostic channel,
// which document, line or setting is at fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_fixture.h"
#include "resource_ids.h"
#include "resources/embedded_resources.h"
#include "skin/zip_archive.h"
#include "skin/zip_writer.h"

namespace kavo::test {
namespace {

// The shipped skin archive with member `name` holding `content` instead.
std::string ArchiveReplacing(const std::string& name, const std::string& content) {
    // Starts from the archive without the member, copies every remaining member unchanged, then
    // adds the member with the new content, so it ends up last in the archive.
    const std::string without = ArchiveWithout(name);
    SkinArchive archive;
    EXPECT_TRUE(archive.Open(reinterpret_cast<const uint8_t*>(without.data()), without.size()));
    ZipWriter writer;
    for (int i = 0; i < archive.GetCount(); ++i) {
        std::vector<uint8_t> bytes;
        archive.ReadMember(WString::FromUtf8(archive.GetName(i)).view(), bytes, SIZE_MAX);
        writer.Add(archive.GetName(i), bytes.data(), bytes.size(), ZipWriter::kStored);
    }
    writer.Add(name, reinterpret_cast<const uint8_t*>(content.data()), content.size(),
               ZipWriter::kStored);
    const std::vector<uint8_t> out = writer.Finish();
    return std::string(out.begin(), out.end());
}

// The shipped configuration with `from` replaced by `to` (once).
std::string ConfigReplacing(const std::string& from, const std::string& to) {
    std::string config(resources::ClientConfig());
    // A missing `from` fails the test but leaves the configuration unchanged, so the case still
    // runs.
    const size_t at = config.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) config.replace(at, from.size(), to);
    return config;
}

// An archive value that removes the resource.
const char* const kRemoved = "(removed)";

struct BrokenCase {
    const char* what;
    std::string archive;  // empty: the shipped one
    std::string config;   // empty: the shipped one
    // The expected exit code of Run.
    bool openGame;        // the fault shows only when the game window opens
    int exitCode;
    bool loadFailedBox;   // "加载资源文件失败" / "SkinKit"
    // The diagnostic lines expected, exactly and in order.
    std::vector<std::string> lines;
};

class BrokenResourcesTest : public ClientTest {
protected:
    void Check(const BrokenCase& c) {
        // kRemoved is compared by its text, so an archive holding those bytes would also remove
        // the resource.
        if (c.archive == kRemoved)
            platform->resources().Remove(IDR_SKIN_ARCHIVE, u"ZIPRES");
        else if (!c.archive.empty())
            platform->resources().Set(IDR_SKIN_ARCHIVE, u"ZIPRES", c.archive);
        if (!c.config.empty()) platform->resources().Set(IDR_CLIENT_CONFIG, u"XML", c.config);
        // Every message box is answered yes, which accepts the confirmation asked for when the
        // game is quit.
        platform->AnswerMessageBox(kIdYes);
        // Runs once the client has started: it opens the game window if the case needs it, then
        // closes the login window with 1 unless the run has already ended.
        Then([&] {
            if (c.openGame) OpenGame();
            if (!platform->ended()) Login()->Close(1);
        });
        EXPECT_EQ(Run(), c.exitCode);
        std::vector<WString> boxes;
        for (const auto& box : platform->messageBoxes()) boxes.push_back(box.text + u"|" + box.caption);
        // A failed skin shows only the load-failure box; otherwise the only box allowed is the
        // quit confirmation.
        if (c.loadFailedBox) {
            EXPECT_EQ(boxes, std::vector<WString>{u"加载资源文件失败|SkinKit"});
        } else {
            EXPECT_TRUE(boxes.empty() || boxes == std::vector<WString>{u"此操作将退出游戏，是否继续？|提示"});
        }
        EXPECT_EQ(platform->diagnostics(), c.lines);
    }
};

TEST_F(BrokenResourcesTest, ShippedSkinAndConfigurationWriteNothing) {
    // The shipped skin and configuration end with 0, show no failure box and write no diagnostic
    // line.
    Check({"shipped", "", "", true, 0, false, {}});
}

// Cases are taken by index because BrokenCase holds strings built at run time.
class BrokenSkinTable : public BrokenResourcesTest,
                        public ::testing::WithParamInterface<int> {};

std::vector<BrokenCase> BrokenCases() {
    const std::string login = "<Window size=\"1158,730\">\n  <VerticalLayout>\n";
    return {
        {"login layout missing", ArchiveWithout("login.xml"), "", false, 1, true,
         {"kavo: cannot build the window from the skin: cannot read layout login.xml from the "
          "skin archive: no member 'login.xml' in the archive"}},
        {"login layout malformed on line 3", ArchiveReplacing("login.xml", login + "  <Label text='x'/>\n"),
         "", false, 1, true,
         {"kavo: cannot build the window from the skin: skin archive member login.xml: line 3: "
          "malformed layout: Expected attribute value at \"'x'/> \""}},
        {"game layout without a control", ArchiveReplacing("playGameWindow.xml", "<Window size=\"9,9\"/>"),
         "", true, 1, true,
         {"kavo: cannot build the window from the skin: skin archive member playGameWindow.xml: "
          "layout has no control"}},
        {"skin archive damaged", "PK", "", false, 1, true,
         {"kavo: the skin archive (resource 101) cannot be read: no end of central directory "
          "record (not a ZIP archive or truncated)",
          "kavo: cannot build the window from the skin: layout file C:\\Games\\Kavo\\.\\login.xml: "
          "cannot open layout file C:\\Games\\Kavo\\.\\login.xml"}},
        {"skin archive missing", kRemoved, "", false, 0, false,
         {"kavo: the skin archive (resource 101) is missing or empty: windows open without "
          "controls"}},
        {"configuration malformed on line 12",
         "", ConfigReplacing("<playGamekeyWord value=\"client=\"/>", "<playGamekeyWord value='client='/>"),
         false, 0, false,
         {"kavo: configuration: the configuration document (config.xml) line 12: Expected "
          "attribute value at \"'client='/>   <clientName value=\"雾港棋局\" />  </micr\": no setting "
          "is applied"}},
        {"setting misspelt", "", ConfigReplacing("<clientName value", "<ClientName value"), false, 0,
         false,
         {"kavo: configuration: setting \"ClientName\" is not a setting of the client (names are "
          "case-sensitive): ignored",
          "kavo: configuration: clientName is empty: windows and the tray have no name"}},
        {"first attribute not value", "",
         ConfigReplacing("<loginURL value", "<loginURL id=\"1\" value"), false, 0, false,
         {"kavo: configuration: setting \"loginURL\" has \"id\" as its first attribute, not "
          "\"value\": ignored",
          "kavo: configuration: loginURL is empty: the login pane opens no page"}},
        {"rectangle with a space before a separator", "",
         ConfigReplacing("570,323,1052,640", "570, 323 ,1052,640"), false, 0, false,
         {"kavo: configuration: setting \"loginWebRect\" value \"570, 323 ,1052,640\" is not four "
          "numbers: read as 570,323,0,1052"}},
        {"size with a letter", "", ConfigReplacing("1158,730", "1158,73O"), false, 0, false,
         {"kavo: configuration: setting \"loginFrameSize\" value \"1158,73O\" is not two numbers: "
          "read as 1158,73"}},
    };
}

TEST_P(BrokenSkinTable, WritesTheLineThatNamesTheFault) {
    // BrokenCases() is rebuilt for each test, so each test builds every case's archive again.
    const BrokenCase c = BrokenCases()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(c.what);
    Check(c);
}

// Range covers every index from 0 up to the number of cases, so each case runs as its own test.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenSkinTable,
                         ::testing::Range(0, static_cast<int>(BrokenCases().size())));

}  // namespace
}  // namespace kavo::test

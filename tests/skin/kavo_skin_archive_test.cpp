// Runs the built kavo-skin tool's `pack`, `ls` and `cat` verbs on a small folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using kavo::testing::ReadFile;
using kavo::testing::ToolRun;

class KavoSkinArchive : public kavo::testing::KavoSkinToolTest {
protected:
    void SetUp() override {
        // Writes each m_files entry under skin next to an empty subfolder, then packs the folder;
        // pack must succeed and report that it skipped the subfolder.
        KavoSkinToolTest::SetUp();
        fs::create_directories(m_dir / "skin" / "folder");
        for (const auto& [name, bytes] : m_files) {
            std::ofstream(m_dir / "skin" / fs::u8path(name), std::ios::binary) << bytes;
        }
        m_archive = (m_dir / "skin.zip").string();
        ToolRun pack = Tool({"pack", (m_dir / "skin").string(), "-o", m_archive});
        ASSERT_EQ(pack.exitCode, 0) << pack.err;
        EXPECT_NE(pack.err.find("skipping folder folder"), std::string::npos) << pack.err;
    }

    // A 3000-byte text that deflates well, a 10-byte blob starting with the PNG signature, a name
    // holding non-ASCII UTF-8 bytes, and two one-byte pictures whose names first differ after
    // "close".
    const std::vector<std::pair<std::string, std::string>> m_files = {
        {"login.xml", std::string(3000, 'x')},
        {"PlayGameBg.png", std::string("\x89PNG\r\n\x1a\n\x01\x02", 10)},
        {"menu - \xE5\x89\xAF\xE6\x9C\xAC.xml", "<Window/>"},
        {"close_h.png", "h"},
        {"closebtn.png", "b"},
    };
    std::string m_archive;
};

std::vector<std::string> Split(const std::string& s, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(s);
    // getline yields no empty part after a final separator, so output ending in a newline splits
    // into one part per line.
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// One line a member: name, size, method, packed size; pictures that do not
// shrink are stored, text is deflated.
TEST_F(KavoSkinArchive, ListsMembersInArchiveOrder) {
    ToolRun ls = Tool({"ls", m_archive});
    ASSERT_EQ(ls.exitCode, 0) << ls.err;
    std::vector<std::string> lines = Split(ls.out, '\n');
    // The order matches comparing lower-cased names: PlayGameBg comes last although 'P' sorts
    // before lower-case letters byte by byte, and close_h precedes closebtn because '_' is below
    // 'b'.
    std::vector<std::vector<std::string>> expected = {
        {"close_h.png", "1", "stored", "1"},
        {"closebtn.png", "1", "stored", "1"},
        {"login.xml", "3000", "deflated"},
        {"menu - \xE5\x89\xAF\xE6\x9C\xAC.xml", "9", "stored", "9"},
        {"PlayGameBg.png", "10", "stored", "10"},
    };
    ASSERT_EQ(lines.size(), expected.size()) << ls.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::vector<std::string> fields = Split(lines[i], '\t');
        ASSERT_EQ(fields.size(), 4u);
        // login.xml's packed size is left out of its expected row and checked below only as under
        // 100 bytes.
        for (size_t f = 0; f < expected[i].size(); ++f) EXPECT_EQ(fields[f], expected[i][f]);
    }
    EXPECT_LT(std::stoi(Split(lines[2], '\t')[3]), 100);
}

TEST_F(KavoSkinArchive, CatFindsMembersAsTheClientDoes) {
    struct Case {
        std::string request;
        int exitCode;
        std::string out;
    } cases[] = {
        {"login.xml", 0, std::string(3000, 'x')},
        {"LOGIN.XML", 0, std::string(3000, 'x')},
        {"playgamebg.png", 0, std::string("\x89PNG\r\n\x1a\n\x01\x02", 10)},
        {"MENU - \xE5\x89\xAF\xE6\x9C\xAC.XML", 0, "<Window/>"},
        {".\\login.xml", 1, ""},
        {"folder", 1, ""},
        {"missing.png", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Lookup ignores ASCII case, including in the name with UTF-8 bytes; a backslash-prefixed
        // path and a folder name are not members.
        ToolRun cat = Tool({"cat", m_archive, c.request});
        EXPECT_EQ(cat.exitCode, c.exitCode);
        // EXPECT_TRUE on == reports a mismatch without printing the output bytes.
        EXPECT_TRUE(cat.out == c.out);
        if (c.exitCode != 0) {
            EXPECT_EQ(cat.err.rfind("error: ", 0), 0u) << cat.err;
        }
    }
}

TEST_F(KavoSkinArchive, RefusesWhatIsNotAnArchive) {
    // A plain text file from the packed folder is given to both verbs.
    std::string notArchive = (m_dir / "skin" / "login.xml").string();
    std::vector<std::vector<std::string>> runs = {{"ls", notArchive},
                                                  {"cat", notArchive, "login.xml"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        ToolRun run = Tool(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("not a ZIP archive"), std::string::npos) << run.err;
    }
}

}  // namespace

// Runs the built kavo-skin tool's `lint` verb on the shipped skin and on a
// folder with a broken layout.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tool_fixture.h"

namespace kavo {
namespace {

using testing::ToolRun;

// Has no members of its own; Tool and the scratch folder m_dir come from KavoSkinToolTest.
class KavoSkinLint : public kavo::testing::KavoSkinToolTest {};

// A clean skin must exit with 0 and print nothing, both as a folder and after packing into an
// archive.
TEST_F(KavoSkinLint, ShippedSkinIsCleanAsFolderAndArchive) {
    const std::string skin = KAVO_SOURCE_DIR "/resources/skin";
    ToolRun run = Tool({"lint", skin});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");

    const std::string archive = (m_dir / "skin.zip").string();
    ASSERT_EQ(Tool({"pack", skin, "-o", archive}).exitCode, 0);
    // Names one layout, written in capitals, to lint inside the packed archive.
    run = Tool({"lint", archive, "SETWND.XML"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
}

TEST_F(KavoSkinLint, PrintsFindingsOneALineAndFails) {
    const std::filesystem::path folder = m_dir / "skin";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a.xml") << "<Window>\n<Lable/>\n</Window>";
    std::ofstream(folder / "b.xml") << "<Window><Control\n visible=\"1\"/></Window>";
    std::ofstream(folder / "c.xml") << "<Window><Control/></Window>";
    ToolRun run = Tool({"lint", folder.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out,
              "a.xml:2: unknown control class \"Lable\"; it is skipped with everything inside it; "
              "did you mean \"Label\"?\n"
              "b.xml:2: visible=\"1\" is not \"true\" or \"false\"; it reads as false\n");

    run = Tool({"lint", (m_dir / "missing").string()});
    // A path that cannot be opened exits with 2 and explains on standard error, which keeps "could
    // not lint" apart from "found problems" (1).
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err, "");
}

}  // namespace
}  // namespace kavo

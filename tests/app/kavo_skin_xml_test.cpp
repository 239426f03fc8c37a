// Runs the built kavo-skin tool's `xml` and `config` verbs on small files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The exit status, with -1 when the tool did not exit normally, and everything it wrote to stdout
// and stderr.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The command goes through the shell, and the quotes keep a path with spaces as one word.
std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// Tests run in parallel processes: every file name carries the test's name.
class KavoSkinXml : public ::testing::Test {
protected:
    // Putting the test's name in the path keeps each test's files apart from the others'.
    std::string TempPath(const std::string& name) {
        return ::testing::TempDir() + "kavo_skin_xml_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = TempPath(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Runs the tool with its verb and file, sends both output streams to files, then reads the
    // files back once the command has finished.
    ToolRun Tool(const std::string& verb, const std::string& file) {
        const std::string out = TempPath("stdout");
        const std::string err = TempPath("stderr");
        const std::string command = Quote(KAVO_BINARY_DIR "/tools/kavo-skin") + " " + verb + " " +
                                    Quote(file) + " >" + Quote(out) + " 2>" + Quote(err);
        ToolRun run;
        const int status = std::system(command.c_str());
        // A run ended by a signal counts as -1, so it never matches an expected exit code.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = Slurp(out);
        run.err = Slurp(err);
        return run;
    }
};

}  // namespace

// The expected output skips the byte-order mark, the declaration and the comment, and indents two
// spaces per level. It decodes entities and then re-escapes quotes, tabs, control bytes and
// backslashes, prints element text as a text attribute, and includes the second top-level element.
TEST_F(KavoSkinXml, PrintsTheElementTreeWithEscapedValues) {
    const std::string file =
        WriteFile("tree.xml",
                  "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n"
                  "<Window size=\"58,54\" caption=\"0,0,0,30\">"
                  "<!-- comment --><Font name=\"\xE5\xAE\x8B\xE4\xBD\x93\" />"
                  "<Container><Button name=\"a&amp;b\" text=\"q&quot;\t\x01\"/>"
                  "<Label>line\r\nnext\\</Label></Container></Window>\n"
                  "<Second/>");
    const ToolRun run = Tool("xml", file);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Window size=\"58,54\" caption=\"0,0,0,30\"\n"
              "  Font name=\"\xE5\xAE\x8B\xE4\xBD\x93\"\n"
              "  Container\n"
              "    Button name=\"a&b\" text=\"q\\\"\\t\\x01\"\n"
              "    Label text=\"line\\r\\nnext\\\\\"\n"
              "Second\n");
}

// The single-quoted attribute value fails to load, so the tool prints nothing to stdout, exits
// with 1, and writes the reader's message followed by text from around the fault.
TEST_F(KavoSkinXml, ReportsTheReadersMessageOnFailure) {
    const ToolRun run =
        Tool("xml", WriteFile("bad.xml", "<Window>\n  <Button name='x'/>\n</Window>"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "error: Expected attribute value");
    EXPECT_NE(run.err.find("'x'/>"), std::string::npos) << run.err;
}

// Unset fields print as defaults, and loginFrameSize written as "1158x730" prints as 1158,730.
TEST_F(KavoSkinXml, ConfigPrintsTheRecordOrDefaults) {
    const ToolRun run =
        Tool("config", WriteFile("config.xml",
                                 "<microClient>\r\n"
                                 "  <clientName value=\"\xE9\x9B\xBE \" />\r\n"
                                 "  <loginWebRect value=\"570,323,1052,640\"/>\r\n"
                                 "  <loginFrameSize value=\"1158x730\"/>\r\n"
                                 "  <loginURL value=\"http://h/?a=1&amp;b=&quot;\"/>\r\n"
                                 "</microClient>\r\n"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "loginURL: \"http://h/?a=1&b=\\\"\"\n"
              "playGamekeyWord: \"\"\n"
              "clientName: \"\xE9\x9B\xBE \"\n"
              "officialRect: 0,0,0,0\n"
              "forumRect: 0,0,0,0\n"
              "supportRect: 0,0,0,0\n"
              "rechargeRect: 0,0,0,0\n"
              "closeRect: 0,0,0,0\n"
              "miniRect: 0,0,0,0\n"
              "loginWebRect: 570,323,1052,640\n"
              "loginFrameSize: 1158,730\n");

    // A document the reader rejects still exits with 0 and prints an all-default record; the
    // clientName that comes before the fault is not applied.
    const ToolRun malformed =
        Tool("config", WriteFile("bad_config.xml", "<r><clientName value=\"a\"/><x y/></r>"));
    EXPECT_EQ(malformed.exitCode, 0);
    EXPECT_NE(malformed.out.find("clientName: \"\"\n"), std::string::npos) << malformed.out;
    EXPECT_NE(malformed.out.find("loginFrameSize: 0,0\n"), std::string::npos) << malformed.out;

    // Only a file that cannot be opened makes the config verb fail.
    const ToolRun missing = Tool("config", TempPath("absent.xml"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.rfind("error: ", 0), 0u) << missing.err;
}

// A skin archive whose layouts go beyond the limits: each one fails the load
// with the load-failure box and exit code 1, as a missing layout does, and
// never costs the stack or unbounded memory.
#include "kit_fixture.h"
#include "skin/layout_builder.h"
#include "skin/zip_archive.h"
#include "skin/zip_writer.h"
#include "support/zip_member.h"

namespace kavo::kittest {
namespace {

std::string HostileSkin() {
    ZipWriter writer;
    writer.Add("ok.xml", "<Window><VerticalLayout/></Window>", ZipWriter::kDeflated);
    // Nested far deeper than any layout needs: the reader takes it, the
    // builder refuses it.
    std::string deep = "<Window>";
    for (int i = 0; i < 100000; ++i) deep += "<VerticalLayout>";
    writer.Add("deep.xml", deep, ZipWriter::kDeflated);
    const std::string small = "<Window><VerticalLayout/></Window>";
    EXPECT_TRUE(
        test::AddMemberDeclaringSize(writer, "big.xml", SkinArchive::kMaxLayoutBytes + 1, small));
    // Declares 100 bytes and inflates to 16 MiB.
    EXPECT_TRUE(test::AddMemberDeclaringSize(writer, "bomb.xml", 100,
                                             small + std::string(16u << 20, ' ')));
    const std::vector<uint8_t> bytes = writer.Finish();
    return std::string(bytes.begin(), bytes.end());
}

using LimitsTest = KitTest;

TEST_F(LimitsTest, LayoutsBeyondTheLimitsFailTheLoadWithTheBox) {
    const std::string skin = HostileSkin();
    struct Case {
        const char16_t* layout;
        bool loads;
    } cases[] = {
        {u"ok.xml", true}, {u"deep.xml", false}, {u"big.xml", false}, {u"bomb.xml", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.layout).ToUtf8());
        log = std::make_shared<WindowLog>();
        TestWindowOptions options;
        options.layout = c.layout;
        fake::FakeSystem freshSystem;
        fake::FakePlatform process(freshSystem);
        process.resources().Set(101, u"ZIPRES", skin);
        SetPlatform(&process);
        NewWindow(options);
        if (c.loads) {
            EXPECT_TRUE(process.messageBoxes().empty());
            EXPECT_EQ(log->initCalls, 1);
        } else {
            ASSERT_EQ(process.messageBoxes().size(), 1u);
            EXPECT_EQ(process.messageBoxes()[0].text, WString(u"加载资源文件失败"));
            EXPECT_EQ(process.messageBoxes()[0].caption, WString(u"SkinKit"));
            ASSERT_TRUE(process.exitCode().has_value());
            EXPECT_EQ(*process.exitCode(), 1);
            EXPECT_EQ(log->initCalls, 0);
        }
        process.DestroyAllWindows();
        SetPlatform(&fake);
        Kit::Reset();
    }
}

}  // namespace
}  // namespace kavo::kittest

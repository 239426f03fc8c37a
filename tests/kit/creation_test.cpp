// Creating a skinned window: frame removal, skin archive, layout, failure paths.

#include "kit_fixture.h"

namespace kavo::kittest {
namespace {

using CreationTest = KitTest;

// A captioned style goes in, but the created window has kWsCaption removed and both clip flags
// forced on. kWsSysMenu is kept. Init runs exactly once and the layout's controls can be found. No
// message box is shown and the process does not end.
TEST_F(CreationTest, BuildsTheLayoutAndInitialisesOnceWithoutACaption) {
    TestWindow* window = NewWindow({}, nullptr, kWsPopup | kWsCaption | kWsSysMenu | kWsVisible, 0);
    ASSERT_NE(window, nullptr);
    WindowHandle h = window->GetHWND();
    EXPECT_EQ(log->initCalls, 1);
    EXPECT_NE(window->GetPaintManager().FindControl(u"okbtn"), nullptr);

    auto style = static_cast<uint32_t>(fake.GetWindowField(h, kGwlStyle));
    EXPECT_EQ(style & kWsCaption, 0u);
    EXPECT_EQ(style & (kWsClipSiblings | kWsClipChildren), kWsClipSiblings | kWsClipChildren);
    EXPECT_NE(style & kWsSysMenu, 0u);
    // The layout's size, and the client area is the whole window.
    EXPECT_EQ(WindowRect(h), (Rect{0, 0, 200, 100}));
    EXPECT_EQ(ClientRect(h), (Rect{0, 0, 200, 100}));
    EXPECT_EQ(fake.CountCalls("MessageBox"), 0);
    EXPECT_FALSE(fake.ended());
}

// The fixture starts with an empty process-wide archive buffer. The first creation fills it from
// resource 101 of type ZIPRES. A second window with another layout reuses that buffer unchanged,
// yet still runs its own init, which is why initCalls reaches 2.
TEST_F(CreationTest, CopiesTheArchiveOnceAndKeepsItForLaterWindows) {
    ASSERT_TRUE(Kit::GetSkinArchiveBuffer().empty());
    ASSERT_NE(NewWindow(), nullptr);
    std::vector<uint8_t> first = Kit::GetSkinArchiveBuffer();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(std::string(first.begin(), first.end()), TestSkinArchive());

    // A changed resource is not read again: the buffer is the first copy.
    fake.resources().Set(101, u"ZIPRES", "not an archive");
    TestWindowOptions second;
    second.layout = u"plain.xml";
    ASSERT_NE(NewWindow(second), nullptr);
    EXPECT_EQ(Kit::GetSkinArchiveBuffer(), first);
    EXPECT_EQ(log->initCalls, 2);
}

// The ZIPRES resource is removed, but the kSkinFile window with resource id 0 still finds
// plain.xml. It reads from the buffer the first window filled. The width of 120 comes from that
// layout, not from the default one.
TEST_F(CreationTest, FileKindWindowReadsItsLayoutFromTheArchiveOpenedBefore) {
    ASSERT_NE(NewWindow(), nullptr);
    fake.resources().Remove(101, u"ZIPRES");
    TestWindowOptions popup;
    popup.className = u"KitPopup";
    popup.layout = u"plain.xml";
    popup.resourceType = kSkinFile;
    popup.resourceId = 0;
    TestWindow* window = NewWindow(popup);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WindowRect(window->GetHWND()).width(), 120);
    EXPECT_EQ(log->initCalls, 2);
    EXPECT_EQ(fake.CountCalls("MessageBox"), 0);
}

// Creation with no archive resource still yields a live native window. It has no root control and
// gets no init call, no message box is shown and the process does not end. The shared buffer stays
// empty, so nothing was cached.
TEST_F(CreationTest, MissingArchiveResourceGivesAWindowWithoutControlsOrInit) {
    fake.resources().Remove(101, u"ZIPRES");
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(fake.IsWindowAlive(window->GetHWND()));
    EXPECT_EQ(window->GetPaintManager().GetRoot(), nullptr);
    EXPECT_EQ(log->initCalls, 0);
    EXPECT_EQ(fake.CountCalls("MessageBox"), 0);
    EXPECT_FALSE(fake.ended());
    EXPECT_TRUE(Kit::GetSkinArchiveBuffer().empty());
}

// A zero-length resource takes the same path as a missing one: no root and no init.
TEST_F(CreationTest, EmptyArchiveResourceCountsAsMissing) {
    fake.resources().Set(101, u"ZIPRES", "");
    TestWindow* window = NewWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetPaintManager().GetRoot(), nullptr);
    EXPECT_EQ(log->initCalls, 0);
}

// Each round builds its own FakeSystem and FakePlatform, so the ended process of the first layout
// cannot affect the second. A missing file and unbalanced XML both give one owner-less error box
// with kMbIconError and exit code 1.
TEST_F(CreationTest, MissingOrBrokenLayoutShowsTheBoxAndEndsWithCodeOne) {
    for (const char16_t* layout : {u"nosuch.xml", u"<Window><VerticalLayout></Window>"}) {
        SCOPED_TRACE(WString(layout).ToUtf8());
        log = std::make_shared<WindowLog>();
        TestWindowOptions options;
        options.layout = layout;
        fake::FakeSystem freshSystem;
        fake::FakePlatform process(freshSystem);
        process.resources().Set(101, u"ZIPRES", TestSkinArchive());
        SetPlatform(&process);
        NewWindow(options);
        ASSERT_EQ(process.messageBoxes().size(), 1u);
        const fake::MessageBoxCall& box = process.messageBoxes()[0];
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.text, WString(u"加载资源文件失败"));
        EXPECT_EQ(box.caption, WString(u"SkinKit"));
        EXPECT_EQ(box.flags, kMbIconError);
        ASSERT_TRUE(process.exitCode().has_value());
        EXPECT_EQ(*process.exitCode(), 1);
        EXPECT_EQ(log->initCalls, 0);
        // The loop runs no more once the process has ended.
        EXPECT_EQ(Kit::MessageLoop(), 1);
        // Each round ends by destroying its windows, reinstalling the fixture's platform and
        // resetting the kit. The next round therefore starts from an empty archive buffer.
        process.DestroyAllWindows();
        SetPlatform(&fake);
        Kit::Reset();
    }
}

// The executable's file name is dropped, and the skin folder "." is appended with a trailing
// backslash.
TEST_F(CreationTest, ResourceFolderIsTheExecutableFolderPlusTheSkinFolder) {
    fake.executablePath = u"D:\\Games\\Fog Harbour\\kavo.exe";
    ASSERT_NE(NewWindow(), nullptr);
    EXPECT_EQ(PaintManager::GetResourcePath(), WString(u"D:\\Games\\Fog Harbour\\.\\"));
}

TEST_F(CreationTest, WindowClassIsRegisteredOnceForAllItsWindows) {
    ASSERT_NE(NewWindow(), nullptr);
    ASSERT_NE(NewWindow(), nullptr);
    auto calls = fake.CallsNamed("RegisterWindowClass");
    ASSERT_EQ(calls.size(), 2u);  // the second attempt finds it registered
    // The first registration asks for double-click messages through the class style.
    EXPECT_EQ(calls[0].args[0], static_cast<intptr_t>(kCsDblClks));
    EXPECT_EQ(fake.CountCalls("CreateWindow"), 2);
}

}  // namespace
}  // namespace kavo::kittest

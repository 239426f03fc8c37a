/*
 * Start-up tests of the client, run against the fake platform and system. The configuration sets
 * the login window's size, title, centring and button places. A pane owned by the login window
 * follows it at a fixed offset, and its browser loads the login page. The link buttons open
 * addresses, and a desktop shortcut and an instance marker named after the client are written and
 * held. Before Run, fixture state is changed to give a different configuration, a broken desktop,
 * a first instance already running, a missing layout or no configuration. Run returns 0 on a
 * normal end and 1 when a layout cannot load.
 */
#include <gtest/gtest.h>

#include "app/client_config.h"
#include "client_fixture.h"
#include "resource_ids.h"
#include "windows/window_count.h"

namespace kavo::test {
namespace {

// The client name is the window title, the shortcut's file name and the instance marker's name.
const WString kClientName = u"雾港棋局";
const WString kLoginUrl = u"http://127.0.0.1:18517/login.html";

using StartupTest = ClientTest;

TEST_F(StartupTest, LoginWindowTakesTheConfiguredSizeAndButtonPlaces) {
    Then([&] {
        ASSERT_NE(Login(), nullptr);
        const WindowHandle login = Login()->GetHWND();
        Rect client;
        platform->GetClientRectangle(login, client);
        EXPECT_EQ(client.width(), 1158);
        EXPECT_EQ(client.height(), 730);
        // Centred in the 1920 x 1040 work area and shown.
        EXPECT_EQ(ScreenRect(login), (Rect{381, 155, 381 + 1158, 155 + 730}));
        EXPECT_TRUE(platform->IsWindowShown(login));
        EXPECT_EQ(platform->GetWindowTitle(login), kClientName);

        // Button places are read only after Pump has handled the pending messages.
        Pump();
        const struct {
            const char16_t* name;
            Rect pos;
        } buttons[] = {
            {u"minbtn", {931, 218, 981, 268}},      {u"closebtn", {986, 218, 1036, 268}},
            {u"officialbtn", {565, 276, 685, 318}}, {u"forumbtn", {687, 276, 807, 318}},
            {u"supportbtn", {809, 276, 929, 318}},  {u"rechargebtn", {930, 276, 1050, 318}},
        };
        for (const auto& button : buttons) {
            SCOPED_TRACE(WString(button.name).ToUtf8());
            EXPECT_EQ(ControlPos(*Login(), button.name), button.pos);
        }
    });
    EXPECT_EQ(Run(), 0);
}

TEST_F(StartupTest, PaneStaysGluedToTheLoginWindowThroughMoves) {
    Then([&] {
        const WindowHandle login = Login()->GetHWND();
        const WindowHandle pane = Pane()->GetHWND();
        EXPECT_TRUE(platform->IsWindowShown(pane));
        EXPECT_EQ(platform->GetOwnerWindow(pane), login);
        // The moves include a negative left and the origin. For each, the pane must keep the
        // offset (570, 323) and its 482 x 317 size.
        const Point moves[] = {{381, 155}, {100, 50}, {-200, 700}, {0, 0}};
        for (const Point& to : moves) {
            SCOPED_TRACE(::testing::Message() << to.x << "," << to.y);
            platform->MoveNativeWindow(login, to.x, to.y, 1158, 730, true);
            Pump();
            // For a move to (100, 50), the pane is expected at (670, 373) to (1152, 690).
            EXPECT_EQ(ScreenRect(pane), (Rect{to.x + 570, to.y + 323, to.x + 1052, to.y + 640}));
        }
        // Dragging by the artwork, away from the buttons and the pane.
        const Rect before = ScreenRect(login);
        // A drag in client coordinates from (200, 100) to (230, 140). Only a changed position is
        // checked, then the pane's offset again.
        platform->MouseDown(login, {200, 100});
        Pump();
        platform->MouseMove(login, {230, 140});
        Pump();
        platform->MouseUp(login, {230, 140});
        Pump();
        const Rect after = ScreenRect(login);
        EXPECT_NE(after, before);
        EXPECT_EQ(ScreenRect(pane).left - after.left, 570);
        EXPECT_EQ(ScreenRect(pane).top - after.top, 323);
    });
    Run();
}

TEST_F(StartupTest, LoginLinkButtonsOpenTheOperatorsPagesAndMinimiseWorks) {
    Then([&] {
        const struct {
            const char16_t* button;
            const char* address;
        } links[] = {
            {u"officialbtn", KAVO_OFFICIAL_URL},
            {u"forumbtn", KAVO_FORUM_URL},
            {u"supportbtn", KAVO_SUPPORT_URL},
            {u"rechargebtn", KAVO_RECHARGE_URL},
        };
        // The place is taken once, so every link click must leave the login window shown and
        // unmoved.
        const Rect place = ScreenRect(Login()->GetHWND());
        for (const auto& link : links) {
            SCOPED_TRACE(WString(link.button).ToUtf8());
            ClickControl(*Login(), link.button);
            ASSERT_FALSE(platform->openedAddresses().empty());
            EXPECT_EQ(platform->openedAddresses().back(), WString::FromUtf8(link.address));
            EXPECT_TRUE(platform->IsWindowShown(Login()->GetHWND()));
            EXPECT_EQ(ScreenRect(Login()->GetHWND()), place);
        }
        // Exactly one address per link button, and no message box after the minimise.
        EXPECT_EQ(platform->openedAddresses().size(), 4u);
        ClickControl(*Login(), u"minbtn");
        EXPECT_TRUE(platform->IsMinimized(Login()->GetHWND()));
        EXPECT_TRUE(platform->messageBoxes().empty());
    });
    Run();
}

TEST_F(StartupTest, LoginPageOpensAfterBlankWithoutDeliveringThoseEvents) {
    Then([&] {
        Pump();
        fake::FakeBrowserState* browser = BrowserIn(Pane()->GetHWND());
        ASSERT_NE(browser, nullptr);
        // The browser must navigate to about:blank first and the login page second. Neither
        // navigation's events may reach the sink, even though a sink is attached.
        EXPECT_EQ(browser->navigations, (std::vector<WString>{u"about:blank", kLoginUrl}));
        EXPECT_TRUE(browser->deliveredEvents.empty());
        EXPECT_NE(browser->sink, nullptr);
        // The pane is keyed on pure green.
        const fake::FakeWindow* pane = Record(Pane()->GetHWND());
        EXPECT_TRUE(pane->exStyle & kWsExLayered);
        EXPECT_EQ(pane->colorKey, MakeColorRef(0, 255, 0));
        EXPECT_EQ(pane->layeredFlags, kLwaColorKey);
    });
    Run();
}

TEST_F(StartupTest, WritesTheDesktopShortcutAndHoldsTheInstanceMarker) {
    // A shortcut pointing at another program is stored first, and the run must overwrite it with
    // the current executable path.
    system.desktopFiles[fake::NormalisePath(system.desktopFolder + u"\\雾港棋局.lnk")] =
        u"C:\\Old\\kavo.exe";
    Then([&] {
        EXPECT_EQ(
            system.desktopFiles[fake::NormalisePath(system.desktopFolder + u"\\雾港棋局.lnk")],
            platform->executablePath);
        EXPECT_EQ(system.markers.count(kClientName), 1u);
    });
    EXPECT_EQ(Run(), 0);
    // The marker is held during the run, and every marker handle is closed once Run returns.
    EXPECT_EQ(platform->openMarkerHandles(), 0);
}

// The client name written into the configuration, in UTF-8, and the shortcut file name it must
// produce.
struct ShortcutName {
    const char* clientName;
    const char16_t* link;
};

class ShortcutNameTest : public ClientTest, public ::testing::WithParamInterface<ShortcutName> {};

TEST_P(ShortcutNameTest, TheShortcutCarriesTheClientsName) {
    // The configuration is replaced by one holding only the client name.
    platform->resources().Set(
        IDR_CLIENT_CONFIG, u"XML",
        std::string("<microClient><clientName value=\"") + GetParam().clientName + "\"/></microClient>");
    Run();
    ASSERT_EQ(system.desktopFiles.size(), 1u);
    EXPECT_EQ(system.desktopFiles.begin()->first,
              fake::NormalisePath(system.desktopFolder + u"\\" + GetParam().link));
    EXPECT_EQ(system.desktopFiles.begin()->second, platform->executablePath);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShortcutNameTest,
    ::testing::Values(ShortcutName{"棋港·Ünïcode", u"棋港·Ünïcode.lnk"},
                      // A configuration without a name keeps the name the client always wrote.
                      ShortcutName{"", u"雾港棋局.lnk"}));

// Three ways the desktop can fail to take the shortcut; the client must start normally in each.
enum class DesktopTrouble { kUnwritable, kMissing, kPathTooLong };

class ShortcutTroubleTest : public ClientTest,
                            public ::testing::WithParamInterface<DesktopTrouble> {};

TEST_P(ShortcutTroubleTest, StartsWithoutAShortcut) {
    switch (GetParam()) {
        case DesktopTrouble::kUnwritable:
            system.desktopWritable = false;
            break;
        case DesktopTrouble::kMissing:
            system.desktopAvailable = false;
            break;
        case DesktopTrouble::kPathTooLong:
            // With "//雾港棋局.lnk" (10 characters) the path needs 260.
            system.desktopFolder = u"C:\\" + std::u16string(247, u'd');
            break;
    }
    Then([&] { EXPECT_TRUE(platform->IsWindowShown(Login()->GetHWND())); });
    EXPECT_EQ(Run(), 0);
    // Run returned 0 and the login window was shown, yet no shortcut file exists.
    EXPECT_TRUE(system.desktopFiles.empty());
}

INSTANTIATE_TEST_SUITE_P(Desktop, ShortcutTroubleTest,
                         ::testing::Values(DesktopTrouble::kUnwritable, DesktopTrouble::kMissing,
                                           DesktopTrouble::kPathTooLong));

TEST_F(StartupTest, SecondInstanceShowsOnlyTheNotice) {
    system.markers[kClientName] = 1;  // the first instance holds it
    // With the marker already held, Run still returns 0 but shows one ownerless notice and nothing
    // else.
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(platform->messageBoxes().size(), 1u);
    const fake::MessageBoxCall& box = platform->messageBoxes()[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.text, WString(u"微端已经运行了。"));
    EXPECT_EQ(box.caption, WString(u"提示"));
    EXPECT_EQ(box.flags, kMbOk | kMbIconInformation);
    // No native window or window object is left, the marker handle is closed, and the first
    // instance's count of 1 is untouched.
    EXPECT_TRUE(platform->LiveWindows().empty());
    EXPECT_EQ(WindowObjectCount::Get(), 0);
    EXPECT_EQ(platform->openMarkerHandles(), 0);
    EXPECT_EQ(system.markers[kClientName], 1);
}

TEST_F(StartupTest, MissingLayoutShowsTheLoadFailureAndEndsWithOne) {
    // An archive that holds the other layouts but not the login window's.
    platform->resources().Set(IDR_SKIN_ARCHIVE, u"ZIPRES", ArchiveWithout("login.xml"));
    // A missing layout ends Run with 1 after one error box that has no owner.
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(platform->messageBoxes().size(), 1u);
    const fake::MessageBoxCall& box = platform->messageBoxes()[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.text, WString(u"加载资源文件失败"));
    EXPECT_EQ(box.caption, WString(u"SkinKit"));
    EXPECT_EQ(box.flags, kMbIconError);
}

TEST_F(StartupTest, EmptyConfigurationStartsWithZeroSizesAndAnUnboundPane) {
    // Without the configuration resource, the sizes, title and button places are all zero or
    // empty.
    platform->resources().Remove(IDR_CLIENT_CONFIG, u"XML");
    Then([&] {
        const WindowHandle login = Login()->GetHWND();
        Rect client;
        platform->GetClientRectangle(login, client);
        EXPECT_EQ(client.width(), 0);
        EXPECT_EQ(client.height(), 0);
        EXPECT_EQ(platform->GetWindowTitle(login), WString());
        Pump();
        EXPECT_EQ(ControlPos(*Login(), u"closebtn"), (Rect{0, 0, 0, 0}));
        // The first move binds the pane to the whole login window; later
        // moves keep that offset.
        const Rect bound = ScreenRect(login);
        EXPECT_EQ(ScreenRect(Pane()->GetHWND()), bound);
        platform->MoveNativeWindow(login, bound.left + 10, bound.top + 20, 0, 0, true);
        Pump();
        // The offset kept is the login window's first position itself. For example, if bound.left
        // were 960, moving the window to 970 would put the pane at 1930.
        EXPECT_EQ(ScreenRect(Pane()->GetHWND()).left, bound.left + 10 + bound.left);
        EXPECT_EQ(ScreenRect(Pane()->GetHWND()).top, bound.top + 20 + bound.top);
        // No login page to open.
        fake::FakeBrowserState* browser = BrowserIn(Pane()->GetHWND());
        // A browser may not exist here; when it does, it must have navigated nowhere.
        if (browser) {
            EXPECT_TRUE(browser->navigations.empty());
        }
    });
    EXPECT_EQ(Run(), 0);
    // An empty name is never shared: nothing stops a second start.
    EXPECT_TRUE(system.markers.empty() || system.markers.count(WString()) == 0);
}

}  // namespace
}  // namespace kavo::test

/*
 * Implements the ClientTest fixture: each test gets a fresh fake platform carrying the shipped
 * resources, queues user-like steps with Then, and calls Run, which drives RunClient until the
 * client ends. The window accessors walk login window to web pane to play frame to settings popup,
 * each returning null as soon as a link is missing. Helpers click controls at their current centre
 * and find the fake browser inside a window, pumping before and after so layout and the click's
 * effects are processed. TearDown destroys every window, then checks that no window objects or
 * login instance remain.
 */
#include "client_fixture.h"

#include <string>

#include "app/run_client.h"
#include "resource_ids.h"
#include "resources/embedded_resources.h"
#include "skin/control.h"
#include "skin/zip_archive.h"
#include "skin/zip_writer.h"
#include "windows/window_count.h"

namespace kavo::test {

namespace {

// Messages pumped by a step get the kit's pre-translation, as in the loop.
class KitPreTranslator : public IMessagePreTranslator {
public:
    // The kit's answer is passed back unchanged to the platform's pump.
    bool PreTranslate(Message& message) override { return Kit::TranslateMessage(message); }
};

}  // namespace

// The translator only lives for this pump; the count comes straight from the platform.
int ClientTest::Pump() {
    KitPreTranslator translator;
    return platform->Pump(&translator);
}

// Each resource goes in under the identifier and type the client asks for: the skin archive as
// ZIPRES, the configuration as XML, plus the icon and the tray menu.
void LoadShippedResources(fake::FakeResources& resources) {
    resources.Set(IDR_SKIN_ARCHIVE, u"ZIPRES", std::string(resources::SkinArchive()));
    resources.Set(IDR_CLIENT_CONFIG, u"XML", std::string(resources::ClientConfig()));
    resources.Set(IDI_APP, fake::kIconResourceType, std::string(resources::AppIcon()));
    resources.Set(IDR_TRAY_MENU, fake::kMenuResourceType, std::string(resources::TrayMenu()));
}

// Rebuilds the shipped archive member by member into a new zip with every member stored
// uncompressed, skipping the one whose UTF-8 name equals `name` exactly; with no match every
// member is kept.
std::string ArchiveWithout(const std::string& name) {
    const std::string_view shipped = resources::SkinArchive();
    SkinArchive archive;
    EXPECT_TRUE(archive.Open(reinterpret_cast<const uint8_t*>(shipped.data()), shipped.size()));
    ZipWriter writer;
    for (int i = 0; i < archive.GetCount(); ++i) {
        const std::string member = archive.GetName(i);
        if (member == name) continue;
        std::vector<uint8_t> bytes;
        archive.ReadMember(WString::FromUtf8(member).view(), bytes, SIZE_MAX);
        writer.Add(member, bytes.data(), bytes.size(), ZipWriter::kStored);
    }
    const std::vector<uint8_t> out = writer.Finish();
    return std::string(out.begin(), out.end());
}

// The platform is built on the `system` member, which is declared earlier and so outlives it; it
// is installed before the resources are loaded into it.
void ClientTest::SetUp() {
    Kit::Reset();
    platform = std::make_unique<fake::FakePlatform>(system);
    SetPlatform(platform.get());
    LoadShippedResources(platform->resources());
}

// The platform is uninstalled only after the kit is reset and destroyed only after being
// uninstalled.
void ClientTest::TearDown() {
    // What a process exit would take away.
    platform->DestroyAllWindows();
    EXPECT_EQ(WindowObjectCount::Get(), 0) << "window objects left behind";
    EXPECT_FALSE(CMicroClientLogin::HasInstance());
    Kit::Reset();
    SetPlatform(nullptr);
    platform.reset();
}

// When the client ended the process itself, the code the platform recorded wins over RunClient's
// return value.
int ClientTest::Run() {
    const int code = RunClient(nullptr);
    ran = true;
    return platform->ended() ? *platform->exitCode() : code;
}

CMicroClientLogin* ClientTest::Login() const {
    return CMicroClientLogin::HasInstance() ? CMicroClientLogin::Instance() : nullptr;
}

CMircroClientWebFrame* ClientTest::Pane() const {
    CMicroClientLogin* login = Login();
    return login ? login->GetWebFrame() : nullptr;
}

CMircroClientPlayFrame* ClientTest::Game() const {
    CMircroClientWebFrame* pane = Pane();
    return pane ? pane->GetPlayFrame() : nullptr;
}

ColorSkinWindow* ClientTest::Popup() const {
    CMircroClientPlayFrame* game = Game();
    return game ? game->GetSettingsWindow() : nullptr;
}

// A missing control fails the test but still returns a default Rect so the caller can go on.
Rect ClientTest::ControlPos(SkinWindow& window, const char16_t* name) {
    Control* control = window.GetPaintManager().FindControl(name);
    EXPECT_NE(control, nullptr) << "no control " << WString(name).ToUtf8();
    return control ? control->GetPos() : Rect();
}

bool ClientTest::ControlVisible(SkinWindow& window, const char16_t* name) {
    Control* control = window.GetPaintManager().FindControl(name);
    return control && control->IsVisible();
}

// For a control at {100, 20, 140, 40} the click lands at (120, 30).
void ClientTest::ClickControl(SkinWindow& window, const char16_t* name) {
    // The window lays itself out at its next paint; click where it is now.
    Pump();
    const Rect pos = ControlPos(window, name);
    platform->Click(window.GetHWND(), {(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2});
    Pump();
}

// Returns the first browser in creation order whose parent is `window`, whether or not it is still
// alive.
fake::FakeBrowserState* ClientTest::BrowserIn(WindowHandle window) const {
    for (const auto& browser : platform->browsers())
        if (browser->parent == window) return browser.get();
    return nullptr;
}

// The first pump lets the pane create its browser; ASSERT_NE leaves this step early when there is
// none, and the last pump processes the game window's creation.
void ClientTest::OpenGame(const WString& address) {
    Pump();
    fake::FakeBrowserState* browser = Pane() ? BrowserIn(Pane()->GetHWND()) : nullptr;
    ASSERT_NE(browser, nullptr) << "the login page has no browser";
    browser->NavigateAsUser(address);
    Pump();
}

}  // namespace kavo::test

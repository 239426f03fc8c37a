/*
 * Builds the test skin as an in-memory zip archive of four layouts and serves it as resource 101
 * of the fake platform. SetUp resets the kit, installs the fake platform and registers that
 * archive. TearDown destroys every window while the platform is still installed, then uninstalls
 * it and resets the kit again. The helpers create owned or unowned test windows, send hit tests
 * with client points converted to screen points, and read window and client rectangles from the
 * fake.
 */
#include "kit_fixture.h"

#include "skin/zip_writer.h"

namespace kavo::kittest {

namespace {

// The frame and key tests depend on this geometry: 200 x 100, borders 4 left and top and 6 right
// and bottom, a 30-pixel caption, 5,5 corners and an 80 x 60 minimum.
const char kMainLayout[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="200,100" sizebox="4,4,6,6" caption="0,0,0,30" roundcorner="5,5" mininfo="80,60">
  <VerticalLayout name="rootlayout">
    <Button name="okbtn" float="true" pos="100,5,140,25" />
    <Text name="textctl" float="true" pos="150,5,170,25" />
    <Option name="optctl" float="true" pos="172,5,190,25" />
    <Label name="labelctl" float="true" pos="10,5,60,25" />
    <Button name="otherbtn" float="true" pos="10,50,60,70" />
  </VerticalLayout>
</Window>)";

// No sizebox, caption, roundcorner or mininfo, so every point is client and no region is set.
const char kPlainLayout[] = R"(<Window size="120,80"><VerticalLayout /></Window>)";

// bktrans makes the window layered; the background's alpha of 0x80 is what the paint test reads
// back.
const char kLayeredLayout[] =
    R"(<Window size="50,40" bktrans="true"><VerticalLayout bkcolor="#80FF0000" /></Window>)";

// Nine buttons in focus order for Tab; otherbtn carries the shortcut O.
const char kButtonsLayout[] = R"(<Window size="100,200">
  <VerticalLayout>
    <Button name="minbtn" height="10" />
    <Button name="maxbtn" height="10" />
    <Button name="restorebtn" height="10" />
    <Button name="closebtn" height="10" />
    <Button name="officialbtn" height="10" />
    <Button name="forumbtn" height="10" />
    <Button name="supportbtn" height="10" />
    <Button name="rechargebtn" height="10" />
    <Button name="otherbtn" height="10" shortcut="O" />
  </VerticalLayout>
</Window>)";

}  // namespace

// Mixes deflated and stored members, so the skin loader reads both kinds.
std::string TestSkinArchive() {
    ZipWriter writer;
    writer.Add("main.xml", kMainLayout, ZipWriter::kDeflated);
    writer.Add("plain.xml", kPlainLayout, ZipWriter::kStored);
    writer.Add("layered.xml", kLayeredLayout, ZipWriter::kStored);
    writer.Add("buttons.xml", kButtonsLayout, ZipWriter::kDeflated);
    std::vector<uint8_t> bytes = writer.Finish();
    return std::string(bytes.begin(), bytes.end());
}

// Kit::Reset runs before SetPlatform, so no kit state from a previous test sees the new fake.
void KitTest::SetUp() {
    Kit::Reset();
    SetPlatform(&fake);
    fake.resources().Set(101, u"ZIPRES", TestSkinArchive());
}

void KitTest::TearDown() {
    // Windows are destroyed while the fake is still installed, so each can reach its final message
    // and delete itself.
    fake.DestroyAllWindows();
    SetPlatform(nullptr);
    Kit::Reset();
}

TestWindow* KitTest::NewWindow(TestWindowOptions options, WindowHandle owner, uint32_t style,
                               uint32_t exStyle) {
    auto* window = new TestWindow(log, std::move(options));
    // Returns null when Create gives no handle.
    if (!window->Create(owner, u"test", style, exStyle, 0, 0, 0, 0)) return nullptr;
    return window;
}

intptr_t KitTest::HitTest(WindowHandle window, Point client) {
    // The hit-test message carries a screen position, so the client point is converted in place
    // first.
    fake.ClientToScreen(window, client);
    return fake.SendWindowMessage(window, kWmNcHitTest, 0, LParamFromPoint(client));
}

Rect KitTest::WindowRect(WindowHandle window) {
    Rect r;
    fake.GetWindowRectangle(window, r);
    return r;
}

Rect KitTest::ClientRect(WindowHandle window) {
    Rect r;
    fake.GetClientRectangle(window, r);
    return r;
}

}  // namespace kavo::kittest

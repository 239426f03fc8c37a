#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "kit/kit.h"
#include "platform/fake/fake_platform.h"
#include "windows/login_web_pane.h"
#include "windows/login_window.h"
#include "windows/play_frame.h"
#include "windows/settings_popup.h"

namespace kavo::test {

// The shipped data under the identifiers the client looks for.
void LoadShippedResources(fake::FakeResources& resources);

// The shipped skin archive without the member `name`.
std::string ArchiveWithout(const std::string& name);

// One process of the client on a fresh fake platform with the shipped
// resources. A scenario queues steps that run whenever the client's message
// loop is idle, then runs the client; the steps act like a user and check
// what the client did.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Queues a step for the next idle moment of the message loop.
    void Then(std::function<void()> step) { platform->WhenIdle(std::move(step)); }
    // Runs the client to its end; the process's exit code (the one it ended
    // with when it ended itself).
    int Run();

    // Processes what is queued, with the kit's pre-translation.
    int Pump();

    // The client's windows; null when they do not exist (yet).
    CMicroClientLogin* Login() const;
    CMircroClientWebFrame* Pane() const;
    CMircroClientPlayFrame* Game() const;
    ColorSkinWindow* Popup() const;

    // A left click in the middle of the control of that name.
    void ClickControl(SkinWindow& window, const char16_t* name);
    Rect ControlPos(SkinWindow& window, const char16_t* name);
    bool ControlVisible(SkinWindow& window, const char16_t* name);
    // The fake browser inside `window`; null when none was created.
    fake::FakeBrowserState* BrowserIn(WindowHandle window) const;
    // Opens the game window the way the login page does: a navigation of the
    // top page to a keyword address.
    void OpenGame(const WString& address = u"http://game.example/play?client=1");
    const fake::FakeWindow* Record(WindowHandle window) const { return platform->Window(window); }
    Rect ScreenRect(WindowHandle window) const { return platform->ScreenRect(window); }

    fake::FakeSystem system;
    std::unique_ptr<fake::FakePlatform> platform;
    bool ran = false;
};

}  // namespace kavo::test

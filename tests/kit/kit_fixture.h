/*
 * Declares the shared test harness. TestWindow overrides the skin window's hooks to record each
 * call in a WindowLog, and switches between its own behaviour and the base behaviour through
 * TestWindowOptions. The log is held by shared pointer, so a test can still read it after the
 * window has deleted itself in its final message. KitTest owns a fake system and a fake platform
 * built on it, and offers window creation, a pump through the kit's pre-translation, and hit-test
 * and rectangle helpers.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/skin_window.h"
#include "platform/fake/fake_platform.h"

namespace kavo {
// Lets gtest print WString values as quoted UTF-8 in failure messages; it sits in namespace kavo
// so argument-dependent lookup finds it.
inline void PrintTo(const WString& s, std::ostream* out) {
    *out << '"' << s.ToUtf8() << '"';
}
}  // namespace kavo

namespace kavo::kittest {

// What a test window did; outlives the window, which deletes itself.
struct WindowLog {
    // Counts InitWindow calls; the limits test expects 0 when the skin fails to load.
    int initCalls = 0;
    std::vector<WString> clicks;          // senders of OnClick
    std::vector<WString> mapped;          // handlers of derived maps, by name
    std::vector<uintptr_t> keyResponses;  // ResponseDefaultKeyEvent calls
    bool finalCalled = false;
    WindowHandle finalArgument = nullptr;
    // Starts non-null, so a null recorded at the final message is distinguishable from no record
    // at all.
    WindowHandle handleAtFinal = reinterpret_cast<WindowHandle>(1);
    bool deleted = false;
};

using Handler = std::function<intptr_t(uint32_t, uintptr_t, intptr_t, bool&)>;

struct TestWindowOptions {
    std::u16string className = u"KitTestWindow";
    std::u16string layout = u"main.xml";
    int resourceType = kSkinZipResource;
    int resourceId = 101;
    // When true, OnFinalMessage ends with delete this.
    bool deleteSelf = true;
    // When true, OnFinalMessage also runs the base class's version.
    bool baseCleanup = false;
    // When true, the default-key response logs the key and returns 0 without the base response.
    bool ignoreDefaultKeys = false;
    bool baseClick = true;
    std::vector<std::u16string> linkButtons;  // IsLinkButton answers true
    // When set, replaces OnClose; when empty, the base OnClose runs.
    Handler onClose;
    Handler custom;
};

class TestWindow : public SkinWindow {
public:
    TestWindow(std::shared_ptr<WindowLog> log, TestWindowOptions options = {})
        : m_log(std::move(log)), m_options(std::move(options)) {}
    // Marks the shared log, which outlives the window, so tests can see that self-deletion
    // happened.
    ~TestWindow() override { m_log->deleted = true; }

    const char16_t* GetWndClassName() const override { return m_options.className.c_str(); }
    WString GetSkinDir() override { return u".\\"; }
    WString GetLayoutFile() override { return m_options.layout; }
    int GetResourceType() const override { return m_options.resourceType; }
    int GetResourceID() const override { return m_options.resourceId; }
    void InitWindow() override { ++m_log->initCalls; }
    void OnClick(Notification& n) override {
        m_log->clicks.push_back(n.sender ? n.sender->GetName() : WString());
        if (m_options.baseClick) SkinWindow::OnClick(n);
    }
    bool IsLinkButton(const WString& name) const override {
        for (const std::u16string& link : m_options.linkButtons) {
            // A link button is any name listed in linkButtons.
            if (name == link.c_str()) return true;
        }
        return false;
    }
    intptr_t ResponseDefaultKeyEvent(uintptr_t key) override {
        m_log->keyResponses.push_back(key);
        return m_options.ignoreDefaultKeys ? 0 : SkinWindow::ResponseDefaultKeyEvent(key);
    }
    intptr_t OnClose(uint32_t m, uintptr_t w, intptr_t l, bool& handled) override {
        return m_options.onClose ? m_options.onClose(m, w, l, handled)
                                 : SkinWindow::OnClose(m, w, l, handled);
    }
    intptr_t HandleCustomMessage(uint32_t m, uintptr_t w, intptr_t l, bool& handled) override {
        return m_options.custom ? m_options.custom(m, w, l, handled)
                                : SkinWindow::HandleCustomMessage(m, w, l, handled);
    }
    void OnFinalMessage(WindowHandle window) override {
        m_log->finalCalled = true;
        m_log->finalArgument = window;
        // Captures what GetHWND returns during the final message.
        m_log->handleAtFinal = GetHWND();
        if (m_options.baseCleanup) SkinWindow::OnFinalMessage(window);
        // Must stay last: after delete this no member may be touched.
        if (m_options.deleteSelf) delete this;
    }

protected:
    std::shared_ptr<WindowLog> m_log;
    TestWindowOptions m_options;
};

// The test skin archive (layouts only).
std::string TestSkinArchive();

// A fake machine and process with the kit reset, the test skin as resource
// 101, and every window destroyed at the end.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates a self-deleting test window; null when creation failed.
    TestWindow* NewWindow(TestWindowOptions options = {}, WindowHandle owner = nullptr,
                          uint32_t style = kWsPopup | kWsVisible, uint32_t exStyle = 0);
    // Runs the queue through the kit's pre-translation.
    int Pump() { return fake.Pump(&Kit::PreTranslator()); }
    intptr_t HitTest(WindowHandle window, Point client);
    Rect WindowRect(WindowHandle window);
    Rect ClientRect(WindowHandle window);

    // Declared before fake, so it is constructed first and is available when fake is built from
    // it.
    fake::FakeSystem system;
    fake::FakePlatform fake{system};
    std::shared_ptr<WindowLog> log = std::make_shared<WindowLog>();
};

}  // namespace kavo::kittest

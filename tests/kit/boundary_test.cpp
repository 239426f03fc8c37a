// The kit's guard at its window-procedure boundaries: an exception that
// reaches a window procedure or the loop's pre-translation leaves one line on
// standard error and ends the process with the code of an unhandled
// exception.

#include <stdexcept>
#include <string>

#include "kit/guard.h"
#include "kit_fixture.h"

namespace kavo::kittest {
namespace {

constexpr uint32_t kFailingMessage = kWmUser + 5;

// Throws from the default key response, which the loop's pre-translation
// calls, and from its handler of kFailingMessage, which the window
// procedure calls.
class FailingWindow : public TestWindow {
public:
    explicit FailingWindow(std::shared_ptr<WindowLog> log)
        : TestWindow(std::move(log), Options()) {}
    intptr_t ResponseDefaultKeyEvent(uintptr_t) override {
        throw std::runtime_error("key response fails");
    }

private:
    static TestWindowOptions Options() {
        TestWindowOptions options;
        options.custom = [](uint32_t message, uintptr_t, intptr_t, bool&) -> intptr_t {
            if (message == kFailingMessage) throw std::runtime_error("handler fails");
            return 0;
        };
        return options;
    }
};

class BoundaryTest : public KitTest {
protected:
    // Runs `fail` on a failing window and checks the logged line and the end.
    template <typename Fail>
    void ExpectLoggedEnd(Fail fail, const std::string& line) {
        auto* window = new FailingWindow(log);
        ASSERT_TRUE(window->Create(nullptr, u"test", kWsPopup | kWsVisible, 0, 0, 0, 0, 0));
        ASSERT_FALSE(fake.ended());
        testing::internal::CaptureStderr();
        fail(window->GetHWND());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        EXPECT_EQ(fake.exitCode(), kUnhandledExceptionExitCode);
    }
};

TEST_F(BoundaryTest, AnExceptionInAWindowProcedureIsLoggedAndEndsTheProcess) {
    ExpectLoggedEnd(
        [&](WindowHandle h) {
            // The fake's EndProcess returns, so the send comes back with the
            // guard's fallback answer.
            EXPECT_EQ(fake.SendWindowMessage(h, kFailingMessage, 1, 2), intptr_t{0});
        },
        "kavo: unhandled exception in a window procedure (kit window): handler fails\n");
}

TEST_F(BoundaryTest, AnExceptionInThePreTranslationIsLoggedAndEndsTheProcess) {
    ExpectLoggedEnd(
        [&](WindowHandle) {
            fake.PressKey(kVkEscape);
            Pump();
        },
        "kavo: unhandled exception in a window procedure (pre-translation): key response "
        "fails\n");
}

}  // namespace
}  // namespace kavo::kittest

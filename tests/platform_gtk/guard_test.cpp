// The GTK platform's guard at a GLib callback: an exception leaves one line
// on standard error and ends the process with the code of an unhandled
// exception (its low eight bits, all a Linux parent sees).

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/gtk/gtk_guard.h"

namespace kavo::gtk {
namespace {

gboolean ThrowsStdException(gpointer) {
    return Guarded("first test idle", []() -> gboolean { throw std::runtime_error("timer fails"); });
}

gboolean ThrowsSomethingElse(gpointer) {
    return Guarded("second test idle", []() -> gboolean { throw 42; });
}

// Dispatches `callback` from GLib's main loop, as GTK calls the platform.
void Dispatch(GSourceFunc callback) {
    g_idle_add(callback, nullptr);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(GtkGuardDeathTest, AnExceptionInAGlibCallbackIsLoggedAndEndsTheProcess) {
    const int code = kUnhandledExceptionExitCode & 0xFF;
    EXPECT_EXIT(Dispatch(ThrowsStdException), testing::ExitedWithCode(code),
                "kavo: unhandled exception in a GLib callback \\(first test idle\\): timer fails\n");
    EXPECT_EXIT(Dispatch(ThrowsSomethingElse), testing::ExitedWithCode(code),
                "kavo: unhandled exception in a GLib callback \\(second test idle\\): an exception that "
                "is not a std::exception\n");
}

}  // namespace
}  // namespace kavo::gtk

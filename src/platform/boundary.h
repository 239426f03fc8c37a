#pragma once

// What happens after a C++ exception is caught at a boundary the system
// calls across. An exception must never unwind into the system's C code, so
// every such boundary catches everything; what it does then is one rule per
// kind of boundary, the same on every platform:
//
//   kind               the boundaries                           after a caught exception
//   window procedure   the kit's window procedure and message   log, end the process
//                      pre-translation (src/kit/guard.h); the
//                      Win32 class window procedure
//   COM method         every method of an object the Win32      log, end the process
//                      platform hands to the browser: event
//                      sink Invoke, document host, download
//                      manager, command target
//   GLib callback      every GTK signal handler, timeout and    log, end the process
//                      asynchronous completion of the GTK
//                      platform that runs more than a store
//
// The client throws no exceptions of its own. One that still escapes (memory
// exhausted, a fault) is an unhandled exception, and an unhandled exception
// ends the process at once, with no dialog and no report: the guards keep
// that behaviour instead of answering the caller (a default window answer,
// E_UNEXPECTED, "not handled"), which would run on with half-done state. The
// exit code is the one Windows gives a process that an unhandled C++
// exception ended (on Linux only its low eight bits reach the parent: 99).
//
// "log" is one line on standard error, on Windows too (no debugger output):
//     kavo: unhandled exception in a <kind> (<where>): <what>
// The kit, which knows no OS, writes it the same way, so every boundary of a
// process leaves the same trace in one place; the tests read it there, and a
// support person gets it by starting the client with standard error
// redirected. For the user the end stays silent.
//
// Each platform has one guard helper that applies this rule:
// platform/gtk/gtk_guard.h, platform/win32/win32_guard.h.

#include <cstdio>
#include <exception>

namespace kavo {

// The exit code of a process that an unhandled C++ exception ended on Windows.
constexpr int kUnhandledExceptionExitCode = static_cast<int>(0xE06D7363u);

enum class BoundaryKind { kWindowProcedure, kComMethod, kGlibCallback };

inline const char* BoundaryKindName(BoundaryKind kind) {
    switch (kind) {
        case BoundaryKind::kWindowProcedure:
            return "window procedure";
        case BoundaryKind::kComMethod:
            return "COM method";
        case BoundaryKind::kGlibCallback:
            return "GLib callback";
    }
    return "callback";
}

// Writes the log line of the exception being handled; call it only inside a
// catch block. It allocates nothing, so it works after std::bad_alloc.
inline void LogCaughtException(BoundaryKind kind, const char* where) noexcept {
    const char* what = "an exception that is not a std::exception";
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "kavo: unhandled exception in a %s (%s): %s\n", BoundaryKindName(kind),
                 where ? where : "?", what ? what : "");
    std::fflush(stderr);
}

}  // namespace kavo

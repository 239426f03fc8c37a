#pragma once

// The GTK platform's one guard: every GLib callback that runs more than a
// store goes through Guarded, which applies the rule of platform/boundary.h.

#include <unistd.h>

#include <cstdio>

#include "platform/boundary.h"

namespace kavo::gtk {

// Ends the process as an unhandled exception does: at once, with the exit
// code of one, running no clean-up of the client's objects.
[[noreturn]] inline void EndAfterUnhandledException() noexcept {
    std::fflush(nullptr);
    _exit(kUnhandledExceptionExitCode);
}

// Runs `body` for the GLib callback `where` (a signal name, a timer): its
// result, or, after an exception, the log line and the end of the process.
template <typename Body>
auto Guarded(const char* where, Body&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        LogCaughtException(BoundaryKind::kGlibCallback, where);
        EndAfterUnhandledException();
    }
}

}  // namespace kavo::gtk

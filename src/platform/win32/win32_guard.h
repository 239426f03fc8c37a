#pragma once

// The Win32 platform's one guard: the class window procedure and every COM
// method of an object the platform hands to the browser go through Guarded,
// which applies the rule of platform/boundary.h.

#include <cstdio>

#include "platform/boundary.h"
#include "platform/win32/win32_headers.h"

namespace kavo::win32 {

// Ends the process as an unhandled exception does: ExitProcess with the
// exception's code, what the system does when the filter answers "execute
// the handler".
[[noreturn]] inline void EndAfterUnhandledException() noexcept {
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(kUnhandledExceptionExitCode));
}

// Runs `body` for the boundary `where` of the given kind: its result, or,
// after an exception, the log line and the end of the process.
template <typename Body>
auto Guarded(BoundaryKind kind, const char* where, Body&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        LogCaughtException(kind, where);
        EndAfterUnhandledException();
    }
}

}  // namespace kavo::win32

#pragma once

#include "platform/boundary.h"
#include "platform/platform.h"

namespace kavo {

// Runs `body` at a window-procedure boundary of the kit (a window procedure,
// the loop's pre-translation). A caught exception is logged and ends the
// process, the rule of platform/boundary.h; `fallback` is answered only on a
// platform whose EndProcess returns (the tests' fake one).
template <class Body, class Result>
Result RunGuarded(const char* where, Body&& body, Result fallback) {
    try {
        return body();
    } catch (...) {
        LogCaughtException(BoundaryKind::kWindowProcedure, where);
        if (HasPlatform()) GetPlatform().EndProcess(kUnhandledExceptionExitCode);
        return fallback;
    }
}

}  // namespace kavo

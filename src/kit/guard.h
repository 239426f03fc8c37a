#pragma once

#include "platform/platform.h"

namespace kavo {

// The exit code of a process that an unhandled C++ exception ended on Windows.
constexpr int kUnhandledExceptionExitCode = static_cast<int>(0xE06D7363u);

// Runs `body` at a boundary the platform calls across (a window procedure,
// the loop's pre-translation). An exception must not unwind into the
// platform: it ends the process silently, as an unhandled one would.
template <class Body, class Result>
Result RunGuarded(Body&& body, Result fallback) {
    try {
        return body();
    } catch (...) {
        if (HasPlatform()) GetPlatform().EndProcess(kUnhandledExceptionExitCode);
        return fallback;
    }
}

}  // namespace kavo

/*
 * Holds the one process-wide Platform pointer, which SetPlatform installs and GetPlatform returns
 * as a reference.
 */
#include <cassert>

#include "platform/platform.h"

namespace kavo {

namespace {
Platform* g_platform = nullptr;
}

Platform& GetPlatform() {
    assert(g_platform != nullptr);
    return *g_platform;
}

void SetPlatform(Platform* platform) {
    // Passing null clears it, so HasPlatform turns false and GetPlatform's assert fires.
    g_platform = platform;
}

bool HasPlatform() {
    return g_platform != nullptr;
}

}  // namespace kavo

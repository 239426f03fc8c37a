#pragma once

#include "kit/kit.h"

namespace kavo {

// The client's whole life on the calling thread, on the platform set with
// SetPlatform: desktop shortcut, kit set-up, configuration, one-instance
// guard, login window, message loop. `instance` is the executable's module
// as the entry point received it. Returns the process's exit code.
int RunClient(ModuleHandle instance);

}  // namespace kavo

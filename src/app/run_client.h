#pragma once

namespace kavo {

// The client's whole life on the calling thread, on the platform set with
// SetPlatform: desktop shortcut, kit set-up, configuration, one-instance
// guard, login window, message loop. Returns the process's exit code.
int RunClient();

}  // namespace kavo

// The process entry point: picks the platform the executable was built for
// and runs the client. The only place that knows which platform that is.

#include <memory>

#include "app/run_client.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/install_layout.h"

namespace kavo {
// Provided by the Windows platform (src/platform/win32).
std::unique_ptr<Platform> CreateWin32Platform(HINSTANCE instance);
}  // namespace kavo

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // The installer asks the program it is about to install to make the
    // install folder the player's alone; nothing else runs then.
    int code = 0;
    if (kavo::win32::RunInstallerRequest(code)) return code;
    // An install's entry program starts the version to run and ends, before
    // anything else is loaded (platform/win32/install_layout.h).
    if (kavo::win32::HandOverToInstalledVersion()) return 0;
    std::unique_ptr<kavo::Platform> platform = kavo::CreateWin32Platform(instance);
    kavo::SetPlatform(platform.get());
    return kavo::RunClient(reinterpret_cast<kavo::ModuleHandle>(instance));
}

#else

namespace kavo {
// Provided by the GTK platform (src/platform/gtk).
std::unique_ptr<Platform> CreateGtkPlatform();
}  // namespace kavo

int main() {
    std::unique_ptr<kavo::Platform> platform = kavo::CreateGtkPlatform();
    kavo::SetPlatform(platform.get());
    return kavo::RunClient(nullptr);
}

#endif

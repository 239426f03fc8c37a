// A program that ends at once with code 3, as a faulty release of the client
// would before its login page: the update tests publish it as a version.
// Like the client, it first answers the installer's request to make the
// install folder the player's alone (that comes before anything else a
// release does), so its setup installs and the fault shows at its start.

#include <windows.h>

#include "platform/win32/install_layout.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int code = 0;
    if (kavo::win32::RunInstallerRequest(code)) return code;
    return 3;
}

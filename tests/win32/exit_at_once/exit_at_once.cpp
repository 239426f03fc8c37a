// A program that ends at once with code 3, as a faulty release of the client
// would before its login page: the update tests publish it as a version.

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return 3;
}

// Reads one resource of another executable with the client's own lookup
// (ModuleResources), for the branding tests:
//   kavo_resread EXE ID TYPE OUT   writes the resource's bytes to OUT
// TYPE is a name ("XML", "ZIPRES") or "#n" for a standard type ("#14" icon
// group). Exit code 0, or 1 when the executable or the resource is missing.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/win32/module_resources.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 2;
    HMODULE module = ::LoadLibraryExW(argv[1], nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return 1;
    kavo::win32::ModuleResources resources(module);
    const std::wstring type(argv[3]);
    const std::u16string_view bytes =
        std::u16string_view(reinterpret_cast<const char16_t*>(type.c_str()), type.size());
    const std::string_view data = resources.FindResource(static_cast<int>(std::wcstol(argv[2], nullptr, 10)), bytes);
    if (data.empty()) return 1;
    FILE* out = ::_wfopen(argv[4], L"wb");
    if (!out) return 1;
    const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}

// Asks the client's setup signer check about two files, for the signing
// tests:
//   kavo_signer_check PROGRAM SETUP
// prints "accepted", or "refused: <reason>", and the status of each file's
// signature; exit code 0 when accepted, 1 when refused, 2 on wrong use.

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/setup_signer.h"

namespace {

const char* Status(kavo::win32::SignatureStatus status) {
    switch (status) {
    case kavo::win32::SignatureStatus::Unsigned: return "unsigned";
    case kavo::win32::SignatureStatus::Verified: return "verified";
    case kavo::win32::SignatureStatus::Failed: return "failed";
    }
    return "?";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    for (int i = 1; i < 3; ++i) {
        const kavo::win32::FileSignature s = kavo::win32::ReadFileSignature(argv[i]);
        std::printf("%s: %s 0x%08lx\n", i == 1 ? "program" : "setup", Status(s.status),
                    static_cast<unsigned long>(s.code));
    }
    std::string why;
    const bool accepted = kavo::win32::SetupSignedLikeProgram(argv[1], argv[2], why);
    std::printf(accepted ? "accepted\n" : "refused: %s\n", why.c_str());
    return accepted ? 0 : 1;
}

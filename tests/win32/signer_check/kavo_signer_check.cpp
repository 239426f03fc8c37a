// Asks the client's setup signer check about two files, for the signing
// tests:
//   kavo_signer_check PROGRAM SETUP [SIGNERKEY]
// prints "accepted", or "refused: <reason>", and the status of each file's
// signature (SIGNERKEY: the manifest's signer key, none when left out);
//   kavo_signer_check --staged SETUP [SIGNERKEY]
// asks the update's acceptance of a staged setup (its size and SHA-256 taken
// as the manifest would give them), with this program as the client;
//   kavo_signer_check --key FILE
// prints the signer key of FILE as the system verifies it ("verified KEY")
// and as the file names it ("embedded KEY").
// Exit code 0 when accepted, 1 when refused, 2 on wrong use.

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/cng_crypto.h"
#include "platform/win32/setup_signer.h"
#include "platform/win32/staged_setup.h"

namespace {

const char* Status(kavo::win32::SignatureStatus status) {
    switch (status) {
    case kavo::win32::SignatureStatus::Unsigned: return "unsigned";
    case kavo::win32::SignatureStatus::Verified: return "verified";
    case kavo::win32::SignatureStatus::Unverifiable: return "unverifiable";
    }
    return "?";
}

}  // namespace

std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text < 0x80 ? *text : '?');
    return out;
}

int Staged(const wchar_t* setup, const std::string& signerKey) {
    using namespace kavo::win32;
    const kavo::WString path = FromWide(setup);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    Digest256 digest{};
    if (!::GetFileAttributesExW(setup, GetFileExInfoStandard, &data) || !Sha256OfPath(path, digest)) return 2;
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    AcceptedSetup accepted;
    std::string why;
    const bool ok = AcceptStagedSetup(path, size, digest, signerKey, accepted, why);
    std::printf(ok ? "accepted\n" : "refused: %s\n", why.c_str());
    return ok ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
    const std::string signerKey = argc == 4 ? Narrow(argv[3]) : std::string();
    if ((argc == 3 || argc == 4) && std::wstring(argv[1]) == L"--staged") return Staged(argv[2], signerKey);
    if (argc == 3 && std::wstring(argv[1]) == L"--key") {
        std::printf("verified %s\nembedded %s\n", kavo::win32::ReadFileSignature(argv[2]).signerKey.c_str(),
                    kavo::win32::EmbeddedSigner(argv[2]).signerKey.c_str());
        return 0;
    }
    if (argc != 3 && argc != 4) return 2;
    for (int i = 1; i < 3; ++i) {
        const kavo::win32::FileSignature s = kavo::win32::ReadFileSignature(argv[i]);
        std::printf("%s: %s 0x%08lx\n", i == 1 ? "program" : "setup", Status(s.status),
                    static_cast<unsigned long>(s.code));
    }
    std::string why;
    const bool accepted = kavo::win32::SetupSignedLikeProgram(argv[1], argv[2], nullptr, signerKey, why);
    std::printf(accepted ? "accepted\n" : "refused: %s\n", why.c_str());
    return accepted ? 0 : 1;
}

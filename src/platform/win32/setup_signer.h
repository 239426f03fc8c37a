#pragma once

// Who signed a setup the client is about to run. A client that was itself
// signed with Authenticode runs only a setup that the system verifies and
// that names the same signer (the certificate's subject): whoever can change
// a feed, or holds a copy of the operator's update key, still cannot have a
// signed client run a program signed by someone else. An unsigned client has
// no signer to compare: the signed manifest's SHA-256 of the setup binds the
// file on its own, as it does everywhere.

#include <string>
#include <vector>

#include "platform/win32/win32_headers.h"

namespace kavo::win32 {

enum class SignatureStatus {
    Unsigned,  // no signature at all
    Verified,  // the system verified the signature and the file's digest
    Failed,    // a signature that does not verify (changed file, bad chain...)
};

struct FileSignature {
    SignatureStatus status = SignatureStatus::Failed;
    long code = 0;                     // WinVerifyTrust's answer
    std::vector<unsigned char> subject;  // the signer certificate's encoded subject name
    std::wstring signerName;           // its display name, for the log
};

// WinVerifyTrust (Authenticode policy, no revocation lookups over the
// network, no user interface) on the file, and its signer. With `file`, an
// open handle of it, the bytes checked are the ones behind that handle.
FileSignature ReadFileSignature(const std::wstring& path, HANDLE file = nullptr);

// Whether the setup at `setup` may replace the program at `program`: yes
// when the program is unsigned, or when the system could not verify the
// program's own signature (there is then no signer to hold the setup to,
// and the manifest's hash binds it); otherwise only when the setup's
// signature verifies and names the program's signer. `why` says why not.
// `setupFile`, when given, is the setup held open.
bool SetupSignedLikeProgram(const std::wstring& program, const std::wstring& setup, HANDLE setupFile,
                            std::string& why);

// This program's own path, for the above.
std::wstring ThisProgramPath();

}  // namespace kavo::win32

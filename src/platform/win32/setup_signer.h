#pragma once

// Who signed a setup the client is about to run. A client that was itself
// signed with Authenticode runs only a setup whose signature the system
// verifies and whose signer certificate carries the public key the signed
// manifest names for it (its signerKey); a manifest written before it named
// one holds the setup to the key of the client's own signer. Whoever can
// change a feed, holds a copy of the operator's update key, or has a
// certificate issued under the operator's name, still cannot have a signed
// client run a program signed with another key. An unsigned client has no
// signer to hold a setup to: the signed manifest's SHA-256 of the setup binds
// the file on its own, as it does everywhere.

#include <string>

#include "platform/win32/win32_headers.h"

#include <wincrypt.h>

namespace kavo::win32 {

enum class SignatureStatus {
    Unsigned,      // no signature at all
    Verified,      // the system verified the signature, its chain and the file's digest
    Unverifiable,  // signed, but the system cannot verify that signature (changed file, bad chain...)
};

struct FileSignature {
    SignatureStatus status = SignatureStatus::Unverifiable;
    long code = 0;           // WinVerifyTrust's answer
    std::string signerKey;   // lower-case hex SHA-256 of the signer certificate's SubjectPublicKeyInfo
    std::wstring signerName; // its display name, for the log
};

// WinVerifyTrust (Authenticode policy, no revocation lookups over the
// network, no user interface) on the file, and its signer when verified.
// With `file`, an open handle of it, the bytes checked are the ones behind
// that handle.
FileSignature ReadFileSignature(const std::wstring& path, HANDLE file = nullptr);

// The signer certificate embedded in a signed file, read whether or not
// the system can verify the signature: this is who the file says signed it.
// Empty signerKey when the file carries no signature.
FileSignature EmbeddedSigner(const std::wstring& path);

// The hex SHA-256 of a certificate's DER SubjectPublicKeyInfo, the bytes
// OpenSSL's i2d_X509_PUBKEY writes; empty when it cannot be computed.
std::string SubjectPublicKeyHash(PCCERT_CONTEXT certificate);

// Whether the setup at `setup` may replace the program at `program`: yes
// when the program carries no signature; otherwise only when the setup's
// signature verifies and its signer's key is `signerKey` (the manifest's), or,
// when that is empty, the key of the program's own signer (read from the
// program even when its own signature cannot be verified). `why` says why
// not. `setupFile`, when given, is the setup held open.
bool SetupSignedLikeProgram(const std::wstring& program, const std::wstring& setup, HANDLE setupFile,
                            const std::string& signerKey, std::string& why);

// This program's own path, for the above.
std::wstring ThisProgramPath();

}  // namespace kavo::win32

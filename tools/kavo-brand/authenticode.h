#pragma once

// Authenticode signatures of the Windows program, its setup and the
// uninstaller inside the setup, made with Debian's osslsigncode from the
// operator's code-signing certificate (a PKCS#12 file): SHA-256, the
// client's name and the operator's address in the signature, and a
// timestamp from the operator's authority when one is named, so the
// signature outlives the certificate.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kavo::brand {

struct SigningOptions {
    std::string certificate;   // the .pfx/.p12 file; empty: nothing is signed
    std::string passwordFile;  // its password's file (first line); empty: no password
    std::string timestampUrl;  // an RFC 3161 time-stamping authority; empty: none
    std::string programName;   // shown by Windows as the signed program's name
    std::string infoUrl;       // the publisher's address in the signature

    bool Enabled() const { return !certificate.empty(); }
};

// Signs the Windows executable `file` in place; osslsigncode runs in
// `work`. The password is handed over in its
// file, never on a command line other users can read.
bool SignWindowsFile(const SigningOptions& options, const std::filesystem::path& file,
                     const std::filesystem::path& work, std::string& error);

// Who signed an executable: the subject of the certificate that signed it,
// as an RFC 2253 name ("O=Harbour Games Ltd,CN=Harbour Games Ltd"), and its
// organisation and common name, and the SHA-256 (lower-case hex) of the
// certificate's DER SubjectPublicKeyInfo, which a signed client holds later
// setups to. All empty when it is not signed.
struct Signer {
    std::string subject, organization, commonName;
    std::string publicKeySha256;
};
// False when a signature is there but does not read.
bool WindowsFileSigner(const std::string& executable, Signer& signer, std::string& error);

// The signing settings handed to a child process (makensis, which has
// kavo-brand sign the uninstaller it writes) through its environment, and
// read back there.
std::vector<std::pair<std::string, std::string>> SigningEnvironment(const SigningOptions& options);
SigningOptions SigningFromEnvironment();

}  // namespace kavo::brand

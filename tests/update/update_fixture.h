#pragma once

// Keys made and manifests signed with the openssl command line, as an
// operator on a machine with only OpenSSL would; the Linux services check them.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/update_services.h"
#include "update/manifest.h"

namespace kavo::update::testing {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);

// A folder of its own for each test, removed afterwards.
fs::path NewTestFolder(const std::string& name);

// A P-256 key pair made by `openssl genpkey` (PKCS#8 private, SPKI public).
struct KeyPair {
    fs::path privateKey;
    std::string publicPem;
};
KeyPair MakeKeyPair(const fs::path& folder, const std::string& name);

// `openssl dgst -sha256 -sign KEY -out SIG FILE` over `bytes`.
std::string SignWithOpenssl(const fs::path& privateKey, const std::string& bytes);

// A complete manifest of product "kavo-demo", counter 7, valid now.
Manifest SampleManifest(int64_t now);

// The platform services the Linux client uses.
IUpdateServices& LinuxServices();

}  // namespace kavo::update::testing

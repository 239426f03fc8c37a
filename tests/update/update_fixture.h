#pragma once

// Keys made and manifests signed with the openssl command line, as an
// operator on a machine with only OpenSSL would; the Linux services check them.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// Update services with the network and the disk in memory, the Linux
// hashes and signatures, a fixed clock, and work run at once.
class MemoryServices : public IUpdateServices {
public:
    bool Sha256(std::string_view bytes, Sha256Digest& digest) override;
    bool Sha256OfFile(const WString&, Sha256Digest&) override { return false; }
    bool VerifySignature(std::string_view key, std::string_view data, std::string_view signature) override;
    // `failures` first (their error), then `web`; nothing else answers.
    HttpResult HttpGet(const std::string& url, uint64_t maxBytes, unsigned timeoutSeconds) override;
    RangeResult DownloadRange(const RangeRequest&) override { return {}; }
    // "/data/<package>"
    WString DataFolder(std::string_view package) override;
    bool ReadFileBounded(const WString& path, uint64_t maxBytes, std::string& bytes) override;
    bool WriteFileAtomically(const WString& path, std::string_view bytes) override;
    bool RemoveFile(const WString& path) override;
    int64_t UnixTime() override { return now; }
    uint32_t RandomNumber() override { return random; }
    void RunOffGuiThread(std::function<void()> work, std::function<void()> done) override;
    // Kept in `later`, for the test to run.
    void CallOnGuiThreadLater(uint64_t milliseconds, std::function<void()> call) override;

    std::map<std::string, std::string> web, failures, files;
    std::vector<std::string> requests;
    std::vector<std::pair<uint64_t, std::function<void()>>> later;
    int64_t now = 1797500000;  // 2026-12-17
    uint32_t random = 0;
};

}  // namespace kavo::update::testing

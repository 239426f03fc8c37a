/*
 * Helpers for the update tests: temporary folders, EC P-256 key pairs and SHA-256 signatures made
 * by running the openssl command, a sample manifest, and MemoryServices, which keeps web pages and
 * files in maps, records requests and deferred calls, and hands hashing and signature checks to
 * the Linux services. Keys and signatures pass through files in the test folder, so
 * SignWithOpenssl writes next to the key MakeKeyPair made.
 */
#include "update_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gtk/gtk_update_services.h"

namespace kavo::update::testing {

namespace {

// Forks and runs openssl from PATH with the given arguments and waits for it; any failure to start
// or nonzero exit fails the current test, but an ASSERT here returns only from this helper.
void RunOpenssl(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = "openssl";
    argv.push_back(program.data());
    // Copied because execvp takes non-const char pointers into the strings.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execvp("openssl", argv.data());
        // Reached only if exec failed; 127 then fails the exit check in the parent.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "openssl " << args[0] << " failed";
}

}  // namespace

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

fs::path NewTestFolder(const std::string& name) {
    // The process id in the name keeps concurrent runs apart, and removing first clears what an
    // earlier run left.
    const fs::path dir = fs::path(::testing::TempDir()) / ("kavo_update_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

KeyPair MakeKeyPair(const fs::path& folder, const std::string& name) {
    KeyPair pair;
    pair.privateKey = folder / (name + ".key");
    const fs::path pub = folder / (name + ".pub");
    RunOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", pair.privateKey});
    RunOpenssl({"pkey", "-in", pair.privateKey, "-pubout", "-out", pub});
    pair.publicPem = ReadFile(pub);
    return pair;
}

std::string SignWithOpenssl(const fs::path& privateKey, const std::string& bytes) {
    const fs::path dir = privateKey.parent_path();
    // Every signing overwrites the same two files beside the key, so signings in one folder must
    // not overlap.
    const fs::path data = dir / "to-sign";
    const fs::path sig = dir / "to-sign.sig";
    WriteFile(data, bytes);
    RunOpenssl({"dgst", "-sha256", "-sign", privateKey, "-out", sig, data});
    return ReadFile(sig);
}

Manifest SampleManifest(int64_t now) {
    Manifest m;
    m.product = "kavo-demo";
    m.counter = 7;
    m.signedAt = now - 60;
    m.expiresAt = now + 14 * 86400;
    ParseVersion("1.0.1", m.version);
    ParseVersion("1.0.0", m.minimumVersion);
    m.rollout = 100;
    m.windowsSetup = {true, "kavo-demo-1.0.1-setup.exe", 123456, std::string(64, 'a'), "", ""};
    m.loginUrl = "https://play.example.org/login";
    m.officialUrl = "https://example.org/";
    m.forumUrl = "https://example.org/forum";
    m.supportUrl = "https://example.org/support";
    m.rechargeUrl = "https://example.org/pay";
    m.feeds = {"https://feed.example.org/kavo/", "https://mirror.example.net/kavo/"};
    return m;
}

IUpdateServices& LinuxServices() {
    // Created on first use and kept for the whole process.
    static std::unique_ptr<IUpdateServices> services = gtk::CreateGtkUpdateServices();
    return *services;
}

bool MemoryServices::Sha256(std::string_view bytes, Sha256Digest& digest) {
    return LinuxServices().Sha256(bytes, digest);
}

bool MemoryServices::VerifySignature(std::string_view key, std::string_view data, std::string_view signature) {
    return LinuxServices().VerifySignature(key, data, signature);
}

// Records each URL first. A URL listed in failures fails with that text even if published, an
// unpublished one fails as refused, and a page over maxBytes gives kTooLarge with no body.
HttpResult MemoryServices::HttpGet(const std::string& url, uint64_t maxBytes, unsigned) {
    requests.push_back(url);
    HttpResult r;
    auto failure = failures.find(url);
    auto it = web.find(url);
    if (failure != failures.end() || it == web.end()) {
        r.error = failure != failures.end() ? failure->second : "connection refused";
        return r;
    }
    if (it->second.size() > maxBytes) {
        r.status = HttpResult::Status::kTooLarge;
        return r;
    }
    r.status = HttpResult::Status::kOk;
    r.httpStatus = 200;
    r.body = it->second;
    return r;
}

// Gives /data/<package>, so the client stores its manifest at /data/kavo-demo/manifest.xml.
WString MemoryServices::DataFolder(std::string_view package) {
    return WString::FromUtf8("/data/" + std::string(package));
}

bool MemoryServices::ReadFileBounded(const WString& path, uint64_t maxBytes, std::string& bytes) {
    auto it = files.find(path.ToUtf8());
    if (it == files.end() || it->second.size() > maxBytes) return false;
    bytes = it->second;
    return true;
}

bool MemoryServices::WriteFileAtomically(const WString& path, std::string_view bytes) {
    files[path.ToUtf8()] = std::string(bytes);
    return true;
}

bool MemoryServices::RemoveFile(const WString& path) {
    files.erase(path.ToUtf8());
    return true;
}

void MemoryServices::RunOffGuiThread(std::function<void()> work, std::function<void()> done) {
    work();
    done();
}

// Only records the delay and the call; tests run recorded calls by hand.
void MemoryServices::CallOnGuiThreadLater(uint64_t milliseconds, std::function<void()> call) {
    later.emplace_back(milliseconds, std::move(call));
}

}  // namespace kavo::update::testing

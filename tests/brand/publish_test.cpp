// kavo-brand keygen and publish, and the checks of a brand's update feed and
// keys: what publish writes, and every brand, key and feed it refuses.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "brand.h"
#include "support/brand_folder.h"
#include "products.h"
#include "publish.h"
#include "skin/resource_pack.h"
#include "resource_ids.h"
#include "update/manifest.h"
#include "update_keys.h"

namespace kavo::brand {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kNow = 1797492600;  // 2026-12-17T07:30:00Z

using test::Edit;
using test::Read;
using test::Write;

int RunQuiet(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Publishing : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::path(::testing::TempDir()) / ("kavo_publish_" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        m_brand = m_dir / "brand";
        test::CopyDemoBrand(m_brand);
        std::string error;
        ASSERT_TRUE(WriteNewUpdateKey((m_dir / "keys").string(), error)) << error;
        ASSERT_TRUE(WriteNewUpdateKey((m_dir / "next").string(), error)) << error;
        ASSERT_TRUE(WriteNewUpdateKey((m_dir / "other").string(), error)) << error;
        Edit(m_brand / "operator.xml", "\t<summary",
             "\t<updateFeed value=\"https://feed.example.org/kavo/\"/>\n"
             "\t<updateFeed value=\"https://mirror.example.net/kavo/\"/>\n\t<summary");
        fs::copy_file(m_dir / "keys/update.pub", m_brand / "update.pub");
        // A build's output folder: the setup is copied, not run.
        fs::create_directories(m_dir / "out");
        Write(m_dir / "out" / fs::u8path("雾港棋局-setup.exe"), "MZ the 1.0.1 setup");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    PublishOptions Options(const std::string& key = "keys") const {
        PublishOptions o;
        o.brand = m_brand.string();
        o.key = (m_dir / key / "update.key").string();
        o.feed = (m_dir / "FEED").string();
        o.now = kNow;
        return o;
    }
    update::Manifest FeedManifest() {
        update::Manifest m;
        std::string error;
        EXPECT_TRUE(update::ParseManifest(Read(m_dir / "FEED/manifest.xml"), m, error)) << error;
        return m;
    }
    void SetVersion(const std::string& version) {
        std::string text = Read(m_brand / "operator.xml");
        const size_t at = text.find("<version") ;
        const size_t start = text.find('"', at) + 1;
        text.replace(start, text.find('"', start) - start, version);
        Write(m_brand / "operator.xml", text);
    }

    fs::path m_dir, m_brand;
};

TEST_F(Publishing, KeygenWritesAnOwnerOnlyPkcs8KeyAndNeverReplacesOne) {
    struct stat info {};
    ASSERT_EQ(stat((m_dir / "keys/update.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(m_dir / "keys/update.key").rfind("-----BEGIN PRIVATE KEY-----", 0), 0u) << "PKCS#8";
    EXPECT_EQ(Read(m_dir / "keys/update.pub").rfind("-----BEGIN PUBLIC KEY-----", 0), 0u) << "SubjectPublicKeyInfo";
    const std::string before = Read(m_dir / "keys/update.key");
    std::string error;
    EXPECT_FALSE(WriteNewUpdateKey((m_dir / "keys").string(), error));
    EXPECT_EQ(Read(m_dir / "keys/update.key"), before);
    // The openssl command line reads both.
    EXPECT_EQ(RunQuiet({"openssl", "pkey", "-in", (m_dir / "keys/update.key").string(), "-noout"}), 0);
    EXPECT_EQ(RunQuiet({"openssl", "pkey", "-pubin", "-in", (m_dir / "keys/update.pub").string(), "-noout"}), 0);
}

TEST_F(Publishing, AVersionThenItsRepublishes) {
    SetVersion("1.0.1");
    PublishOptions o = Options();
    o.from = (m_dir / "out").string();
    o.rollout = 20;
    ASSERT_EQ(Publish(o), 0);
    update::Manifest m = FeedManifest();
    EXPECT_EQ(m.product, "kavo-demo");
    EXPECT_EQ(m.counter, 1u);
    EXPECT_EQ(update::FormatVersion(m.version), "1.0.1");
    EXPECT_EQ(update::FormatVersion(m.minimumVersion), "0.0.0") << "every version may run without --mandatory";
    EXPECT_EQ(m.rollout, 20);
    EXPECT_EQ(m.signedAt, kNow);
    EXPECT_EQ(m.expiresAt, kNow + 14 * 86400);
    ASSERT_TRUE(m.windowsSetup.present);
    EXPECT_EQ(m.windowsSetup.file, "kavo-demo-1.0.1-setup.exe");
    EXPECT_EQ(Read(m_dir / "FEED" / m.windowsSetup.file), "MZ the 1.0.1 setup");
    EXPECT_EQ(m.windowsSetup.size, 18u);
    EXPECT_EQ(m.windowsSetup.sha256, Sha256Hex("MZ the 1.0.1 setup"));
    EXPECT_EQ(m.loginUrl, "http://127.0.0.1:18517/login.html");
    EXPECT_EQ(m.rechargeUrl, "http://127.0.0.1:18517/pay.html");
    EXPECT_EQ(m.feeds, (std::vector<std::string>{"https://feed.example.org/kavo/", "https://mirror.example.net/kavo/"}));
    // The signature is what `openssl dgst -sha256 -verify` accepts.
    EXPECT_EQ(RunQuiet({"openssl", "dgst", "-sha256", "-verify", (m_dir / "keys/update.pub").string(), "-signature",
                        (m_dir / "FEED/manifest.sig").string(), (m_dir / "FEED/manifest.xml").string()}),
              0);

    // The game moved: a republish without a build renews the expiry and the
    // settings; the version and its setup stay.
    Edit(m_brand / "config.xml", "http://127.0.0.1:18517/login.html", "https://moved.example.org/login.html");
    o = Options();
    o.now = kNow + 86400;
    o.expiresDays = 30;
    ASSERT_EQ(Publish(o), 0);
    m = FeedManifest();
    EXPECT_EQ(m.counter, 2u);
    EXPECT_EQ(m.loginUrl, "https://moved.example.org/login.html");
    EXPECT_EQ(m.expiresAt, kNow + 86400 + 30 * 86400);
    EXPECT_EQ(update::FormatVersion(m.version), "1.0.1");
    EXPECT_EQ(m.rollout, 20) << "kept";
    EXPECT_TRUE(m.windowsSetup.present);
    EXPECT_EQ(m.windowsSetup.sha256, Sha256Hex("MZ the 1.0.1 setup"));

    // --mandatory on a republish: this version becomes the minimum; signed
    // with the next key, which the brand also carries.
    fs::copy_file(m_dir / "next/update.pub", m_brand / "update-next.pub");
    o = Options("next");
    o.mandatory = true;
    ASSERT_EQ(Publish(o), 0);
    m = FeedManifest();
    EXPECT_EQ(m.counter, 3u);
    EXPECT_EQ(update::FormatVersion(m.minimumVersion), "1.0.1");
}

// Each row breaks one thing; publish must then refuse and leave the feed as it was.
TEST_F(Publishing, RefusesAndLeavesTheFeedAlone) {
    SetVersion("1.0.1");
    PublishOptions first = Options();
    first.from = (m_dir / "out").string();
    ASSERT_EQ(Publish(first), 0);
    const std::string signature = Read(m_dir / "FEED/manifest.sig");
    fs::copy(m_brand, m_dir / "brand.saved", fs::copy_options::recursive);
    fs::copy(m_dir / "FEED", m_dir / "FEED.saved", fs::copy_options::recursive);
    const struct {
        const char* what;
        std::function<void(PublishOptions&)> breakIt;
    } rows[] = {
        {"the same version again", [&](PublishOptions& o) { o.from = (m_dir / "out").string(); }},
        {"a lower version",
         [&](PublishOptions& o) {
             SetVersion("1.0.0");
             o.from = (m_dir / "out").string();
         }},
        {"a key the brand does not carry", [&](PublishOptions& o) { o = Options("other"); }},
        {"the public key in place of the private one",
         [&](PublishOptions& o) { o.key = (m_dir / "keys/update.pub").string(); }},
        {"a brand that fails its check",
         [&](PublishOptions&) { Edit(m_brand / "config.xml", "http://127.0.0.1:18517/login.html", "file:///x"); }},
        {"a brand without a feed",
         [&](PublishOptions&) {
             Edit(m_brand / "operator.xml", "\t<updateFeed value=\"https://feed.example.org/kavo/\"/>\n", "");
             Edit(m_brand / "operator.xml", "\t<updateFeed value=\"https://mirror.example.net/kavo/\"/>\n", "");
             fs::remove(m_brand / "update.pub");
         }},
        {"another brand's feed", [&](PublishOptions&) { Edit(m_brand / "operator.xml", "value=\"kavo-demo\"", "value=\"kavo-other\""); }},
        {"a feed manifest that does not read",
         [&](PublishOptions&) { Write(m_dir / "FEED/manifest.xml", "<kavoUpdate>"); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        for (const char* folder : {"brand", "FEED"}) {
            fs::remove_all(m_dir / folder);
            fs::copy(m_dir / (std::string(folder) + ".saved"), m_dir / folder, fs::copy_options::recursive);
        }
        PublishOptions o = Options();
        r.breakIt(o);
        const std::string broken = Read(m_dir / "FEED/manifest.xml");
        EXPECT_NE(Publish(o), 0);
        EXPECT_EQ(Read(m_dir / "FEED/manifest.xml"), broken);
        EXPECT_EQ(Read(m_dir / "FEED/manifest.sig"), signature);
    }
}

TEST_F(Publishing, TheBrandsKeysAndFeedsAreCheckedWithFileAndLine) {
    const fs::path op = m_brand / "operator.xml";
    const struct {
        const char* what;
        std::function<void()> breakIt;
        const char* expected;
    } rows[] = {
        {"a feed without a key", [&] { fs::remove(m_brand / "update.pub"); },
         "operator.xml:13: error: updateFeed without update.pub"},
        {"a key without a feed",
         [&] {
             Edit(op, "\t<updateFeed value=\"https://feed.example.org/kavo/\"/>\n", "");
             Edit(op, "\t<updateFeed value=\"https://mirror.example.net/kavo/\"/>\n", "");
         },
         "update.pub: error: an update key without an <updateFeed>"},
        {"a key that is not one", [&] { Write(m_brand / "update.pub", "junk"); },
         "update.pub: error: is not a public key PEM"},
        {"a next key that is not one", [&] { Write(m_brand / "update-next.pub", "junk"); },
         "update-next.pub: error: is not a public key PEM"},
        {"a key on another curve",
         [&] {
             ASSERT_EQ(RunQuiet({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384",
                                 "-out", (m_dir / "p384.key").string()}),
                       0);
             ASSERT_EQ(RunQuiet({"openssl", "pkey", "-in", (m_dir / "p384.key").string(), "-pubout", "-out",
                                 (m_brand / "update.pub").string()}),
                       0);
         },
         "update.pub: error: is not an ECDSA P-256 key"},
        {"a feed that is not on the web",
         [&] { Edit(op, "https://mirror.example.net/kavo/", "ftp://mirror.example.net/kavo/"); },
         "operator.xml:14: error: updateFeed \"ftp://mirror.example.net/kavo/\" is not an http(s) address"},
        {"the private key in the brand", [&] { fs::copy_file(m_dir / "keys/update.key", m_brand / "update.key"); },
         "update.key: error: the private signing key must not be in the brand"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        r.breakIt();
        std::vector<Finding> findings;
        CheckBrand(m_brand.string(), findings);
        std::string all;
        bool found = false;
        for (const Finding& f : findings) {
            all += FormatFinding(f) + "\n";
            found = found || FormatFinding(f).rfind(r.expected, 0) == 0;
        }
        EXPECT_TRUE(found) << "expected " << r.expected << "\ngot:\n" << all;
    }
}

TEST_F(Publishing, BuiltProgramsCarryTheKeysAndOnlyWhenTheBrandHasThem) {
    fs::copy_file(m_dir / "next/update.pub", m_brand / "update-next.pub");
    Brand brand;
    std::vector<Finding> findings;
    ASSERT_TRUE(LoadBrand(m_brand.string(), brand, findings));
    std::vector<PackedResource> pack;
    ASSERT_TRUE(ReadResourcePack(LinuxResourcePack(brand), pack));
    auto find = [&](int id) -> std::string {
        for (const PackedResource& r : pack)
            if (r.id == id && r.type == "PEM") return r.bytes;
        return "<absent>";
    };
    EXPECT_EQ(find(IDR_UPDATE_KEY), Read(m_dir / "keys/update.pub"));
    EXPECT_EQ(find(IDR_UPDATE_KEY_NEXT), Read(m_dir / "next/update.pub"));
    brand.updateKey.clear();
    brand.updateKeyNext.clear();
    ASSERT_TRUE(ReadResourcePack(LinuxResourcePack(brand), pack));
    EXPECT_EQ(find(IDR_UPDATE_KEY), "<absent>");
    EXPECT_EQ(find(IDR_UPDATE_KEY_NEXT), "<absent>");
}

}  // namespace
}  // namespace kavo::brand

// The apt repository's key in a brand (apt.gpg or apt.asc) and the companion
// package made from it: gpg reads the key, a private key or a key without a
// feed is refused, and the source names the brand's first feed and the
// package's own keyring only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "apt_key_fixture.h"
#include "brand.h"
#include "support/brand_folder.h"
#include "products.h"
#include "publish.h"

namespace kavo::brand {
namespace {

namespace fs = std::filesystem;

using test::Read;
using test::Write;

using test::Keys;

class AptSource : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Keys().Ok()) << "gpg could not make the test key";
        m_dir = fs::path(::testing::TempDir()) / ("kavo_apt_brand_" + std::to_string(getpid()));
        test::CopyDemoBrand(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Two feeds and the update key a feed needs.
    void AddFeeds() {
        std::string error;
        ASSERT_TRUE(WriteNewUpdateKey((m_dir / "keys").string(), error)) << error;
        fs::copy_file(m_dir / "keys" / "update.pub", m_dir / "update.pub");
        std::string text = Read(m_dir / "operator.xml");
        const size_t end = text.rfind("</");
        text.insert(end, "\t<updateFeed value=\"https://games.example.org/feed/\"/>\n"
                         "\t<updateFeed value=\"https://mirror.example.net/feed/\"/>\n");
        Write(m_dir / "operator.xml", text);
    }

    // The findings of loading the brand, one per line.
    std::string Load(Brand& brand) {
        std::vector<Finding> findings;
        LoadBrand(m_dir.string(), brand, findings);
        std::string all;
        for (const Finding& f : findings) all += FormatFinding(f) + "\n";
        return all;
    }

    fs::path m_dir;
};

TEST_F(AptSource, EitherFormOfTheKeyGivesTheBinaryKeyring) {
    AddFeeds();
    for (const fs::path& key : {Keys().Armoured(), Keys().Binary()}) {
        SCOPED_TRACE(key.filename().string());
        fs::remove(m_dir / "apt.asc");
        fs::remove(m_dir / "apt.gpg");
        fs::copy_file(key, m_dir / key.filename());
        Brand brand;
        const std::string findings = Load(brand);
        EXPECT_EQ(findings.find("error"), std::string::npos) << findings;
        EXPECT_EQ(brand.aptKeyFile, key.filename().string());
        EXPECT_EQ(brand.aptKey.keyring, Read(Keys().Binary()));
        ASSERT_EQ(brand.aptKey.fingerprints.size(), 1u);
        EXPECT_EQ(brand.aptKey.fingerprints[0].size(), 40u);
    }
}

TEST_F(AptSource, KeyMistakesAreNamed) {
    const std::string armoured = Read(Keys().Armoured()), binary = Read(Keys().Binary());
    const struct {
        const char* what;
        bool feeds;
        std::vector<std::pair<std::string, std::string>> files;  // brand file, bytes
        const char* expected;
    } cases[] = {
        {"a private key", true, {{"apt.gpg", Read(Keys().Secret())}}, "apt.gpg: error: holds a private key"},
        {"no key at all", true, {{"apt.asc", "not a key\n"}}, "apt.asc: error: not an OpenPGP public key"},
        {"a key but no feed", false, {{"apt.asc", armoured}}, "apt.asc: error: an apt repository key but no updateFeed"},
        {"two keys", true, {{"apt.asc", armoured}, {"apt.gpg", binary}}, "apt.asc: error: and apt.gpg both"},
        {"a feed without a key", true, {}, "apt.gpg: warning: missing: without the apt repository's key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.feeds) AddFeeds();
        for (const auto& [name, bytes] : c.files) Write(m_dir / name, bytes);
        Brand brand;
        const std::string findings = Load(brand);
        EXPECT_NE(findings.find(c.expected), std::string::npos) << findings;
    }
}

TEST_F(AptSource, TheCompanionPointsAtTheFirstFeedWithItsOwnKeyringOnly) {
    AddFeeds();
    fs::copy_file(Keys().Armoured(), m_dir / "apt.asc");
    Brand brand;
    const std::string findings = Load(brand);
    ASSERT_EQ(findings.find("error"), std::string::npos) << findings;
    EXPECT_EQ(AptSourcePackage(brand), "kavo-demo-apt-source");
    EXPECT_EQ(AptSources(brand, brand.info.updateFeeds.front()),
              "Types: deb\n"
              "URIs: https://games.example.org/feed/apt/\n"
              "Suites: stable\n"
              "Components: main\n"
              "Architectures: amd64\n"
              "Signed-By: /usr/share/keyrings/kavo-demo-archive-keyring.gpg\n");
    // A feed address without its closing slash still ends in one folder.
    EXPECT_NE(AptSources(brand, "https://a.example/feed").find("URIs: https://a.example/feed/apt/\n"),
              std::string::npos);
    bool keyring = false, link = false;
    for (const PackageFile& f : AptSourcePackageFiles(brand, brand.info.updateFeeds.front())) {
        if (f.path == "usr/share/keyrings/kavo-demo-archive-keyring.gpg") keyring = f.bytes == brand.aptKey.keyring;
        if (f.path == "etc/apt/sources.list.d/kavo-demo.sources")
            link = f.linkTarget == "/usr/share/kavo-demo-apt-source/kavo-demo.sources";
        EXPECT_EQ(f.path.rfind("etc/apt/trusted.gpg", 0), std::string::npos) << f.path;
    }
    EXPECT_TRUE(keyring);
    EXPECT_TRUE(link);
}

}  // namespace
}  // namespace kavo::brand

// kavo-brand keygen, publish and verify, and the checks of a brand's update
// feed and keys: what publish writes, every slip of the operator's it
// refuses (leaving the feed byte for byte as it was), and what verify finds
// in a damaged feed.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "apt_key_fixture.h"
#include "apt_repository.h"
#include "brand.h"
#include "feed_check.h"
#include "pe_fixture.h"
#include "pe_image.h"
#include "products.h"
#include "publish.h"
#include "resource_ids.h"
#include "skin/resource_pack.h"
#include "support/brand_folder.h"
#include "update/manifest.h"
#include "update_keys.h"
#include "win_resources.h"

namespace kavo::brand {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kNow = 1797492600;  // 2026-12-17T07:30:00Z
constexpr const char* kClient = "雾港棋局";

using kavo::test::Edit;
using kavo::test::Read;
using kavo::test::Write;

// Runs a program; its exit code, and its messages in `output` when asked.
int RunTool(const std::vector<std::string>& args, std::string* output = nullptr) {
    char name[] = "/tmp/kavo_publish_output.XXXXXX";
    const int log = mkstemp(name);
    unlink(name);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(log, 1);
        dup2(log, 2);
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) {
        output->clear();
        char buffer[4096];
        lseek(log, 0, SEEK_SET);
        for (ssize_t n; (n = read(log, buffer, sizeof buffer)) > 0;) output->append(buffer, static_cast<size_t>(n));
    }
    close(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every folder and file under `root` with its bytes: two equal trees are the
// same feed, byte for byte.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        tree[fs::relative(it->path(), root).string()] = it->is_directory() ? "<folder>" : Read(it->path());
    return tree;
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
    PublishOptions FromBuild(const std::string& key = "keys") const {
        PublishOptions o = Options(key);
        o.from = (m_dir / "out").string();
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
        const size_t at = text.find("<version");
        const size_t start = text.find('"', at) + 1;
        text.replace(start, text.find('"', start) - start, version);
        Write(m_brand / "operator.xml", text);
    }
    // The brand's apt key, so publish --apt-key writes FEED/apt/.
    void AddAptKey() {
        ASSERT_TRUE(test::Keys().Ok() && test::OtherKeys().Ok()) << "gpg could not make the test keys";
        fs::copy_file(test::Keys().Armoured(), m_brand / "apt.asc", fs::copy_options::overwrite_existing);
    }

    // What kavo-brand build leaves in `out` for the brand at `version`: the
    // branded program, a setup carrying the version (as makensis writes its
    // version resource) and, with `linux`, the two packages.
    void MakeBuild(const std::string& version, bool linux = false) {
        SetVersion(version);
        const fs::path out = m_dir / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        Brand brand;
        std::vector<Finding> findings;
        ASSERT_TRUE(LoadBrand(m_brand.string(), brand, findings));
        std::string program, setup, error;
        ASSERT_TRUE(BrandWindowsProgram(brand, pe_fixture::MakeImage({}), program, error)) << error;
        PeImage image;
        ASSERT_TRUE(image.Load(pe_fixture::MakeImage({}), &error)) << error;
        VersionInfo info;
        ASSERT_TRUE(ParseVersion(version, info.version));
        info.versionText = version;
        image.Set(ResourceKey::Id(kRtVersion), ResourceKey::Id(1), VersionResource(info), 2052);
        ASSERT_TRUE(image.Save(setup, &error)) << error;
        Write(out / fs::u8path(std::string(kClient) + ".exe"), program);
        Write(out / fs::u8path(std::string(kClient) + "-setup.exe"), setup);
        m_setup = setup;
        if (!linux) return;
        MakePackage("kavo-demo", version, "amd64", "\x7F" "ELF test program" + LinuxResourcePack(brand));
        MakePackage("kavo-demo-apt-source", version, "all", "");
    }
    void MakePackage(const std::string& package, const std::string& version, const std::string& architecture,
                     const std::string& program) {
        const fs::path root = m_dir / "deb-root";
        fs::remove_all(root);
        fs::create_directories(root / "DEBIAN");
        Write(root / "DEBIAN/control", "Package: " + package + "\nVersion: " + version +
                                           "\nArchitecture: " + architecture +
                                           "\nMaintainer: Test <test@example.org>\nDescription: test\n");
        if (!program.empty()) {
            fs::create_directories(root / "usr/games");
            Write(root / "usr/games" / package, program);
        }
        const std::string deb = (m_dir / "out" / (package + "_" + version + "_" + architecture + ".deb")).string();
        ASSERT_EQ(RunTool({"dpkg-deb", "--root-owner-group", "--build", root.string(), deb}), 0);
    }

    // A publish that must work; its messages.
    std::string MustPublish(const PublishOptions& o) {
        ::testing::internal::CaptureStderr();
        const int code = Publish(o);
        const std::string messages = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 0) << messages;
        return messages;
    }
    // A publish that must fail; its one-line error.
    std::string MustFail(const PublishOptions& o) {
        ::testing::internal::CaptureStderr();
        const int code = Publish(o);
        const std::string messages = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(code, 0);
        const size_t at = messages.rfind("error: ");
        return at == std::string::npos ? "<no error>" : messages.substr(at);
    }
    std::vector<Finding> Verify(const std::string& feed, int64_t now = kNow) {
        Brand brand;
        std::vector<Finding> findings;
        EXPECT_TRUE(LoadBrand(m_brand.string(), brand, findings));
        findings.clear();
        VerifyOptions options;
        options.now = now;
        VerifyFeed(feed, brand, options, findings);
        return findings;
    }

    fs::path m_dir, m_brand;
    std::string m_setup;  // the last build's setup
};

std::string Errors(const std::vector<Finding>& findings) {
    std::string all;
    for (const Finding& f : findings) all += FormatFinding(f) + "\n";
    return all;
}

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
    EXPECT_EQ(RunTool({"openssl", "pkey", "-in", (m_dir / "keys/update.key").string(), "-noout"}), 0);
    EXPECT_EQ(RunTool({"openssl", "pkey", "-pubin", "-in", (m_dir / "keys/update.pub").string(), "-noout"}), 0);
}

// A key for a cron machine: encrypted PKCS#8 that openssl opens with the
// passphrase, and publish only with it.
TEST_F(Publishing, AnEncryptedKeySignsWithItsPassphraseOnly) {
    std::string error;
    ASSERT_TRUE(WriteNewUpdateKey((m_dir / "locked").string(), error, "correct horse")) << error;
    EXPECT_EQ(Read(m_dir / "locked/update.key").rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u);
    Write(m_dir / "pass", "correct horse\n");
    EXPECT_EQ(RunTool({"openssl", "pkey", "-in", (m_dir / "locked/update.key").string(), "-passin",
                   "file:" + (m_dir / "pass").string(), "-noout"}),
              0);
    fs::copy_file(m_dir / "locked/update.pub", m_brand / "update.pub", fs::copy_options::overwrite_existing);
    MakeBuild("1.0.1");
    PublishOptions o = FromBuild("locked");
    o.first = true;
    EXPECT_NE(MustFail(o).find("is encrypted: give its passphrase with --key-passphrase-file"), std::string::npos);
    o.keyPassphrase = "wrong";
    EXPECT_NE(MustFail(o).find("does not open with the passphrase given"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_dir / "FEED"));
    o.keyPassphrase = "correct horse";
    MustPublish(o);
    EXPECT_EQ(FeedManifest().counter, 1u);
}

// The apt key of a cron machine, protected by a passphrase in a file that
// publish hands to gpg; without it, gpg cannot sign and the feed stays away.
TEST_F(Publishing, AnAptKeyWithAPassphraseSignsThroughItsFile) {
    ASSERT_TRUE(test::LockedKeys().Ok()) << "gpg could not make the test key";
    fs::copy_file(test::LockedKeys().Armoured(), m_brand / "apt.asc");
    MakeBuild("1.0.1", true);
    PublishOptions o = FromBuild();
    o.first = true;
    o.aptKey = test::LockedKeys().Secret().string();
    const std::string refused = MustFail(o);
    EXPECT_NE(refused.find("gpg could not unlock it: give its passphrase with --apt-key-passphrase-file"),
              std::string::npos)
        << refused;
    EXPECT_FALSE(fs::exists(m_dir / "FEED"));
    o.aptPassphraseFile = test::LockedKeys().PassphraseFile().string();
    // A staged rollout cannot hold apt back: publish says so.
    o.rollout = 10;
    EXPECT_NE(MustPublish(o).find("warning: --rollout 10 applies to Windows players only: apt offers 1.0.1 to every "
                                  "Linux player"),
              std::string::npos);
    EXPECT_EQ(Errors(Verify((m_dir / "FEED").string())), "");
}

TEST_F(Publishing, AVersionThenItsRepublishes) {
    MakeBuild("1.0.1");
    PublishOptions o = FromBuild();
    o.first = true;
    o.rollout = 20;
    MustPublish(o);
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
    EXPECT_EQ(Read(m_dir / "FEED" / m.windowsSetup.file), m_setup);
    EXPECT_EQ(m.windowsSetup.size, m_setup.size());
    EXPECT_EQ(m.windowsSetup.sha256, Sha256Hex(m_setup));
    EXPECT_EQ(m.windowsSetup.signerKey, "") << "an unsigned setup";
    EXPECT_EQ(m.loginUrl, "http://127.0.0.1:18517/login.html");
    EXPECT_EQ(m.rechargeUrl, "http://127.0.0.1:18517/pay.html");
    EXPECT_EQ(m.feeds, (std::vector<std::string>{"https://feed.example.org/kavo/", "https://mirror.example.net/kavo/"}));
    // The version's program carries update.pub: the manifest pins it.
    ASSERT_EQ(m.pins.size(), 1u);
    EXPECT_EQ(update::FormatVersion(m.pins[0].version), "1.0.1");
    EXPECT_EQ(m.pins[0].keys, std::vector<std::string>{PublicKeyHash(Read(m_dir / "keys/update.pub"))});
    // The signature is what `openssl dgst -sha256 -verify` accepts.
    EXPECT_EQ(RunTool({"openssl", "dgst", "-sha256", "-verify", (m_dir / "keys/update.pub").string(), "-signature",
                   (m_dir / "FEED/manifest.sig").string(), (m_dir / "FEED/manifest.xml").string()}),
              0);
    EXPECT_EQ(Errors(Verify((m_dir / "FEED").string())), "");

    // The game moved: a republish without a build renews the expiry and the
    // settings; the version and its setup stay.
    Edit(m_brand / "config.xml", "http://127.0.0.1:18517/login.html", "https://moved.example.org/login.html");
    o = Options();
    o.now = kNow + 86400;
    o.expiresDays = 30;
    MustPublish(o);
    m = FeedManifest();
    EXPECT_EQ(m.counter, 2u);
    EXPECT_EQ(m.loginUrl, "https://moved.example.org/login.html");
    EXPECT_EQ(m.expiresAt, kNow + 86400 + 30 * 86400);
    EXPECT_EQ(update::FormatVersion(m.version), "1.0.1");
    EXPECT_EQ(m.rollout, 20) << "kept";
    EXPECT_TRUE(m.windowsSetup.present);
    EXPECT_EQ(m.windowsSetup.sha256, Sha256Hex(m_setup));

    // A new key: 1.0.2 carries both, so it may sign once 1.0.1 no longer
    // runs (--mandatory); until then the next key is refused.
    fs::copy_file(m_dir / "next/update.pub", m_brand / "update-next.pub");
    MakeBuild("1.0.2");
    MustPublish(FromBuild());
    EXPECT_NE(MustFail(Options("next")).find("version 1.0.1, which may still run, does not carry this key"),
              std::string::npos);
    o = Options("next");
    o.mandatory = true;
    MustPublish(o);
    m = FeedManifest();
    EXPECT_EQ(m.counter, 4u);
    EXPECT_EQ(update::FormatVersion(m.minimumVersion), "1.0.2");
    ASSERT_EQ(m.pins.size(), 1u) << "only the versions that may still run";
    EXPECT_EQ(m.pins[0].keys.size(), 2u);
    EXPECT_TRUE(fs::exists(m_dir / "FEED/kavo-demo-1.0.1-setup.exe")) << "earlier setups stay";
    EXPECT_EQ(Errors(Verify((m_dir / "FEED").string())), "");
}

// A bad version withdrawn: the manifest offers the highest version left,
// with its own setup, signed in the same manifest; apt's index loses it.
TEST_F(Publishing, APulledVersionGivesWayToTheHighestLeft) {
    AddAptKey();
    MakeBuild("1.0.1", true);
    const std::string firstSetup = m_setup;
    PublishOptions o = FromBuild();
    o.first = true;
    o.aptKey = test::Keys().Secret().string();
    MustPublish(o);
    MakeBuild("1.0.2", true);
    o = FromBuild();
    o.aptKey = test::Keys().Secret().string();
    o.mandatory = true;
    MustPublish(o);
    EXPECT_EQ(update::FormatVersion(FeedManifest().minimumVersion), "1.0.2");

    o = Options();
    o.pull = "1.0.2";
    o.aptKey = test::Keys().Secret().string();
    MustPublish(o);
    update::Manifest m = FeedManifest();
    EXPECT_EQ(m.counter, 3u);
    EXPECT_EQ(update::FormatVersion(m.version), "1.0.1");
    ASSERT_EQ(m.pulled.size(), 1u);
    EXPECT_EQ(update::FormatVersion(m.pulled[0]), "1.0.2");
    EXPECT_EQ(update::FormatVersion(m.minimumVersion), "1.0.1") << "lowered to the version offered";
    EXPECT_EQ(m.windowsSetup.file, "kavo-demo-1.0.1-setup.exe");
    EXPECT_EQ(m.windowsSetup.sha256, Sha256Hex(firstSetup));
    const std::string index = Read(m_dir / "FEED/apt/dists/stable/main/binary-amd64/Packages");
    EXPECT_NE(index.find("Version: 1.0.1"), std::string::npos);
    EXPECT_EQ(index.find("Version: 1.0.2"), std::string::npos) << index;
    EXPECT_FALSE(fs::exists(m_dir / "FEED/apt/pool/main/kavo-demo_1.0.2_amd64.deb"));
    EXPECT_TRUE(fs::exists(m_dir / "FEED/apt/pulled/kavo-demo_1.0.2_amd64.deb")) << "kept, out of the index";
    EXPECT_EQ(Errors(Verify((m_dir / "FEED").string())), "");

    // The pulled version cannot come back; a fixed one above it can.
    MakeBuild("1.0.2", true);
    o = FromBuild();
    o.aptKey = test::Keys().Secret().string();
    EXPECT_NE(MustFail(o).find("version 1.0.2 was pulled"), std::string::npos);
    MakeBuild("1.0.3", true);
    MustPublish(o);
    m = FeedManifest();
    EXPECT_EQ(update::FormatVersion(m.version), "1.0.3");
    EXPECT_EQ(m.pulled.size(), 1u) << "a pull stays";
}

// Each row is one slip of the operator's on a published feed (with its apt
// repository); publish must refuse it in one line naming what to do, and
// leave every byte of the feed (and no folder beside it) as it was.
TEST_F(Publishing, EverySlipIsRefusedAndTheFeedStaysByteForByte) {
    AddAptKey();
    MakeBuild("1.0.1", true);
    PublishOptions first = FromBuild();
    first.first = true;
    first.aptKey = test::Keys().Secret().string();
    MustPublish(first);
    fs::rename(m_dir / "out", m_dir / "out.saved");
    fs::copy(m_brand, m_dir / "brand.saved", fs::copy_options::recursive);
    fs::copy(m_dir / "FEED", m_dir / "FEED.saved", fs::copy_options::recursive);
    const auto published = Tree(m_dir / "FEED");
    const std::string apt = test::Keys().Secret().string();
    int held = -1;  // a lock another publish holds
    const struct {
        const char* slip;
        std::function<void(PublishOptions&)> make;
        const char* expected;
    } rows[] = {
        {"a forgotten build: the brand raised, the build not made again",
         [&](PublishOptions& o) {
             SetVersion("1.0.2");
             o.from = (m_dir / "out").string();
         },
         "-setup.exe is version 1.0.1, the brand is at 1.0.2: run kavo-brand build again"},
        {"a forgotten Linux build: the packages of the version before",
         [&](PublishOptions& o) {
             MakeBuild("1.0.1", true);
             fs::rename(m_dir / "out", m_dir / "out.old");
             MakeBuild("1.0.2");
             for (const char* deb : {"kavo-demo_1.0.1_amd64.deb", "kavo-demo-apt-source_1.0.1_all.deb"})
                 fs::rename(m_dir / "out.old" / deb, m_dir / "out" / deb);
             o.from = (m_dir / "out").string();
             o.aptKey = apt;
         },
         "kavo-demo_1.0.1_amd64.deb is not of version 1.0.2"},
        {"no --from folder", [&](PublishOptions& o) { o.from = (m_dir / "nowhere").string(); },
         "nowhere: no such folder: give the -o folder of kavo-brand build"},
        {"an incomplete --from folder",
         [&](PublishOptions& o) {
             MakeBuild("1.0.2");
             fs::remove(m_dir / "out" / fs::u8path(std::string(kClient) + ".exe"));
             o.from = (m_dir / "out").string();
         },
         ".exe is missing: the build did not finish"},
        {"an empty --from folder",
         [&](PublishOptions& o) {
             fs::remove_all(m_dir / "out");
             fs::create_directories(m_dir / "out");
             o.from = (m_dir / "out").string();
         },
         "holds no build of kavo-demo 1.0.1: run kavo-brand build"},
        {"an empty -o", [&](PublishOptions& o) { o.feed = (m_dir / "empty").string(); },
         "empty holds no manifest.xml: check -o, or give --first to start a new feed"},
        {"a mistyped -o", [&](PublishOptions& o) { o.feed = (m_dir / "FEDE").string(); },
         "FEDE holds no manifest.xml: check -o"},
        {"-o in a folder that does not exist", [&](PublishOptions& o) { o.feed = (m_dir / "no/FEED").string(); },
         "does not exist: check -o"},
        {"--first on a published feed", [&](PublishOptions& o) { o.first = true; },
         "manifest.xml exists: drop --first"},
        {"a tampered manifest",
         [&](PublishOptions&) { Edit(m_dir / "FEED/manifest.xml", "<rollout value=\"100\"", "<rollout value=\"99\""); },
         "manifest.xml does not verify with the brand's update.pub or update-next.pub"},
        {"a tampered setup",
         [&](PublishOptions&) { Write(m_dir / "FEED/kavo-demo-1.0.1-setup.exe", "MZ not the setup"); },
         "kavo-demo-1.0.1-setup.exe differs from the setup the feed signed"},
        {"a missing setup", [&](PublishOptions&) { fs::remove(m_dir / "FEED/kavo-demo-1.0.1-setup.exe"); },
         "kavo-demo-1.0.1-setup.exe is missing: put back the setup"},
        {"a tampered history",
         [&](PublishOptions&) { Edit(m_dir / "FEED/history.xml", "version=\"1.0.1\"", "version=\"1.0.0\""); },
         "history.xml does not verify"},
        {"a key the versions out there do not carry",
         [&](PublishOptions& o) {
             fs::copy_file(m_dir / "next/update.pub", m_brand / "update-next.pub");
             o = Options("next");
         },
         "version 1.0.1, which may still run, does not carry this key"},
        {"a key the brand does not carry", [&](PublishOptions& o) { o = Options("other"); },
         "matches neither update.pub nor update-next.pub"},
        {"the same version again",
         [&](PublishOptions& o) {
             MakeBuild("1.0.1");
             o.from = (m_dir / "out").string();
         },
         "version 1.0.1 is published already: raise <version>"},
        {"a failed apt step: a signing key that is not the brand's",
         [&](PublishOptions& o) {
             MakeBuild("1.0.2", true);
             o.from = (m_dir / "out").string();
             o.aptKey = test::OtherKeys().Secret().string();
         },
         "does not verify with the brand's apt key"},
        {"a pull of the only version",
         [&](PublishOptions& o) { o.pull = "1.0.1"; },
         "no earlier version is left to offer"},
        {"a pull of a version never published", [&](PublishOptions& o) { o.pull = "0.9"; },
         "--pull 0.9: " },
        {"a second publish while one runs",
         [&](PublishOptions&) {
             held = open(m_dir.c_str(), O_RDONLY | O_DIRECTORY);
             ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
         },
         "another publish into this folder is running: let it finish"},
        {"a brand that fails its check",
         [&](PublishOptions&) { Edit(m_brand / "config.xml", "http://127.0.0.1:18517/login.html", "file:///x"); },
         "the brand has mistakes"},
        {"another brand's feed",
         [&](PublishOptions&) { Edit(m_brand / "operator.xml", "value=\"kavo-demo\"", "value=\"kavo-other\""); },
         "is the feed of kavo-demo, not kavo-other"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.slip);
        if (held >= 0) close(held);
        held = -1;
        fs::remove_all(m_brand);
        fs::copy(m_dir / "brand.saved", m_brand, fs::copy_options::recursive);
        fs::remove_all(m_dir / "FEED");
        fs::copy(m_dir / "FEED.saved", m_dir / "FEED", fs::copy_options::recursive);
        fs::remove_all(m_dir / "out");
        fs::remove_all(m_dir / "out.old");
        fs::copy(m_dir / "out.saved", m_dir / "out", fs::copy_options::recursive);
        fs::create_directories(m_dir / "empty");
        PublishOptions o = Options();
        r.make(o);
        const auto before = Tree(m_dir / "FEED");
        const std::string error = MustFail(o);
        EXPECT_NE(error.find(r.expected), std::string::npos) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << "one line: " << error;
        EXPECT_TRUE(Tree(m_dir / "FEED") == before) << "the feed changed";
        EXPECT_TRUE(Tree(m_dir / "empty").empty());
        EXPECT_FALSE(fs::exists(m_dir / "FEDE"));
        for (const auto& entry : fs::directory_iterator(m_dir))
            EXPECT_EQ(entry.path().filename().string().find(".kavo-publish"), std::string::npos) << entry.path();
    }
    // The rows' feeds were copies: the published one is whole.
    EXPECT_TRUE(Tree(m_dir / "FEED.saved") == published);
}

// verify reads a feed as the clients and apt do: every damage a mirror or a
// slip can do is one line, and a sound feed has none.
TEST_F(Publishing, VerifyNamesWhatTheClientsAndAptWouldRefuse) {
    AddAptKey();
    MakeBuild("1.0.1", true);
    PublishOptions o = FromBuild();
    o.first = true;
    o.aptKey = test::Keys().Secret().string();
    MustPublish(o);
    fs::copy(m_dir / "FEED", m_dir / "FEED.saved", fs::copy_options::recursive);
    const fs::path feed = m_dir / "FEED";
    const fs::path dist = feed / "apt/dists/stable";
    const struct {
        const char* damage;
        std::function<void()> make;
        int64_t now;
        const char* expected;
    } rows[] = {
        {"nothing", [] {}, kNow, ""},
        {"a manifest close to its expiry", [] {}, kNow + 12 * 86400,
         "manifest.xml: warning: the manifest expires 2026-12-31T07:30:00Z, in less than 3 days"},
        {"an expired manifest", [] {}, kNow + 15 * 86400, "manifest.xml: error: the manifest expired"},
        {"a changed manifest", [&] { Edit(feed / "manifest.xml", "<rollout value=\"100\"", "<rollout value=\"9\""); },
         kNow, "manifest.xml: error: its signature does not verify"},
        {"no manifest", [&] { fs::remove(feed / "manifest.xml"); }, kNow, "manifest.xml: error: missing"},
        {"a changed setup", [&] { Write(feed / "kavo-demo-1.0.1-setup.exe", m_setup + "x"); }, kNow,
         "kavo-demo-1.0.1-setup.exe: error: "},
        {"a missing package", [&] { fs::remove(feed / "apt/pool/main/kavo-demo_1.0.1_amd64.deb"); }, kNow,
         "kavo-demo_1.0.1_amd64.deb: error: missing"},
        {"a changed index", [&] { Write(dist / "main/binary-amd64/Packages", "Package: x\n"); }, kNow,
         "Packages: error: differs from what InRelease signed"},
        {"an index signed by another key",
         [&] {
             ASSERT_EQ(RunTool({"sh", "-c",
                            "h=$(mktemp -d) && gpg --homedir $h --batch --quiet --import '" +
                                test::OtherKeys().Secret().string() + "' && gpg --homedir $h --batch --yes --clearsign --output '" +
                                (dist / "InRelease").string() + "' '" + (dist / "Release").string() +
                                "'; r=$?; gpgconf --homedir $h --kill all; rm -rf $h; exit $r"}),
                       0);
         },
         kNow, "InRelease: error: its signature does not verify with the brand's apt.asc"},
        {"an apt index past its Valid-Until", [] {}, kNow + 20 * 86400, "InRelease: error: the apt index expired"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.damage);
        fs::remove_all(feed);
        fs::copy(m_dir / "FEED.saved", feed, fs::copy_options::recursive);
        r.make();
        const std::string found = Errors(Verify(feed.string(), r.now));
        if (std::string(r.expected).empty())
            EXPECT_EQ(found, "");
        else
            EXPECT_NE(found.find(r.expected), std::string::npos) << found;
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
             ASSERT_EQ(RunTool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384", "-out",
                            (m_dir / "p384.key").string()}),
                       0);
             ASSERT_EQ(RunTool({"openssl", "pkey", "-in", (m_dir / "p384.key").string(), "-pubout", "-out",
                            (m_brand / "update.pub").string()}),
                       0);
         },
         "update.pub: error: is not an ECDSA P-256 key"},
        {"a feed that is not on the web",
         [&] { Edit(op, "https://mirror.example.net/kavo/", "ftp://mirror.example.net/kavo/"); },
         "operator.xml:14: error: updateFeed \"ftp://mirror.example.net/kavo/\" is not an http(s) address"},
        {"a feed address with a space",
         [&] { Edit(op, "https://mirror.example.net/kavo/", "https://mirror.example.net/ka vo/"); },
         "operator.xml:14: error: updateFeed \"https://mirror.example.net/ka vo/\" is not an http(s) address"},
        {"a plain http feed",
         [&] { Edit(op, "https://mirror.example.net/kavo/", "http://mirror.example.net/kavo/"); },
         "operator.xml:14: warning: updateFeed \"http://mirror.example.net/kavo/\" is plain http"},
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

// Every path relative to the folder the operator works in, as the guide's
// commands give them: the build's packages are read from there too.
TEST_F(Publishing, RelativePathsAreTheWorkingFolders) {
    MakeBuild("1.0.1", true);
    std::string output;
    const fs::path brand = fs::relative(m_brand, m_dir);
    EXPECT_EQ(RunTool({"sh", "-c",
                       "cd '" + m_dir.string() + "' && '" KAVO_BINARY_DIR "/tools/kavo-brand' publish '" +
                           brand.string() + "' --key keys/update.key -o FEED --from out --first"},
                      &output),
              0)
        << output;
    EXPECT_EQ(FeedManifest().windowsSetup.file, "kavo-demo-1.0.1-setup.exe");
}

// The command line: a build given the feed records its counter in the
// programs; a failed build leaves no output folder; a wrong option is named.
TEST_F(Publishing, TheCommandLineNamesItsMistakesAndRecordsTheFeedsCounter) {
    const std::string tool = KAVO_BINARY_DIR "/tools/kavo-brand";
    MakeBuild("1.0.1");
    PublishOptions o = FromBuild();
    o.first = true;
    MustPublish(o);
    MustPublish(Options());  // counter 2
    std::string output;
    const fs::path out = m_dir / "built";
    ASSERT_EQ(RunTool({tool, "build", m_brand.string(), "-o", out.string(), "--no-windows", "--linux", "/bin/true",
                   "--feed", (m_dir / "FEED").string()},
                  &output),
              0)
        << output;
    EXPECT_NE(output.find("counter 2 recorded"), std::string::npos) << output;
    ASSERT_EQ(RunTool({"dpkg-deb", "-x", (out / "kavo-demo_1.0.1_amd64.deb").string(), (m_dir / "root").string()}), 0);
    std::vector<PackedResource> pack;
    const std::string program = Read(m_dir / "root/usr/games/kavo-demo");
    ASSERT_TRUE(ReadResourcePack(std::string_view(program).substr(program.size() - ResourcePackSize(program)), pack));
    std::string document;
    for (const PackedResource& r : pack)
        if (r.id == IDR_OPERATOR) document = r.bytes;
    EXPECT_NE(document.find("<feedCounter value=\"2\"/>"), std::string::npos) << document;

    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* expected;
    } rows[] = {
        {"no Windows program",
         {tool, "build", m_brand.string(), "-o", (m_dir / "fresh").string(), "--windows", (m_dir / "none.exe").string()},
         "--windows PATH, or build without it (--no-windows)"},
        {"a feed folder that is not one",
         {tool, "build", m_brand.string(), "-o", (m_dir / "fresh").string(), "--no-windows", "--no-linux", "--feed",
          (m_dir / "nowhere").string()},
         "holds no manifest.xml and manifest.sig"},
        {"an unknown option", {tool, "publish", m_brand.string(), "--keys", "k", "-o", "f"},
         "unknown option or extra argument \"--keys\""},
        {"an unknown build option", {tool, "build", m_brand.string(), "-o", "x", "--windoze", "y"},
         "unknown option or extra argument \"--windoze\""},
        {"a passphrase variable that is not set",
         {tool, "publish", m_brand.string(), "--key", o.key, "-o", o.feed, "--key-passphrase-env", "KAVO_NO_SUCH_VARIABLE"},
         "--key-passphrase-env KAVO_NO_SUCH_VARIABLE: that environment variable is not set"},
        {"verify of a feed that is not there",
         {tool, "verify", (m_dir / "nowhere").string(), "--brand", m_brand.string()}, "manifest.xml: error: missing"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_NE(RunTool(r.args, &output), 0);
        EXPECT_NE(output.find(r.expected), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(m_dir / "fresh")) << "a failed build leaves no output folder";
    }
    EXPECT_EQ(RunTool({tool, "verify", (m_dir / "FEED").string(), "--brand", m_brand.string()}, &output), 0) << output;
    EXPECT_NE(output.find("counter 2, version 1.0.1"), std::string::npos) << output;
    EXPECT_NE(RunTool({tool, "verify", (m_dir / "FEED").string(), "--brand", m_brand.string(), "--counter", "3"}, &output), 0);
    EXPECT_NE(output.find("counter 2 is below 3"), std::string::npos) << output;
}

}  // namespace
}  // namespace kavo::brand

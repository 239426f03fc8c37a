// The rpm package and the rpm repository, with Debian's rpm, rpmbuild and
// createrepo_c: the brand's texts reach rpm as written, whatever macros or
// section names they hold; the package's requirements, repository file and
// keys; and every refusal of a publish, each leaving FEED/rpm/ as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "brand.h"
#include "openpgp.h"
#include "process.h"
#include "products.h"
#include "publish.h"
#include "rpm_package.h"
#include "rpm_repository.h"
#include "support/brand_folder.h"

namespace kavo::brand {
namespace {

namespace fs = std::filesystem;

using test::Read;
using test::Write;

// Tests that run Debian's rpm tools: skipped where they are not installed,
// unless the run requires them (CI installs them).
#define NEED_RPM_TOOLS()                                                                  \
    do {                                                                                  \
        if (FindProgram("rpmbuild").empty() || FindProgram("createrepo_c").empty()) {     \
            if (std::getenv("KAVO_E2E_REQUIRED")) FAIL() << "rpm or createrepo-c missing"; \
            GTEST_SKIP() << "rpm or createrepo-c not installed";                          \
        }                                                                                 \
    } while (0)

// The operator's gpg keyring for the whole suite (GNUPGHOME points at it):
// the brand's rpm key and another one, both without a passphrase.
class Keyring {
public:
    Keyring() {
        // The directory is named after the process id and removed first, so keys left by an
        // earlier run with the same id do not join this keyring.
        m_dir = fs::path(::testing::TempDir()) / ("kavo_rpm_gnupg_" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // gpg warns about a home directory that others can read, so only the owner gets access;
        // GNUPGHOME, set next, sends every later gpg run in this process here, including those
        // made by the code under test.
        fs::permissions(m_dir, fs::perms::owner_all);
        ::setenv("GNUPGHOME", m_dir.c_str(), 1);
        // Each key is kept as its fingerprint, or as an empty string when gpg could not make it.
        m_brand = Generate("Harbour Games rpm <rpm@harbour.example.org>");
        m_other = Generate("Someone Else <x@elsewhere.example>");
        m_brandPublic = Export(m_brand);
    }
    // gpgconf stops the agent that gpg started for this home directory before the directory is
    // deleted.
    ~Keyring() {
        std::string output;
        RunProgram({"gpgconf", "--homedir", m_dir.string(), "--kill", "all"}, m_dir, output);
        fs::remove_all(m_dir);
    }

    // A v4 fingerprint is 40 hexadecimal characters, and a failed Generate returns an empty
    // string, so both keys and the exported public key have to exist for this to be true.
    bool Ok() const { return m_brand.size() == 40 && m_other.size() == 40 && !m_brandPublic.empty(); }
    const std::string& BrandKey() const { return m_brand; }
    const std::string& OtherKey() const { return m_other; }
    const std::string& BrandPublicArmoured() const { return m_brandPublic; }

private:
    // Makes a sign-only ed25519 key with an empty passphrase that never expires, then finds its
    // fingerprint in gpg's colon listing; it returns an empty string if generation fails or the
    // listing has no "sec" record.
    std::string Generate(const std::string& user) {
        std::string output;
        RunOptions options;
        options.dir = m_dir;
        if (RunProgram({"gpg", "--batch", "--passphrase", "", "--quick-gen-key", user, "ed25519", "sign", "never"},
                       options, output) != 0)
            return {};
        // The colon listing goes to a file and is read back; the listing's exit status is not
        // checked, so a failed listing leaves found empty.
        options.standardOutput = m_dir / "colons";
        std::string colons;
        RunProgram({"gpg", "--batch", "--with-colons", "--list-secret-keys", user}, options, output);
        ReadFileBytes(options.standardOutput, colons);
        const std::vector<std::string> found = Fingerprints(colons, "sec");
        return found.empty() ? std::string() : found.front();
    }
    // Returns the armoured public key as gpg wrote it to public.asc, or an empty string if nothing
    // was written.
    std::string Export(const std::string& fingerprint) {
        RunOptions options;
        options.dir = m_dir;
        options.standardOutput = m_dir / "public.asc";
        std::string output, key;
        RunProgram({"gpg", "--batch", "--export", "--armor", fingerprint}, options, output);
        ReadFileBytes(options.standardOutput, key);
        return key;
    }

    fs::path m_dir;
    std::string m_brand, m_other, m_brandPublic;
};

const Keyring& Keys() {
    // A function-local static makes the keys once per test process, on first use, and runs the
    // destructor at exit, after every test has used them.
    static const Keyring keys;
    return keys;
}

// A brand made of texts rpm would read as macros or sections, where its
// spec file holds them.
Brand HostileBrand() {
    // Every text holds '%' forms that rpm expands in a spec file, such as a Lua call, a %( ) shell
    // command that would create /tmp/kavo-rpm-pwned, and section names after newlines; the tests
    // check that RpmSpec keeps them from being expanded or read as sections.
    Brand brand;
    brand.clientName = "棋局 %{lua:os.exit(3)} 100%";
    brand.info.package = "kavo-demo";
    brand.info.version = "1.2.3";
    brand.info.publisher = "Games %(touch /tmp/kavo-rpm-pwned) Ltd\n%files\n/etc/shadow";
    brand.info.contact = "players@kavo-demo.example.org";
    brand.info.official = "https://kavo-demo.example.org/%7Bx%7D?a=%{_topdir}";
    brand.info.summary = "%%description\n%description\nThe best %{?x:y} client";
    return brand;
}

TEST(RpmSpec, BrandTextsReachRpmAsWritten) {
    // Needs only rpmspec, which parses the spec as rpmbuild would without building anything.
    if (FindProgram("rpmspec").empty()) GTEST_SKIP() << "rpm not installed";
    const Brand brand = HostileBrand();
    std::string spec, error;
    // The single requirement comes back in %{REQUIRENAME}, so the query shows whether RpmSpec
    // passed it through unchanged.
    ASSERT_TRUE(RpmSpec(brand, PackageFiles(brand, "program"), {"libc.so.6()(64bit)"}, spec, error)) << error;
    const fs::path dir = fs::path(::testing::TempDir()) / ("kavo_rpm_spec_" + std::to_string(getpid()));
    fs::create_directories(dir);
    Write(dir / "kavo-demo.spec", spec);
    RunOptions options;
    options.dir = dir;
    options.standardOutput = dir / "query";
    std::string output, query;
    // The query format prints the summary, vendor, URL and requirement on one line each, then the
    // description, so the expected text below follows that order.
    ASSERT_EQ(RunProgram({"rpmspec", "--query", "--queryformat",
                          "%{SUMMARY}\n%{VENDOR}\n%{URL}\n%{REQUIRENAME}\n%{DESCRIPTION}", "kavo-demo.spec"},
                         options, output),
              0)
        << output << spec;
    ReadFileBytes(options.standardOutput, query);
    fs::remove_all(dir);
    // The description is wrapped into lines rpmlint accepts; no line starts
    // with one of the texts' '%' words.
    const size_t description = query.find("The game client");
    ASSERT_NE(description, std::string::npos) << query;
    // At least one newline after the description's start shows that the text was wrapped.
    EXPECT_NE(query.find('\n', description), std::string::npos) << query;
    std::replace(query.begin() + static_cast<std::ptrdiff_t>(description), query.end(), '\n', ' ');
    // Line ends became spaces; nothing else changed.
    EXPECT_EQ(query,
              "%%description %description The best %{?x:y} client\n"
              "Games %(touch /tmp/kavo-rpm-pwned) Ltd %files /etc/shadow\n"
              "https://kavo-demo.example.org/%7Bx%7D?a=%{_topdir}\n"
              "libc.so.6()(64bit)\n"
              "The game client " + About(brand) + " It is published by Games %(touch /tmp/kavo-rpm-pwned) Ltd %files /etc/shadow.")
        << spec;
    // The %( ) command in the publisher would have created this file had rpm run it.
    EXPECT_FALSE(fs::exists("/tmp/kavo-rpm-pwned"));
}

// Each case is something RpmSpec cannot write without rpm reading it differently: a glob
// character, a macro or a space in a file name, a macro in a requirement, or two requirements
// joined by a comma.
TEST(RpmSpec, RefusesWhatItCannotWriteSafely) {
    const Brand brand = HostileBrand();
    const struct {
        const char* what;
        std::vector<PackageFile> files;
        std::vector<std::string> requires;
    } cases[] = {
        {"a file name rpm would glob", {{"usr/share/metainfo/org.ex*ample.kavo_demo.metainfo.xml", "x"}}, {}},
        {"a file name with a macro", {{"usr/share/%{_topdir}/x", "x"}}, {}},
        {"a file name with a space", {{"usr/share/a b", "x"}}, {}},
        {"a requirement with a macro", {{"usr/games/kavo-demo", "x"}}, {"lib%{x}.so()(64bit)"}},
        {"two requirements in one", {{"usr/games/kavo-demo", "x"}}, {"liba.so()(64bit), libb.so()(64bit)"}},
    };
    // Every refusal has to give a reason that is not empty and fits on one line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string spec, error;
        EXPECT_FALSE(RpmSpec(brand, c.files, c.requires, spec, error));
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_FALSE(error.empty());
    }
}

// Skipped without readelf, which RpmRequires needs to read a program's needed libraries.
TEST(RpmPackage, RequiresTheLinkedLibrariesAndTheWebEngine) {
    if (FindProgram("readelf").empty()) GTEST_SKIP() << "binutils not installed";
    std::vector<std::string> requires;
    std::string error;
    // This test program, which links the C++ library.
    ASSERT_TRUE(RpmRequires(fs::read_symlink("/proc/self/exe"), requires, error)) << error;
    // Each requirement is in rpm's soname()(64bit) form, and the list has to include the C and C++
    // libraries and the web engine.
    for (const char* needed : {"libc.so.6()(64bit)", "libstdc++.so.6()(64bit)", "libwebkit2gtk-4.1.so.0()(64bit)"})
        EXPECT_NE(std::find(requires.begin(), requires.end(), needed), requires.end())
            << needed << " not in " << ::testing::PrintToString(requires);
    // Compares every pair once, so each library appears only once in the list.
    for (size_t i = 0; i < requires.size(); ++i)
        for (size_t j = i + 1; j < requires.size(); ++j) EXPECT_NE(requires[i], requires[j]);

    // A shell script is not an ELF file, so RpmRequires has to refuse it; requires is reused from
    // the call above.
    const fs::path notElf = fs::path(::testing::TempDir()) / ("kavo_rpm_not_elf_" + std::to_string(getpid()));
    Write(notElf, "#!/bin/sh\n");
    EXPECT_FALSE(RpmRequires(notElf, requires, error));
    fs::remove(notElf);
}

TEST(RpmPackage, TheRepositoryFileNamesTheFirstFeedAndThePackagesKey) {
    Brand brand;
    // A newline followed by [main] would start another section of the .repo file, and $basearch is
    // a variable dnf expands; the expected name shows each newline and the '$' turned into a
    // space.
    brand.clientName = "棋局\n[main]\nname=$basearch";
    brand.info.package = "kavo-demo";
    EXPECT_EQ(YumRepositoryFile(brand, "https://games.example.org/feed/"),
              "[kavo-demo]\n"
              "name=棋局 [main] name= basearch\n"
              "baseurl=https://games.example.org/feed/rpm/\n"
              "enabled=1\n"
              "gpgcheck=1\n"
              "repo_gpgcheck=1\n"
              "gpgkey=file:///etc/pki/rpm-gpg/RPM-GPG-KEY-kavo-demo\n");
    // What dnf would split the address at, or read as its variables, is
    // escaped; the closing slash is added.
    EXPECT_NE(YumRepositoryFile(brand, "https://a.example/$releasever/x,y z\n")
                  .find("baseurl=https://a.example/%24releasever/x%2Cy%20z%0A/rpm/\n"),
              std::string::npos);
    // The address and key bytes are passed as given; the key file's bytes are exactly the key
    // passed in.
    const std::vector<PackageFile> files = RpmRepositoryFiles(brand, "https://a.example/", "KEY");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "etc/yum.repos.d/kavo-demo.repo");
    EXPECT_EQ(files[1].path, "etc/pki/rpm-gpg/RPM-GPG-KEY-kavo-demo");
    EXPECT_EQ(files[1].bytes, "KEY");
}

class RpmChannel : public ::testing::Test {
protected:
    // SetUp fails at once if gpg could not make the keys, since every test here needs them.
    void SetUp() override {
        ASSERT_TRUE(Keys().Ok()) << "gpg could not make the test keys";
        // m_dir is removed first because KeyFilesOfTheBrand calls SetUp again for each case, and
        // each case has to start from a fresh copy of the brand.
        m_dir = fs::path(::testing::TempDir()) / ("kavo_rpm_channel_" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        m_brand = m_dir / "brand";
        test::CopyDemoBrand(m_brand);
        std::string error;
        // A new update key pair is written into keys, and the brand gets its public half as
        // update.pub.
        ASSERT_TRUE(WriteNewUpdateKey((m_dir / "keys").string(), error)) << error;
        fs::copy_file(m_dir / "keys" / "update.pub", m_brand / "update.pub");
        // The brand gets an updateFeed before its summary, because an rpm key without a feed is an
        // error, as KeyFilesOfTheBrand shows.
        test::Edit(m_brand / "operator.xml", "\t<summary",
                   "\t<updateFeed value=\"https://games.example.org/feed/\"/>\n\t<summary");
        // The brand's rpm.asc holds the public half of the keyring's brand key.
        Write(m_brand / "rpm.asc", Keys().BrandPublicArmoured());
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Returns all findings, one per line, so callers can search the text for "error"; brand is
    // filled even when there are findings.
    std::string Load(Brand& brand) {
        std::vector<Finding> findings;
        LoadBrand(m_brand.string(), brand, findings);
        std::string all;
        for (const Finding& f : findings) all += FormatFinding(f) + "\n";
        return all;
    }

    // The brand's .rpm, built into OUT with /bin/true as its program.
    fs::path Build(const std::string& out) {
        Brand brand;
        // Any finding with "error" fails the test but the build still runs, so the failure report
        // shows both the finding and the build error.
        const std::string findings = Load(brand);
        EXPECT_EQ(findings.find("error"), std::string::npos) << findings;
        fs::path written;
        std::string error;
        fs::create_directories(m_dir / out);
        EXPECT_TRUE(WriteRpmPackage(brand, Read("/bin/true"), "/bin/true", m_dir / out, written, error)) << error;
        return written;
    }

    // Stages a repository into m_dir/staged from the current FEED/rpm, signed with key and checked
    // against the brand's rpm key; on success it replaces FEED/rpm with the staged folder, and on
    // failure it leaves FEED/rpm as StageRpmRepository left it.
    bool Stage(const std::vector<fs::path>& packages, const std::string& key, std::string& error) {
        Brand brand;
        Load(brand);
        RpmRepositoryOptions options;
        options.signingKey = key;
        options.trusted = brand.rpmKey;
        const fs::path work = m_dir / "work", staged = m_dir / "staged";
        // work and staged are recreated on every call, so nothing from an earlier stage is carried
        // over.
        fs::remove_all(work);
        fs::remove_all(staged);
        fs::create_directories(work);
        std::vector<fs::path> leaving;
        // The callback answers false for every string it is given.
        const auto none = [](const std::string&) { return false; };
        if (!StageRpmRepository(m_dir / "FEED/rpm", staged, packages, "kavo-demo", none, options, work, leaving, error))
            return false;
        // What publish's move into the feed amounts to.
        fs::remove_all(m_dir / "FEED/rpm");
        fs::create_directories(m_dir / "FEED");
        fs::rename(staged, m_dir / "FEED/rpm");
        return true;
    }

    bool IndexVerifies(const Brand& brand, std::string& error) {
        const fs::path repodata = m_dir / "FEED/rpm/repodata";
        // Checks repomd.xml against its armoured detached signature with the brand's rpm key,
        // using m_dir as the working folder.
        return RpmIndexSigned(Read(repodata / "repomd.xml"), Read(repodata / "repomd.xml.asc"), brand.rpmKey, m_dir,
                              error);
    }

    // Every file of FEED/rpm/ and its bytes.
    std::map<std::string, std::string> Feed() {
        // Keys are full paths, so two maps are equal only when the same files exist with the same
        // bytes; the iterator throws if FEED/rpm does not exist.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir / "FEED" / "rpm"))
            if (entry.is_regular_file()) files[entry.path().string()] = Read(entry.path());
        return files;
    }

    fs::path m_dir, m_brand;
};

TEST_F(RpmChannel, KeyFilesOfTheBrand) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // written into the brand, "" removes
        bool feed;
        const char* finding;   // expected among the findings, or nullptr
        // Empty when the brand loads without any rpm key.
        const char* keyFile;   // the rpm key's file when it loads
    } cases[] = {
        {"rpm.asc of its own", {}, true, nullptr, "rpm.asc"},
        {"apt's key serves both", {{"rpm.asc", ""}, {"apt.asc", Keys().BrandPublicArmoured()}}, true, nullptr,
         "apt.asc"},
        {"no key at all", {{"rpm.asc", ""}}, true, nullptr, ""},
        {"not a key", {{"rpm.asc", "not a key\n"}}, true, "rpm.asc: error: not an OpenPGP public key", nullptr},
        {"a key but no feed", {}, false, "rpm.asc: error: an rpm repository key but no updateFeed", nullptr},
        {"both forms", {{"rpm.gpg", "x"}}, true, "rpm.asc: error: and rpm.gpg both hold a key", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp is called again so each case starts from a new copy of the brand with its feed and
        // rpm.asc.
        SetUp();
        if (!c.feed) test::Edit(m_brand / "operator.xml", "\t<updateFeed value=\"https://games.example.org/feed/\"/>\n", "");
        for (const auto& [name, bytes] : c.files) {
            // An empty text means the case removes that file from the brand.
            if (bytes.empty()) fs::remove(m_brand / name);
            else Write(m_brand / name, bytes);
        }
        Brand brand;
        const std::string findings = Load(brand);
        // A refused key is only checked for its finding; the loaded brand is not examined.
        if (c.finding) {
            EXPECT_NE(findings.find(c.finding), std::string::npos) << findings;
            continue;
        }
        EXPECT_EQ(findings.find("error"), std::string::npos) << findings;
        EXPECT_EQ(brand.rpmKeyFile, c.keyFile);
        // Whichever file holds the key, it is the keyring's brand key; in the apt.asc case that
        // file holds the same public key.
        if (*c.keyFile) {
            EXPECT_EQ(brand.rpmKey.fingerprints, std::vector<std::string>{Keys().BrandKey()});
        }
    }
}

TEST_F(RpmChannel, PublishesSignedAndRefusesWithTheFeedUnchanged) {
    // Skips without rpmbuild or createrepo_c, unless KAVO_E2E_REQUIRED is set, in which case it
    // fails.
    NEED_RPM_TOOLS();
    const fs::path first = Build("out-1");
    std::string error;
    ASSERT_TRUE(Stage({first}, Keys().BrandKey(), error)) << error;
    Brand brand;
    Load(brand);
    ASSERT_TRUE(IndexVerifies(brand, error)) << error;
    const std::map<std::string, std::string> published = Feed();
    const std::string pooled = (m_dir / "FEED/rpm/packages/kavo-demo-1.0.0-1.x86_64.rpm").string();
    ASSERT_EQ(published.count(pooled), 1u);
    // The package in the feed has to differ from the one built, because publishing signs it.
    EXPECT_NE(published.at(pooled), Read(first)) << "the pool's package is not signed";

    // The same build again changes no package; the metadata of more than
    // the last two indexes is not kept.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Stage({first}, Keys().BrandKey(), error)) << error;
    EXPECT_EQ(Feed().at(pooled), published.at(pooled));
    size_t primaries = 0;
    for (const auto& entry : fs::directory_iterator(m_dir / "FEED/rpm/repodata"))
        primaries += entry.path().filename().string().find("-primary.") != std::string::npos;
    EXPECT_GE(primaries, 1u);
    EXPECT_LE(primaries, 2u);
    // Every refusal below has to leave the feed exactly like this snapshot.
    const std::map<std::string, std::string> before = Feed();

    // Another build of the same version: another summary.
    test::Edit(m_brand / "operator.xml", "Desktop client of the demo board game", "Another build");
    const fs::path other = Build("out-2");
    // A PATH made of this folder finds gpg, rpm and rpmsign but not createrepo_c.
    const fs::path tools = m_dir / "tools";
    fs::create_directories(tools);
    for (const char* tool : {"gpg", "rpm", "rpmsign"}) fs::create_symlink(FindProgram(tool), tools / tool);
    const struct {
        const char* what;
        fs::path package;
        std::string key;
        std::string path;  // PATH while it runs; empty: as it is
        const char* message;
    } refusals[] = {
        {"another build of a published version", other, Keys().BrandKey(), "",
         "kavo-demo-1.0.0-1.x86_64.rpm already holds another build of this version: publish a higher version"},
        {"a key that is not the brand's", other, Keys().OtherKey(), "", " is not the brand's rpm key"},
        {"a key the keyring lacks", other, "0123456789ABCDEF0123456789ABCDEF01234567", "",
         ": no such private key in the gpg keyring"},
        {"no createrepo_c", other, Keys().BrandKey(), tools.string(),
         "createrepo_c not found: the rpm repository needs it (Debian: apt install createrepo-c)"},
    };
    // PATH is saved so it can be restored after each case, whatever the stage returns.
    const std::string path = std::getenv("PATH");
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        if (!r.path.empty()) ::setenv("PATH", r.path.c_str(), 1);
        EXPECT_FALSE(Stage({r.package}, r.key, error));
        ::setenv("PATH", path.c_str(), 1);
        // Each refusal has to name its reason in one line and leave every file of the feed
        // unchanged.
        EXPECT_NE(error.find(r.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(Feed() == before);
    }

    // A repomd.xml changed after signing no longer verifies.
    Write(m_dir / "FEED/rpm/repodata/repomd.xml", Read(m_dir / "FEED/rpm/repodata/repomd.xml") + "\n");
    // A trailing newline added after signing has to make the signature check fail.
    EXPECT_FALSE(IndexVerifies(brand, error));
}

// Needs no rpm tools, because it checks the refusal given when rpmbuild cannot be found.
TEST_F(RpmChannel, BuildNeedsRpmbuild) {
    Brand brand;
    Load(brand);
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (m_dir / "nothing").c_str(), 1);
    fs::path written;
    std::string error;
    const bool built = WriteRpmPackage(brand, "program", "/bin/true", m_dir, written, error);
    ::setenv("PATH", path.c_str(), 1);
    // PATH is restored before checking, so a failed check does not leave later tests without a
    // PATH.
    EXPECT_FALSE(built);
    EXPECT_EQ(error, "rpmbuild not found: the .rpm needs it (Debian: apt install rpm), or build with --no-rpm");
}

}  // namespace
}  // namespace kavo::brand

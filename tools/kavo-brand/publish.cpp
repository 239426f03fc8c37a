/*
 * Publishes a brand's signed update feed: it checks the brand and the signing key, verifies the
 * feed's current manifest and history, and then adds a new version taken from a `kavo-brand build`
 * output folder, pulls a version, or only renews settings and expiry. Publisher runs its steps in
 * a fixed order, and each step uses state an earlier one set: the brand, the previous manifest,
 * the release history, the build and the new manifest. BuildReader accepts a build only when every
 * program in it has the brand's version and update keys. Everything is signed and written into a
 * Stage folder beside the feed and checked there with VerifyFeed. Only then does Commit rename the
 * files into the feed in a fixed order, keeping backups so that a failure puts the old files back.
 */
#include "publish.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "apt_repository.h"
#include "authenticode.h"
#include "feed_check.h"
#include "pe_image.h"
#include "process.h"
#include "products.h"
#include "resource_ids.h"
#include "rpm_package.h"
#include "rpm_repository.h"
#include "skin/resource_pack.h"
#include "skin/wstring.h"
#include "skin/xml_document.h"
#include "update/version.h"
#include "update_keys.h"
#include "win_resources.h"

namespace kavo::brand {

namespace {

namespace fs = std::filesystem;
using update::Manifest;
using update::Version;

// The history lists every release the feed has published, with its update keys and setup, and is
// signed with the same key as the manifest; pulls and pins are worked out from it.
constexpr const char* kHistoryFile = "history.xml";
constexpr const char* kHistorySignatureFile = "history.sig";

// Anything that is not a regular file (missing, a folder) reads as failure. Reading up to end of
// file leaves eofbit set, so a full read counts as success.
bool ReadAll(const fs::path& path, std::string& out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

// Writes a new file that must not exist yet, with `mode`.
bool WriteNew(const fs::path& path, const std::string& bytes, mode_t mode, std::string& error) {
    // With O_EXCL an existing path is an error, so nothing is ever overwritten; O_NOFOLLOW also
    // refuses a symbolic link at the path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // open's mode is reduced by the umask; fchmod sets `mode` exactly, e.g. 0644 for a feed file
    // even under umask 077, and 0600 for a private key.
    bool ok = ::fchmod(fd, mode) == 0;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes at `done`; a return of 0 or -1
    // ends it as a failure.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // close comes first in the expression, so the descriptor is closed even after a failed write,
    // and a failing close also makes the write fail.
    ok = ::close(fd) == 0 && ok;
    if (!ok) error = "cannot write " + path.string();
    return ok;
}

// Sets `error` and returns false, so a check can fail with `return Fail(...)` in one line.
bool Fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// Equality is decided by update::CompareVersions, so two versions are the same exactly when that
// ordering calls them equal.
bool SameVersion(const Version& a, const Version& b) {
    return update::CompareVersions(a, b) == 0;
}

std::string Utf8(std::u16string_view s) {
    return WString(s).ToUtf8();
}

// Gives the keys separated by single spaces, or an empty string for none; ParseHistory splits them
// apart again.
std::string JoinKeys(const std::vector<std::string>& keys) {
    std::string out;
    for (const std::string& key : keys) out += (out.empty() ? "" : " ") + key;
    return out;
}

// What a `kavo-brand build` output folder holds of the brand's version.
struct Build {
    // Set to the brand's version by BuildReader::Read; every file of the build must match it.
    Version version;
    std::vector<std::string> keys;     // the update keys its programs carry (SHA-256s)
    // True only when a setup and its program were both found and passed every check.
    bool hasSetup = false;
    std::string setup;                 // the Windows setup's bytes
    // Whoever signed the setup, as WindowsFileSigner read it; NewVersion copies its subject and
    // key hash into the manifest.
    Signer setupSigner;
    std::vector<fs::path> packages;    // the client's package and its apt companion, when built
    // Empty unless an rpm is wanted (--rpm-key) and its program equals the .deb's.
    fs::path rpm;                      // the client's rpm package, when built
};

// The update keys a program's resources carry, as SHA-256s.
std::vector<std::string> KeyHashes(const std::vector<std::pair<int, std::string>>& pems) {
    std::vector<std::string> out;
    for (const auto& [id, pem] : pems)
        if (id == IDR_UPDATE_KEY || id == IDR_UPDATE_KEY_NEXT) out.push_back(PublicKeyHash(pem));
    std::sort(out.begin(), out.end());
    return out;
}

// Reads a `kavo-brand build` output folder and accepts it only when each Windows and Linux product
// found there has the brand's version and carries exactly the brand's update keys. It fills a
// Build with what a publish needs from it.
class BuildReader {
public:
    BuildReader(const Brand& brand, const std::string& from, bool wantPackages, bool wantRpm)
        : m_brand(brand), m_from(fs::absolute(fs::u8path(from))), m_fromText(from), m_wantPackages(wantPackages),
          m_wantRpm(wantRpm) {
        // The version and the sorted key hashes are worked out once here; Matches and SameKeys
        // compare every file against them.
        update::ParseVersion(brand.info.version, m_brandVersion);
        m_brandKeys = BrandKeyHashes(brand);
        std::sort(m_brandKeys.begin(), m_brandKeys.end());
    }

    // A folder may hold only the Windows build, only the Linux one, or both, but it must hold at
    // least one. A failure in Windows stops the read before Linux is looked at.
    bool Read(Build& build, std::string& error) {
        std::error_code ec;
        if (!fs::is_directory(m_from, ec))
            return Fail(error, "--from " + m_fromText + ": no such folder: give the -o folder of kavo-brand build");
        build.version = m_brandVersion;
        build.keys = m_brandKeys;
        bool found = false;
        if (!Windows(build, found, error) || !Linux(build, found, error)) return false;
        if (!found)
            return Fail(error, "--from " + m_fromText + " holds no build of " + m_brand.info.package + " " +
                                   m_brand.info.version + ": run kavo-brand build " + m_brand.dir + " -o " +
                                   m_fromText + " first");
        return true;
    }

private:
    // The setup and the program it installs: both, of the brand's version,
    // carrying the brand's keys.
    bool Windows(Build& build, bool& found, std::string& error) {
        const fs::path setup = m_from / fs::u8path(m_brand.clientName + "-setup.exe");
        const fs::path program = m_from / fs::u8path(m_brand.clientName + ".exe");
        std::error_code ec;
        // A setup and its program come from the same build, so exactly one of the two means the
        // build stopped partway.
        const bool hasSetup = fs::exists(setup, ec), hasProgram = fs::exists(program, ec);
        if (!hasSetup && !hasProgram) return true;
        if (hasSetup != hasProgram)
            return Fail(error, (hasSetup ? program : setup).u8string() +
                                   " is missing: the build did not finish; run kavo-brand build again");
        std::string programBytes;
        if (!ReadAll(setup, build.setup) || !ReadAll(program, programBytes))
            return Fail(error, "cannot read " + setup.u8string() + " or " + program.u8string());
        // Both executables' version resources must give the brand's version; the loop pairs each
        // path with its bytes so that errors name the right file.
        for (const auto& [file, bytes] : {std::pair{&setup, &build.setup}, {&program, &programBytes}}) {
            uint16_t parts[4];
            std::string why;
            if (!ExecutableVersion(*bytes, parts, &why)) return Fail(error, file->u8string() + ": " + why);
            if (!Matches(*file, parts, error)) return false;
        }
        std::vector<Resource> resources;
        std::string why;
        if (!ReadPeResources(programBytes, resources, &why)) return Fail(error, program.u8string() + ": " + why);
        std::vector<std::pair<int, std::string>> pems;
        // Only PEM resources with numeric names are kept, since KeyHashes picks by id.
        for (const Resource& r : resources)
            if (r.type.Matches(ResourceKey::Text(u"PEM")) && !r.name.IsText()) pems.push_back({r.name.id, r.data});
        if (!SameKeys(program, KeyHashes(pems), error)) return false;
        // Who signed it, for the record (a signed client holds a setup to its
        // own signer); a signature that is there but does not read is not
        // published.
        if (!WindowsFileSigner(build.setup, build.setupSigner, why)) return Fail(error, setup.u8string() + ": " + why);
        build.hasSetup = true;
        found = true;
        return true;
    }

    // The client's package: its control data and the keys its program carries.
    bool Linux(Build& build, bool& found, std::string& error) {
        // The file names are the package, the brand's version and the architecture: for package
        // "kavo" at "1.2.3" the client is "kavo_1.2.3_amd64.deb", and the companion is
        // AptSourcePackage's name with "_1.2.3_all.deb".
        const std::string suffix = "_" + m_brand.info.version + "_";
        const fs::path client = m_from / (m_brand.info.package + suffix + "amd64.deb");
        const fs::path companion = m_from / (AptSourcePackage(m_brand) + suffix + "all.deb");
        std::error_code ec;
        // Without this version's .deb, a Linux build is needed only when an apt key was given
        // (m_wantPackages). A package file of the same name but another version then means a stale
        // build, which gets its own message.
        if (!fs::exists(client, ec)) {
            // Another version's package is a forgotten build.
            for (auto it = fs::directory_iterator(m_from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
                const std::string name = it->path().filename().string();
                if (name.rfind(m_brand.info.package + "_", 0) == 0 && m_wantPackages)
                    return Fail(error, it->path().u8string() + " is not of version " + m_brand.info.version +
                                           " (the brand's): run kavo-brand build again");
            }
            if (m_wantPackages)
                return Fail(error, "--from " + m_fromText + " has no " + client.filename().string() +
                                       ": build the Linux package (with the brand's feed and apt key) first");
            return true;
        }
        // The companion is required only for an apt publish; otherwise it is just added when
        // present.
        if (m_wantPackages && !fs::exists(companion, ec))
            return Fail(error, "--from " + m_fromText + " has no " + companion.filename().string() +
                                   ": build the Linux package with the brand's feed and apt key first");
        // Once the client .deb is there it is always checked, so dpkg-deb is needed even when no
        // apt key was given.
        const std::string dpkgDeb = FindProgram("dpkg-deb");
        if (dpkgDeb.empty()) return Fail(error, "dpkg-deb not found: reading the package needs Debian's dpkg");
        TemporaryFolder work("kavo-brand-deb");
        std::string output;
        const fs::path root = work.Path() / "root";
        RunOptions run;
        run.dir = work.Path();
        // dpkg-deb prints the two fields as "Package: x" and "Version: y" lines; they go to a file
        // in the work folder and are read back from it.
        run.standardOutput = work.Path() / "fields";
        std::string fields;
        if (!work.Ok() || RunProgram({dpkgDeb, "--field", client.string(), "Package", "Version"}, run, output) != 0 ||
            !ReadAll(run.standardOutput, fields) ||
            RunProgram({dpkgDeb, "--extract", client.string(), root.string()}, work.Path(), output) != 0)
            return Fail(error, client.u8string() + ": dpkg-deb cannot read it: run kavo-brand build again");
        // The trailing newline makes the match exact, so package "kavo" does not accept "Package:
        // kavo-extra".
        if (fields.find("Package: " + m_brand.info.package + "\n") == std::string::npos)
            return Fail(error, client.u8string() + " is not the package " + m_brand.info.package);
        // The value runs from after "Version: " (9 characters) to the end of the line: "Version:
        // 1.2.3\n" gives "1.2.3". A missing field gives an empty string, which ParseVersion
        // rejects.
        const size_t at = fields.find("Version: ");
        const std::string version =
            at == std::string::npos ? std::string() : fields.substr(at + 9, fields.find('\n', at) - at - 9);
        uint16_t parts[4] = {0, 0, 0, 0};
        Version parsed;
        if (!update::ParseVersion(version, parsed)) return Fail(error, client.u8string() + ": its version does not read");
        std::copy(parsed.parts, parsed.parts + 4, parts);
        if (!Matches(client, parts, error)) return false;
        std::string program;
        std::vector<PackedResource> pack;
        // The branded program is the file usr/games/<package> of the extracted tree, and its
        // resource pack takes up its last ResourcePackSize bytes; the update keys are read from
        // that pack.
        if (!ReadAll(root / "usr/games" / m_brand.info.package, program) ||
            !ReadResourcePack(std::string_view(program).substr(program.size() - ResourcePackSize(program)), pack))
            return Fail(error, client.u8string() + " holds no branded program: run kavo-brand build again");
        std::vector<std::pair<int, std::string>> pems;
        for (const PackedResource& r : pack)
            if (r.type == "PEM") pems.push_back({r.id, r.bytes});
        if (!SameKeys(client, KeyHashes(pems), error)) return false;
        build.packages = {client};
        // The companion is added whenever it is present, even when no apt key was given.
        if (fs::exists(companion, ec)) build.packages.push_back(companion);
        // The .rpm is of the same build when it holds the same program.
        const fs::path rpm = m_from / RpmFileName(m_brand);
        // The rpm's copy of /usr/games/<package> must have the same SHA-256 as the .deb's program.
        // A matching version alone does not prove the rpm came from this same build.
        if (m_wantRpm) {
            std::string digest;
            if (!fs::exists(rpm, ec))
                return Fail(error, "--from " + m_fromText + " has no " + rpm.filename().string() +
                                       ": build the Linux packages (without --no-rpm) first");
            if (!RpmFileDigest(rpm, "/usr/games/" + m_brand.info.package, digest, error)) return false;
            if (digest != Sha256Hex(program))
                return Fail(error, rpm.u8string() + " holds another program than " + client.filename().string() +
                                       ": run kavo-brand build again (an .rpm left from an earlier build)");
            build.rpm = rpm;
        }
        found = true;
        return true;
    }

    // The four version parts from a PE resource or a parsed package version are compared with the
    // brand's version.
    bool Matches(const fs::path& file, const uint16_t (&parts)[4], std::string& error) {
        Version v;
        std::copy(parts, parts + 4, v.parts);
        if (SameVersion(v, m_brandVersion)) return true;
        return Fail(error, file.u8string() + " is version " + update::FormatVersion(v) + ", the brand is at " +
                               m_brand.info.version + ": run kavo-brand build again (a forgotten build)");
    }

    // Both lists are sorted, so equality means the same keys the same number of times. A program
    // carrying only update.pub fails when the brand also has update-next.pub.
    bool SameKeys(const fs::path& file, const std::vector<std::string>& keys, std::string& error) {
        if (keys == m_brandKeys) return true;
        return Fail(error, file.u8string() +
                               " carries other update keys than the brand's update.pub/update-next.pub: run "
                               "kavo-brand build again");
    }

    const Brand& m_brand;
    // m_fromText keeps the user's spelling for messages.
    fs::path m_from;  // absolute: the tools reading its files run in folders of their own
    std::string m_fromText;
    bool m_wantPackages, m_wantRpm;
    Version m_brandVersion;
    std::vector<std::string> m_brandKeys;
};

// A folder beside the feed (the same file system, so its files move in by
// rename), removed with what is left in it.
class Stage {
public:
    explicit Stage(const fs::path& feed) {
        std::string pattern = (feed.parent_path() / ("." + feed.filename().string() + ".kavo-publish.XXXXXX")).string();
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    // Removes whatever is still inside, including the backup links Commit made and the staged
    // files left after an abort; files already renamed into the feed are no longer in here.
    ~Stage() {
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    bool Ok() const { return !m_path.empty(); }
    // What becomes the feed; the scratch folders beside it.
    fs::path Feed() const { return m_path / "feed"; }
    fs::path Work() const { return m_path / "work"; }
    fs::path Backup() const { return m_path / "backup"; }

private:
    fs::path m_path;
};

// Everything one publish works from and makes, in order.
class Publisher {
public:
    // `o` is a reference, so the options must outlive the Publisher; Publish keeps both in one
    // call.
    explicit Publisher(const PublishOptions& options) : o(options), m_feed(FolderPath(options.feed)) {}

    // The order is needed: the lock is taken before the feed is read, so no other publish can
    // change it before this one commits. ReadFeed needs the brand, Compose needs the previous
    // manifest and the build, and CheckKeyPinned needs the new minimum version.
    bool Run(std::string& error) {
        return LoadBrand(error) && Lock(error) && ReadFeed(error) && ReadFrom(error) && Compose(error) &&
               CheckKeyPinned(error) && StageAndCommit(error);
    }

    // Closing the descriptor releases the flock.
    ~Publisher() {
        if (m_lock >= 0) ::close(m_lock);
    }

private:
    // Errors found by CheckBrand are printed and stop the publish; warnings are not printed. The
    // private key's public half must equal update.pub or update-next.pub, and its hash becomes
    // m_signingKey, which CheckKeyPinned looks for in every release that may still run.
    bool LoadBrand(std::string& error) {
        std::vector<Finding> findings;
        CheckBrand(o.brand, findings);
        if (HasErrors(findings)) {
            for (const Finding& f : findings)
                if (!f.warning) std::fprintf(stderr, "%s\n", FormatFinding(f).c_str());
            return Fail(error, o.brand + ": the brand has mistakes (kavo-brand check " + o.brand + "): nothing is published");
        }
        findings.clear();
        if (!brand::LoadBrand(o.brand, m_brand, findings)) return Fail(error, o.brand + ": the brand does not load");
        if (m_brand.info.updateFeeds.empty() || m_brand.updateKey.empty())
            return Fail(error, o.brand + " names no <updateFeed> in operator.xml or has no update.pub: its clients would check no feed");
        if (!ReadAll(fs::u8path(o.key), m_privateKey)) return Fail(error, "--key " + o.key + ": cannot be read");
        std::string publicPem;
        if (!PublicKeyOf(m_privateKey, publicPem, error, o.keyPassphrase))
            return Fail(error, "--key " + o.key + " " + error);
        if (!SamePublicKey(publicPem, m_brand.updateKey) &&
            (m_brand.updateKeyNext.empty() || !SamePublicKey(publicPem, m_brand.updateKeyNext)))
            return Fail(error, "--key " + o.key +
                                   " matches neither update.pub nor update-next.pub of the brand: its clients would refuse the feed");
        m_signingKey = PublicKeyHash(publicPem);
        if (!o.aptKey.empty() && m_brand.aptKeyFile.empty())
            return Fail(error, "--apt-key, but the brand has no apt.gpg or apt.asc: its packages would trust no repository");
        if (!o.rpmKey.empty() && m_brand.rpmKeyFile.empty())
            return Fail(error, "--rpm-key, but the brand has no rpm.gpg, rpm.asc, apt.gpg or apt.asc: its packages "
                               "would trust no repository");
        if (!o.from.empty() && !o.pull.empty()) return Fail(error, "--pull and --from: publish a pull and a new version one at a time");
        return true;
    }

    // One publish of a feed at a time (the daily cron job and one by hand
    // would both sign the next counter): a lock on the folder that holds
    // the feed, released when the process ends.
    bool Lock(std::string& error) {
        // The lock is on the feed's parent folder. LOCK_NB makes a second publish fail at once
        // instead of waiting. O_CLOEXEC keeps programs started later (dpkg-deb and the signing
        // tools) from inheriting the descriptor and holding the lock after this process ends.
        m_lock = ::open(m_feed.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_lock < 0) return Fail(error, "-o " + o.feed + ": the folder " + m_feed.parent_path().string() + " does not exist: check -o");
        if (::flock(m_lock, LOCK_EX | LOCK_NB) != 0)
            return Fail(error, "-o " + o.feed + ": another publish into this folder is running: let it finish, then publish again");
        return true;
    }

    // The feed's manifest and history, verified before anything in them is
    // reused, and the setup they name hashed again.
    bool ReadFeed(std::string& error) {
        std::error_code ec;
        const fs::path parent = m_feed.parent_path();
        if (!fs::is_directory(parent, ec))
            return Fail(error, "-o " + o.feed + ": the folder " + parent.string() + " does not exist: check -o");
        const fs::path manifestPath = m_feed / update::kManifestFile;
        const bool exists = fs::exists(manifestPath, ec);
        // A missing manifest is accepted only with --first, and then there is nothing to pull.
        if (!exists) {
            if (!o.first)
                return Fail(error, "-o " + o.feed + " holds no manifest.xml: check -o, or give --first to start a new feed");
            if (!o.pull.empty()) return Fail(error, "--pull: " + o.feed + " has published nothing yet");
            return true;
        }
        // --first over an existing manifest is refused, since Compose would start the counter at 1
        // again.
        if (o.first) return Fail(error, "--first, but " + manifestPath.string() + " exists: drop --first to publish to this feed");
        std::string bytes, signature;
        const std::string where = manifestPath.string();
        // The bytes are not trusted until they verify with one of the brand's keys, so they are
        // parsed only afterwards.
        if (!ReadAll(manifestPath, bytes) || !ReadAll(m_feed / update::kSignatureFile, signature) ||
            !SignedByBrand(m_brand, bytes, signature))
            return Fail(error, where + " does not verify with the brand's update.pub or update-next.pub (changed, or "
                                       "another brand's): restore the feed from a copy you trust; nothing is published");
        if (!update::ParseManifest(bytes, m_previous, error))
            return Fail(error, where + ": " + error + ": restore the feed from a copy you trust");
        if (m_previous.product != m_brand.info.package)
            return Fail(error, where + " is the feed of " + m_previous.product + ", not " + m_brand.info.package + ": check -o");
        m_hadManifest = true;

        const fs::path historyPath = m_feed / kHistoryFile;
        // The history is optional. When present it must verify and name this product; an empty
        // `error` after a parse means only the product differed.
        if (fs::exists(historyPath, ec)) {
            std::string product;
            if (!ReadAll(historyPath, bytes) || !ReadAll(m_feed / kHistorySignatureFile, signature) ||
                !SignedByBrand(m_brand, bytes, signature))
                return Fail(error, historyPath.string() + " does not verify with the brand's update.pub or "
                                                          "update-next.pub: restore the feed from a copy you trust");
            if (!ParseHistory(bytes, product, m_history, error) || product != m_brand.info.package)
                return Fail(error, historyPath.string() + ": " + (error.empty() ? "another brand's" : error) +
                                       ": restore the feed from a copy you trust");
        }
        // A feed from before the history: its current version is what it knows.
        if (!FindRelease(m_previous.version)) {
            // The release keeps the keys of a pin for its own version, when the manifest has one,
            // and the setup the manifest offers.
            Release current{m_previous.version, {}, m_previous.windowsSetup};
            for (const update::VersionPins& pins : m_previous.pins)
                if (SameVersion(pins.version, m_previous.version)) current.keys = pins.keys;
            m_history.push_back(current);
        }
        // The setup currently offered is hashed again, so a changed or missing file stops the
        // publish before anything is written.
        return SetupInFeed(m_previous.windowsSetup, error);
    }

    // The setup `s` names is in the feed, with the size and hash it says.
    bool SetupInFeed(const update::WindowsSetup& s, std::string& error) {
        // A release with no Windows setup has nothing to check.
        if (!s.present) return true;
        const fs::path path = m_feed / s.file;
        std::string bytes;
        if (!ReadAll(path, bytes))
            return Fail(error, path.string() + " is missing: put back the setup of that version (or publish a new one with --from)");
        if (bytes.size() != s.size || Sha256Hex(bytes) != s.sha256)
            return Fail(error, path.string() + " differs from the setup the feed signed (size or SHA-256): put back "
                                               "the setup of that version; nothing is published");
        return true;
    }

    // Returns a pointer into m_history, which stays valid only until the history grows.
    Release* FindRelease(const Version& v) {
        for (Release& r : m_history)
            if (SameVersion(r.version, v)) return &r;
        return nullptr;
    }

    bool ReadFrom(std::string& error) {
        if (o.from.empty()) return true;
        // Linux packages are required only for an apt publish and the rpm only for an rpm publish.
        BuildReader reader(m_brand, o.from, !o.aptKey.empty(), !o.rpmKey.empty());
        if (!reader.Read(m_build, error)) return false;
        // NewVersion clears the setup when the build has none, so without this check a feed that
        // offered Windows players a setup would stop offering one.
        if (m_hadManifest && m_previous.windowsSetup.present && !m_build.hasSetup)
            return Fail(error, "--from " + o.from + " has no Windows setup, and the feed offers one: build with --windows "
                                                    "too, or Windows players get no update");
        return true;
    }

    bool Compose(std::string& error) {
        Manifest& m = m_manifest;
        // --expires must be 1 to 366 days. A negative rollout means --rollout was not given, so
        // only values above 100 are refused here.
        if (o.expiresDays < 1 || o.expiresDays > 366) return Fail(error, "--expires takes 1 to 366 days");
        if (o.rollout > 100) return Fail(error, "--rollout takes 0 to 100 percent");
        // Settings carry over from the previous manifest. The first publish without a build offers
        // the brand's version fully rolled out.
        if (m_hadManifest) {
            m.version = m_previous.version;
            m.minimumVersion = m_previous.minimumVersion;
            m.windowsSetup = m_previous.windowsSetup;
            m.rollout = m_previous.rollout;
            m.pulled = m_previous.pulled;
        } else {
            // A first publish without a build: settings only, at the brand's version.
            update::ParseVersion(m_brand.info.version, m.version);
            m.rollout = 100;
        }
        // Pull and NewVersion are never both run, since LoadBrand refuses --pull with --from.
        // --rollout and --mandatory are applied after them, so they act on the version now
        // offered.
        if (!o.pull.empty() && !Pull(error)) return false;
        if (!o.from.empty() && !NewVersion(error)) return false;
        if (o.rollout >= 0) m.rollout = o.rollout;
        if (o.mandatory) m.minimumVersion = m.version;
        // A first publish without a build records its version in the history with no keys and no
        // setup.
        if (!m_hadManifest && o.from.empty()) m_history.push_back({m.version, {}, {}});
        m.product = m_brand.info.package;
        // Each publish signs a counter one higher than the feed's last, and VerifyFeed later
        // requires at least this counter.
        m.counter = m_hadManifest ? m_previous.counter + 1 : 1;
        m.signedAt = o.now;
        // The expiry is counted in seconds from `now`: --expires 30 gives now + 30 × 86400 = now +
        // 2,592,000.
        m.expiresAt = o.now + int64_t{o.expiresDays} * 86400;
        m.loginUrl = m_brand.loginUrl;
        m.officialUrl = m_brand.info.official;
        m.forumUrl = m_brand.info.forum;
        m.supportUrl = m_brand.info.support;
        m.rechargeUrl = m_brand.info.recharge;
        m.feeds = m_brand.info.updateFeeds;
        // The keys of every version that may still run.
        for (const Release& r : m_history)
            if (update::CompareVersions(r.version, m.minimumVersion) >= 0 && !r.keys.empty())
                m.pins.push_back({r.version, r.keys});
        if (m.rollout < 100 && !o.aptKey.empty())
            std::fprintf(stderr,
                         "warning: --rollout %d applies to Windows players only: apt offers %s to every Linux player "
                         "at its next update\n",
                         m.rollout, update::FormatVersion(m.version).c_str());
        return true;
    }

    // The new version must be above every release in the history, pulled ones included. With
    // history 1.2.0 and 1.3.0 (pulled), build 1.3.0 fails as "was pulled" and build 1.2.5 fails as
    // not higher than 1.3.0.
    bool NewVersion(std::string& error) {
        Manifest& m = m_manifest;
        m.version = m_build.version;
        for (const Release& r : m_history) {
            if (update::CompareVersions(m.version, r.version) > 0) continue;
            std::string why = "is not higher than the feed's " + update::FormatVersion(r.version);
            if (SameVersion(r.version, m.version))
                why = m_previous.IsPulled(r.version) ? "was pulled" : "is published already";
            return Fail(error, "version " + m_brand.info.version + " " + why +
                                   ": raise <version> in operator.xml and build again");
        }
        // The minimum resets only on a first publish; later ones keep the feed's minimum unless
        // --mandatory raises it.
        if (!m_hadManifest) m.minimumVersion = {};
        // A new version starts at rollout 100 with no setup; Compose may still lower the rollout.
        m.rollout = 100;
        m.windowsSetup = {};
        if (m_build.hasSetup) {
            update::WindowsSetup& s = m.windowsSetup;
            s.present = true;
            // The setup is published as package, version and "-setup.exe", so each version's file
            // name is different, and StageAndCommit refuses one that is already in the feed.
            s.file = m_brand.info.package + "-" + update::FormatVersion(m.version) + "-setup.exe";
            s.size = m_build.setup.size();
            s.sha256 = Sha256Hex(m_build.setup);
            s.signer = m_build.setupSigner.subject;
            s.signerKey = m_build.setupSigner.publicKeySha256;
        }
        // The release is recorded with the keys its programs carry, which later publishes pin and
        // check.
        m_history.push_back({m.version, m_build.keys, m.windowsSetup});
        return true;
    }

    // The pulled version leaves; when it was the one offered, the highest
    // version not pulled takes its place, with its setup.
    bool Pull(std::string& error) {
        // m.pulled already holds the feed's earlier pulls, so pulling a version twice is refused.
        Manifest& m = m_manifest;
        Version pulled;
        if (!update::ParseVersion(o.pull, pulled)) return Fail(error, "--pull " + o.pull + " is not a version");
        if (!FindRelease(pulled))
            return Fail(error, "--pull " + o.pull + ": " + o.feed + " never published that version");
        if (m.IsPulled(pulled)) return Fail(error, "--pull " + o.pull + ": that version is pulled already");
        m.pulled.push_back(pulled);
        // Pulling a version that is not the one offered only adds it to the pulled list.
        if (!SameVersion(pulled, m.version)) return true;
        // The replacement is the highest release not pulled; its setup must still be in the feed.
        // E.g. offered 1.3.0 with minimum 1.3.0: pulling 1.3.0 with 1.2.0 in the history offers
        // 1.2.0 and lowers the minimum to 1.2.0.
        const Release* best = nullptr;
        for (const Release& r : m_history)
            if (!m.IsPulled(r.version) && (!best || update::CompareVersions(r.version, best->version) > 0)) best = &r;
        if (!best)
            return Fail(error, "--pull " + o.pull + ": no earlier version is left to offer: publish a fixed version with --from");
        if (!SetupInFeed(best->setup, error)) return false;
        m.version = best->version;
        m.windowsSetup = best->setup;
        if (update::CompareVersions(m.minimumVersion, m.version) > 0) m.minimumVersion = m.version;
        return true;
    }

    // Every version that may still run must carry the signing key, or its
    // clients refuse every manifest from now on.
    bool CheckKeyPinned(std::string& error) {
        for (const Release& r : m_history) {
            // Releases below the minimum are skipped, as in Compose's pins.
            if (update::CompareVersions(r.version, m_manifest.minimumVersion) < 0) continue;
            const std::string v = update::FormatVersion(r.version);
            // A release with no recorded keys cannot be checked, so it only gets a warning.
            if (r.keys.empty()) {
                std::fprintf(stderr,
                             "warning: %s: the feed does not record which update keys version %s carries (published "
                             "before kavo-brand recorded them): make sure its programs carry the key you sign with\n",
                             o.feed.c_str(), v.c_str());
                continue;
            }
            if (std::find(r.keys.begin(), r.keys.end(), m_signingKey) == r.keys.end())
                return Fail(error, "--key " + o.key + ": version " + v +
                                       ", which may still run, does not carry this key and would refuse the feed: sign "
                                       "with a key it carries, or first make a version carrying both keys the "
                                       "minimum (--mandatory)");
        }
        return true;
    }

    // Nothing in the feed changes until the staged feed is complete and verifies. On any earlier
    // return the Stage destructor deletes the work.
    bool StageAndCommit(std::string& error) {
        Stage stage(m_feed);
        std::error_code ec;
        if (!stage.Ok() || !fs::create_directories(stage.Feed(), ec) || !fs::create_directories(stage.Work(), ec))
            return Fail(error, "cannot make a folder beside " + o.feed + " to prepare the publish in: " +
                                   (ec ? ec.message() : std::strerror(errno)));
        const fs::path staged = stage.Feed();
        // The setup the manifest names: new from the build, or the feed's own
        // (linked, for the check below).
        const update::WindowsSetup& s = m_manifest.windowsSetup;
        if (s.present) {
            // A new setup must not already be in the feed under its name, since Commit would
            // otherwise rename it over the file the feed signed before.
            if (!o.from.empty() && m_build.hasSetup) {
                if (fs::exists(m_feed / s.file, ec))
                    return Fail(error, (m_feed / s.file).string() + " exists already: publish a higher version");
                if (!WriteNew(staged / s.file, m_build.setup, 0644, error)) return false;
            } else {
                // A hard link has the same inode as the feed's file, so Commit skips it. If
                // linking fails, a copy is made, and Commit renames it over the original, whose
                // bytes SetupInFeed already checked.
                fs::create_hard_link(m_feed / s.file, staged / s.file, ec);
                if (ec) fs::copy_file(m_feed / s.file, staged / s.file, ec);
                if (ec) return Fail(error, "cannot stage " + (m_feed / s.file).string() + ": " + ec.message());
            }
        }
        // StageApt and StageRpm give the files to remove relative to their own repository;
        // prefixing "apt" or "rpm" makes them relative to the feed.
        std::vector<fs::path> leaving, rpmLeaving;
        if (!StageApt(stage, leaving, error) || !StageRpm(stage, rpmLeaving, error)) return false;
        for (fs::path& file : leaving) file = "apt" / file;
        for (const fs::path& file : rpmLeaving) leaving.push_back("rpm" / file);

        const std::string history = WriteHistory(m_brand.info.package, m_history);
        const std::string manifest = update::WriteManifest(m_manifest);
        std::string manifestSignature, historySignature;
        // The manifest and history are signed with the same key and passphrase. Writing uses
        // WriteNew, which fails if a file already exists in the stage.
        if (!SignBytes(m_privateKey, manifest, manifestSignature, error, o.keyPassphrase) ||
            !SignBytes(m_privateKey, history, historySignature, error, o.keyPassphrase) ||
            !WriteNew(staged / update::kManifestFile, manifest, 0644, error) ||
            !WriteNew(staged / update::kSignatureFile, manifestSignature, 0644, error) ||
            !WriteNew(staged / kHistoryFile, history, 0644, error) ||
            !WriteNew(staged / kHistorySignatureFile, historySignature, 0644, error))
            return false;

        // What the clients and apt will check, checked on the staged feed.
        VerifyOptions verify;
        verify.now = o.now;
        // The staged manifest must have at least this publish's counter; any finding that is not a
        // warning aborts before Commit.
        verify.minimumCounter = m_manifest.counter;
        verify.apt = !o.aptKey.empty();
        verify.rpm = !o.rpmKey.empty();
        std::vector<Finding> findings;
        VerifyFeed(staged.string(), m_brand, verify, findings);
        for (const Finding& f : findings)
            if (!f.warning) return Fail(error, "the prepared feed does not verify: " + FormatFinding(f));
        if (!Commit(stage, leaving, error)) return false;

        if (s.present && !o.from.empty())
            std::printf("%s (%ju bytes)\n", (m_feed / s.file).string().c_str(), static_cast<uintmax_t>(s.size));
        if (!o.aptKey.empty())
            std::printf("%s: %zu package(s) added, valid for %d days\n", (m_feed / "apt").string().c_str(),
                        m_build.packages.size(), o.expiresDays);
        if (!o.rpmKey.empty())
            std::printf("%s: %d package(s) added, signed and indexed\n", (m_feed / "rpm").string().c_str(),
                        m_build.rpm.empty() ? 0 : 1);
        std::printf("%s: counter %ju, version %s, expires %s\n", (m_feed / update::kManifestFile).string().c_str(),
                    static_cast<uintmax_t>(m_manifest.counter), update::FormatVersion(m_manifest.version).c_str(),
                    update::FormatUtcTime(m_manifest.expiresAt).c_str());
        return true;
    }

    // The `pulled` test parses a package's version and asks the new manifest whether it is pulled;
    // a name whose version does not parse counts as not pulled.
    bool StageApt(const Stage& stage, std::vector<fs::path>& leaving, std::string& error) {
        const fs::path current = m_feed / "apt";
        auto pulled = [&](const std::string& version) {
            Version v;
            return update::ParseVersion(version, v) && m_manifest.IsPulled(v);
        };
        // Without --apt-key the index cannot be signed again, so a pool that still holds a pulled
        // version stops the publish rather than keep offering it.
        if (o.aptKey.empty()) {
            if (!m_brand.aptKeyFile.empty())
                std::fprintf(stderr, "warning: no --apt-key: %s is left as it is (its Valid-Until is not renewed)\n",
                             current.string().c_str());
            // A pulled version must not stay in the index.
            std::error_code ec;
            for (auto it = fs::directory_iterator(current / "pool/main", ec); !ec && it != fs::directory_iterator();
                 it.increment(ec))
                if (pulled(PackageFileVersion(it->path().filename().string())))
                    return Fail(error, "--pull " + o.pull + ": " + current.string() +
                                           " still offers it to Linux players: add --apt-key to take it out of the index");
            return true;
        }
        AptRepositoryOptions apt;
        apt.signingKey = o.aptKey;
        apt.passphraseFile = o.aptPassphraseFile;
        apt.trusted = m_brand.aptKey;
        apt.validDays = o.expiresDays;
        apt.origin = m_brand.info.publisher;
        apt.label = m_brand.info.package;
        // The repository is rebuilt in the stage from the current one, with the build's packages
        // added and pulled ones left out; the files to remove from the live feed come back in
        // `leaving`.
        return StageAptRepository(current, stage.Feed() / "apt", m_build.packages, pulled, apt, stage.Work(), leaving,
                                  error);
    }

    bool StageRpm(const Stage& stage, std::vector<fs::path>& leaving, std::string& error) {
        const fs::path current = m_feed / "rpm";
        auto pulled = [&](const std::string& version) {
            Version v;
            return update::ParseVersion(version, v) && m_manifest.IsPulled(v);
        };
        // As with apt, an rpm repository without --rpm-key cannot drop a pulled package from its
        // index, so holding one is an error.
        if (o.rpmKey.empty()) {
            // A pulled version must not stay in the index.
            std::error_code ec;
            for (auto it = fs::directory_iterator(current / "packages", ec); !ec && it != fs::directory_iterator();
                 it.increment(ec))
                if (pulled(RpmFileVersion(m_brand.info.package, it->path().filename().string())))
                    return Fail(error, "--pull " + o.pull + ": " + current.string() +
                                           " still offers it to Linux players: add --rpm-key to take it out of the index");
            return true;
        }
        RpmRepositoryOptions rpm;
        rpm.signingKey = o.rpmKey;
        rpm.passphraseFile = o.rpmPassphraseFile;
        rpm.trusted = m_brand.rpmKey;
        std::vector<fs::path> packages;
        // A publish without an rpm build adds no package.
        if (!m_build.rpm.empty()) packages.push_back(m_build.rpm);
        const fs::path work = stage.Work() / "rpm";
        std::error_code ec;
        fs::create_directories(work, ec);
        return StageRpmRepository(current, stage.Feed() / "rpm", packages, m_brand.info.package, pulled, rpm, work,
                                  leaving, error);
    }

    // Moves the staged files into the feed: new files first, the index
    // before InRelease, the manifest's signature before the manifest (a
    // client reading in between refuses the pair and reads both again at its
    // next pass). Each file replaced is kept by a hard link until all have
    // moved, so a failure puts every one back.
    bool Commit(const Stage& stage, const std::vector<fs::path>& leaving, std::string& error) {
        // Collects every staged file relative to the stage. Ranks: 0 packages and setups, 1 apt
        // index files and repomd.xml.asc, 2 InRelease and repomd.xml, 3 the history pair, 4 the
        // manifest's signature, 5 the manifest. stable_sort keeps files of one rank in the order
        // they were found.
        std::vector<fs::path> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(stage.Feed(), ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), stage.Feed(), ec));
        if (ec) return Fail(error, "cannot read the prepared feed: " + ec.message());
        auto rank = [](const fs::path& p) {
            const std::string name = p.generic_string();
            if (name == update::kManifestFile) return 5;
            if (name == update::kSignatureFile) return 4;
            if (name == kHistoryFile || name == kHistorySignatureFile) return 3;
            if (name.rfind("apt/dists/", 0) == 0) return p.filename() == "InRelease" ? 2 : 1;
            // repomd.xml's signature before it, as the manifest's.
            if (name == "rpm/repodata/repomd.xml.asc") return 1;
            if (name == "rpm/repodata/repomd.xml") return 2;
            return 0;
        };
        std::stable_sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) { return rank(a) < rank(b); });

        struct Done {
            // The target and its backup link in the stage, so undo can restore what was there
            // before.
            fs::path target, backup;  // backup empty: the file is new
        };
        std::vector<Done> done;
        std::vector<fs::path> madeFolders;
        // Steps are undone newest first: new files are removed and replaced files are renamed back
        // from their backups. Folders are then removed deepest first, and removing a folder that
        // still holds files fails quietly.
        auto undo = [&] {
            std::error_code ignored;
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                if (it->backup.empty()) fs::remove(it->target, ignored);
                else fs::rename(it->backup, it->target, ignored);
            }
            for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) fs::remove(*it, ignored);
        };
        fs::create_directories(stage.Backup(), ec);
        for (size_t i = 0; i < files.size(); ++i) {
            const fs::path from = stage.Feed() / files[i], target = m_feed / files[i];
            struct stat a {}, b {};
            // When the target is already the same inode as the staged file (the linked setup),
            // there is nothing to move. lstat looks at a link at the target itself.
            const bool there = ::lstat(target.c_str(), &b) == 0;
            if (there && ::stat(from.c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) continue;
            // Folders missing before this step are recorded, outermost first, so undo can remove
            // the ones made here.
            for (fs::path folder = target.parent_path(); !fs::exists(folder, ec); folder = folder.parent_path())
                madeFolders.insert(madeFolders.begin(), folder);
            fs::create_directories(target.parent_path(), ec);
            Done step{target, {}};
            if (!ec && there) {
                // The backup is a hard link in the stage, named by the file's index. The stage is
                // on the feed's file system, so linking works and the old bytes survive the
                // rename.
                step.backup = stage.Backup() / std::to_string(i);
                fs::create_hard_link(target, step.backup, ec);
            }
            // rename replaces the target in one step, so a reader sees either the old file or the
            // new one.
            if (!ec) fs::rename(from, target, ec);
            if (ec) {
                error = "cannot move " + target.string() + " into place (" + ec.message() +
                        "): the feed is left as it was";
                undo();
                return false;
            }
            done.push_back(step);
        }
        // Pulled packages now stand in apt/pulled/ and rpm/pulled/; their pool
        // entries go, and rpm metadata no index names.
        for (const fs::path& file : leaving) fs::remove(m_feed / file, ec);
        return true;
    }

    const PublishOptions& o;
    fs::path m_feed;
    int m_lock = -1;
    Brand m_brand;
    std::string m_privateKey, m_signingKey;
    bool m_hadManifest = false;
    Manifest m_previous, m_manifest;
    std::vector<Release> m_history;
    Build m_build;
};

}  // namespace

// Makes update.key and update.pub in `dir`. It refuses when either file exists, and WriteNew's
// O_EXCL refuses again if one appears in between. The private key is written 0600 and the public
// key 0644.
bool WriteNewUpdateKey(const std::string& dir, std::string& error, const std::string& passphrase) {
    const fs::path folder = fs::u8path(dir);
    const fs::path privatePath = folder / "update.key";
    const fs::path publicPath = folder / "update.pub";
    std::error_code ec;
    if (fs::exists(privatePath, ec) || fs::exists(publicPath, ec)) {
        error = folder.string() + " already holds a key: a key is never replaced (a lost old key stops every client's updates)";
        return false;
    }
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot make " + folder.string() + ": " + ec.message();
        return false;
    }
    std::string privatePem, publicPem;
    if (!GenerateUpdateKey(privatePem, publicPem, error, passphrase)) return false;
    return WriteNew(privatePath, privatePem, 0600, error) && WriteNew(publicPath, publicPem, 0644, error);
}

// Each release becomes one element, such as <release version="…" keys="k1 k2"
// file="kavo-…-setup.exe" size="1234" sha256="…"/>. The setup attributes appear only when the
// release had a setup, and signer and signerKey only when set.
std::string WriteHistory(const std::string& product, const std::vector<Release>& releases) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kavoHistory>\n";
    out += "\t<product value=\"" + XmlText(product) + "\"/>\n";
    for (const Release& r : releases) {
        out += "\t<release version=\"" + update::FormatVersion(r.version) + "\" keys=\"" + JoinKeys(r.keys) + "\"";
        const update::WindowsSetup& s = r.setup;
        if (s.present) {
            out += " file=\"" + XmlText(s.file) + "\" size=\"" + std::to_string(s.size) + "\" sha256=\"" +
                   s.sha256 + "\"";
            if (!s.signer.empty()) out += " signer=\"" + XmlText(s.signer) + "\"";
            if (!s.signerKey.empty()) out += " signerKey=\"" + s.signerKey + "\"";
        }
        out += "/>\n";
    }
    return out + "</kavoHistory>\n";
}

// Elements other than product and release are ignored; with several product elements the last one
// wins. A release with an empty file attribute has no setup.
bool ParseHistory(const std::string& bytes, std::string& product, std::vector<Release>& releases,
                  std::string& error) {
    releases.clear();
    XmlDocument document;
    if (!document.LoadFromMem(bytes.data(), bytes.size()) || document.GetRoot().GetName() != u"kavoHistory")
        return Fail(error, "not a feed history");
    for (XmlNode child = document.GetRoot().GetChild(); child.IsValid(); child = child.GetSibling()) {
        if (child.GetName() == u"product") product = Utf8(child.GetAttributeValue(u"value"));
        if (child.GetName() != u"release") continue;
        Release r;
        const std::string version = Utf8(child.GetAttributeValue(u"version"));
        if (!update::ParseVersion(version, r.version)) return Fail(error, "release \"" + version + "\" is not a version");
        const std::string keys = Utf8(child.GetAttributeValue(u"keys"));
        // Keys are split on single spaces and empty pieces are skipped, so "a  b" gives a and b,
        // and a missing keys attribute gives none.
        for (size_t at = 0; at < keys.size();) {
            const size_t end = std::min(keys.find(' ', at), keys.size());
            if (end > at) r.keys.push_back(keys.substr(at, end - at));
            at = end + 1;
        }
        update::WindowsSetup& s = r.setup;
        s.file = Utf8(child.GetAttributeValue(u"file"));
        if (!s.file.empty()) {
            s.present = true;
            s.sha256 = Utf8(child.GetAttributeValue(u"sha256"));
            s.signer = Utf8(child.GetAttributeValue(u"signer"));
            s.signerKey = Utf8(child.GetAttributeValue(u"signerKey"));
            const std::string size = Utf8(child.GetAttributeValue(u"size"));
            // The file must be a plain file name as update::IsPlainFileName decides. The size must
            // be 1 to 12 decimal digits, which keeps std::stoull below 10^12 and from throwing.
            if (!update::IsPlainFileName(s.file) || size.empty() ||
                size.find_first_not_of("0123456789") != std::string::npos || size.size() > 12)
                return Fail(error, "release " + version + " names a setup that does not read");
            s.size = std::stoull(size);
        }
        releases.push_back(std::move(r));
    }
    return true;
}

// Returns 0 on success, or 1 after printing the error to stderr. The lock is released when the
// Publisher is destroyed at return.
int Publish(const PublishOptions& options) {
    Publisher publisher(options);
    std::string error;
    if (!publisher.Run(error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace kavo::brand

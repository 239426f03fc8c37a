#include "publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "authenticode.h"
#include "pe_image.h"
#include "products.h"
#include "update/version.h"
#include "update_keys.h"

namespace kavo::brand {

namespace {

namespace fs = std::filesystem;
using update::Manifest;

bool ReadAll(const fs::path& path, std::string& out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

// Writes a new file that must not exist yet, with `mode`.
bool WriteNew(const fs::path& path, const std::string& bytes, mode_t mode, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) error = "cannot write " + path.string();
    return ok;
}

// Replaces a file through a temporary one beside it, so a reader never sees half of it.
bool Replace(const fs::path& path, const std::string& bytes, std::string& error) {
    const fs::path temporary = path.string() + ".new";
    std::error_code ec;
    fs::remove(temporary, ec);
    if (!WriteNew(temporary, bytes, 0644, error)) return false;
    fs::rename(temporary, path, ec);
    if (ec) {
        error = "cannot replace " + path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// The Windows setup a build wrote into `out` (its name follows the client's).
fs::path BuiltSetup(const Brand& brand, const fs::path& out) {
    return out / fs::u8path(brand.clientName + "-setup.exe");
}

}  // namespace

bool WriteNewUpdateKey(const std::string& dir, std::string& error) {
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
    if (!GenerateUpdateKey(privatePem, publicPem, error)) return false;
    return WriteNew(privatePath, privatePem, 0600, error) && WriteNew(publicPath, publicPem, 0644, error);
}

bool LoadPublishBrand(Publication& p, std::string& error) {
    std::vector<Finding> findings;
    CheckBrand(p.options.brand, findings);
    if (HasErrors(findings)) {
        for (const Finding& f : findings) std::fprintf(stderr, "%s\n", FormatFinding(f).c_str());
        error = "the brand has mistakes (kavo-brand check " + p.options.brand + "): nothing is published";
        return false;
    }
    findings.clear();
    if (!LoadBrand(p.options.brand, p.brand, findings)) {
        error = "the brand does not load";
        return false;
    }
    if (p.brand.info.updateFeeds.empty() || p.brand.updateKey.empty()) {
        error = "the brand names no <updateFeed> in operator.xml or has no update.pub: its clients would check no feed";
        return false;
    }
    if (!ReadAll(fs::u8path(p.options.key), p.privateKey)) {
        error = "cannot read the key " + p.options.key;
        return false;
    }
    std::string publicPem;
    if (!PublicKeyOf(p.privateKey, publicPem, error)) {
        error = p.options.key + " " + error;
        return false;
    }
    if (!SamePublicKey(publicPem, p.brand.updateKey) &&
        (p.brand.updateKeyNext.empty() || !SamePublicKey(publicPem, p.brand.updateKeyNext))) {
        error = p.options.key + " matches neither update.pub nor update-next.pub of the brand: its clients would refuse the feed";
        return false;
    }
    return true;
}

bool ReadCurrentFeed(Publication& p, std::string& error) {
    const fs::path feed = fs::u8path(p.options.feed);
    std::string bytes;
    std::error_code ec;
    if (!fs::exists(feed / update::kManifestFile, ec)) return true;
    if (!ReadAll(feed / update::kManifestFile, bytes) || !update::ParseManifest(bytes, p.previous, error)) {
        error = (feed / update::kManifestFile).string() + ": " + (error.empty() ? "cannot be read" : error) +
                ": not replaced";
        return false;
    }
    if (p.previous.product != p.brand.info.package) {
        error = (feed / update::kManifestFile).string() + " is the feed of " + p.previous.product + ", not " +
                p.brand.info.package;
        return false;
    }
    p.hadManifest = true;
    return true;
}

bool ComposeManifest(Publication& p, std::string& error) {
    const PublishOptions& o = p.options;
    if (o.expiresDays < 1 || o.expiresDays > 366) {
        error = "--expires takes 1 to 366 days";
        return false;
    }
    if (o.rollout > 100) {
        error = "--rollout takes 0 to 100 percent";
        return false;
    }
    Manifest& m = p.manifest;
    const bool newVersion = !o.from.empty();
    if (newVersion) {
        update::ParseVersion(p.brand.info.version, m.version);
        if (p.hadManifest && update::CompareVersions(m.version, p.previous.version) <= 0) {
            error = "version " + p.brand.info.version + " is not higher than the feed's " +
                    update::FormatVersion(p.previous.version) + ": raise <version> in operator.xml";
            return false;
        }
        // Every version may keep running unless --mandatory says otherwise.
        if (p.hadManifest) m.minimumVersion = p.previous.minimumVersion;
        m.rollout = o.rollout >= 0 ? o.rollout : 100;
    } else if (p.hadManifest) {
        // A republish: the same version and setup, new expiry and settings.
        m.version = p.previous.version;
        m.minimumVersion = p.previous.minimumVersion;
        m.windowsSetup = p.previous.windowsSetup;
        m.rollout = o.rollout >= 0 ? o.rollout : p.previous.rollout;
    } else {
        // The first publish without a build: settings only, at the brand's version.
        update::ParseVersion(p.brand.info.version, m.version);
        m.rollout = o.rollout >= 0 ? o.rollout : 100;
    }
    if (o.mandatory) m.minimumVersion = m.version;
    m.product = p.brand.info.package;
    m.counter = p.hadManifest ? p.previous.counter + 1 : 1;
    m.signedAt = o.now;
    m.expiresAt = o.now + int64_t{o.expiresDays} * 86400;
    m.loginUrl = p.brand.loginUrl;
    m.officialUrl = p.brand.info.official;
    m.forumUrl = p.brand.info.forum;
    m.supportUrl = p.brand.info.support;
    m.rechargeUrl = p.brand.info.recharge;
    m.feeds = p.brand.info.updateFeeds;
    return true;
}

bool CopyWindowsSetup(Publication& p, std::string& error) {
    if (p.options.from.empty()) return true;
    const fs::path setup = BuiltSetup(p.brand, fs::u8path(p.options.from));
    std::error_code ec;
    if (!fs::exists(setup, ec)) {
        std::fprintf(stderr, "warning: %s has no Windows setup: the feed offers none\n", p.options.from.c_str());
        p.manifest.windowsSetup = {};
        return true;
    }
    std::string bytes;
    if (!ReadAll(setup, bytes)) {
        error = "cannot read " + setup.string();
        return false;
    }
    update::WindowsSetup& s = p.manifest.windowsSetup;
    s.present = true;
    s.file = p.brand.info.package + "-" + update::FormatVersion(p.manifest.version) + "-setup.exe";
    s.size = bytes.size();
    s.sha256 = Sha256Hex(bytes);
    // Who signed it, for the record (a signed client holds a setup to its own
    // signer); a signature that is there but does not read is not published.
    std::string signature, notPe;
    if (PeSignature(bytes, signature, &notPe) && !signature.empty()) {
        Signer signer;
        if (!WindowsFileSigner(bytes, signer, error)) {
            error = setup.string() + ": " + error;
            return false;
        }
        s.signer = signer.subject;
    }
    const fs::path target = fs::u8path(p.options.feed) / s.file;
    fs::create_directories(target.parent_path(), ec);
    if (!Replace(target, bytes, error)) return false;
    p.windowsSetupSource = setup.string();
    std::printf("%s (%ju bytes)\n", target.string().c_str(), static_cast<uintmax_t>(s.size));
    return true;
}

bool WriteLinuxRepository(Publication& p, std::string& error) {
    const PublishOptions& o = p.options;
    const fs::path feed = fs::u8path(o.feed);
    std::error_code ec;
    if (o.aptKey.empty()) {
        if (!p.brand.aptKeyFile.empty())
            std::fprintf(stderr, "warning: no --apt-key: %s is left as it is (its Valid-Until is not renewed)\n",
                         (feed / "apt").string().c_str());
        return true;
    }
    if (p.brand.aptKeyFile.empty()) {
        error = "--apt-key, but the brand has no apt.gpg or apt.asc: its packages would trust no repository";
        return false;
    }
    // With a build, its two packages join the repository; without, the
    // repository is signed again (a new Valid-Until) as it is.
    std::vector<fs::path> packages;
    if (!o.from.empty()) {
        const std::string version = "_" + p.brand.info.version + "_";
        const fs::path from = fs::u8path(o.from);
        packages = {from / (p.brand.info.package + version + "amd64.deb"),
                    from / (AptSourcePackage(p.brand) + version + "all.deb")};
        for (const fs::path& package : packages)
            if (!fs::is_regular_file(package, ec)) {
                error = o.from + " has no " + package.filename().string() +
                        ": build the Linux package with the brand's feed and apt key first";
                return false;
            }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string work = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavo-brand-apt.XXXXXX";
    if (!::mkdtemp(work.data())) {
        error = "cannot make a temporary folder";
        return false;
    }
    AptRepositoryOptions apt;
    apt.signingKey = o.aptKey;
    apt.trusted = p.brand.aptKey;
    apt.validDays = o.expiresDays;
    apt.origin = p.brand.info.publisher;
    apt.label = p.brand.info.package;
    const bool ok = WriteAptRepository(feed, packages, apt, work, error);
    fs::remove_all(work, ec);
    if (ok)
        std::printf("%s: %zu package(s) added, valid for %d days\n", (feed / "apt").string().c_str(),
                    packages.size(), o.expiresDays);
    return ok;
}

bool WriteSignedManifest(Publication& p, std::string& error) {
    p.manifestBytes = update::WriteManifest(p.manifest);
    update::Manifest check;
    if (!update::ParseManifest(p.manifestBytes, check, error)) {
        error = "the manifest would not read back: " + error;
        return false;
    }
    if (!SignBytes(p.privateKey, p.manifestBytes, p.signature, error)) return false;
    const fs::path feed = fs::u8path(p.options.feed);
    std::error_code ec;
    fs::create_directories(feed, ec);
    // The signature goes first: a client reading in between sees the old
    // manifest with the new signature and refuses it, and reads both again
    // at its next pass.
    if (!Replace(feed / update::kSignatureFile, p.signature, error) ||
        !Replace(feed / update::kManifestFile, p.manifestBytes, error))
        return false;
    std::printf("%s: counter %ju, version %s, expires %s\n", (feed / update::kManifestFile).string().c_str(),
                static_cast<uintmax_t>(p.manifest.counter), update::FormatVersion(p.manifest.version).c_str(),
                update::FormatUtcTime(p.manifest.expiresAt).c_str());
    return true;
}

int Publish(const PublishOptions& options) {
    Publication p;
    p.options = options;
    std::string error;
    // The apt repository before the manifest: a repository that cannot be
    // signed with the brand's key leaves the manifest as it was.
    const bool ok = LoadPublishBrand(p, error) && ReadCurrentFeed(p, error) && ComposeManifest(p, error) &&
                    CopyWindowsSetup(p, error) && WriteLinuxRepository(p, error) && WriteSignedManifest(p, error);
    if (!ok) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace kavo::brand

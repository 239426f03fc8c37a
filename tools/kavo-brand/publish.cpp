#include "publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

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
    const fs::path target = fs::u8path(p.options.feed) / s.file;
    fs::create_directories(target.parent_path(), ec);
    if (!Replace(target, bytes, error)) return false;
    p.windowsSetupSource = setup.string();
    std::printf("%s (%ju bytes)\n", target.string().c_str(), static_cast<uintmax_t>(s.size));
    return true;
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
    const bool ok = LoadPublishBrand(p, error) && ReadCurrentFeed(p, error) && ComposeManifest(p, error) &&
                    CopyWindowsSetup(p, error) && WriteSignedManifest(p, error);
    // Further feed contents built from the same publication (the Linux
    // package repository) are written here, after the signed manifest.
    if (!ok) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace kavo::brand

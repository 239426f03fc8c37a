#include "rpm_repository.h"

#include <set>

#include "openpgp.h"
#include "process.h"

namespace kavo::brand {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackages = "packages";
constexpr const char* kRepodata = "repodata";
constexpr const char* kIndex = "repomd.xml";
constexpr const char* kSignature = "repomd.xml.asc";

bool Fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// The program's path, or a one-line error naming the Debian package that
// brings it.
bool NeedProgram(const std::string& name, const std::string& debianPackage, std::string& path, std::string& error) {
    path = FindProgram(name);
    if (path.empty())
        error = name + " not found: the rpm repository needs it (Debian: apt install " + debianPackage + ")";
    return !path.empty();
}

// What stays the same when a package is signed again: its header's digest
// (which holds the payload's) and the payload's.
bool BuildIdentity(const std::string& rpm, const fs::path& package, const fs::path& work, std::string& identity,
                   std::string& error) {
    RunOptions options;
    options.dir = work;
    options.standardOutput = work / "identity";
    std::string output;
    if (RunProgram({rpm, "--query", "--package", "--nosignature", "--nodigest", "--queryformat",
                    "%{SHA256HEADER} %{PAYLOADDIGEST}", package.string()},
                   options, output) != 0 ||
        !ReadFileBytes(options.standardOutput, identity) || identity.size() < 64)
        return Fail(error, package.string() + " is not an rpm package rpm can read: " + output);
    return true;
}

// The metadata files repomd.xml names (location href="repodata/NAME").
std::set<std::string> IndexedFiles(const fs::path& index) {
    std::set<std::string> names;
    std::string text;
    if (!ReadFileBytes(index, text)) return names;
    const std::string key = "href=\"repodata/";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t start = at + key.size(), end = text.find('"', start);
        if (end != std::string::npos) names.insert(text.substr(start, end - start));
    }
    return names;
}

// Copies `from` to `to` through a partial file beside it, so a reader
// never finds half of it.
bool Place(const fs::path& from, const fs::path& to, std::string& error) {
    fs::path partial = to;
    partial += ".partial";
    std::error_code ec;
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(partial, to, ec);
    if (ec) return Fail(error, "cannot write " + to.string() + ": " + ec.message());
    return true;
}

// The signatures of each package checked by rpm itself against the brand's
// key alone, in a database of the work folder's.
bool CheckPackageSignatures(const std::vector<fs::path>& packages, const AptKey& trusted, const fs::path& work,
                            std::string& error) {
    if (packages.empty()) return true;
    std::string rpmkeys, armoured, output;
    if (!NeedProgram("rpmkeys", "rpm", rpmkeys, error)) return false;
    if (!ArmouredPublicKey(trusted.keyring, armoured, error)) return false;
    const fs::path database = work / "rpmdb", key = work / "brand-key.asc";
    std::error_code ec;
    fs::remove_all(database, ec);
    fs::create_directories(database, ec);
    if (!WriteFileBytes(key, armoured)) return Fail(error, "cannot write " + key.string());
    const std::string dbpath = "_dbpath " + database.string();
    if (RunProgram({rpmkeys, "--define", dbpath, "--import", key.string()}, work, output) != 0)
        return Fail(error, "rpm cannot import the brand's rpm key:\n" + output);
    for (const fs::path& package : packages) {
        // An unsigned package passes with "digests OK": the signature
        // itself must be named good.
        if (RunProgram({rpmkeys, "--define", dbpath, "--checksig", package.string()}, work, output) != 0 ||
            output.find("signatures OK") == std::string::npos)
            return Fail(error, package.filename().string() + " does not verify with the brand's rpm key: " + output);
    }
    return true;
}

bool CheckIndexSignature(const fs::path& repodata, const AptKey& trusted, const fs::path& work, std::string& error) {
    std::string gpgv, output;
    if (!NeedProgram("gpgv", "gpgv", gpgv, error)) return false;
    const fs::path keyring = work / "brand-keyring.gpg";
    if (!WriteFileBytes(keyring, trusted.keyring)) return Fail(error, "cannot write " + keyring.string());
    if (RunProgram({gpgv, "--keyring", keyring.string(), (repodata / kSignature).string(),
                    (repodata / kIndex).string()},
                   work, output) != 0)
        return Fail(error, (repodata / kIndex).string() + " does not verify with the brand's rpm key");
    return true;
}

}  // namespace

bool StageRpmRepository(const fs::path& feed, const std::vector<fs::path>& packages,
                        const RpmRepositoryOptions& options, const fs::path& work, std::string& error) {
    std::string gpg, rpm, rpmsign, createrepo, output;
    if (!NeedProgram("gpg", "gpg", gpg, error) || !NeedProgram("rpm", "rpm", rpm, error) ||
        !NeedProgram("rpmsign", "rpm", rpmsign, error) || !NeedProgram("createrepo_c", "createrepo-c", createrepo, error))
        return false;

    // The signing key is the brand's: its primary key is one rpm.gpg/rpm.asc
    // (or apt's) holds. Checked before anything is signed; the signatures
    // are checked again below.
    RunOptions list;
    list.dir = work;
    list.standardOutput = work / "secret-keys";
    std::string colons;
    if (RunProgram({gpg, "--batch", "--with-colons", "--list-secret-keys", "--", options.signingKey}, list, output) !=
            0 ||
        !ReadFileBytes(list.standardOutput, colons) || Fingerprints(colons, "sec").empty())
        return Fail(error, "--rpm-key " + options.signingKey +
                               ": no such private key in the gpg keyring (gpg --list-secret-keys lists them)");
    const std::vector<std::string> secret = Fingerprints(colons, "sec");
    if (secret.size() != 1) return Fail(error, "--rpm-key " + options.signingKey + " names more than one key");
    const std::string signer = secret.front();
    bool trusted = false;
    for (const std::string& f : options.trusted.fingerprints) trusted = trusted || f == signer;
    if (!trusted)
        return Fail(error, "--rpm-key " + options.signingKey +
                               " is not the brand's rpm key (rpm.gpg/rpm.asc, or apt's when there is none): its "
                               "packages would refuse the repository");

    const fs::path root = feed / "rpm";
    const fs::path stage = work / "rpm";
    std::error_code ec;
    fs::remove_all(stage, ec);
    // The pool as it is, linked (createrepo_c only reads it), and the
    // metadata, which createrepo_c --update reuses.
    for (const char* folder : {kPackages, kRepodata}) {
        fs::create_directories(stage / folder, ec);
        if (ec) return Fail(error, "cannot make " + (stage / folder).string() + ": " + ec.message());
        if (fs::is_directory(root / folder, ec))
            for (const fs::directory_entry& entry : fs::directory_iterator(root / folder, ec)) {
                const fs::path target = stage / folder / entry.path().filename();
                if (folder == std::string(kPackages)) fs::create_symlink(fs::absolute(entry.path()), target, ec);
                else fs::copy(entry.path(), target, fs::copy_options::recursive, ec);
                if (ec) return Fail(error, "cannot stage " + entry.path().string() + ": " + ec.message());
            }
    }

    std::vector<fs::path> added;
    for (const fs::path& package : packages) {
        const fs::path target = stage / kPackages / package.filename();
        if (fs::exists(target, ec)) {
            std::string built, published;
            if (!BuildIdentity(rpm, package, work, built, error) ||
                !BuildIdentity(rpm, target, work, published, error))
                return false;
            if (built != published)
                return Fail(error, (root / kPackages / package.filename()).string() +
                                       " already holds another build of this version: publish a higher version");
            continue;
        }
        fs::copy_file(package, target, ec);
        if (ec) return Fail(error, "cannot stage " + package.string() + ": " + ec.message());
        added.push_back(target);
    }

    // rpmsign has gpg sign with the operator's key; gpg's path is given, as
    // Debian's rpm names a gpg2 that is not there.
    if (!added.empty()) {
        std::vector<std::string> sign = {rpmsign, "--addsign", "--define", "_gpg_name " + signer,
                                         "--define", "__gpg " + gpg};
        for (const fs::path& p : added) sign.push_back(p.string());
        if (gpg.find('%') != std::string::npos) return Fail(error, gpg + ": gpg's path cannot hold '%' for rpmsign");
        if (RunProgram(sign, work, output) != 0) return Fail(error, "rpmsign could not sign the packages:\n" + output);
    }
    if (!CheckPackageSignatures(added, options.trusted, work, error)) return false;

    if (RunProgram({createrepo, "--quiet", "--update", "--retain-old-md", "0", stage.string()}, work, output) != 0)
        return Fail(error, "createrepo_c failed:\n" + output);
    const fs::path repodata = stage / kRepodata;
    if (RunProgram({gpg, "--batch", "--yes", "--local-user", signer, "--digest-algo", "SHA512", "--armor",
                    "--detach-sign", "--output", (repodata / kSignature).string(), (repodata / kIndex).string()},
                   work, output) != 0)
        return Fail(error, "gpg could not sign the repository:\n" + output);
    return CheckIndexSignature(repodata, options.trusted, work, error);
}

bool CommitRpmRepository(const fs::path& feed, const fs::path& work, std::string& error) {
    const fs::path root = feed / "rpm", stage = work / "rpm";
    std::error_code ec;
    for (const char* folder : {kPackages, kRepodata}) {
        fs::create_directories(root / folder, ec);
        if (ec) return Fail(error, "cannot make " + (root / folder).string() + ": " + ec.message());
    }
    // New packages (the pool's own are links in the stage), then the
    // metadata files, whose names carry their checksums, so none of the
    // published ones changes under a reader.
    for (const fs::directory_entry& entry : fs::directory_iterator(stage / kPackages, ec))
        if (!entry.is_symlink(ec) && !Place(entry.path(), root / kPackages / entry.path().filename(), error))
            return false;
    const std::set<std::string> previous = IndexedFiles(root / kRepodata / kIndex);
    const std::set<std::string> current = IndexedFiles(stage / kRepodata / kIndex);
    for (const std::string& name : current)
        if (!fs::exists(root / kRepodata / name, ec) &&
            !Place(stage / kRepodata / name, root / kRepodata / name, error))
            return false;
    // The signature first: a reader in between sees the old index with the
    // new signature, refuses it and reads both again at its next pass.
    if (!Place(stage / kRepodata / kSignature, root / kRepodata / kSignature, error) ||
        !Place(stage / kRepodata / kIndex, root / kRepodata / kIndex, error))
        return false;
    // What neither index names goes.
    for (const fs::directory_entry& entry : fs::directory_iterator(root / kRepodata, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != kIndex && name != kSignature && !current.count(name) && !previous.count(name))
            fs::remove_all(entry.path(), ec);
    }
    fs::remove_all(stage, ec);
    return true;
}

bool VerifyRpmRepository(const fs::path& feed, const AptKey& trusted, const fs::path& work, std::string& error) {
    const fs::path repodata = feed / "rpm" / kRepodata;
    std::error_code ec;
    if (!fs::exists(repodata / kIndex, ec) || !fs::exists(repodata / kSignature, ec))
        return Fail(error, repodata.string() + " has no " + kIndex + " and " + kSignature);
    return CheckIndexSignature(repodata, trusted, work, error);
}

}  // namespace kavo::brand

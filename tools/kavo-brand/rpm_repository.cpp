/*
 * Builds a new state of an rpm repository in `stage` next to the published one in `current`.
 * StageRpmRepository links the current package pool and metadata into the stage and moves pulled
 * versions aside. It copies in the new packages, signs them with rpmsign, checks them with rpmkeys
 * against the brand's key alone, and rebuilds the metadata with createrepo_c. It then signs
 * repomd.xml with gpg and checks that signature with gpgv. The helpers write their scratch files
 * into `work` under fixed names, so each call replaces the previous one's, and `leaving` collects
 * repository-relative paths the new state no longer holds.
 */
#include "rpm_repository.h"

#include <set>
#include <utility>

#include "openpgp.h"
#include "process.h"

namespace kavo::brand {

namespace fs = std::filesystem;

namespace {

// Folder and file names relative to the repository's root; kSignature is the armoured detached
// signature of kIndex.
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
    // An empty path from FindProgram means the program is missing; `path` is set either way and
    // only `error` depends on the result.
    path = FindProgram(name);
    if (path.empty())
        error = name + " not found: the rpm repository needs it (Debian: apt install " + debianPackage + ")";
    return !path.empty();
}

// What stays the same when a package is signed again: its header's digest
// (which holds the payload's) and the payload's.
bool BuildIdentity(const std::string& rpm, const fs::path& package, const fs::path& work, std::string& identity,
                   std::string& error) {
    // The query's standard output goes to work/identity and is read back from there. A result
    // shorter than 64 characters (one SHA-256 in hex) counts as unreadable, and a second call
    // overwrites the first call's file.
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

// Links `from` as `to` (a copy where the file systems differ).
bool Link(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code ec;
    // A link fails on an existing target, and so does the copy, whose default options refuse to
    // overwrite; a copy's error replaces the link's in `ec`.
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, ec);
    if (ec) return Fail(error, "cannot stage " + from.string() + ": " + ec.message());
    return true;
}

// Why gpg could not sign, in one line.
std::string SigningFailure(const RpmRepositoryOptions& options, const std::string& output) {
    // A word "passphrase" anywhere in gpg's output is taken to mean the key is locked.
    if (output.find("passphrase") != std::string::npos)
        return "--rpm-key " + options.signingKey +
               ": gpg could not unlock it: give its passphrase with --rpm-key-passphrase-file FILE";
    // Only gpg's last non-empty line is kept: "a\nb\n\n" trims to "a\nb" and then gives "b"; empty
    // output gives an empty reason.
    std::string last = output.substr(0, output.find_last_not_of('\n') + 1);
    const size_t newline = last.rfind('\n');
    if (newline != std::string::npos) last = last.substr(newline + 1);
    return "--rpm-key " + options.signingKey + ": gpg could not sign: " + last;
}

// The signatures of each package checked by rpm itself against the brand's
// key alone, in a database of the work folder's.
bool CheckPackageSignatures(const std::vector<fs::path>& packages, const AptKey& trusted, const fs::path& work,
                            std::string& error) {
    // Nothing newly added means nothing to check, and rpmkeys is not even looked for.
    if (packages.empty()) return true;
    std::string rpmkeys, armoured, output;
    if (!NeedProgram("rpmkeys", "rpm", rpmkeys, error)) return false;
    if (!ArmouredPublicKey(trusted.keyring, armoured, error)) return false;
    const fs::path database = work / "rpmdb", key = work / "brand-key.asc";
    std::error_code ec;
    // A fresh database each time, so the brand's key is the only one it holds; errors here show
    // later, when the import fails.
    fs::remove_all(database, ec);
    fs::create_directories(database, ec);
    if (!WriteFileBytes(key, armoured)) return Fail(error, "cannot write " + key.string());
    // _dbpath points rpmkeys at the work folder's database instead of the system's.
    const std::string dbpath = "_dbpath " + database.string();
    if (RunProgram({rpmkeys, "--define", dbpath, "--import", key.string()}, work, output) != 0)
        return Fail(error, "rpm cannot import the brand's rpm key");
    for (const fs::path& package : packages) {
        // An unsigned package passes with "digests OK": the signature
        // itself must be named good.
        if (RunProgram({rpmkeys, "--define", dbpath, "--checksig", package.string()}, work, output) != 0 ||
            output.find("signatures OK") == std::string::npos)
            return Fail(error, package.filename().string() + " does not verify with the brand's rpm key once signed");
    }
    return true;
}

// The file names (last path part) of the href of each entry in an index; a missing or unreadable
// index gives an empty set.
std::set<std::string> IndexedNames(const fs::path& index) {
    std::set<std::string> names;
    std::string text;
    if (ReadFileBytes(index, text))
        for (const auto& file : RpmIndexedFiles(text)) names.insert(fs::path(file.first).filename().string());
    return names;
}

}  // namespace

// Example: package "kavo" and "kavo-1.2.3-1.x86_64.rpm" give "1.2.3-1", cut at its last '-' to
// "1.2.3". Another prefix, another architecture, nothing between prefix and suffix, or no '-'
// gives "".
std::string RpmFileVersion(const std::string& package, const std::string& fileName) {
    const std::string prefix = package + "-", suffix = ".x86_64.rpm";
    if (fileName.size() <= prefix.size() + suffix.size() || fileName.compare(0, prefix.size(), prefix) != 0 ||
        fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    const std::string versionRelease = fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    const size_t dash = versionRelease.rfind('-');
    return dash == std::string::npos ? std::string() : versionRelease.substr(0, dash);
}

// Pairs of (href, sha256 hex) for each <data> element. Each search stays inside the element, up to
// its </data> or the text's end, and an element lacking either tag is skipped.
std::vector<std::pair<std::string, std::string>> RpmIndexedFiles(const std::string& index) {
    // <data type="primary"><checksum type="sha256">HEX</checksum> ...
    //   <location href="repodata/HEX-primary.xml.gz"/> ... </data>
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t at = index.find("<data "); at != std::string::npos; at = index.find("<data ", at + 1)) {
        const size_t end = index.find("</data>", at);
        const std::string data = index.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::string checksumTag = "<checksum type=\"sha256\">", hrefTag = "<location href=\"";
        const size_t checksum = data.find(checksumTag), href = data.find(hrefTag);
        if (checksum == std::string::npos || href == std::string::npos) continue;
        const size_t hashStart = checksum + checksumTag.size(), hrefStart = href + hrefTag.size();
        // The href ends at the next '"' and the checksum at the next '<'.
        files.push_back({data.substr(hrefStart, data.find('"', hrefStart) - hrefStart),
                         data.substr(hashStart, data.find('<', hashStart) - hashStart)});
    }
    return files;
}

bool RpmIndexSigned(const std::string& index, const std::string& signature, const AptKey& trusted,
                    const fs::path& work, std::string& error) {
    std::string gpgv, output;
    if (!NeedProgram("gpgv", "gpgv", gpgv, error)) return false;
    const fs::path keyring = work / "brand-rpm-keyring.gpg", indexFile = work / kIndex,
                   signatureFile = work / kSignature;
    // The trusted keyring is written as gpgv's keyring, so only keys in `trusted.keyring` can make
    // the check pass; only gpgv's exit status is read.
    if (!WriteFileBytes(keyring, trusted.keyring) || !WriteFileBytes(indexFile, index) ||
        !WriteFileBytes(signatureFile, signature))
        return Fail(error, "cannot write into " + work.string());
    if (RunProgram({gpgv, "--keyring", keyring.string(), signatureFile.string(), indexFile.string()}, work, output) !=
        0)
        return Fail(error, "its signature does not verify with the brand's rpm key");
    return true;
}

bool StageRpmRepository(const fs::path& current, const fs::path& stage, const std::vector<fs::path>& packages,
                        const std::string& package, const std::function<bool(const std::string& version)>& pulled,
                        const RpmRepositoryOptions& options, const fs::path& work, std::vector<fs::path>& leaving,
                        std::string& error) {
    std::string gpg, rpm, rpmsign, createrepo, output;
    // All four tools are looked for before any folder is made or file touched.
    if (!NeedProgram("gpg", "gpg", gpg, error) || !NeedProgram("rpm", "rpm", rpm, error) ||
        !NeedProgram("rpmsign", "rpm", rpmsign, error) || !NeedProgram("createrepo_c", "createrepo-c", createrepo, error))
        return false;

    // The signing key is the brand's: its primary key is the one of
    // rpm.gpg/rpm.asc (or apt's). Checked before anything is signed; the
    // signatures are checked again below.
    RunOptions list;
    list.dir = work;
    list.standardOutput = work / "secret-keys";
    std::string colons;
    // The key listing in gpg's colon format goes to work/secret-keys; a listing with no "sec"
    // fingerprint means the key is not there.
    if (RunProgram({gpg, "--batch", "--with-colons", "--list-secret-keys", "--", options.signingKey}, list, output) !=
            0 ||
        !ReadFileBytes(list.standardOutput, colons) || Fingerprints(colons, "sec").empty())
        return Fail(error, "--rpm-key " + options.signingKey +
                               ": no such private key in the gpg keyring (gpg --list-secret-keys lists them)");
    const std::vector<std::string> secret = Fingerprints(colons, "sec");
    if (secret.size() != 1) return Fail(error, "--rpm-key " + options.signingKey + " names more than one key");
    // The one fingerprint is given both to rpmsign and to gpg's --local-user, so packages and
    // index are signed by the same key, which must be one of the trusted fingerprints.
    const std::string signer = secret.front();
    bool trusted = false;
    for (const std::string& f : options.trusted.fingerprints) trusted = trusted || f == signer;
    if (!trusted)
        return Fail(error, "--rpm-key " + options.signingKey +
                               " is not the brand's rpm key (rpm.gpg/rpm.asc, or apt's when there is none): its "
                               "packages would refuse the repository");
    // rpmsign hands these to gpg through macros, where a '%' would expand.
    for (const std::string& text : {gpg, options.passphraseFile})
        if (text.find('%') != std::string::npos) return Fail(error, text + ": rpmsign cannot be given a path with '%'");

    std::error_code ec;
    for (const char* folder : {kPackages, kRepodata}) {
        // The stage's folders may already exist; create_directories then succeeds without change.
        fs::create_directories(stage / folder, ec);
        if (ec) return Fail(error, "cannot make " + (stage / folder).string() + ": " + ec.message());
    }
    // The pool keeps every version (players still on an old one find their
    // files) but the pulled ones; the metadata is there for
    // createrepo_c --update to reuse.
    for (auto it = fs::directory_iterator(current / kPackages, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        // A missing current/packages (a first publication) sets `ec` and the loop simply does not
        // run.
        if (!it->is_regular_file(ec)) continue;
        const std::string name = it->path().filename().string();
        fs::path target = stage / kPackages / name;
        // `pulled` gets the version parsed from the name, "" for files that are not this package's
        // x86_64 rpms. Pulled files go to stage/pulled and are recorded in `leaving` by their path
        // in the pool.
        if (pulled(RpmFileVersion(package, name))) {
            target = stage / "pulled" / name;
            fs::create_directories(target.parent_path(), ec);
            leaving.push_back(fs::path(kPackages) / name);
        }
        if (!Link(it->path(), target, error)) return false;
    }
    for (auto it = fs::directory_iterator(current / kRepodata, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && !Link(it->path(), stage / kRepodata / it->path().filename(), error))
            return false;

    std::vector<fs::path> added;
    for (const fs::path& p : packages) {
        const fs::path target = stage / kPackages / p.filename();
        // A name already in the pool is accepted only when it is the same build: for example a
        // rebuilt 1.2.3-1 with a different payload fails, while the identical file is skipped and
        // not signed again.
        if (fs::exists(target, ec)) {
            std::string built, published;
            if (!BuildIdentity(rpm, p, work, built, error) || !BuildIdentity(rpm, target, work, published, error))
                return false;
            if (built != published)
                return Fail(error, (current / kPackages / p.filename()).string() +
                                       " already holds another build of this version: publish a higher version");
            continue;
        }
        // A copy of its own: rpmsign writes into the file.
        fs::copy_file(p, target, ec);
        if (ec) return Fail(error, "cannot stage " + p.string() + ": " + ec.message());
        added.push_back(target);
    }

    // rpmsign has gpg sign with the operator's key; gpg's path is given, as
    // Debian's rpm names a gpg2 that is not there.
    std::vector<std::string> gpgOptions = {"--batch"};
    // Loopback pinentry lets gpg read the passphrase from the file instead of asking. The path is
    // made absolute because gpg runs in `work`.
    if (!options.passphraseFile.empty())
        gpgOptions.insert(gpgOptions.end(), {"--pinentry-mode", "loopback", "--passphrase-file",
                                             fs::absolute(options.passphraseFile).string()});
    if (!added.empty()) {
        std::string extra;
        // The gpg options are joined with spaces into one macro value.
        for (const std::string& o : gpgOptions) extra += (extra.empty() ? "" : " ") + o;
        std::vector<std::string> sign = {rpmsign, "--addsign", "--define", "_gpg_name " + signer,
                                         "--define", "__gpg " + gpg, "--define", "_gpg_sign_cmd_extra_args " + extra};
        for (const fs::path& p : added) sign.push_back(p.string());
        if (RunProgram(sign, work, output) != 0) return Fail(error, SigningFailure(options, output));
    }
    // Only the packages signed in this run are checked; those already in the pool keep their
    // signatures.
    if (!CheckPackageSignatures(added, options.trusted, work, error)) return false;

    // The new metadata; the files the current repomd.xml names stay beside
    // it, what is older leaves.
    const std::set<std::string> previous = IndexedNames(current / kRepodata / kIndex);
    // --retain-old-md 0 keeps no older metadata; the loop below brings back just the files the
    // previous repomd.xml named, so a client still holding it finds them.
    if (RunProgram({createrepo, "--quiet", "--update", "--retain-old-md", "0", stage.string()}, work, output) != 0)
        return Fail(error, "createrepo_c failed: " + output.substr(0, output.find('\n')));
    const fs::path repodata = stage / kRepodata;
    // The stage's signature belongs to the old index, so it is removed before a new one is made.
    fs::remove(repodata / kSignature, ec);
    for (const std::string& name : previous)
        if (!fs::exists(repodata / name, ec) && fs::exists(current / kRepodata / name, ec) &&
            !Link(current / kRepodata / name, repodata / name, error))
            return false;
    // Every current metadata file the stage no longer has is leaving, except the signature, which
    // is replaced under the same name.
    for (auto it = fs::directory_iterator(current / kRepodata, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (!fs::exists(repodata / it->path().filename(), ec) && it->path().filename() != kSignature)
            leaving.push_back(fs::path(kRepodata) / it->path().filename());

    std::vector<std::string> sign = {gpg};
    sign.insert(sign.end(), gpgOptions.begin(), gpgOptions.end());
    // --yes lets gpg overwrite without asking; SHA512 is the digest of the detached armoured
    // signature over the new repomd.xml.
    sign.insert(sign.end(), {"--yes", "--local-user", signer, "--digest-algo", "SHA512", "--armor", "--detach-sign",
                             "--output", (repodata / kSignature).string(), (repodata / kIndex).string()});
    if (RunProgram(sign, work, output) != 0) return Fail(error, SigningFailure(options, output));
    std::string index, signature;
    // Both files are read back and checked with gpgv against the trusted keyring alone, apart from
    // the operator's gpg keyring.
    if (!ReadFileBytes(repodata / kIndex, index) || !ReadFileBytes(repodata / kSignature, signature))
        return Fail(error, "createrepo_c wrote no " + (repodata / kIndex).string());
    if (!RpmIndexSigned(index, signature, options.trusted, work, error))
        return Fail(error, "the staged " + std::string(kIndex) + ": " + error);
    return true;
}

}  // namespace kavo::brand

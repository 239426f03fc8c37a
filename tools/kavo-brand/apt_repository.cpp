/*
 * Builds the next state of an apt repository in a staging folder, and checks the OpenPGP key that
 * must verify it. ReadAptKey runs gpg in a throwaway home to list a key file's fingerprints. It
 * refuses private keys and yields the binary keyring that apt's Signed-By reads.
 * StageAptRepository links the current pool into the stage, moves pulled versions aside and adds
 * new packages. It then has apt-ftparchive write Packages and Release, and gpg clear-sign Release
 * into InRelease; InRelease enters the stage only after gpgv verifies it with the brand's keyring.
 * Every failure returns false with a one-line reason in `error`.
 */
#include "apt_repository.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "openpgp.h"
#include "process.h"
#include "products.h"

namespace kavo::brand {

namespace fs = std::filesystem;

namespace {

// These three values fix the layout dists/stable/main/binary-amd64 and the Suite, Codename,
// Components and Architectures written into Release.
constexpr const char* kSuite = "stable";
constexpr const char* kComponent = "main";
constexpr const char* kArchitecture = "amd64";

// Reads the whole file as bytes and is false only when it cannot be opened, so an empty file reads
// as an empty string.
bool ReadBytes(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// An existing file is truncated first; the stream's state is taken after close, so a failed open,
// write or final flush all return false.
bool WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// FindProgram gives an empty path when the program is not found, and the error then carries an
// install hint.
bool NeedProgram(const std::string& name, std::string& path, std::string& error) {
    path = FindProgram(name);
    if (path.empty()) error = name + " not found: the apt repository needs it (Debian: scripts/install-deps brand)";
    return !path.empty();
}

// A tool's last line of output, which says why it stopped, so a refusal
// stays one line.
std::string LastLine(std::string output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    // When no newline is left, rfind gives npos and npos + 1 wraps to 0, so the whole text comes
    // back: "a\nb\n" gives "b" and "done" gives "done".
    return output.substr(output.rfind('\n') + 1);
}

// Lets each check set the reason and return false in one statement.
bool Fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

}  // namespace

bool ReadAptKey(const std::string& bytes, AptKey& key, std::string& error) {
    // Cleared first, so a failure never leaves fingerprints or a keyring from an earlier call.
    key = {};
    std::string gpg;
    if (!NeedProgram("gpg", gpg, error)) return false;
    // A temporary home keeps the listing and decoding away from the user's own gpg keyring.
    TemporaryGpgHome home;
    if (!home.Ok()) return Fail(error, "cannot make a temporary gpg home");
    const fs::path file = home.Path() / "key";
    if (!WriteBytes(file, bytes)) return Fail(error, "cannot write " + file.string());
    std::string colons;
    RunOptions options;
    options.dir = home.Path();
    options.standardOutput = home.Path() / "colons";
    std::string output;
    // --show-keys lists the file's keys without importing them; the colon-separated listing goes
    // to a file in the home and is read back from there.
    if (RunProgram({gpg, "--homedir", home.Path().string(), "--batch", "--with-colons", "--show-keys", file.string()},
                   options, output) != 0 ||
        !ReadBytes(options.standardOutput, colons))
        return Fail(error, "not an OpenPGP public key (gpg --show-keys cannot read it)");
    // A "sec" record means secret key material, and it is refused before any "pub" record is
    // looked at.
    if (!Fingerprints(colons, "sec").empty())
        return Fail(error, "holds a private key: export the public key only (gpg --export KEYID)");
    key.fingerprints = Fingerprints(colons, "pub");
    if (key.fingerprints.empty()) return Fail(error, "holds no OpenPGP public key");
    // Armoured keys are turned into the binary keyring apt's Signed-By reads.
    if (bytes.find("-----BEGIN PGP PUBLIC KEY BLOCK-----") != std::string::npos) {
        options.standardOutput = home.Path() / "keyring";
        // --dearmor writes to standard output, which is redirected to the keyring file; an empty
        // result also counts as a failure.
        if (RunProgram({gpg, "--homedir", home.Path().string(), "--batch", "--dearmor", "--output", "-",
                        file.string()},
                       options, output) != 0 ||
            !ReadBytes(options.standardOutput, key.keyring) || key.keyring.empty())
            return Fail(error, "the armoured key does not decode: " + output);
    } else {
        // Bytes without the armour header are taken to be binary already and kept exactly as
        // given.
        key.keyring = bytes;
    }
    return true;
}

// Takes the text between the first and second underscore of a name ending in ".deb". For
// "name_1.2.3_amd64.deb" the underscores are at 4 and 10, giving substr(5, 5) = "1.2.3". Fewer
// than two underscores, or no ".deb" suffix, gives an empty string.
std::string PackageFileVersion(const std::string& fileName) {
    const size_t first = fileName.find('_');
    // With no first underscore, `second` is npos as well, so the one test below covers both cases.
    const size_t second = first == std::string::npos ? first : fileName.find('_', first + 1);
    if (second == std::string::npos || fileName.size() < 4 || fileName.compare(fileName.size() - 4, 4, ".deb") != 0)
        return {};
    return fileName.substr(first + 1, second - first - 1);
}

bool StageAptRepository(const fs::path& current, const fs::path& stage, const std::vector<fs::path>& packages,
                        const std::function<bool(const std::string& version)>& pulled,
                        const AptRepositoryOptions& options, const fs::path& work, std::vector<fs::path>& leaving,
                        std::string& error) {
    // All three programs are looked up before anything is written, so a missing tool leaves the
    // stage untouched.
    std::string gpg, gpgv, ftparchive;
    if (!NeedProgram("gpg", gpg, error) || !NeedProgram("gpgv", gpgv, error) ||
        !NeedProgram("apt-ftparchive", ftparchive, error))
        return false;
    const fs::path poolPart = fs::path("pool") / kComponent;
    const fs::path pool = stage / poolPart;
    const fs::path dist = stage / "dists" / kSuite;
    const fs::path indexDir = fs::path(kComponent) / (std::string("binary-") + kArchitecture);
    const fs::path binary = dist / indexDir;
    std::error_code ec;
    // The second create_directories runs only if the first worked; the message names `binary`
    // whichever of the two failed.
    fs::create_directories(pool, ec);
    if (!ec) fs::create_directories(binary, ec);
    if (ec) return Fail(error, "cannot make " + binary.string() + ": " + ec.message());

    // The pool keeps every version (players still on an old one, and apt's
    // own downloads under way, find their files) but the pulled ones.
    for (auto it = fs::directory_iterator(current / poolPart, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        // When `current` has no pool yet, the iterator's error ends the loop at once, so a first
        // publish starts from an empty pool. Only regular files are staged.
        if (!it->is_regular_file(ec)) continue;
        const std::string name = it->path().filename().string();
        // The callback gets the version from the file name; a name PackageFileVersion cannot parse
        // is passed to it as an empty string.
        const bool withdrawn = pulled(PackageFileVersion(name));
        // A pulled file goes to stage/pulled and is recorded in `leaving` under its pool path,
        // since it is no longer in pool/main.
        const fs::path target = withdrawn ? stage / "pulled" / name : pool / name;
        if (withdrawn) {
            fs::create_directories(target.parent_path(), ec);
            leaving.push_back(poolPart / name);
        }
        // A hard link shares the file without copying it; when linking fails, the bytes are copied
        // instead.
        fs::create_hard_link(it->path(), target, ec);
        if (ec) fs::copy_file(it->path(), target, ec);
        if (ec) return Fail(error, "cannot stage " + it->path().string() + ": " + ec.message());
    }
    // A detached signature of an older layout would outlive the Release it signed.
    const fs::path detached = fs::path("dists") / kSuite / "Release.gpg";
    // A Release.gpg in the current tree goes into `leaving`, because this stage signs only
    // InRelease.
    if (fs::exists(current / detached, ec)) leaving.push_back(detached);
    // A new package whose bytes match the pool file of the same name is skipped, so republishing
    // the same build is harmless; different bytes stop the publish.
    for (const fs::path& package : packages) {
        std::string bytes, there;
        if (!ReadBytes(package, bytes)) return Fail(error, "cannot read " + package.string());
        const fs::path target = pool / package.filename();
        // The pool here already holds the links made from `current`, so this read sees the
        // published file of that name.
        if (ReadBytes(target, there)) {
            if (there != bytes)
                return Fail(error, (current / poolPart / package.filename()).string() +
                                       " already holds another build of this version: publish a higher version");
            continue;
        }
        if (!WriteBytes(target, bytes)) return Fail(error, "cannot write " + target.string());
    }

    // The index, from every package in the pool, with paths relative to the
    // repository's root.
    std::string output, index;
    RunOptions run;
    // Runs from the stage root so the index gives paths such as pool/main/x.deb, which apt
    // resolves against the repository root.
    run.dir = stage;
    run.standardOutput = binary / "Packages";
    if (RunProgram({ftparchive, "packages", "pool"}, run, output) != 0 || !ReadBytes(run.standardOutput, index))
        return Fail(error, "apt-ftparchive packages failed: " + LastLine(output));
    // Packages.gz is the gzip of the same index, as read back from Packages.
    if (!WriteBytes(binary / "Packages.gz", Gzip(index)))
        return Fail(error, "cannot write the index in " + binary.string());

    // Release lists the hashes of the index files.
    run.dir = stage;
    // Release is written under `work` and moved into dist only after apt-ftparchive has finished
    // listing dists/stable.
    run.standardOutput = work / "Release";
    // ValidTime is in seconds: the default of 14 days gives 14 × 86400 = 1209600. Suite and
    // Codename are both "stable".
    const std::vector<std::string> release = {
        ftparchive,
        "-o", "APT::FTPArchive::Release::Origin=" + options.origin,
        "-o", "APT::FTPArchive::Release::Label=" + options.label,
        "-o", std::string("APT::FTPArchive::Release::Suite=") + kSuite,
        "-o", std::string("APT::FTPArchive::Release::Codename=") + kSuite,
        "-o", std::string("APT::FTPArchive::Release::Components=") + kComponent,
        "-o", std::string("APT::FTPArchive::Release::Architectures=") + kArchitecture,
        "-o", "APT::FTPArchive::Release::ValidTime=" + std::to_string(options.validDays * 86400L),
        "release", "dists/" + std::string(kSuite)};
    if (RunProgram(release, run, output) != 0) return Fail(error, "apt-ftparchive release failed: " + LastLine(output));
    fs::rename(run.standardOutput, dist / "Release", ec);
    if (ec) return Fail(error, "cannot write the staged Release: " + ec.message());

    // InRelease: signed with the operator's key, in the operator's keyring or
    // in a home of its own for a key file; a passphrase only from its file,
    // through gpg's loopback pinentry (no agent asks anyone).
    std::unique_ptr<TemporaryGpgHome> home;
    std::vector<std::string> sign = {gpg};
    std::string signer = options.signingKey;
    // A signingKey naming an existing file is imported into a temporary home, and signing uses its
    // first secret key's fingerprint. Anything else goes to --local-user unchanged, with gpg's
    // default home.
    if (fs::is_regular_file(options.signingKey, ec)) {
        home = std::make_unique<TemporaryGpgHome>();
        if (!home->Ok()) return Fail(error, "cannot make a temporary gpg home");
        const std::string homedir = home->Path().string();
        if (RunProgram({gpg, "--homedir", homedir, "--batch", "--import", fs::absolute(options.signingKey).string()},
                       work, output) != 0)
            return Fail(error, options.signingKey + ": gpg cannot import the key: " + LastLine(output));
        std::string colons;
        run.dir = work;
        run.standardOutput = work / "secret-keys";
        if (RunProgram({gpg, "--homedir", homedir, "--batch", "--with-colons", "--list-secret-keys"}, run, output) !=
                0 ||
            !ReadBytes(run.standardOutput, colons) || Fingerprints(colons, "sec").empty())
            return Fail(error, options.signingKey + " holds no private key to sign with");
        signer = Fingerprints(colons, "sec").front();
        // Only this branch adds --homedir; `home` stays in scope until return, so its directory
        // exists while gpg signs.
        sign.insert(sign.end(), {"--homedir", homedir});
    }
    // Never a pinentry window or terminal prompt: a passphrase comes from
    // its file or from the agent's cache, or signing fails.
    sign.insert(sign.end(), {"--batch", "--pinentry-mode", "loopback"});
    if (!options.passphraseFile.empty())
        sign.insert(sign.end(), {"--passphrase-file", fs::absolute(options.passphraseFile).string()});
    const fs::path signedRelease = work / "InRelease";
    // An InRelease left in `work` is removed first, so the rename below can only move one that
    // this run wrote.
    fs::remove(signedRelease, ec);
    // The SHA512 digest and the armoured clear-signed form put the signature inline in the Release
    // text.
    sign.insert(sign.end(), {"--yes", "--local-user", signer, "--digest-algo", "SHA512", "--armor", "--clearsign",
                             "--output", signedRelease.string(), (dist / "Release").string()});
    if (RunProgram(sign, work, output) != 0) {
        // A protected key gpg had no passphrase for: it tried to ask (no
        // terminal under cron) or was given none or a wrong one.
        for (const char* locked : {"passphrase", "pinentry", "Inappropriate ioctl", "can't get input"})
            if (output.find(locked) != std::string::npos)
                return Fail(error, "--apt-key " + options.signingKey +
                                       ": gpg could not unlock it: give its passphrase with --apt-key-passphrase-file FILE");
        // Any other gpg failure reports only its last line of output.
        return Fail(error, "gpg could not sign the repository: " + LastLine(output));
    }

    // What the players' apt will check, checked first with the brand's key.
    const fs::path keyring = work / "brand-keyring.gpg";
    // The brand's keyring, the key the installed packages trust, is written out so gpgv can read
    // it.
    if (!WriteBytes(keyring, options.trusted.keyring)) return Fail(error, "cannot write " + keyring.string());
    // gpgv verifies against that keyring alone, so a signing key that is not the brand's stops the
    // publish here.
    if (RunProgram({gpgv, "--keyring", keyring.string(), signedRelease.string()}, work, output) != 0)
        return Fail(error, "the repository's signature does not verify with the brand's apt key: --apt-key " +
                               options.signingKey + " is not the key of apt.gpg/apt.asc");
    // Only an InRelease that has verified reaches the stage.
    fs::rename(signedRelease, dist / "InRelease", ec);
    if (ec) return Fail(error, "cannot write the staged InRelease: " + ec.message());
    return true;
}

}  // namespace kavo::brand

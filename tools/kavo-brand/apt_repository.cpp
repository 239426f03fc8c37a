#include "apt_repository.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "process.h"
#include "products.h"

namespace kavo::brand {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuite = "stable";
constexpr const char* kComponent = "main";
constexpr const char* kArchitecture = "amd64";

bool ReadBytes(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// A gpg home of its own in the system's temporary folder (gpg-agent's socket
// path must stay short), emptied and its agent stopped when done, so no key
// ever lands in the operator's keyring or stays on disk.
class TemporaryGpgHome {
public:
    TemporaryGpgHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavo-brand-gpg.XXXXXX";
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TemporaryGpgHome() {
        if (m_path.empty()) return;
        std::string output;
        const std::string gpgconf = FindProgram("gpgconf");
        if (!gpgconf.empty()) RunProgram({gpgconf, "--homedir", m_path.string(), "--kill", "all"}, m_path, output);
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TemporaryGpgHome(const TemporaryGpgHome&) = delete;
    TemporaryGpgHome& operator=(const TemporaryGpgHome&) = delete;

    bool Ok() const { return !m_path.empty(); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// The fingerprints of gpg's --with-colons records of one kind ("pub",
// "sec"): each record is followed by its "fpr" line.
std::vector<std::string> Fingerprints(const std::string& colons, const std::string& kind) {
    std::vector<std::string> found;
    bool wanted = false;
    size_t start = 0;
    while (start < colons.size()) {
        size_t end = colons.find('\n', start);
        if (end == std::string::npos) end = colons.size();
        const std::string line = colons.substr(start, end - start);
        start = end + 1;
        const std::string record = line.substr(0, line.find(':'));
        if (record == "pub" || record == "sec" || record == "sub" || record == "ssb") {
            wanted = record == kind;
        } else if (record == "fpr" && wanted) {
            // fpr:::::::::FINGERPRINT:
            size_t field = 0, at = 0;
            while (field < 9 && at != std::string::npos) {
                at = line.find(':', at);
                if (at != std::string::npos) ++at;
                ++field;
            }
            if (at != std::string::npos) found.push_back(line.substr(at, line.find(':', at) - at));
            wanted = false;
        }
    }
    return found;
}

bool NeedProgram(const std::string& name, std::string& path, std::string& error) {
    path = FindProgram(name);
    if (path.empty()) error = name + " not found: the apt repository needs it (Debian: scripts/install-deps brand)";
    return !path.empty();
}

bool Fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

}  // namespace

bool ReadAptKey(const std::string& bytes, AptKey& key, std::string& error) {
    key = {};
    std::string gpg;
    if (!NeedProgram("gpg", gpg, error)) return false;
    TemporaryGpgHome home;
    if (!home.Ok()) return Fail(error, "cannot make a temporary gpg home");
    const fs::path file = home.Path() / "key";
    if (!WriteBytes(file, bytes)) return Fail(error, "cannot write " + file.string());
    std::string colons;
    RunOptions options;
    options.dir = home.Path();
    options.standardOutput = home.Path() / "colons";
    std::string output;
    if (RunProgram({gpg, "--homedir", home.Path().string(), "--batch", "--with-colons", "--show-keys", file.string()},
                   options, output) != 0 ||
        !ReadBytes(options.standardOutput, colons))
        return Fail(error, "not an OpenPGP public key (gpg --show-keys cannot read it)");
    if (!Fingerprints(colons, "sec").empty())
        return Fail(error, "holds a private key: export the public key only (gpg --export KEYID)");
    key.fingerprints = Fingerprints(colons, "pub");
    if (key.fingerprints.empty()) return Fail(error, "holds no OpenPGP public key");
    // Armoured keys are turned into the binary keyring apt's Signed-By reads.
    if (bytes.find("-----BEGIN PGP PUBLIC KEY BLOCK-----") != std::string::npos) {
        options.standardOutput = home.Path() / "keyring";
        if (RunProgram({gpg, "--homedir", home.Path().string(), "--batch", "--dearmor", "--output", "-",
                        file.string()},
                       options, output) != 0 ||
            !ReadBytes(options.standardOutput, key.keyring) || key.keyring.empty())
            return Fail(error, "the armoured key does not decode: " + output);
    } else {
        key.keyring = bytes;
    }
    return true;
}

bool WriteAptRepository(const fs::path& feed, const std::vector<fs::path>& packages,
                        const AptRepositoryOptions& options, const fs::path& work, std::string& error) {
    std::string gpg, gpgv, ftparchive;
    if (!NeedProgram("gpg", gpg, error) || !NeedProgram("gpgv", gpgv, error) ||
        !NeedProgram("apt-ftparchive", ftparchive, error))
        return false;
    const fs::path root = feed / "apt";
    const fs::path pool = root / "pool" / kComponent;
    const fs::path dist = root / "dists" / kSuite;
    const fs::path indexDir = fs::path(kComponent) / (std::string("binary-") + kArchitecture);
    std::error_code ec;
    fs::create_directories(pool, ec);
    fs::create_directories(dist / indexDir, ec);
    if (ec) return Fail(error, "cannot make " + (dist / indexDir).string() + ": " + ec.message());

    // The pool keeps every version: players still on an old one, and apt's
    // own downloads under way, find their files.
    for (const fs::path& package : packages) {
        std::string bytes, there;
        if (!ReadBytes(package, bytes)) return Fail(error, "cannot read " + package.string());
        const fs::path target = pool / package.filename();
        if (ReadBytes(target, there)) {
            if (there != bytes)
                return Fail(error, target.string() +
                                       " already holds another build of this version: publish a higher version");
            continue;
        }
        fs::path partial = target;
        partial += ".partial";
        if (!WriteBytes(partial, bytes)) return Fail(error, "cannot write " + partial.string());
        fs::rename(partial, target, ec);
        if (ec) return Fail(error, "cannot write " + target.string() + ": " + ec.message());
    }

    // The new index is made and signed in the work folder, and replaces the
    // feed's only once it verifies: a failure leaves the published one whole.
    const fs::path stage = work / "apt";
    const fs::path stagedDist = stage / "dists" / kSuite;
    const fs::path stagedBinary = stagedDist / indexDir;
    fs::remove_all(stage, ec);
    fs::create_directories(stagedBinary, ec);
    if (ec) return Fail(error, "cannot make " + stagedBinary.string() + ": " + ec.message());

    // The index, from every package in the pool, with paths relative to the
    // repository's root.
    std::string output, index;
    RunOptions run;
    run.dir = root;
    run.standardOutput = stagedBinary / "Packages";
    if (RunProgram({ftparchive, "packages", "pool"}, run, output) != 0 || !ReadBytes(run.standardOutput, index))
        return Fail(error, "apt-ftparchive packages failed:\n" + output);
    if (!WriteBytes(stagedBinary / "Packages.gz", Gzip(index)))
        return Fail(error, "cannot write the index in " + stagedBinary.string());

    // Release lists the hashes of the index files.
    run.dir = stage;
    run.standardOutput = work / "Release";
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
    if (RunProgram(release, run, output) != 0) return Fail(error, "apt-ftparchive release failed:\n" + output);
    fs::rename(run.standardOutput, stagedDist / "Release", ec);
    if (ec) return Fail(error, "cannot write the staged Release: " + ec.message());

    // InRelease: signed with the operator's key, in the operator's keyring or
    // in a home of its own for a key file.
    std::unique_ptr<TemporaryGpgHome> home;
    std::vector<std::string> sign = {gpg};
    std::string signer = options.signingKey;
    if (fs::is_regular_file(options.signingKey, ec)) {
        home = std::make_unique<TemporaryGpgHome>();
        if (!home->Ok()) return Fail(error, "cannot make a temporary gpg home");
        const std::string homedir = home->Path().string();
        if (RunProgram({gpg, "--homedir", homedir, "--batch", "--import", fs::absolute(options.signingKey).string()},
                       work, output) != 0)
            return Fail(error, options.signingKey + ": gpg cannot import the key:\n" + output);
        std::string colons;
        run.dir = work;
        run.standardOutput = work / "secret-keys";
        if (RunProgram({gpg, "--homedir", homedir, "--batch", "--with-colons", "--list-secret-keys"}, run, output) !=
                0 ||
            !ReadBytes(run.standardOutput, colons) || Fingerprints(colons, "sec").empty())
            return Fail(error, options.signingKey + " holds no private key to sign with");
        signer = Fingerprints(colons, "sec").front();
        sign.insert(sign.end(), {"--homedir", homedir, "--batch"});
    }
    const fs::path signedRelease = work / "InRelease";
    fs::remove(signedRelease, ec);
    sign.insert(sign.end(), {"--yes", "--local-user", signer, "--digest-algo", "SHA512", "--armor", "--clearsign",
                             "--output", signedRelease.string(), (stagedDist / "Release").string()});
    if (RunProgram(sign, work, output) != 0) return Fail(error, "gpg could not sign the repository:\n" + output);

    // What the players' apt will check, checked first with the brand's key.
    const fs::path keyring = work / "brand-keyring.gpg";
    if (!WriteBytes(keyring, options.trusted.keyring)) return Fail(error, "cannot write " + keyring.string());
    if (RunProgram({gpgv, "--keyring", keyring.string(), signedRelease.string()}, work, output) != 0)
        return Fail(error, "the repository's signature does not verify with the brand's apt key: --apt-key " +
                               options.signingKey + " is not the key of apt.gpg/apt.asc");
    fs::rename(signedRelease, stagedDist / "InRelease", ec);
    if (ec) return Fail(error, "cannot write the staged InRelease: " + ec.message());

    // The index files first, InRelease last: apt reads InRelease first and
    // then fetches the files it names.
    for (const fs::path& name :
         {indexDir / "Packages", indexDir / "Packages.gz", fs::path("Release"), fs::path("InRelease")}) {
        fs::path partial = dist / name;
        partial += ".partial";
        fs::copy_file(stagedDist / name, partial, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::rename(partial, dist / name, ec);
        if (ec) return Fail(error, "cannot write " + (dist / name).string() + ": " + ec.message());
    }
    fs::remove(dist / "Release.gpg", ec);
    fs::remove_all(stage, ec);
    return true;
}

}  // namespace kavo::brand

#pragma once

// The Linux channel: the operator's apt repository inside an update feed
// (FEED/apt/), and the OpenPGP key that vouches for it.
//
// FEED/apt/ is a repository apt reads over plain HTTP(S):
//   pool/main/*.deb                             every version published, kept
//   pulled/*.deb                                the versions withdrawn (not indexed)
//   dists/stable/main/binary-amd64/Packages     (and Packages.gz) the index
//   dists/stable/Release                        the index's hashes, Valid-Until
//   dists/stable/InRelease                      Release clear-signed
// The index and Release come from Debian's apt-ftparchive and the signature
// from gpg, run as programs (no shell, no index code of our own). Valid-Until
// makes apt refuse an index older than the operator's expiry, so a mirror
// cannot hold players on an old version by serving yesterday's files.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kavo::brand {

// The brand's public key (apt.gpg, binary, or apt.asc, armoured) as gpg
// reads it.
struct AptKey {
    std::string keyring;                    // the binary keyring a .deb ships
    std::vector<std::string> fingerprints;  // its primary keys
};
// False with a one-line reason when the bytes hold no OpenPGP public key, or
// hold a private key (which must never go into a package).
bool ReadAptKey(const std::string& bytes, AptKey& key, std::string& error);

struct AptRepositoryOptions {
    // The signing key: a file holding the private key, or a key id or
    // fingerprint in the operator's own gpg keyring; and the file holding
    // its passphrase, when it has one (handed to gpg's loopback pinentry).
    std::string signingKey;
    std::string passphraseFile;
    // The brand's key: the index is published only once it verifies with it
    // (what the installed packages trust).
    AptKey trusted;
    int validDays = 14;
    std::string origin, label;  // the publisher and the package, for Release
};

// The version in a package file's name ("name_1.2.3_amd64.deb"); empty when
// the name is not of that form.
std::string PackageFileVersion(const std::string& fileName);

// Makes the next state of the repository `current` (FEED/apt/, which may
// not exist yet) in `stage`, leaving `current` untouched: the pool's
// packages (hard links where the file system allows), but those of the
// versions `pulled` names, which move to pulled/ and leave the index;
// `packages` added (a file of the same name already in the pool must hold
// the same bytes); and the index, Release and InRelease written anew from
// that pool and checked with the brand's key. `leaving` receives the pool
// files (relative to `current`) that are not in the new pool. `work` is a
// scratch folder of the caller.
bool StageAptRepository(const std::filesystem::path& current, const std::filesystem::path& stage,
                        const std::vector<std::filesystem::path>& packages,
                        const std::function<bool(const std::string& version)>& pulled,
                        const AptRepositoryOptions& options, const std::filesystem::path& work,
                        std::vector<std::filesystem::path>& leaving, std::string& error);

}  // namespace kavo::brand

#pragma once

// The Linux channel: the operator's apt repository inside an update feed
// (FEED/apt/), and the OpenPGP key that vouches for it.
//
// FEED/apt/ is a repository apt reads over plain HTTP(S):
//   pool/main/*.deb                             every version published, kept
//   dists/stable/main/binary-amd64/Packages     (and Packages.gz) the index
//   dists/stable/Release                        the index's hashes, Valid-Until
//   dists/stable/InRelease                      Release clear-signed
// The index and Release come from Debian's apt-ftparchive and the signature
// from gpg, run as programs (no shell, no index code of our own). Valid-Until
// makes apt refuse an index older than the operator's expiry, so a mirror
// cannot hold players on an old version by serving yesterday's files.

#include <filesystem>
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
    // fingerprint in the operator's own gpg keyring.
    std::string signingKey;
    // The brand's key: the index is published only once it verifies with it
    // (what the installed packages trust).
    AptKey trusted;
    int validDays = 14;
    std::string origin, label;  // the publisher and the package, for Release
};

// Adds `packages` to FEED/apt/pool/ (a file of the same name already there
// must hold the same bytes) and writes the index, Release and InRelease anew
// from every package in the pool. `work` is a scratch folder of the caller.
bool WriteAptRepository(const std::filesystem::path& feed, const std::vector<std::filesystem::path>& packages,
                        const AptRepositoryOptions& options, const std::filesystem::path& work,
                        std::string& error);

}  // namespace kavo::brand

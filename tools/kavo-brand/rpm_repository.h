#pragma once

// The rpm channel: the operator's dnf/zypper repository inside an update
// feed (FEED/rpm/), beside the apt one.
//
//   packages/*.rpm             every version published, kept, each signed
//                              with the operator's OpenPGP key (rpmsign)
//   repodata/repomd.xml        createrepo_c's index of the metadata files
//   repodata/*-primary.xml.gz  ... (names carry their checksum)
//   repodata/repomd.xml.asc    repomd.xml's detached armoured signature
// The packages' .repo file sets gpgcheck and repo_gpgcheck, so dnf checks
// both signatures with the key the package installed.
//
// A publish is made whole in a work folder first (the pool's packages are
// only linked there) and verified there with the brand's key, the packages'
// signatures by rpm and repomd.xml's by gpgv; only then does it go into the
// feed. A failed publish leaves FEED/rpm/ as it was.

#include <filesystem>
#include <string>
#include <vector>

#include "apt_repository.h"

namespace kavo::brand {

struct RpmRepositoryOptions {
    // The signing key: a key id or fingerprint in the operator's gpg
    // keyring (rpmsign asks gpg for it there).
    std::string signingKey;
    // The brand's rpm key: what the installed packages trust.
    AptKey trusted;
};

// Stages FEED/rpm/ with `packages` added into `work` and verifies it. A
// package whose file name the pool already holds must be the same build
// (the same header and payload digests: the signature is left aside, as
// signing twice never gives the same bytes); it is then left as it is.
bool StageRpmRepository(const std::filesystem::path& feed, const std::vector<std::filesystem::path>& packages,
                        const RpmRepositoryOptions& options, const std::filesystem::path& work, std::string& error);

// Moves what StageRpmRepository made in `work` into FEED/rpm/: new packages
// and metadata files first, then the signature, then repomd.xml. The
// metadata files the previous repomd.xml named are kept for a reader that
// fetched it just before.
bool CommitRpmRepository(const std::filesystem::path& feed, const std::filesystem::path& work, std::string& error);

// Checks a published FEED/rpm/: repomd.xml's signature with the brand's
// key.
bool VerifyRpmRepository(const std::filesystem::path& feed, const AptKey& trusted, const std::filesystem::path& work,
                         std::string& error);

}  // namespace kavo::brand

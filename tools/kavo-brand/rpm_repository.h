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
// A publish makes the repository's next state aside (the pool's packages
// only linked there) and checks it with the brand's key, the new packages'
// signatures by rpm and repomd.xml's by gpgv, before it goes into the feed:
// a failed publish leaves FEED/rpm/ as it was.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apt_repository.h"

namespace kavo::brand {

struct RpmRepositoryOptions {
    // The signing key: a key id or fingerprint in the operator's gpg
    // keyring (rpmsign has gpg find it there), and the file holding its
    // passphrase, when it has one (handed to gpg's loopback pinentry).
    std::string signingKey;
    std::string passphraseFile;
    // The brand's rpm key: what the installed packages trust.
    AptKey trusted;
};

// The version in an rpm file's name ("name-1.2.3-1.x86_64.rpm" of package
// `package`); empty when the name is not of that form.
std::string RpmFileVersion(const std::string& package, const std::string& fileName);

// Makes the next state of the repository `current` (FEED/rpm/, which may
// not exist yet) in `stage`, leaving `current` untouched: the pool's
// packages (hard links where the file system allows), but those of the
// versions `pulled` names, which move to pulled/ and leave the index;
// `packages` signed and added (a file of the same name already in the pool
// must be the same build: the same header and payload digests, as signing
// again never gives the same bytes); the metadata from createrepo_c and
// repomd.xml.asc, checked with the brand's key. The metadata files the
// current repomd.xml names stay for a reader that fetched it just before;
// older ones, and pulled packages' pool entries, go to `leaving` (relative
// to `current`). `work` is a scratch folder of the caller.
bool StageRpmRepository(const std::filesystem::path& current, const std::filesystem::path& stage,
                        const std::vector<std::filesystem::path>& packages, const std::string& package,
                        const std::function<bool(const std::string& version)>& pulled,
                        const RpmRepositoryOptions& options, const std::filesystem::path& work,
                        std::vector<std::filesystem::path>& leaving, std::string& error);

// Whether `signature` (repomd.xml.asc) verifies over `index` (repomd.xml)
// with the brand's rpm key alone; false with a one-line reason.
bool RpmIndexSigned(const std::string& index, const std::string& signature, const AptKey& trusted,
                    const std::filesystem::path& work, std::string& error);

// The metadata files repomd.xml names ("repodata/...-primary.xml.gz") with
// their SHA-256s.
std::vector<std::pair<std::string, std::string>> RpmIndexedFiles(const std::string& index);

}  // namespace kavo::brand

#pragma once

// What the apt and rpm repositories share of gpg: a throwaway gpg home and
// the reading of gpg's --with-colons listings.

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace kavo::brand {

// A gpg home of its own in the system's temporary folder (gpg-agent's socket
// path must stay short), emptied and its agent stopped when done, so no key
// ever lands in the operator's keyring or stays on disk.
class TemporaryGpgHome {
public:
    TemporaryGpgHome() : m_folder("kavo-brand-gpg") {}
    ~TemporaryGpgHome();

    bool Ok() const { return m_folder.Ok(); }
    const std::filesystem::path& Path() const { return m_folder.Path(); }

private:
    TemporaryFolder m_folder;
};

// The fingerprints of gpg's --with-colons records of one kind ("pub",
// "sec"): each record is followed by its "fpr" line.
std::vector<std::string> Fingerprints(const std::string& colons, const std::string& kind);

// The armoured form of a binary public keyring ("-----BEGIN PGP PUBLIC KEY
// BLOCK-----"), the one rpm --import and dnf's gpgkey read.
bool ArmouredPublicKey(const std::string& keyring, std::string& armoured, std::string& error);

}  // namespace kavo::brand

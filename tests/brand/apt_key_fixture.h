#pragma once

// Throwaway OpenPGP keys for the tests of a brand's apt repository, each in a
// gpg home of its own: the public key armoured and binary, and the private
// key (protected by a passphrase, in a file of its own, when one is given).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kavo::test {

class AptKeyFiles {
public:
    AptKeyFiles(const std::string& name, const std::string& user, const std::string& passphrase = {}) {
        namespace fs = std::filesystem;
        m_dir = fs::path(::testing::TempDir()) / ("kavo_apt_key_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "gnupg");
        fs::permissions(m_dir / "gnupg", fs::perms::owner_all);
        std::ofstream(PassphraseFile()) << passphrase << "\n";
        const std::string gpg = "gpg --homedir '" + (m_dir / "gnupg").string() +
                                "' --batch --quiet --pinentry-mode loopback --passphrase-file '" +
                                PassphraseFile().string() + "' ";
        m_ok = std::system((gpg + "--quick-gen-key '" + user + "' ed25519 sign never 2>/dev/null").c_str()) == 0 &&
               std::system((gpg + "--export --armor > '" + Armoured().string() + "'").c_str()) == 0 &&
               std::system((gpg + "--export > '" + Binary().string() + "'").c_str()) == 0 &&
               std::system((gpg + "--export-secret-keys > '" + Secret().string() + "'").c_str()) == 0;
        std::system(("gpgconf --homedir '" + (m_dir / "gnupg").string() + "' --kill all").c_str());
    }
    ~AptKeyFiles() { std::filesystem::remove_all(m_dir); }

    bool Ok() const { return m_ok; }
    std::filesystem::path Armoured() const { return m_dir / "apt.asc"; }
    std::filesystem::path Binary() const { return m_dir / "apt.gpg"; }
    std::filesystem::path Secret() const { return m_dir / "secret.gpg"; }
    std::filesystem::path PassphraseFile() const { return m_dir / "passphrase"; }

private:
    std::filesystem::path m_dir;
    bool m_ok = false;
};

// The brand's apt key, one that is not the brand's, and the brand's kind of
// key kept under a passphrase.
inline const AptKeyFiles& Keys() {
    static const AptKeyFiles keys("brand", "Harbour Games apt <apt@harbour.example.org>");
    return keys;
}
inline const AptKeyFiles& OtherKeys() {
    static const AptKeyFiles keys("other", "Someone Else <x@elsewhere.example>");
    return keys;
}
inline const AptKeyFiles& LockedKeys() {
    static const AptKeyFiles keys("locked", "Harbour Games apt <apt@harbour.example.org>", "apt key passphrase");
    return keys;
}

}  // namespace kavo::test

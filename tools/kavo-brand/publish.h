#pragma once

// `kavo-brand keygen` and `kavo-brand publish`: the operator's signing key,
// and the update feed, a folder of static files uploaded to any web server:
//   manifest.xml, manifest.sig   what the clients read (src/update/manifest.h)
//   history.xml, history.sig     every version published, with the update
//                                keys its programs carry and its Windows
//                                setup, so a pull can offer an earlier one
//   <package>-<version>-setup.exe  the Windows setups, every one kept
//   apt/                         the apt repository (apt_repository.h)
//   rpm/                         the rpm repository (rpm_repository.h)
//
// publish signs only what it has verified: the feed's manifest and history
// must verify with the brand's keys and the setup they name must hash as
// they say before anything in them is reused; a build's version comes from
// its programs. Everything new is made in a folder beside the feed, checked
// as `kavo-brand verify` checks a feed, and only then moved in with renames:
// a publish that fails leaves the feed as it was.

#include <string>
#include <vector>

#include "brand.h"
#include "update/manifest.h"

namespace kavo::brand {

// Writes DIR/update.key (PKCS#8, readable only by its owner; encrypted with
// `passphrase` when one is given) and DIR/update.pub; never replaces an
// existing key. False with `error`.
bool WriteNewUpdateKey(const std::string& dir, std::string& error, const std::string& passphrase = {});

struct PublishOptions {
    std::string brand;
    std::string key;            // the private key file
    std::string keyPassphrase;  // for an encrypted key
    std::string feed;           // the feed folder
    bool first = false;         // the feed is new: it has no manifest yet
    std::string from;           // a `kavo-brand build` output folder; empty: republish
    std::string pull;           // a version to withdraw; empty: none
    int expiresDays = 14;
    bool mandatory = false;
    int rollout = -1;           // percent; -1: 100 for a new version, kept on a republish
    // The apt repository's signing key (a key file, or a key id in the
    // operator's gpg keyring), and the file holding its passphrase; empty:
    // FEED/apt/ is left as it is.
    std::string aptKey;
    std::string aptPassphraseFile;
    // The rpm repository's signing key (a key id in the operator's gpg
    // keyring) and its passphrase's file; empty: FEED/rpm/ is left as it is.
    std::string rpmKey;
    std::string rpmPassphraseFile;
    int64_t now = 0;            // seconds since 1970 UTC
};

// One version the feed has published.
struct Release {
    update::Version version;
    std::vector<std::string> keys;  // SHA-256s of the update keys its programs carry; empty: not known
    update::WindowsSetup setup;     // its Windows setup, when it had one
};

// The history file's document, and back (false with one line).
std::string WriteHistory(const std::string& product, const std::vector<Release>& releases);
bool ParseHistory(const std::string& bytes, std::string& product, std::vector<Release>& releases,
                  std::string& error);

// Runs a publish; prints what it wrote and, on failure, one line saying
// which file or option is at fault and what to do. Returns the exit code.
int Publish(const PublishOptions& options);

}  // namespace kavo::brand

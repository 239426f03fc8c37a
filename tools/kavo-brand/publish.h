#pragma once

// `kavo-brand keygen` and `kavo-brand publish`: the operator's signing key,
// and the update feed, a folder of static files (manifest.xml, its detached
// signature manifest.sig, the Windows setups) uploaded to any web server.

#include <string>
#include <vector>

#include "brand.h"
#include "update/manifest.h"

namespace kavo::brand {

// Writes DIR/update.key (PKCS#8, readable only by its owner) and
// DIR/update.pub; never replaces an existing key. False with `error`.
bool WriteNewUpdateKey(const std::string& dir, std::string& error);

struct PublishOptions {
    std::string brand;
    std::string key;           // the private key file
    std::string feed;          // the feed folder (made when missing)
    std::string from;          // a `kavo-brand build` output folder; empty: republish
    int expiresDays = 14;
    bool mandatory = false;
    int rollout = -1;          // percent; -1: 100 for a new version, kept on a republish
    // The apt repository's signing key (a key file, or a key id in the
    // operator's gpg keyring); empty: FEED/apt/ is left as it is.
    std::string aptKey;
    int64_t now = 0;           // seconds since 1970 UTC
};

// Everything one publish works from and makes: the steps below fill it in
// order, and later feed contents (the apt repository) read it.
struct Publication {
    PublishOptions options;
    Brand brand;
    std::string privateKey;            // PEM
    bool hadManifest = false;          // the feed held a manifest before
    update::Manifest previous;         // the feed's manifest before, when there was one
    update::Manifest manifest;         // the new one
    std::string windowsSetupSource;    // the setup copied from `from`, when there was one
    std::string manifestBytes, signature;
};

// The steps of a publish, in order; each false with `error` stops it. Until
// the last one the feed's manifest and signature are untouched (a setup
// copied before a failure is left there, named by no manifest).
bool LoadPublishBrand(Publication& p, std::string& error);        // check, load, key matches
bool ReadCurrentFeed(Publication& p, std::string& error);         // the manifest there before
bool ComposeManifest(Publication& p, std::string& error);         // version, counter, settings
bool CopyWindowsSetup(Publication& p, std::string& error);        // with `from`: the setup into the feed
bool WriteLinuxRepository(Publication& p, std::string& error);    // with an apt key: FEED/apt/
bool WriteSignedManifest(Publication& p, std::string& error);     // manifest.xml + manifest.sig

// All of them; prints what it wrote. Returns the exit code.
int Publish(const PublishOptions& options);

}  // namespace kavo::brand

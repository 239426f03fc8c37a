#pragma once

// `kavo-brand verify`: an update feed checked the way the brand's clients
// and apt check it, from a folder or over HTTP(S). publish runs the same
// checks over the feed it has staged before anything replaces the live one.

#include <cstdint>
#include <string>
#include <vector>

#include "brand.h"
#include "update/manifest.h"

namespace kavo::brand {

struct VerifyOptions {
    int64_t now = 0;           // seconds since 1970 UTC
    uint64_t minimumCounter = 0;  // a lower counter is an error (a stale mirror)
    bool apt = true;           // check FEED/apt/ when the brand has an apt key
    bool rpm = true;           // check FEED/rpm/ when the brand has an rpm key and the feed one
};

// A warning when a manifest or an apt index expires within this many days.
constexpr int kExpiryWarningDays = 3;

// Checks the feed at `feed` (a folder, or an http(s) address fetched with
// curl): the manifest's signature with the brand's update keys, its product,
// counter and expiry, the Windows setup it names (size, hash, signer's key),
// and with the brand's apt key the apt repository (InRelease's signature,
// Valid-Until, the index files and every package it names, no pulled
// version), and with the brand's rpm key the rpm repository (repomd.xml's
// signature and the metadata files it names). One finding per fault, named after the file it concerns; the
// manifest when it verified.
void VerifyFeed(const std::string& feed, const Brand& brand, const VerifyOptions& options,
                std::vector<Finding>& findings, update::Manifest* manifest = nullptr);

// Whether the brand's update.pub or update-next.pub verifies `signature`
// over `bytes`.
bool SignedByBrand(const Brand& brand, const std::string& bytes, const std::string& signature);

// The SHA-256s of the brand's update keys, as pins name them.
std::vector<std::string> BrandKeyHashes(const Brand& brand);

}  // namespace kavo::brand

#pragma once

// The update feed's manifest (FEED/manifest.xml): what the operator signed
// about the current version, its Windows setup and the addresses the client
// uses. The format, written by `kavo-brand publish` and read by the client:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <kavoUpdate>
//   	<product value="kavo-demo"/>
//   	<counter value="7"/>
//   	<signed value="2026-12-17T07:30:00Z"/>
//   	<expires value="2026-12-31T07:30:00Z"/>
//   	<version value="1.0.1"/>
//   	<minimumVersion value="1.0.0"/>
//   	<rollout value="100"/>
//   	<windowsSetup file="kavo-demo-1.0.1-setup.exe" size="123456" sha256="…"
//   	              signer="CN=…" signerKey="…"/>   (optional; signer and signerKey when signed)
//   	<loginURL value="https://…"/>
//   	<officialURL value="…"/> <forumURL value="…"/> <supportURL value="…"/> <rechargeURL value="…"/>
//   	<updateFeed value="https://…/"/>   (one or more, tried in order)
//   	<pulled value="1.0.2"/>   (zero or more: versions withdrawn by the operator)
//   	<pins version="1.0.1" keys="…"/>   (zero or more: the update keys a published
//   	                                    version's program carries, as SHA-256s)
//   </kavoUpdate>
//
// Every element but updateFeed, pulled and pins appears exactly once (and
// windowsSetup at most once); a second copy is malformed (two readers could
// pick different ones). Unknown
// elements and attributes are ignored, so later versions can add to it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/version.h"

namespace kavo::update {

// The most a client reads of a manifest; bigger ones are cut off unread.
constexpr uint64_t kMaxManifestBytes = 64 * 1024;
// The most a client reads of its signature (a P-256 DER signature is at most 72 bytes).
constexpr uint64_t kMaxSignatureBytes = 1024;
// The file names in a feed.
constexpr const char* kManifestFile = "manifest.xml";
constexpr const char* kSignatureFile = "manifest.sig";

struct WindowsSetup {
    bool present = false;
    std::string file;    // a plain file name in the feed folder
    uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
    std::string signer;  // the Authenticode subject, when the setup is signed; may be empty
    // The SHA-256 (64 lower-case hex digits) of the signing certificate's
    // DER SubjectPublicKeyInfo, when the setup is signed: a certificate that
    // merely carries the same subject name does not match it.
    std::string signerKey;
};

// The update keys the program of one published version carries: the
// SHA-256 (64 lower-case hex digits) of each key's DER
// SubjectPublicKeyInfo. `kavo-brand publish` refuses to sign with a key
// that a version still allowed to run does not carry.
struct VersionPins {
    Version version;
    std::vector<std::string> keys;
};

struct Manifest {
    std::string product;
    uint64_t counter = 0;
    int64_t signedAt = 0;   // seconds since 1970 UTC
    int64_t expiresAt = 0;
    Version version;
    Version minimumVersion;
    int rollout = 100;  // percent
    WindowsSetup windowsSetup;
    std::string loginUrl, officialUrl, forumUrl, supportUrl, rechargeUrl;
    std::vector<std::string> feeds;
    // Versions the operator withdrew: never installed; a program running
    // one is offered `version` even when that is lower.
    std::vector<Version> pulled;
    std::vector<VersionPins> pins;

    bool IsPulled(const Version& v) const;
};

// False, with one line in `error`, for anything but a complete manifest with
// valid values.
bool ParseManifest(std::string_view bytes, Manifest& manifest, std::string& error);

// The manifest's document, as ParseManifest reads it back.
std::string WriteManifest(const Manifest& manifest);

// A counter as a manifest writes it (decimal, up to 2^53); false for
// anything else, leaving `counter` as it was.
bool ParseCounter(std::string_view text, uint64_t& counter);

// "2026-12-17T07:30:00Z" and back; false for any other form.
bool ParseUtcTime(std::string_view text, int64_t& seconds);
std::string FormatUtcTime(int64_t seconds);

// True for an http:// or https:// address with a host and no spaces or
// control characters.
bool IsFeedAddress(std::string_view address);

// A setup's file name as it may stand in a feed: letters, digits, '.', '-',
// '_', '+', not starting with '.'; nothing that could name another folder.
bool IsPlainFileName(std::string_view name);

// A package name as the client's data folder is named after it.
bool IsPackageName(std::string_view name);

// A feed address joined with a file name in it ("https://h/f/" + "x").
std::string FeedFileAddress(std::string_view feed, std::string_view file);

}  // namespace kavo::update

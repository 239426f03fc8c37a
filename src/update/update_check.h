#pragma once

// The decision: whether a manifest and its signature, as fetched or as
// stored, are believed, and what they offer. Order matters and is fixed: the
// size is bounded before anything is read, the signature is checked over the
// exact bytes before they are parsed, and only a parsed, signed manifest is
// compared with what this install has accepted before. Anything short of that
// is a refusal with one line saying why; the caller then goes on as before.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/manifest.h"
#include "update/version.h"

namespace kavo {
class IUpdateServices;
}

namespace kavo::update {

// The operator's public keys the program carries (SubjectPublicKeyInfo PEM):
// the key the feed is signed with, and the one that will replace it (empty
// when none). A manifest signed by either is believed.
struct PinnedKeys {
    std::string current;
    std::string next;
};

enum class Outcome {
    kAccepted,
    kOversized,     // over kMaxManifestBytes (or a signature over kMaxSignatureBytes)
    kBadSignature,  // no pinned key signed these bytes
    kMalformed,     // signed, but not a manifest this program understands
    kOtherProduct,  // signed for another brand's package
    kReplayed,      // its counter is below the highest this install accepted
    kExpired,       // fetched past its expiry: never adopted (see UpdateClient)
};

struct Verdict {
    Outcome outcome = Outcome::kMalformed;
    std::string reason;  // one line, for the log, when refused
    Manifest manifest;   // when accepted
    // Accepted but past its expiry: nothing is offered to install; its
    // addresses are still the operator's latest signed word and are used.
    bool expired = false;

    bool Accepted() const { return outcome == Outcome::kAccepted; }
};

// What this install's program and data are checked against.
struct CheckContext {
    std::string product;          // the brand's package name
    PinnedKeys keys;
    uint64_t highestCounter = 0;  // the highest counter accepted so far
    int64_t now = 0;              // seconds since 1970 UTC
};

Verdict CheckManifest(IUpdateServices& services, const CheckContext& context, std::string_view manifest,
                      std::string_view signature);

// What an accepted manifest asks of a program at `running`.
enum class Offer {
    kNothing,   // nothing newer, expired, set aside, or outside the rollout
    kNewer,     // a higher version, offered to this install (or a lower one in
                // place of a pulled running version)
    kRequired,  // the running version is below the minimum: update before running
};

// Whether the install whose rollout bucket is `bucket` (0..99) gets a
// release rolled out to `percent` of installs.
bool InRollout(int bucket, int percent);

// A version this install set aside (it failed to start twice) is never
// offered again, mandatory or not: only a higher one is. A version the
// manifest pulls is never offered; a program running one is offered the
// manifest's version, lower as it may be, whatever the rollout (the
// counter, not the version, guards against an old manifest played back).
Offer DecideOffer(const Verdict& verdict, const Version& running, int bucket,
                  const std::vector<Version>& setAside);

}  // namespace kavo::update

/*
 * Checks a fetched or stored manifest and decides what it offers. CheckManifest bounds sizes,
 * verifies the signature with the current and then the next pinned key, parses, and compares
 * product and counter, stopping at the first failure with a one-line reason. DecideOffer turns an
 * accepted verdict into an offer for the running version, rollout bucket and set-aside versions.
 */
#include "update/update_check.h"

#include "platform/update_services.h"

namespace kavo::update {

Verdict CheckManifest(IUpdateServices& services, const CheckContext& context, std::string_view manifest,
                      std::string_view signature) {
    Verdict v;
    auto refuse = [&](Outcome outcome, std::string reason) {
        v.outcome = outcome;
        v.reason = std::move(reason);
        return v;
    };
    if (manifest.size() > kMaxManifestBytes)
        return refuse(Outcome::kOversized, "the manifest is larger than " + std::to_string(kMaxManifestBytes) + " bytes");
    if (signature.size() > kMaxSignatureBytes)
        return refuse(Outcome::kOversized, "the signature is larger than " + std::to_string(kMaxSignatureBytes) + " bytes");
    // The next key is tried only when the current one is empty or did not verify; an empty key is
    // never passed to VerifySignature.
    const bool signedByCurrent =
        !context.keys.current.empty() && services.VerifySignature(context.keys.current, manifest, signature);
    const bool signedByNext = !signedByCurrent && !context.keys.next.empty() &&
                              services.VerifySignature(context.keys.next, manifest, signature);
    if (!signedByCurrent && !signedByNext)
        return refuse(Outcome::kBadSignature, "the manifest's signature does not match the program's keys");
    std::string error;
    if (!ParseManifest(manifest, v.manifest, error)) return refuse(Outcome::kMalformed, error);
    if (v.manifest.product != context.product)
        return refuse(Outcome::kOtherProduct,
                      "the manifest is for " + v.manifest.product + ", not " + context.product);
    // A counter equal to the highest accepted passes, so the same manifest served again is
    // accepted.
    if (v.manifest.counter < context.highestCounter)
        return refuse(Outcome::kReplayed, "the manifest's counter " + std::to_string(v.manifest.counter) +
                                              " is below " + std::to_string(context.highestCounter) +
                                              ", already accepted: an old manifest replayed");
    v.outcome = Outcome::kAccepted;
    v.expired = context.now >= v.manifest.expiresAt;
    return v;
}

bool InRollout(int bucket, int percent) {
    // Percent 25 admits buckets 0 to 24, percent 0 admits none, and a negative bucket is never
    // admitted.
    return bucket >= 0 && bucket < percent;
}

Offer DecideOffer(const Verdict& verdict, const Version& running, int bucket, const std::vector<Version>& setAside) {
    if (!verdict.Accepted() || verdict.expired) return Offer::kNothing;
    const Manifest& m = verdict.manifest;
    if (m.IsPulled(m.version)) return Offer::kNothing;
    for (const Version& v : setAside)
        if (CompareVersions(v, m.version) == 0) return Offer::kNothing;
    const int order = CompareVersions(m.version, running);
    if (order == 0) return Offer::kNothing;
    // A withdrawn version is left for the manifest's, lower or higher, by
    // every install.
    if (order < 0) return m.IsPulled(running) ? Offer::kNewer : Offer::kNothing;
    // Below the minimum the update is required regardless of rollout: running 1.0, minimum 1.5,
    // manifest 2.0 gives kRequired.
    if (CompareVersions(running, m.minimumVersion) < 0) return Offer::kRequired;
    return InRollout(bucket, m.rollout) || m.IsPulled(running) ? Offer::kNewer : Offer::kNothing;
}

}  // namespace kavo::update

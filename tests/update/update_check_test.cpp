// The decision a client makes about a fetched or stored manifest: every
// refusal, the keys it believes, and what an accepted manifest offers.

#include <gtest/gtest.h>

#include <functional>

#include "update/update_check.h"
#include "update_fixture.h"

namespace kavo::update {
namespace {

using namespace kavo::update::testing;

// Both the context's clock and SampleManifest's times derive from this value, so the sample is
// signed a minute before it and expires fourteen days after.
constexpr int64_t kNow = 1797500000;  // 2026-12-17

// Three EC key pairs are made once for the suite, each needing two openssl runs. Context pins the
// current and next public keys, the product kavo-demo, a highest counter already seen of 7 (equal
// to the sample's) and the fixed clock.
class ManifestCheck : public ::testing::Test {
protected:
    // Heap pointers because the static members must outlive every test of the suite;
    // TearDownTestSuite frees them.
    static void SetUpTestSuite() {
        s_dir = new fs::path(NewTestFolder("check"));
        s_current = new KeyPair(MakeKeyPair(*s_dir, "current"));
        s_next = new KeyPair(MakeKeyPair(*s_dir, "next"));
        s_other = new KeyPair(MakeKeyPair(*s_dir, "other"));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*s_dir);
        delete s_dir;
        delete s_current;
        delete s_next;
        delete s_other;
    }
    CheckContext Context() const { return {"kavo-demo", {s_current->publicPem, s_next->publicPem}, 7, kNow}; }

    static fs::path* s_dir;
    static KeyPair *s_current, *s_next, *s_other;
};
fs::path* ManifestCheck::s_dir;
KeyPair *ManifestCheck::s_current, *ManifestCheck::s_next, *ManifestCheck::s_other;

// What each case changes: the manifest, or its written bytes, before they are
// signed; the bytes, the signature or the context after.
struct Case {
    const char* name;
    // Edits the written manifest before signing, so the signature covers the change and only the
    // checker's own rules can refuse it.
    std::function<void(std::string& bytes)> rewrite;
    const char* signer;  // "current", "next" or "other"
    // Edits after signing: the bytes, the signature or the pinned keys, so the signature no longer
    // matches or cannot be checked.
    std::function<void(std::string& bytes, std::string& signature, CheckContext&)> after;
    Outcome outcome;
    // The verdict's expected expired flag; an expired manifest still has outcome kAccepted.
    bool expired;
};

// Each case writes the sample manifest, rewrites it, signs it with the chosen key through openssl,
// applies the after-edit and checks it with the Linux crypto. Accepted verdicts must carry the
// sample's login address and counter, and every refusal must give a reason.
TEST_F(ManifestCheck, EveryRefusalAndTheKeysItBelieves) {
    auto none = [](std::string&) {};
    // The sample's text, one value replaced.
    auto set = [](const char* element, const char* value) {
        return [=](std::string& b) {
            const std::string open = std::string("<") + element + " value=\"";
            const size_t at = b.find(open) + open.size();
            b.replace(at, b.find('"', at) - at, value);
        };
    };
    auto untouched = [](std::string&, std::string&, CheckContext&) {};
    const Case cases[] = {
        {"signed with the current key", none, "current", untouched, Outcome::kAccepted, false},
        {"signed with the next key", none, "next", untouched, Outcome::kAccepted, false},
        {"only the next key pinned, signed with it", none, "next",
         [](std::string&, std::string&, CheckContext& c) { c.keys.current.clear(); }, Outcome::kAccepted, false},
        {"signed with a key the program does not pin", none, "other", untouched, Outcome::kBadSignature, false},
        {"a byte flipped after signing", none, "current",
         [](std::string& b, std::string&, CheckContext&) { b[b.find("login") + 1] ^= 0x20; },
         Outcome::kBadSignature, false},
        {"a byte added after signing", none, "current",
         [](std::string& b, std::string&, CheckContext&) { b += "\n"; }, Outcome::kBadSignature, false},
        {"the signature cut short", none, "current",
         [](std::string&, std::string& s, CheckContext&) { s.resize(s.size() - 1); }, Outcome::kBadSignature,
         false},
        {"no signature", none, "current", [](std::string&, std::string& s, CheckContext&) { s.clear(); },
         Outcome::kBadSignature, false},
        {"a key that is not a key", none, "current",
         [](std::string&, std::string&, CheckContext& c) {
             // A PEM frame around a body that is not a valid key, and no next key, so no pinned
             // key can verify and the outcome is kBadSignature.
             c.keys.current = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
             c.keys.next.clear();
         },
         Outcome::kBadSignature, false},
        {"another brand's product", set("product", "kavo-other"), "current", untouched,
         Outcome::kOtherProduct, false},
        {"an older counter replayed", set("counter", "6"), "current", untouched,
         Outcome::kReplayed, false},
        {"the same counter again", none, "current", untouched, Outcome::kAccepted, false},
        {"expired",
         [&](std::string& b) {
             set("signed", "2026-11-01T00:00:00Z")(b);
             set("expires", "2026-11-15T00:00:00Z")(b);
         },
         "current", untouched, Outcome::kAccepted, true},
        {"oversized", [](std::string& b) { b += "<!--" + std::string(kMaxManifestBytes, 'x') + "-->"; }, "current",
         untouched, Outcome::kOversized, false},
        {"a signature past its bound", none, "current",
         [](std::string&, std::string& s, CheckContext&) { s.append(kMaxSignatureBytes, '\0'); },
         Outcome::kOversized, false},
        {"signed but not a whole document", [](std::string& b) { b.resize(b.size() / 2); }, "current", untouched,
         Outcome::kMalformed, false},
        {"signed but an address twice",
         [](std::string& b) { b.insert(b.find("\t<loginURL"), "\t<loginURL value=\"https://evil.example/\"/>\n"); },
         "current", untouched, Outcome::kMalformed, false},
        {"signed but its login address not a web address", set("loginURL", "file:///etc/passwd"), "current",
         untouched, Outcome::kMalformed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sample in each pass, so one case's edits never reach the next.
        const Manifest m = SampleManifest(kNow);
        std::string bytes = WriteManifest(m);
        c.rewrite(bytes);
        const KeyPair& key = std::string(c.signer) == "current" ? *s_current
                             : std::string(c.signer) == "next"  ? *s_next
                                                                : *s_other;
        std::string signature = SignWithOpenssl(key.privateKey, bytes);
        CheckContext context = Context();
        c.after(bytes, signature, context);
        // LinuxServices does real SHA-256 and signature checks, so a signature made by openssl
        // must verify here.
        const Verdict v = CheckManifest(LinuxServices(), context, bytes, signature);
        EXPECT_EQ(v.outcome, c.outcome) << v.reason;
        EXPECT_EQ(v.expired, c.expired);
        if (c.outcome == Outcome::kAccepted) {
            EXPECT_EQ(v.manifest.loginUrl, m.loginUrl);
            EXPECT_EQ(v.manifest.counter, m.counter);
        } else {
            EXPECT_FALSE(v.reason.empty());
        }
    }
}

// What an accepted manifest offers an install running 1.0.0.
TEST(Offer, NewerVersionsRolloutMinimumAndSetAside) {
    Version v100, v101, v102;
    ParseVersion("1.0.0", v100);
    ParseVersion("1.0.1", v101);
    ParseVersion("1.0.2", v102);
    // Each row edits an accepted sample verdict (offering 1.0.1, minimum 1.0.0, rollout 100) and
    // then gives the install's rollout bucket, the versions set aside and the running version,
    // 1.0.0 unless named.
    struct Row {
        const char* name;
        std::function<void(Verdict&)> edit;
        // With rollout 50, bucket 49 is inside and 50 is outside: buckets below the percentage are
        // offered.
        int bucket;
        std::vector<Version> setAside;
        Offer offer;
        const char* running = "1.0.0";
    };
    const Row rows[] = {
        {"a higher version to everyone", [](Verdict&) {}, 99, {}, Offer::kNewer},
        {"the same version", [&](Verdict& v) { v.manifest.version = v100; }, 0, {}, Offer::kNothing},
        {"a lower version", [&](Verdict& v) { v.manifest.version = v100; }, 0, {v101}, Offer::kNothing},
        {"inside a 50% rollout", [](Verdict& v) { v.manifest.rollout = 50; }, 49, {}, Offer::kNewer},
        {"outside a 50% rollout", [](Verdict& v) { v.manifest.rollout = 50; }, 50, {}, Offer::kNothing},
        {"a 0% rollout", [](Verdict& v) { v.manifest.rollout = 0; }, 0, {}, Offer::kNothing},
        {"expired", [](Verdict& v) { v.expired = true; }, 0, {}, Offer::kNothing},
        {"refused", [](Verdict& v) { v.outcome = Outcome::kReplayed; }, 0, {}, Offer::kNothing},
        {"set aside", [](Verdict&) {}, 0, {v101}, Offer::kNothing},
        {"a higher one than the version set aside", [&](Verdict& v) { v.manifest.version = v102; }, 0, {v101},
         Offer::kNewer},
        {"below the minimum, outside the rollout",
         [&](Verdict& v) {
             // A minimum above the running 1.0.0 makes the offer required, even with a 0% rollout
             // and bucket 70.
             v.manifest.minimumVersion = v101;
             v.manifest.rollout = 0;
         },
         70, {}, Offer::kRequired},
        {"below the minimum but that version set aside", [&](Verdict& v) { v.manifest.minimumVersion = v101; }, 0,
         {v101}, Offer::kNothing},
        // 1.0.2 turned out bad: its installs go back to 1.0.1, all of them.
        {"running a pulled version above the offered one",
         [&](Verdict& v) {
             // 1.0.2 is running and pulled, so the lower 1.0.1 is offered despite a 0% rollout.
             v.manifest.pulled = {v102};
             v.manifest.rollout = 0;
         },
         70, {}, Offer::kNewer, "1.0.2"},
        {"running a pulled version, the offered one set aside", [&](Verdict& v) { v.manifest.pulled = {v102}; }, 0,
         {v101}, Offer::kNothing, "1.0.2"},
        {"running a version that is not pulled above the offered one", [&](Verdict& v) { v.manifest.pulled = {v100}; },
         0, {}, Offer::kNothing, "1.0.2"},
        {"running a pulled version below the offered one, outside the rollout",
         [&](Verdict& v) {
             // The running 1.0.0 is pulled, so the higher 1.0.1 is offered even outside a 0%
             // rollout.
             v.manifest.pulled = {v100};
             v.manifest.rollout = 0;
         },
         70, {}, Offer::kNewer},
        {"an expired manifest offers nothing, even to a pulled version",
         [&](Verdict& v) {
             // Expiry wins over a pulled running version.
             v.manifest.pulled = {v102};
             v.expired = true;
         },
         0, {}, Offer::kNothing, "1.0.2"},
        {"a manifest offering a version it pulls (never parsed so)",
         [&](Verdict& v) {
             // An offer of a version the same manifest pulls gives nothing.
             v.manifest.version = v102;
             v.manifest.pulled = {v102};
         },
         0, {}, Offer::kNothing},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Verdict v;
        // Every row starts accepted; a refusal row changes the outcome itself.
        v.outcome = Outcome::kAccepted;
        v.manifest = SampleManifest(kNow);
        r.edit(v);
        Version running;
        ASSERT_TRUE(ParseVersion(r.running, running));
        EXPECT_EQ(DecideOffer(v, running, r.bucket, r.setAside), r.offer);
    }
}

// For each percentage exactly that many of the buckets 0 to 99 are inside, and bucket -1 is never
// inside, even at 100%.
TEST(Offer, RolloutBucketsCoverTheirShareExactly) {
    for (int percent : {0, 1, 10, 50, 99, 100}) {
        int inside = 0;
        // The bool result adds as 0 or 1.
        for (int bucket = 0; bucket < 100; ++bucket) inside += InRollout(bucket, percent);
        EXPECT_EQ(inside, percent);
    }
    EXPECT_FALSE(InRollout(-1, 100)) << "an install without a bucket is offered nothing";
}

}  // namespace
}  // namespace kavo::update

// Which manifest a client adopts and where its setup comes from, over every
// kind of answer its feeds can give: a table of feeds' answers and stored
// state against what is adopted, stored, fetched and said. The network and
// the disk are in memory; signatures and hashes are the Linux ones.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "update/program_update.h"
#include "update/update_client.h"
#include "update_fixture.h"

namespace kavo::update {
namespace {

using namespace kavo::update::testing;

// Signed builds every manifest around this instant through SampleManifest(kNow); an expired one
// ends 16 days before it, and that moment is the date the refusal line prints.
constexpr int64_t kNow = 1797500000;  // the services' clock
// Seconds in a day, used to place an expired manifest's signing 30 days back and its expiry 16
// days back.
constexpr int64_t kDay = 86400;
// The user's data folder as a key prefix into services.files for the state, manifest and signature
// files; it matches the u"/data/kavo-demo" given to ProgramUpdate and the
// "/data/kavo-demo/update/" staging path checked at the end.
constexpr char kData[] = "/data/kavo-demo/";

// The program's compiled-in feeds, and an address a signed manifest
// mistyped (nothing answers there).
const std::string A = "https://a.example.org/kavo/";
// Both setup.feeds and every signed manifest's feeds list A before B, and the expected lines
// assume that order.
const std::string B = "https://b.example.net/kavo/";
// Nothing is published here, so asking it yields the "connection refused" line; only a stored
// manifest with typoFeed names it.
const std::string kTypo = "https://a.example.org:4443/kavo/";
// Appended to a feed address to form its setup URL, and to the data folder's update/ path where a
// staged setup lands.
const std::string kSetupFile = "kavo-demo-1.0.1-setup.exe";

// 4000 deterministic letters, e.g. i=0 gives 'a', i=1 gives 'h', i=4 gives 'c' (28 % 26 = 2);
// their size is the "4000 bytes" in the refusal line, and their SHA-256 goes into each manifest.
const std::string kSetup = [] {
    std::string s;
    for (int i = 0; i < 4000; ++i) s += static_cast<char>('a' + (i * 7) % 26);
    return s;
}();

// What one feed answers to the manifest request.
enum class How {
    // Publish adds nothing for such a feed, so its manifest request fails and the expected line is
    // "connection refused".
    kDead,          // nothing listens
    kValid,         // a signed, current manifest
    kExpired,       // signed, but past its expiry
    kWrongKey,      // signed with a key the program does not pin
    kWrongProduct,  // signed, for another brand's package
    kTimeout,       // no answer in time
    // Publish handles kTimeout and kTrickle alike, as a failure text for the manifest URL; neither
    // publishes a setup, so a later setup request there gets 404.
    kTrickle,       // headers a byte at a time: cut at the transfer's deadline
};
// What it answers to the setup request.
enum class SetupHow { kNone, kGood, kWrongBytes, kTooMany };

// One feed's answer in a case: the counter matters only for kinds that publish a signed manifest,
// and the default setup kNone makes the setup request answer 404.
struct Serve {
    How how = How::kDead;
    uint64_t counter = 0;
    SetupHow setup = SetupHow::kNone;
};

// The manifest in the user's data folder before the pass.
struct Stored {
    // When 0, no manifest or signature is written to the data folder.
    uint64_t counter = 0;  // 0: none
    bool expired = false;
    // Replaces the manifest's feeds with kTypo alone before signing, so the stored copy points
    // only at an address that never answers.
    bool typoFeed = false;  // it names only the mistyped feed
};

// A feed's setup answers too, and an install that takes setups.
class FeedServices : public MemoryServices {
public:
    // Serves a setup by URL and writes it into the in-memory file at the request's path, resuming
    // from request.offset.
    RangeResult DownloadRange(const RangeRequest& request) override {
        RangeResult r;
        // operator[] creates an empty file entry when the path is not yet present.
        std::string& file = files[request.path.ToUtf8()];
        auto it = setups.find(request.url);
        // An unknown URL or kNone gives a 404 and reports the file's current size without touching
        // its bytes.
        if (it == setups.end() || it->second == SetupHow::kNone) {
            r.httpStatus = 404;
            r.error = "HTTP 404";
            r.fileSize = file.size();
            return r;
        }
        // The file is emptied and kTooLarge returned with no HTTP status; the client reports it as
        // larger than the declared 4000 bytes.
        if (it->second == SetupHow::kTooMany) {
            file.clear();
            r.status = RangeResult::Status::kTooLarge;
            return r;
        }
        std::string content = kSetup;
        // Flipping the low bit of byte 100 keeps the size at 4000 but changes the SHA-256, so only
        // the hash check can catch it.
        if (it->second == SetupHow::kWrongBytes) content[100] ^= 1;
        // Keeps the first `offset` bytes and appends the rest of the content: with offset 1000,
        // 1000 bytes stay and 3000 are added, giving 4000, and the status is 206 instead of 200.
        file.resize(request.offset);
        file += content.substr(request.offset);
        r.status = RangeResult::Status::kComplete;
        r.httpStatus = request.offset ? 206 : 200;
        r.fileSize = file.size();
        // Records the URL of the last completed download, compared against the case's stagedFrom.
        completedFrom = request.url;
        return r;
    }
    bool CanInstallSetups() override { return true; }
    // Only whether a non-empty function was handed over is kept; the test expects this exactly
    // when a setup was staged.
    void SetExitWork(std::function<void()> work) override { exitWork = bool(work); }

    // Keyed by the full setup URL, feed + kSetupFile, as Publish fills it.
    std::map<std::string, SetupHow> setups;
    std::string completedFrom;
    bool exitWork = false;
};

struct Case {
    const char* name;
    std::map<std::string, Serve> feeds;
    // When non-zero, written as the state's highestCounter with bucket 10 before the pass.
    uint64_t stateCounter = 0;  // 0: no state file
    Stored stored;
    // Passed as setup.feedCounter, the floor that is left when both the state and the stored copy
    // are gone.
    uint64_t builtIn = 0;  // the operator document's feedCounter
    // Expected: the manifest adopted by the pass (0: none; the line saying
    // so names the feed), the counter stored afterwards, the feed the setup was staged from
    // ("" when none), and every line said, in order.
    uint64_t adopted = 0;
    // Counter parsed from the manifest file after the pass, or 0 when that file does not parse.
    uint64_t storedAfter = 0;
    std::string stagedFrom;
    std::vector<std::string> lines;
};

class FeedChoice : public ::testing::Test {
protected:
    // Key pairs are made once for the whole suite; only s_key's public key is pinned, so anything
    // signed with s_other fails the signature check.
    static void SetUpTestSuite() {
        s_dir = new fs::path(NewTestFolder("choice"));
        s_key = new KeyPair(MakeKeyPair(*s_dir, "update"));
        s_other = new KeyPair(MakeKeyPair(*s_dir, "other"));
    }
    // Removes the folder holding the keys and frees the three heap objects made in SetUpTestSuite.
    static void TearDownTestSuite() {
        fs::remove_all(*s_dir);
        delete s_dir;
        delete s_key;
        delete s_other;
    }

    // The manifest `counter` as the operator signed it: its login address
    // tells the counters apart.
    static Manifest Signed(uint64_t counter, bool expired) {
        Manifest m = SampleManifest(kNow);
        m.counter = counter;
        // Encoding the counter in the login address lets the test tell which manifest ended up
        // stored.
        m.loginUrl = "https://play.example.org/login?m=" + std::to_string(counter);
        // With these feeds, an adopted manifest leaves client->Feeds() equal to {A, B}.
        m.feeds = {A, B};
        m.windowsSetup.file = kSetupFile;
        m.windowsSetup.size = kSetup.size();
        Sha256Digest digest{};
        LinuxServices().Sha256(kSetup, digest);
        static const char hex[] = "0123456789abcdef";
        m.windowsSetup.sha256.clear();
        // Each digest byte becomes two lowercase hex digits, high nibble first: 0xa5 gives "a5".
        for (uint8_t b : digest) m.windowsSetup.sha256 += {hex[b >> 4], hex[b & 15]};
        if (expired) {
            m.signedAt = kNow - 30 * kDay;
            m.expiresAt = kNow - 16 * kDay;
        }
        return m;
    }
    // Serializes the manifest and signs exactly those bytes with the given private key; returns
    // the text and its signature.
    static std::pair<std::string, std::string> Bytes(const Manifest& m, const KeyPair& key) {
        const std::string bytes = WriteManifest(m);
        return {bytes, SignWithOpenssl(key.privateKey, bytes)};
    }

    void Publish(FeedServices& services, const std::string& feed, const Serve& serve) {
        switch (serve.how) {
            case How::kDead: return;
            // The expected log line repeats this failure text after the manifest URL.
            case How::kTimeout: services.failures[feed + "manifest.xml"] = "Socket I/O timed out"; return;
            case How::kTrickle: services.failures[feed + "manifest.xml"] = "no complete answer within 30 s"; return;
            default: {
                Manifest m = Signed(serve.counter, serve.how == How::kExpired);
                // The product is changed before signing, so the signature still verifies and only
                // the product check refuses it.
                if (serve.how == How::kWrongProduct) m.product = "kavo-other";
                // A wrong-key answer is signed with s_other, whose public key the client does not
                // hold.
                const auto [bytes, sig] = Bytes(m, serve.how == How::kWrongKey ? *s_other : *s_key);
                services.web[feed + "manifest.xml"] = bytes;
                services.web[feed + "manifest.sig"] = sig;
                // Every kind that publishes a manifest also registers its setup answer; kNone
                // there still yields 404.
                services.setups[feed + kSetupFile] = serve.setup;
            }
        }
    }

    static fs::path* s_dir;
    static KeyPair *s_key, *s_other;
};
fs::path* FeedChoice::s_dir;
KeyPair *FeedChoice::s_key, *FeedChoice::s_other;

TEST_F(FeedChoice, EveryFeedIsAskedAndTheNewestValidManifestIsAdopted) {
    const std::string expired = "is refused: it expired on " + FormatUtcTime(kNow - 16 * kDay);
    auto accepted = [](uint64_t n, const std::string& feed) {
        return "update: accepted manifest " + std::to_string(n) + " (version 1.0.1) from " + feed +
               "manifest.xml; its addresses apply from the next start";
    };
    const std::string setupA = A + kSetupFile, setupB = B + kSetupFile;
    // A feed that gave no usable manifest has no setup either: the download
    // goes on from the next one.
    const std::string missingA = "update: " + setupA + ": HTTP 404";
    const std::string downloaded = "update: 1.0.1 is downloaded and installs when the program ends";
    const Case cases[] = {
        {"the first feed stale, the second newer",
         {{A, {How::kValid, 8, SetupHow::kGood}}, {B, {How::kValid, 9, SetupHow::kGood}}}, 7, {}, 0,
         9, 9, setupA,
         {"update: " + A + "manifest.xml is behind: it gives manifest 8, " + B + "manifest.xml gives 9",
          accepted(9, B), downloaded}},
        {"the first feed newer, the second stale",
         {{A, {How::kValid, 9, SetupHow::kGood}}, {B, {How::kValid, 8}}}, 7, {}, 0,
         9, 9, setupA,
         {"update: " + B + "manifest.xml is behind: it gives manifest 8, " + A + "manifest.xml gives 9",
          accepted(9, A), downloaded}},
        {"both feeds alike: the first is used",
         {{A, {How::kValid, 9, SetupHow::kGood}}, {B, {How::kValid, 9, SetupHow::kGood}}}, 7, {}, 0,
         9, 9, setupA, {accepted(9, A), downloaded}},
        {"an expired newer answer does not end the search",
         {{A, {How::kExpired, 10, SetupHow::kGood}}, {B, {How::kValid, 9, SetupHow::kGood}}}, 7, {}, 0,
         9, 9, setupA, {"update: " + A + "manifest.xml " + expired, accepted(9, B), downloaded}},
        {"a manifest signed with another key",
         {{A, {How::kWrongKey, 10}}, {B, {How::kValid, 9, SetupHow::kGood}}}, 7, {}, 0,
         9, 9, setupB,
         {"update: " + A + "manifest.xml is refused: the manifest's signature does not match the program's keys",
          accepted(9, B), missingA, downloaded}},
        {"a manifest for another product",
         {{A, {How::kWrongProduct, 10}}, {B, {How::kValid, 9, SetupHow::kGood}}}, 7, {}, 0,
         9, 9, setupB,
         {"update: " + A + "manifest.xml is refused: the manifest is for kavo-other, not kavo-demo",
          accepted(9, B), missingA, downloaded}},
        {"a feed that does not answer in time",
         {{A, {How::kTimeout}}, {B, {How::kValid, 9, SetupHow::kGood}}}, 7, {}, 0,
         9, 9, setupB, {"update: " + A + "manifest.xml: Socket I/O timed out", accepted(9, B), missingA,
          downloaded}},
        {"a feed that trickles its answer",
         {{A, {How::kTrickle}}, {B, {How::kValid, 9, SetupHow::kGood}}}, 7, {}, 0,
         9, 9, setupB, {"update: " + A + "manifest.xml: no complete answer within 30 s", accepted(9, B),
          missingA, downloaded}},
        {"an old manifest played back, the other feed silent",
         {{A, {How::kValid, 6}}}, 7, {}, 0,
         0, 0, "",
         {"update: " + A + "manifest.xml is refused: the manifest's counter 6 is below 7, already accepted: "
                           "an old manifest replayed",
          "update: " + B + "manifest.xml: connection refused"}},
        {"a fresh install never adopts a manifest already expired",
         {{A, {How::kExpired, 9}}, {B, {How::kExpired, 9}}}, 0, {}, 0,
         0, 0, "",
         {"update: " + A + "manifest.xml " + expired, "update: " + B + "manifest.xml " + expired}},
        {"the state lost: the stored manifest keeps the floor",
         {{A, {How::kValid, 8, SetupHow::kGood}}, {B, {How::kExpired, 10}}}, 0, {9}, 0,
         0, 9, "",
         {"update: " + A + "manifest.xml is refused: the manifest's counter 8 is below 9, already accepted: "
                           "an old manifest replayed",
          "update: " + B + "manifest.xml " + expired}},
        {"the state and the stored copy lost: the built-in counter keeps the floor",
         {{A, {How::kValid, 8, SetupHow::kGood}}, {B, {How::kValid, 9, SetupHow::kGood}}}, 0, {}, 9,
         9, 9, setupA,
         {"update: " + A + "manifest.xml is refused: the manifest's counter 8 is below 9, already accepted: "
                           "an old manifest replayed",
          accepted(9, B), downloaded}},
        {"a stored manifest naming a dead feed: the compiled-in feeds are still asked",
         {{A, {How::kValid, 9, SetupHow::kGood}}}, 8, {8, false, true}, 0,
         9, 9, setupA,
         {"update: " + kTypo + "manifest.xml: connection refused",
          "update: " + B + "manifest.xml: connection refused", accepted(9, A), downloaded}},
        {"the stored manifest expired and not renewed: kept, nothing adopted",
         {{A, {How::kExpired, 9, SetupHow::kGood}}}, 9, {9, true}, 0,
         0, 9, "",
         {"update: " + A + "manifest.xml " + expired, "update: " + B + "manifest.xml: connection refused"}},
        {"wrong bytes from the first feed: the setup comes from the second",
         {{A, {How::kValid, 9, SetupHow::kWrongBytes}}, {B, {How::kValid, 9, SetupHow::kGood}}}, 7, {}, 0,
         9, 9, setupB,
         {accepted(9, A),
          "update: " + setupA + " is refused: its SHA-256 is not the one the manifest declares",
          downloaded}},
        {"too many bytes from the first feed: the setup comes from the second",
         {{A, {How::kValid, 9, SetupHow::kTooMany}}, {B, {How::kValid, 9, SetupHow::kGood}}}, 7, {}, 0,
         9, 9, setupB,
         {accepted(9, A),
          "update: " + setupA + " is refused: larger than the 4000 bytes the manifest declares",
          downloaded}},
        {"every feed serves other bytes: the setup is refused",
         {{A, {How::kValid, 9, SetupHow::kWrongBytes}}, {B, {How::kValid, 9, SetupHow::kTooMany}}}, 7, {}, 0,
         9, 9, "",
         {accepted(9, A),
          "update: " + setupA + " is refused: its SHA-256 is not the one the manifest declares",
          "update: " + setupB + " is refused: larger than the 4000 bytes the manifest declares"}},
        {"the first feed lacks the setup, the second has it",
         {{A, {How::kValid, 9, SetupHow::kNone}}, {B, {How::kValid, 9, SetupHow::kGood}}}, 7, {}, 0,
         9, 9, setupB,
         {accepted(9, A), "update: " + setupA + ": HTTP 404",
          downloaded}},
    };
    // Each case gets fresh in-memory services, so no state, file or log carries over between
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedServices services;
        for (const auto& [feed, serve] : c.feeds) Publish(services, feed, serve);
        if (c.stateCounter) {
            UpdateState state;
            state.highestCounter = c.stateCounter;
            state.bucket = 10;
            services.files[std::string(kData) + kStateFile] = WriteState(state);
        }
        // The stored copy is signed with the pinned key; only its counter, expiry and feeds differ
        // between cases.
        if (c.stored.counter) {
            Manifest m = Signed(c.stored.counter, c.stored.expired);
            if (c.stored.typoFeed) m.feeds = {kTypo};
            const auto [bytes, sig] = Bytes(m, *s_key);
            services.files[std::string(kData) + kManifestFile] = bytes;
            services.files[std::string(kData) + kSignatureFile] = sig;
        }
        std::vector<std::string> log;
        UpdateSetup setup;
        setup.product = "kavo-demo";
        // Running 1.0.0 against manifests that announce 1.0.1, as the accepted line states.
        ParseVersion("1.0.0", setup.running);
        setup.keys.current = s_key->publicPem;
        setup.feeds = {A, B};
        setup.feedCounter = c.builtIn;
        // Client and ProgramUpdate write to the same log, so their lines interleave in the order
        // they are said.
        auto client = UpdateClient::Create(&services, setup, [&](const std::string& l) { log.push_back(l); });
        ASSERT_NE(client, nullptr);
        // As start-up does: the stored copy, then the program's update
        // fetching what an adopted manifest offers from the feeds then asked.
        const std::optional<Manifest> stored = client->LoadStored();
        EXPECT_EQ(stored.has_value(), c.stored.counter != 0);
        ProgramUpdate program(services, u"/data/kavo-demo", setup.running, client->RolloutBucket(), {},
                              [&](const std::string& l) { log.push_back(l); });
        std::optional<Verdict> adopted;
        // On adoption the verdict is recorded and handed to the program with the client's current
        // feeds, which starts the setup download.
        client->StartChecks(0, [&](const Verdict& v) {
            adopted = v;
            program.OnAccepted(v, client->Feeds());
        });
        // The checks are queued as one deferred job; running it here performs the whole pass
        // before the expectations.
        ASSERT_EQ(services.later.size(), 1u);
        services.later[0].second();

        EXPECT_EQ(adopted ? adopted->manifest.counter : 0, c.adopted);
        EXPECT_EQ(log, c.lines);
        Manifest after;
        std::string error;
        // An empty or missing manifest file fails to parse, which the expectation counts as 0.
        const bool haveStored = ParseManifest(services.files[std::string(kData) + kManifestFile], after, error);
        EXPECT_EQ(haveStored ? after.counter : 0, c.storedAfter);
        if (adopted) {
            EXPECT_EQ(after.loginUrl, "https://play.example.org/login?m=" + std::to_string(c.adopted));
            // Adoption also raises the state's highestCounter to the adopted counter.
            EXPECT_EQ(ParseState(services.files[std::string(kData) + kStateFile]).highestCounter,
                      c.adopted);
            // Later passes ask the adopted manifest's feeds, and still the program's own.
            EXPECT_EQ(client->Feeds(), (std::vector<std::string>{A, B}));
        }
        EXPECT_EQ(services.exitWork, !c.stagedFrom.empty());
        if (!c.stagedFrom.empty()) {
            EXPECT_EQ(services.completedFrom, c.stagedFrom);
            // The staged file must hold exactly the 4000 good bytes, whichever feed supplied them.
            EXPECT_EQ(services.files["/data/kavo-demo/update/" + kSetupFile], kSetup);
        } else {
            EXPECT_EQ(services.files.count("/data/kavo-demo/update/" + kSetupFile), 0u);
        }
    }
}

}  // namespace
}  // namespace kavo::update

// The client's passes over its feeds and its stored manifest, with the
// network and the disk in memory and the Linux crypto.

#include <gtest/gtest.h>

#include <map>

#include "update/update_client.h"
#include "update_fixture.h"

namespace kavo::update {
namespace {

using namespace kavo::update::testing;

// Base time for SampleManifest in every manifest published here.
constexpr int64_t kNow = 1797500000;

// One key pair for the suite; gtest builds a new fixture for each test, so the web pages, files,
// requests, scheduled calls and log start empty every time.
class UpdateClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new fs::path(NewTestFolder("client"));
        s_key = new KeyPair(MakeKeyPair(*s_dir, "update"));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*s_dir);
        delete s_dir;
        delete s_key;
    }

    // Pins only the current key. The first feed is never published, so every pass tries it first
    // and it fails.
    UpdateSetup Setup() const {
        UpdateSetup setup;
        setup.product = "kavo-demo";
        ParseVersion("1.0.0", setup.running);
        setup.keys.current = s_key->publicPem;
        setup.feeds = {"https://down.example.org/feed/", "https://feed.example.org/kavo/"};
        return setup;
    }
    std::unique_ptr<UpdateClient> Make(UpdateSetup setup) {
        return UpdateClient::Create(&m_services, std::move(setup), [this](const std::string& line) { m_log.push_back(line); });
    }
    // Serves a manifest (the sample with `counter` and `loginUrl`) on `feed`.
    void Publish(const std::string& feed, uint64_t counter, const std::string& loginUrl) {
        Manifest m = SampleManifest(kNow);
        m.counter = counter;
        m.loginUrl = loginUrl;
        const std::string bytes = WriteManifest(m);
        // The two URLs the client fetches for a feed, with a real signature over exactly these
        // bytes.
        m_services.web[feed + "manifest.xml"] = bytes;
        m_services.web[feed + "manifest.sig"] = SignWithOpenssl(s_key->privateKey, bytes);
    }

    static fs::path* s_dir;
    static KeyPair* s_key;
    MemoryServices m_services;
    std::vector<std::string> m_log;
};
fs::path* UpdateClientTest::s_dir;
KeyPair* UpdateClientTest::s_key;

// No feeds, and null services, each give no client, with no log line and no file written.
TEST_F(UpdateClientTest, NoFeedMeansNothingAtAll) {
    UpdateSetup setup = Setup();
    setup.feeds.clear();
    EXPECT_EQ(Make(setup), nullptr);
    EXPECT_TRUE(m_log.empty());
    EXPECT_TRUE(m_services.files.empty());
    EXPECT_EQ(UpdateClient::Create(nullptr, Setup(), [](const std::string&) {}), nullptr);
}

// No keys, or a product name with "../", give no client but write one log line each.
TEST_F(UpdateClientTest, AFeedWithoutAKeyOrAPackageChecksNothingAndSaysSo) {
    UpdateSetup setup = Setup();
    setup.keys = {};
    EXPECT_EQ(Make(setup), nullptr);
    setup = Setup();
    setup.product = "../x";
    EXPECT_EQ(Make(setup), nullptr);
    EXPECT_EQ(m_log.size(), 2u);
    EXPECT_TRUE(m_services.files.empty());
}

// The first feed is unpublished and fails; the second serves counter 9. Acceptance logs one line
// for each feed, stores the exact fetched bytes under /data/kavo-demo and raises the stored
// highest counter to 9.
TEST_F(UpdateClientTest, MirrorsAreTriedInOrderAndTheAcceptedManifestIsStored) {
    Publish("https://feed.example.org/kavo/", 9, "https://moved.example.org/login");
    auto client = Make(Setup());
    ASSERT_NE(client, nullptr);
    const Verdict v = client->CheckFeeds();
    ASSERT_TRUE(v.Accepted()) << v.reason;
    EXPECT_EQ(v.manifest.loginUrl, "https://moved.example.org/login");
    EXPECT_EQ(m_services.requests.front(), "https://down.example.org/feed/manifest.xml");
    ASSERT_EQ(m_log.size(), 2u) << "the mirror that did not answer, the manifest accepted";
    EXPECT_NE(m_log[0].find("down.example.org"), std::string::npos);
    EXPECT_NE(m_log[1].find("accepted manifest 9 (version 1.0.1) from https://feed.example.org/kavo/manifest.xml"),
              std::string::npos) << m_log[1];
    EXPECT_EQ(m_services.files["/data/kavo-demo/manifest.xml"], m_services.web["https://feed.example.org/kavo/manifest.xml"]);
    EXPECT_EQ(client->LoadState().highestCounter, 9u);

    // The next start believes the stored copy and takes its addresses.
    auto next = Make(Setup());
    const std::optional<Manifest> stored = next->LoadStored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->loginUrl, "https://moved.example.org/login");
    // Its feeds first, then the program's own that it does not name.
    std::vector<std::string> feeds = SampleManifest(kNow).feeds;
    feeds.push_back("https://down.example.org/feed/");
    EXPECT_EQ(next->Feeds(), feeds);
}

// Counter 8 after 9 is refused as replayed: the stored bytes and the highest counter stay, and
// each of the two mirrors logs a line.
TEST_F(UpdateClientTest, AnOlderManifestReplayedLaterChangesNothing) {
    Publish("https://feed.example.org/kavo/", 9, "https://moved.example.org/login");
    auto client = Make(Setup());
    ASSERT_TRUE(client->CheckFeeds().Accepted());
    const std::string stored = m_services.files["/data/kavo-demo/manifest.xml"];
    Publish("https://feed.example.org/kavo/", 8, "https://evil.example.org/login");
    m_log.clear();
    const Verdict v = client->CheckFeeds();
    EXPECT_EQ(v.outcome, Outcome::kReplayed);
    EXPECT_EQ(m_services.files["/data/kavo-demo/manifest.xml"], stored);
    EXPECT_EQ(client->LoadState().highestCounter, 9u);
    EXPECT_EQ(m_log.size(), 2u) << "one line per mirror";
}

// Changing five stored bytes after acceptance breaks the signature; two LoadStored calls log the
// refusal only once, and Feeds falls back to the setup's own list. With nothing stored there is
// nothing to log.
TEST_F(UpdateClientTest, ATamperedStoredManifestIsRefusedWithOneLine) {
    Publish("https://feed.example.org/kavo/", 9, "https://moved.example.org/login");
    ASSERT_TRUE(Make(Setup())->CheckFeeds().Accepted());
    std::string& stored = m_services.files["/data/kavo-demo/manifest.xml"];
    stored.replace(stored.find("moved"), 5, "evil!");
    m_log.clear();
    auto client = Make(Setup());
    EXPECT_FALSE(client->LoadStored());
    EXPECT_FALSE(client->LoadStored()) << "start-up asks again";
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_NE(m_log[0].find("stored manifest is refused"), std::string::npos) << m_log[0];
    EXPECT_EQ(client->Feeds(), Setup().feeds) << "the program's own feeds stay";
    // Nothing stored: nothing to say.
    m_services.files.clear();
    m_log.clear();
    EXPECT_FALSE(Make(Setup())->LoadStored());
    EXPECT_TRUE(m_log.empty());
}

// One byte over kMaxManifestBytes on the second feed: the log's second line says it was cut off
// and nothing is stored.
TEST_F(UpdateClientTest, AnOversizedManifestIsCutOff) {
    m_services.web["https://feed.example.org/kavo/manifest.xml"] = std::string(kMaxManifestBytes + 1, ' ');
    m_services.web["https://feed.example.org/kavo/manifest.sig"] = "x";
    auto client = Make(Setup());
    EXPECT_FALSE(client->CheckFeeds().Accepted());
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_NE(m_log[1].find("cut off"), std::string::npos) << m_log[1];
    EXPECT_TRUE(m_services.files.empty());
}

// For random values across the 32-bit range the delay stays within six hours plus or minus half an
// hour. StartChecks only schedules its first pass after the given 3000 ms; running that pass
// accepts once and schedules the next at kCheckIntervalMs - kCheckJitterMs when random is 0.
TEST_F(UpdateClientTest, PassesRepeatEverySixHoursGiveOrTakeHalfAnHour) {
    auto client = Make(Setup());
    for (uint32_t random : {0u, 1u, 0xFFFFFFFFu, 1800000u, 3600000u}) {
        m_services.random = random;
        const uint64_t delay = client->NextDelayMs();
        EXPECT_GE(delay, 5.5 * 3600 * 1000);
        EXPECT_LE(delay, 6.5 * 3600 * 1000);
    }
    m_services.random = 0;
    Publish("https://feed.example.org/kavo/", 9, "https://moved.example.org/login");
    int accepted = 0;
    client->StartChecks(3000, [&](const Verdict& v) { accepted += v.Accepted(); });
    ASSERT_EQ(m_services.later.size(), 1u);
    EXPECT_EQ(m_services.later[0].first, 3000u);
    EXPECT_TRUE(m_services.requests.empty()) << "nothing fetched before the first delay";
    // Runs the scheduled pass by hand, since CallOnGuiThreadLater here only records the call.
    m_services.later[0].second();
    EXPECT_EQ(accepted, 1);
    ASSERT_EQ(m_services.later.size(), 2u) << "a pass, then the next one scheduled";
    EXPECT_EQ(m_services.later[1].first, kCheckIntervalMs - kCheckJitterMs);
}

// The bucket comes from the first draw, 1234 giving 34, and a later draw of 99 leaves it
// unchanged.
TEST_F(UpdateClientTest, TheRolloutBucketIsDrawnOnceAndKept) {
    auto client = Make(Setup());
    m_services.random = 1234;
    EXPECT_EQ(client->RolloutBucket(), 34);
    m_services.random = 99;
    EXPECT_EQ(client->RolloutBucket(), 34);
}

}  // namespace
}  // namespace kavo::update

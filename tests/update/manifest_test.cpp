// The manifest's format, versions, times and the state an install keeps.

#include <gtest/gtest.h>

#include "update/manifest.h"
#include "update/update_state.h"
#include "update/version.h"
#include "update_fixture.h"

namespace kavo::update {
namespace {

using namespace kavo::update::testing;

TEST(Version, ParsesOneToFourNumbersOnly) {
    const struct {
        const char* text;
        bool ok;
        // Four 16-bit parts; omitted trailing parts read as 0, as the "1" and "1.0.1" rows show.
        uint16_t parts[4];
    } rows[] = {
        {"1", true, {1, 0, 0, 0}},          {"1.0.1", true, {1, 0, 1, 0}},    {"65535.0.0.7", true, {65535, 0, 0, 7}},
        {"", false, {}},                    {"1.", false, {}},                {".1", false, {}},
        {"1..2", false, {}},                {"1.2.3.4.5", false, {}},         {"65536", false, {}},
        {"1.0-beta", false, {}},            {" 1.0", false, {}},              {"+1", false, {}},
        {"000001", false, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        Version v;
        ASSERT_EQ(ParseVersion(r.text, v), r.ok);
        // The parts are compared only for rows that parse.
        for (int i = 0; r.ok && i < 4; ++i) EXPECT_EQ(v.parts[i], r.parts[i]);
    }
}

TEST(Version, ComparesNumberByNumber) {
    const struct {
        const char *a, *b;
        int order;
    } rows[] = {
        {"1.0.1", "1.0.0", 1}, {"1.0", "1.0.0.0", 0}, {"1.10", "1.9", 1},
        {"2", "1.65535.65535.65535", 1}, {"1.0.0.1", "1.0.1", -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
        Version a, b;
        ASSERT_TRUE(ParseVersion(r.a, a) && ParseVersion(r.b, b));
        const int order = CompareVersions(a, b);
        // CompareVersions may return any negative or positive value, so both calls are reduced to
        // -1, 0 or 1. The second check requires that swapping the arguments flips the sign.
        EXPECT_EQ((order > 0) - (order < 0), r.order);
        EXPECT_EQ(-((order > 0) - (order < 0)), (CompareVersions(b, a) > 0) - (CompareVersions(b, a) < 0));
    }
    Version v;
    ParseVersion("1.0.1", v);
    // For these inputs, formatting drops a zero fourth part but keeps a nonzero one.
    EXPECT_EQ(FormatVersion(v), "1.0.1");
    ParseVersion("1.2.3.4", v);
    EXPECT_EQ(FormatVersion(v), "1.2.3.4");
}

// Only the form YYYY-MM-DDTHH:MM:SSZ is accepted. The 29th of February passes in 2024 but not in
// 2026, and hour 24, a space, an offset or a missing Z are refused. 1709251199 is one second
// before 2024-03-01T00:00:00Z.
TEST(UtcTime, ReadsAndWritesTheOneForm) {
    const struct {
        const char* text;
        bool ok;
        int64_t seconds;
    } rows[] = {
        {"1970-01-01T00:00:00Z", true, 0},
        {"2026-12-17T07:30:00Z", true, 1797492600},
        {"2024-02-29T23:59:59Z", true, 1709251199},
        {"2026-02-29T00:00:00Z", false, 0},
        {"2026-13-01T00:00:00Z", false, 0},
        {"2026-12-17T24:00:00Z", false, 0},
        {"2026-12-17 07:30:00Z", false, 0},
        {"2026-12-17T07:30:00+01:00", false, 0},
        {"2026-12-17T07:30:00", false, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        // Starting from -1 means the epoch row, which expects 0, only passes if the parse actually
        // writes the value.
        int64_t seconds = -1;
        ASSERT_EQ(ParseUtcTime(r.text, seconds), r.ok);
        if (!r.ok) continue;
        EXPECT_EQ(seconds, r.seconds);
        // A parsed time must format back to exactly the same text.
        EXPECT_EQ(FormatUtcTime(seconds), r.text);
    }
}

TEST(Manifest, WrittenManifestReadsBack) {
    Manifest m = SampleManifest(1797492600);
    // The quotes and ampersand in the signer test that attribute text is escaped on writing and
    // restored on reading.
    m.windowsSetup.signer = "CN=Kavo \"Demo\" & Co";
    m.windowsSetup.signerKey = std::string(64, 'c');
    Version pulled, pinned;
    ParseVersion("1.0.2", pulled);
    ParseVersion("1.0.0", pinned);
    m.pulled = {pulled};
    m.pins = {{pinned, {std::string(64, 'd'), std::string(64, 'e')}}};
    Manifest read;
    std::string error;
    ASSERT_TRUE(ParseManifest(WriteManifest(m), read, error)) << error;
    EXPECT_EQ(read.product, m.product);
    EXPECT_EQ(read.counter, m.counter);
    EXPECT_EQ(read.signedAt, m.signedAt);
    EXPECT_EQ(read.expiresAt, m.expiresAt);
    EXPECT_EQ(CompareVersions(read.version, m.version), 0);
    EXPECT_EQ(CompareVersions(read.minimumVersion, m.minimumVersion), 0);
    EXPECT_EQ(read.rollout, m.rollout);
    EXPECT_TRUE(read.windowsSetup.present);
    EXPECT_EQ(read.windowsSetup.file, m.windowsSetup.file);
    EXPECT_EQ(read.windowsSetup.size, m.windowsSetup.size);
    EXPECT_EQ(read.windowsSetup.sha256, m.windowsSetup.sha256);
    EXPECT_EQ(read.windowsSetup.signer, m.windowsSetup.signer);
    EXPECT_EQ(read.windowsSetup.signerKey, m.windowsSetup.signerKey);
    ASSERT_EQ(read.pulled.size(), 1u);
    EXPECT_TRUE(read.IsPulled(pulled));
    EXPECT_FALSE(read.IsPulled(m.version));
    ASSERT_EQ(read.pins.size(), 1u);
    EXPECT_EQ(CompareVersions(read.pins[0].version, pinned), 0);
    EXPECT_EQ(read.pins[0].keys, m.pins[0].keys);
    EXPECT_EQ(read.loginUrl, m.loginUrl);
    EXPECT_EQ(read.officialUrl, m.officialUrl);
    EXPECT_EQ(read.forumUrl, m.forumUrl);
    EXPECT_EQ(read.supportUrl, m.supportUrl);
    EXPECT_EQ(read.rechargeUrl, m.rechargeUrl);
    EXPECT_EQ(read.feeds, m.feeds);

    // With present cleared, the written manifest must still parse, and the Windows setup must read
    // back as absent rather than empty.
    m.windowsSetup.present = false;
    ASSERT_TRUE(ParseManifest(WriteManifest(m), read, error)) << error;
    EXPECT_FALSE(read.windowsSetup.present) << "a feed without a Windows setup";
}

// Each row replaces one piece of the sample's text; the manifest must then be refused.
TEST(Manifest, RefusesWhatIsMissingOrOutOfRange) {
    const struct {
        std::string from, to;
    } rows[] = {
        {"<kavoUpdate>", "<kavoUpdates>"},
        {"\t<product value=\"kavo-demo\"/>\n", ""},
        {"kavo-demo\"/>", "../kavo\"/>"},
        {"<counter value=\"7\"/>", "<counter value=\"-7\"/>"},
        {"<counter value=\"7\"/>", "<counter value=\"07\"/>"},
        {"<counter value=\"7\"/>", "<counter value=\"99999999999999999999\"/>"},
        {"<signed value=\"", "<signed value=\"x"},
        {"<expires value=\"2026-12-31", "<expires value=\"2026-12-01"},  // before it was signed
        {"<version value=\"1.0.1\"/>", "<version value=\"1.0.1-rc\"/>"},
        {"<minimumVersion value=\"1.0.0\"/>", "<minimumVersion value=\"1.0.2\"/>"},
        {"<rollout value=\"100\"/>", "<rollout value=\"101\"/>"},
        {"<rollout value=\"100\"/>", ""},
        {"file=\"kavo-demo-1.0.1-setup.exe\"", "file=\"../kavo-demo-1.0.1-setup.exe\""},
        {"file=\"kavo-demo-1.0.1-setup.exe\"", "file=\"C:\\setup.exe\""},
        {"file=\"kavo-demo-1.0.1-setup.exe\"", "file=\".setup.exe\""},
        {"size=\"123456\"", "size=\"0\""},
        {"size=\"123456\"", "size=\"99999999999\""},
        {"sha256=\"aaaa", "sha256=\"AAaa"},
        {"sha256=\"aaaa", "sha256=\"aaa"},
        {"<loginURL value=\"https://", "<loginURL value=\"javascript://"},
        {"<forumURL value=\"https://example.org/forum\"/>", "<forumURL value=\"https://exa mple.org/\"/>"},
        {"<supportURL value=\"https://example.org/support\"/>", ""},
        {"<updateFeed value=\"https://feed.example.org/kavo/\"/>\n\t<updateFeed value=\"https://mirror.example.net/kavo/\"/>", ""},
        {"<updateFeed value=\"https://feed", "<updateFeed value=\"file:///feed"},
        {"<rollout value=\"100\"/>", "<rollout value=\"100\"/><rollout value=\"0\"/>"},
        {"sha256=\"aaaa", "signerKey=\"C0FFEE\" sha256=\"aaaa"},
        {"</kavoUpdate>", "<pulled value=\"1.0.1\"/></kavoUpdate>"},  // offers what it withdraws
        {"</kavoUpdate>", "<pulled value=\"next\"/></kavoUpdate>"},
        {"</kavoUpdate>", "<pins version=\"1.0.0\" keys=\"\"/></kavoUpdate>"},
        {"</kavoUpdate>", "<pins version=\"1.0.0\" keys=\"abc\"/></kavoUpdate>"},
        {"</kavoUpdate>", "<pins version=\"x\" keys=\"" + std::string(64, 'a') + "\"/></kavoUpdate>"},
    };
    // The sample is signed at 1797492600, which the UtcTime rows show is 2026-12-17T07:30:00Z, so
    // moving the expiry to 2026-12-01 puts it before the signing time.
    const std::string sample = WriteManifest(SampleManifest(1797492600));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.from + " -> " + r.to);
        std::string text = sample;
        const size_t at = text.find(r.from);
        // Each row's text must occur in the sample, so a row that matches nothing fails instead of
        // passing unchanged. Only the first occurrence is replaced.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, r.from.size(), r.to);
        Manifest m;
        std::string error;
        EXPECT_FALSE(ParseManifest(text, m, error));
        // Every refusal must also explain itself with a non-empty error.
        EXPECT_FALSE(error.empty());
    }
}

TEST(UpdateState, ReadsBackAndSurvivesDamage) {
    UpdateState state;
    state.highestCounter = 42;
    state.bucket = 17;
    Version v;
    ParseVersion("1.0.2", v);
    state.setAside = {v};
    const UpdateState read = ParseState(WriteState(state));
    EXPECT_EQ(read.highestCounter, 42u);
    EXPECT_EQ(read.bucket, 17);
    ASSERT_EQ(read.setAside.size(), 1u);
    EXPECT_EQ(CompareVersions(read.setAside[0], v), 0);

    // Text that is not XML yields the default state: counter 0 and bucket -1.
    const UpdateState fresh = ParseState("not xml");
    EXPECT_EQ(fresh.highestCounter, 0u);
    EXPECT_EQ(fresh.bucket, -1);
    // A bucket of 100 is not kept and reads back as -1, while 17 above was kept.
    EXPECT_EQ(ParseState("<kavoUpdateState><bucket value=\"100\"/></kavoUpdateState>").bucket, -1);
}

}  // namespace
}  // namespace kavo::update

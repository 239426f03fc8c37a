// The health report a brand may add to its update checks: the query built
// from a health state, and the counts an install keeps between checks.

#include <gtest/gtest.h>

#include "update/health_report.h"
#include "update_fixture.h"

namespace kavo::update {
namespace {

using namespace kavo::update::testing;

Version V(const char* text) {
    Version v;
    EXPECT_TRUE(ParseVersion(text, v)) << text;
    return v;
}

HealthState Sample() {
    HealthState s;
    s.client = V("1.2.0");
    s.system = {"debian", "12", "webkitgtk", "2.50.1", 100};
    return s;
}

TEST(HealthQuery, CarriesTheStateBoundedAndEncoded) {
    struct Case {
        const char* what;
        void (*edit)(HealthState&);
        const char* query;
    };
    const Case cases[] = {
        {"a fresh install", [](HealthState&) {},
         "?v=1.2.0&os=debian&osv=12&engine=webkitgtk&enginev=2.50.1&scale=100&crashes=0&webcrashes=0"
         "&webmemory=0&aside=&last=none"},
        {"crashes, versions set aside (highest first) and the last outcome",
         [](HealthState& s) {
             s.counters.clientCrashes = 2;
             s.counters.webCrashes = 1;
             s.counters.webMemory = 3;
             s.counters.setAside = {V("1.1.9"), V("1.3.1"), V("1.3.0")};
             s.counters.lastOutcome = UpdateOutcome::kSetAside;
         },
         "?v=1.2.0&os=debian&osv=12&engine=webkitgtk&enginev=2.50.1&scale=100&crashes=2&webcrashes=1"
         "&webmemory=3&aside=1.3.1%2C1.3.0%2C1.1.9&last=setaside"},
        {"counts clamped, at most four versions, the scale kept in range",
         [](HealthState& s) {
             s.counters.clientCrashes = 100000;
             s.counters.webCrashes = 99;
             s.counters.setAside = {V("1"), V("2"), V("3"), V("4"), V("5"), V("6")};
             s.counters.lastOutcome = UpdateOutcome::kHashMismatch;
             s.system.scalePercent = 1 << 30;
         },
         "?v=1.2.0&os=debian&osv=12&engine=webkitgtk&enginev=2.50.1&scale=1000&crashes=99&webcrashes=99"
         "&webmemory=0&aside=6.0.0%2C5.0.0%2C4.0.0%2C3.0.0&last=hash"},
        {"texts escaped and cut without splitting a character",
         [](HealthState& s) {
             s.system = {"windows", "10.0.19045", "mshtml", "11.0&x=1 ?#", 150};
             s.system.os = "ubuntu-édition-longue-éé";
         },
         "?v=1.2.0&os=ubuntu-%C3%A9dition-longue-&osv=10.0.19045&engine=mshtml&enginev=11.0%26x%3D1%20%3F%23"
         "&scale=150&crashes=0&webcrashes=0&webmemory=0&aside=&last=none"},
    };
    for (const Case& c : cases) {
        HealthState s = Sample();
        c.edit(s);
        EXPECT_EQ(HealthQuery(s), c.query) << c.what;
    }
}

TEST(HealthQuery, EveryOutcomeHasItsOwnCode) {
    std::vector<std::string> codes;
    for (UpdateOutcome o : kUpdateOutcomes) codes.push_back(OutcomeCode(o));
    EXPECT_EQ(codes, (std::vector<std::string>{"none", "installed", "hash", "download", "setup", "setaside"}));
}

TEST(HealthRecord, CountsUntilACheckCarriedThemAndKeepsWhatCameAfter) {
    const fs::path folder = NewTestFolder("health_record");
    HealthRecord record(LinuxServices(), WString::FromUtf8((folder / "health.xml").string()));

    // First start: two reports found, nothing known before.
    const std::vector<std::string> reports = {"crash-001700000000-10.txt", "crash-001700000100-11.txt"};
    record.NoteStart(V("1.0.0"), reports, {});
    EXPECT_EQ(record.Load().clientCrashes, 2u);
    // The same reports at the next start are not counted again; a new one is.
    record.NoteStart(V("1.0.0"), {reports[1], "crash-001700000200-12.txt"}, {});
    EXPECT_EQ(record.Load().clientCrashes, 3u);
    EXPECT_EQ(record.Load().lastOutcome, UpdateOutcome::kNone);

    record.NoteWebProcessEnd(WebProcessEnd::kCrashed);
    record.NoteWebProcessEnd(WebProcessEnd::kMemoryLimit);
    const HealthCounters sent = record.Load();
    // A page process ends while the check is on its way: it waits for the next.
    record.NoteWebProcessEnd(WebProcessEnd::kCrashed);
    record.NoteSent(sent);
    HealthCounters left = record.Load();
    EXPECT_EQ(left.clientCrashes, 0u);
    EXPECT_EQ(left.webCrashes, 1u);
    EXPECT_EQ(left.webMemory, 0u);

    // A higher version starting is an installed update; a version newly set
    // aside is the last outcome, and stays among the versions reported.
    record.NoteStart(V("1.1.0"), {}, {});
    EXPECT_EQ(record.Load().lastOutcome, UpdateOutcome::kInstalled);
    record.NoteStart(V("1.1.0"), {}, {V("1.2.0")});
    left = record.Load();
    EXPECT_EQ(left.lastOutcome, UpdateOutcome::kSetAside);
    ASSERT_EQ(left.setAside.size(), 1u);
    record.NoteOutcome(UpdateOutcome::kDownloadFailed);
    record.NoteStart(V("1.1.0"), {}, {V("1.2.0")});
    EXPECT_EQ(record.Load().lastOutcome, UpdateOutcome::kDownloadFailed);
    EXPECT_EQ(record.Load().setAside.size(), 1u);

    // A damaged file starts the counts over, never fails.
    WriteFile(folder / "health.xml", "<kavoHealth><crashes value=\"-5\"/><webCrashes value=\"99999999999\"/>");
    left = record.Load();
    EXPECT_EQ(left.clientCrashes, 0u);
    EXPECT_EQ(left.webCrashes, 0u);
}

}  // namespace
}  // namespace kavo::update

// kavo-brand report: access log lines read (good, malformed, forged, other
// paths), and the figures over a small log of two days and two versions.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "report.h"

namespace kavo::brand {
namespace {

namespace fs = std::filesystem;

const char* const kHealth =
    "v=1.2.0&os=debian&osv=12&engine=webkitgtk&enginev=2.50.1&scale=100&crashes=1&webcrashes=0"
    "&webmemory=0&aside=&last=none";

// Builds one combined-format access log line (client, identity, user, time, request, status, size,
// referer, agent) at a fixed time of day, so a case only varies the request target, the status and
// the day.
std::string Line(const std::string& target, const char* status = "200", const char* day = "17/Dec/2026") {
    return std::string("203.0.113.7 - - [") + day + ":06:25:24 +0000] \"GET " + target + " HTTP/1.1\" " + status +
           " 1843 \"-\" \"libsoup/3.2\"";
}

// Each case expects ParseLogLine to return true exactly when its reason is empty; a false return
// must also report that exact reason.
TEST(ReportLine, ReadsServedManifestRequestsAndSaysWhyOthersAreSkipped) {
    struct Case {
        std::string line;
        const char* reason;  // "" when read as a check
    };
    // Some neighbouring cases split finely: HEAD is expected as "not a served manifest request"
    // but POST as "not a manifest request", and a bad month, a cut-off request and a non-numeric
    // status all count as "malformed".
    const Case cases[] = {
        {Line(std::string("/feed/manifest.xml?") + kHealth), ""},
        // Common format (no referer, agent), no report: a check of an unknown version.
        {"127.0.0.1 - frank [17/Dec/2026:23:59:59 -0700] \"GET /manifest.xml HTTP/1.0\" 200 2326", ""},
        {Line("/feed/manifest.sig"), "not a manifest request"},
        {Line("/index.html?v=1.0.0"), "not a manifest request"},
        {Line("/feed/manifest.xml", "404"), "not a served manifest request"},
        {"203.0.113.7 - - [17/Dec/2026:06:25:24 +0000] \"HEAD /feed/manifest.xml HTTP/1.1\" 200 1", "not a served manifest request"},
        {"203.0.113.7 - - [17/Dec/2026:06:25:24 +0000] \"POST /feed/manifest.xml HTTP/1.1\" 200 1", "not a manifest request"},
        {"garbage", "malformed"},
        {"203.0.113.7 - - [17/Dex/2026:06:25:24 +0000] \"GET /manifest.xml HTTP/1.1\" 200 1", "malformed"},
        {"203.0.113.7 - - [17/Dec/2026:06:25:24 +0000] \"GET /manifest.xml HTTP/1.1", "malformed"},
        {"203.0.113.7 - - [17/Dec/2026:06:25:24 +0000] \"GET /manifest.xml HTTP/1.1\" 2x0 1", "malformed"},
        {std::string(20000, 'a'), "line too long"},
        // Forged queries.
        {Line("/manifest.xml?v=1.2.0&v=9.9.9"), "repeated key"},
        {Line("/manifest.xml?v=1.2.0&last=pwned"), "bad value of last"},
        {Line("/manifest.xml?v=1.2.0&crashes=-1"), "bad value of crashes"},
        {Line("/manifest.xml?v=1.2.0&os=%FF%FE"), "invalid UTF-8"},
        {Line("/manifest.xml?v=1.2.0&os=%C0%AF"), "invalid UTF-8"},
        {Line("/manifest.xml?v=1.2.0&os=%0Aevil"), "value too long or not printable"},
        {Line("/manifest.xml?v=1.2.0&os=%4"), "bad percent-encoding"},
        {Line("/manifest.xml?v=99999.0"), "bad value of v"},
        {Line("/manifest.xml?v=1.2.0&aside=1.3.0,1.3.0"), "bad value of aside"},
        {Line("/manifest.xml?os=debian"), "a query without a version"},
    };
    for (const Case& c : cases) {
        LoggedCheck check;
        std::string reason;
        const bool read = ParseLogLine(c.line, check, reason);
        // Only the first 200 characters are printed, because one case is a 20000-character line.
        EXPECT_EQ(read, std::string(c.reason).empty()) << c.line.substr(0, 200) << ": " << reason;
        if (!read) {
            EXPECT_EQ(reason, c.reason) << c.line.substr(0, 200);
        }
    }
    LoggedCheck check;
    std::string reason;
    // An unknown key such as future is expected to be accepted. The day "17/Dec/2026" comes back
    // as "2026-12-17", and os and engine are each joined to their version key with one space.
    ASSERT_TRUE(ParseLogLine(Line(std::string("/feed/manifest.xml?") + kHealth + "&future=1"), check, reason));
    EXPECT_EQ(check.day, "2026-12-17");
    EXPECT_EQ(check.version, "1.2.0");
    EXPECT_EQ(check.os, "debian 12");
    EXPECT_EQ(check.engine, "webkitgtk 2.50.1");
    EXPECT_EQ(check.crashes, 1u);
    EXPECT_EQ(check.lastOutcome, "none");
    // One line claims at most what one client can send.
    ASSERT_TRUE(ParseLogLine(Line("/manifest.xml?v=1.2&crashes=184467440737095516150&webcrashes=00000000000000000001"
                                  "&aside=1.3,1.4,1.5,1.6"),
                             check, reason));
    // A two-part version "1.2" is expected to read as "1.2.0". A crash count far beyond 64 bits is
    // expected to come back as 99, and leading zeros in webcrashes still give 1.
    EXPECT_EQ(check.version, "1.2.0");
    EXPECT_EQ(check.crashes, 99u);
    EXPECT_EQ(check.webCrashes, 1u);
    EXPECT_EQ(check.setAside.size(), 4u);
    // Four aside versions are read above, but five make the whole line fail.
    EXPECT_FALSE(ParseLogLine(Line("/manifest.xml?v=1.2&aside=1.3,1.4,1.5,1.6,1.7"), check, reason));
}

// Each test writes its logs into its own directory under the gtest temporary directory, named with
// the process id, and TearDown removes it with everything in it.
class ReportFigures : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::path(::testing::TempDir()) / ("kavo_report_" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Two days: 1.2.0 everywhere on the first; on the second 1.3.0 on two
    // installs, one crash-prone, and one install that set it aside.
    std::string Log() const {
        // a is a Debian and WebKitGTK client and w is a Windows and MSHTML one; both run 1.2.0,
        // and b below is the same client as a on 1.3.0.
        const std::string a = "v=1.2.0&os=debian&osv=12&engine=webkitgtk&enginev=2.50.1&scale=100";
        const std::string w = "v=1.2.0&os=windows&osv=10.0.19045&engine=mshtml&enginev=11.0&scale=150";
        std::string log;
        // Day one holds 8 good checks (4 from a, 4 from w) and one manifest.sig line that is
        // skipped.
        for (int i = 0; i < 4; ++i) log += Line("/feed/manifest.xml?" + a + "&crashes=0&last=none", "200", "17/Dec/2026") + "\n";
        for (int i = 0; i < 4; ++i) log += Line("/feed/manifest.xml?" + w + "&crashes=0&last=none", "200", "17/Dec/2026") + "\n";
        log += Line("/feed/manifest.sig", "200", "17/Dec/2026") + "\n";
        const std::string b = "v=1.3.0&os=debian&osv=12&engine=webkitgtk&enginev=2.50.1&scale=100";
        // Day two holds 4 checks on 1.3.0 (one with 2 crashes and 1 web crash), and 4 checks from
        // w still on 1.2.0 that set 1.3.0 aside.
        log += Line("/feed/manifest.xml?" + b + "&crashes=2&webcrashes=1&last=installed", "200", "18/Dec/2026") + "\n";
        for (int i = 0; i < 3; ++i) log += Line("/feed/manifest.xml?" + b + "&crashes=0&last=installed", "200", "18/Dec/2026") + "\n";
        for (int i = 0; i < 4; ++i) log += Line("/feed/manifest.xml?" + w + "&aside=1.3.0&last=setaside", "200", "18/Dec/2026") + "\n";
        // The line with a repeated v is skipped as "repeated key", and the next line is skipped as
        // "malformed". That gives 19 lines and 16 checks in all.
        log += Line("/feed/manifest.xml?v=1.2.0&v=1.3.0&crashes=99", "200", "18/Dec/2026") + "\n";
        log += "not a log line\n";
        return log;
    }

    fs::path m_dir;
};

TEST_F(ReportFigures, ChecksCrashRatesSetAsideAndSplitsFromASmallLog) {
    std::ofstream(m_dir / "access.log") << Log();
    Report report;
    std::string error;
    ASSERT_TRUE(report.Read((m_dir / "access.log").string(), error)) << error;
    // 19 lines read: 16 checks plus 3 skipped, one for each reason checked below.
    EXPECT_EQ(report.lines, 19u);
    EXPECT_EQ(report.Checks(), 16u);
    EXPECT_EQ(report.skipped.at("not a manifest request"), 1u);
    EXPECT_EQ(report.skipped.at("repeated key"), 1u);
    EXPECT_EQ(report.skipped.at("malformed"), 1u);
    EXPECT_EQ(report.Newest(), "1.3.0");

    const auto day2 = report.days.at("2026-12-18");
    EXPECT_EQ(day2.at("1.3.0").checks, 4u);
    EXPECT_EQ(day2.at("1.3.0").crashes, 2u);
    EXPECT_EQ(day2.at("1.3.0").webCrashes, 1u);
    // The 4 aside lines report v=1.2.0, yet they are counted under 1.3.0, the version named in
    // aside.
    EXPECT_EQ(day2.at("1.3.0").setAside, 4u);
    EXPECT_EQ(day2.at("1.2.0").checks, 4u);
    const auto versions = report.ByVersion();
    // Of 8 checks that ran 1.3.0 or set it aside, 4 set it aside.
    EXPECT_DOUBLE_EQ(SetAsideRate(versions.at("1.3.0")), 50.0);
    EXPECT_DOUBLE_EQ(SetAsideRate(versions.at("1.2.0")), 0.0);
    // The outcome counts come from the last key. The Windows system and the WebKitGTK engine each
    // total 8 over both days.
    EXPECT_EQ(report.outcomes.at("setaside"), 4u);
    EXPECT_EQ(report.outcomes.at("installed"), 4u);
    EXPECT_EQ(report.systems.at("windows 10.0.19045"), 8u);
    EXPECT_EQ(report.engines.at("webkitgtk 2.50.1"), 8u);

    // The table's rows, with the columns' padding taken out.
    std::string text;
    // Keeps a space only when the text so far is non-empty and does not already end in a space.
    // Runs of padding shrink to one space, so a row still starts with "\n " after its newline.
    for (char c : FormatReport(report))
        if (c != ' ' || (!text.empty() && text.back() != ' ')) text += c;
    // 1.3.0 on the second day: 4 checks, 1 install, half the day's checks,
    // 500 crashes and 250 web process ends per 1000 checks, 4 set aside.
    EXPECT_NE(text.find("\n 2026-12-18 1.3.0 4 1.0 50.0% 500.0 250.0 4\n"), std::string::npos) << text;
    // The per-version row for 1.3.0 has 4 checks, 2/4×1000 = 500 crashes and 1/4×1000 = 250 web
    // crashes, 4 set aside, and 4 of 4+4 = 50.0%.
    EXPECT_NE(text.find("\n 1.3.0 4 500.0 250.0 4 50.0%\n"), std::string::npos) << text;

    // --since leaves the first day out.
    Report later;
    // since is compared against the day in "YYYY-MM-DD" form, so the 8 checks of 2026-12-17 fall
    // before it.
    later.since = "2026-12-18";
    ASSERT_TRUE(later.Read((m_dir / "access.log").string(), error));
    EXPECT_EQ(later.Checks(), 8u);
    EXPECT_EQ(later.skipped.at("before --since"), 8u);
}

TEST_F(ReportFigures, GzipLogsAreReadAndACutOneCountsWhatItHolds) {
    const std::string log = Log();
    const fs::path gz = m_dir / "access.log.1.gz";
    gzFile out = gzopen(gz.c_str(), "wb");
    // Writes the same 19-line log compressed, so the intact file must give the same 16 checks as
    // the plain file.
    gzwrite(out, log.data(), static_cast<unsigned>(log.size()));
    gzclose(out);
    Report whole;
    std::string error;
    ASSERT_TRUE(whole.Read(gz.string(), error));
    EXPECT_EQ(whole.Checks(), 16u);
    EXPECT_EQ(whole.skipped.count("cut-off or damaged gzip file"), 0u);

    // Cut in the middle: the lines before the cut count, the cut is said.
    const auto size = fs::file_size(gz);
    // Cutting the file to two thirds of its compressed size leaves a readable prefix. Read still
    // succeeds, counts one damaged-file skip, and reads fewer than 16 checks.
    fs::resize_file(gz, size * 2 / 3);
    Report cut;
    ASSERT_TRUE(cut.Read(gz.string(), error));
    EXPECT_EQ(cut.skipped.at("cut-off or damaged gzip file"), 1u);
    EXPECT_LT(cut.Checks(), 16u);

    // A file that cannot be opened is the case where Read returns false, and the error text says
    // so.
    EXPECT_FALSE(cut.Read((m_dir / "missing.log").string(), error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos);
}

TEST_F(ReportFigures, ThePageIsSelfContainedWithItsChartsAndEscapesWhatTheLogSays) {
    std::string log = Log();
    // Adds a check whose os decodes to "<script>" and whose engine decodes to x"y, so the page
    // must escape log values before writing them.
    log += Line("/manifest.xml?v=1.3.0&os=%3Cscript%3E&engine=x%22y") + "\n";
    std::ofstream(m_dir / "access.log") << log;
    Report report;
    std::string error;
    ASSERT_TRUE(report.Read((m_dir / "access.log").string(), error));
    const std::string html = FormatReportHtml(report);
    EXPECT_NE(html.find("<svg id=\"adoption\""), std::string::npos);
    EXPECT_NE(html.find("<polyline class=\"version\" data-version=\"1.2.0\""), std::string::npos);
    EXPECT_NE(html.find("<polyline class=\"version\" data-version=\"1.3.0\""), std::string::npos);
    EXPECT_NE(html.find("<svg id=\"crashes\""), std::string::npos);
    EXPECT_NE(html.find("<svg id=\"set-aside\""), std::string::npos);
    // No "<script" may appear anywhere in the page, so the injected os value can only pass as
    // escaped text.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http://", html.find("<body")), std::string::npos) << "nothing fetched";
    EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
    EXPECT_NE(html.find("x&quot;y"), std::string::npos);
}

}  // namespace
}  // namespace kavo::brand

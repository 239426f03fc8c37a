#pragma once

// `kavo-brand report`: the installed base as the feed server's access log
// shows it. Every client asks the feed for its manifest about 4 times a
// day; a brand that opts into health reports adds a query string to that
// request (update/health_report.h). The report reads the logs (the common
// and combined formats, plain or gzip), takes each served manifest request
// as one check, and sums per day and per version: checks and the installs
// they stand for, the share on the newest version, crashes per 1000 checks,
// versions set aside, update failures by code, systems and engines.
//
// Log lines come from anywhere on the internet: a line that is not a
// served manifest request, or whose query is not one a client writes, is
// skipped and counted with its reason; one line never counts for more than
// one check, and each of its counts is clamped to what a client can send.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::brand {

// One check as a log line tells it.
struct LoggedCheck {
    std::string day;      // YYYY-MM-DD, as the server wrote the time
    std::string version;  // "" when the request carried no health report
    std::string os;       // "debian 12", "windows 10.0.19045"
    std::string engine;   // "webkitgtk 2.50.1"
    unsigned crashes = 0;
    unsigned webCrashes = 0;
    unsigned webMemory = 0;
    std::vector<std::string> setAside;
    std::string lastOutcome;  // a code of update/health_report.h, "" when none was sent
};

// Reads one access log line. True with `check` filled for a served GET of
// a feed's manifest.xml; false with `reason` otherwise.
bool ParseLogLine(std::string_view line, LoggedCheck& check, std::string& reason);

struct VersionDay {
    uint64_t checks = 0;
    uint64_t crashes = 0;
    uint64_t webCrashes = 0;
    uint64_t webMemory = 0;
    uint64_t setAside = 0;  // checks that named this version as set aside
};

struct Report {
    std::string since;  // YYYY-MM-DD: earlier checks are skipped; "" for all
    // day -> version -> figures ("" is the checks without a report).
    std::map<std::string, std::map<std::string, VersionDay>> days;
    std::map<std::string, uint64_t> outcomes;  // last outcome code -> checks
    std::map<std::string, uint64_t> systems;
    std::map<std::string, uint64_t> engines;
    std::map<std::string, uint64_t> skipped;   // reason -> lines
    uint64_t lines = 0;
    // From the feed's manifest (--manifest): the version offered and its rollout.
    std::string offered;
    int rollout = -1;

    void Add(const LoggedCheck& check);
    // Reads a whole log, plain or gzip. False, with `error`, only when the
    // file cannot be opened; a cut-off gzip file counts as a skipped reason.
    bool Read(const std::string& path, std::string& error);

    uint64_t Checks() const;
    // All days summed per version.
    std::map<std::string, VersionDay> ByVersion() const;
    // The highest version seen (or offered).
    std::string Newest() const;
};

// "(no report)" for the checks without one.
std::string VersionLabel(const std::string& version);
// Of the checks that ran `f`'s version or set it aside, the percentage
// that set it aside: how often installs went back from it.
double SetAsideRate(const VersionDay& f);

// The report's tables, as the terminal and the page show them.
struct Table {
    std::string title;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};
std::vector<Table> Tables(const Report& report);
// One line: checks, installs and lines read.
std::string Summary(const Report& report);

// Text for the terminal, and the self-contained HTML page (inline SVG, no
// script, nothing fetched).
std::string FormatReport(const Report& report);
std::string FormatReportHtml(const Report& report);

// The verb: `kavo-brand report LOG... [--since DAY] [--html OUT.html]
// [--manifest FEED/manifest.xml]`. Its exit status; -1 for a usage error.
int RunReport(const std::vector<std::string>& args);

// What the clients of the brand in `dir` add to their update checks, for
// `kavo-brand check`: the query with each key explained, or that they add
// nothing.
std::string DescribeHealthReport(const std::string& dir);

// "YYYY-MM-DD"
bool IsDay(std::string_view text);

}  // namespace kavo::brand

/*
 * Turns a feed server's access logs into a report on the installed base. Report::Read opens each
 * log through zlib and splits it into lines. ParseLogLine turns each line into a LoggedCheck or
 * gives a skip reason, and Report::Add sums the accepted checks into per-day, per-version figures
 * and into tallies of outcomes, systems and engines. Tables reshapes those sums into rows, which
 * FormatReport prints as text and the HTML page also uses. RunReport first loads the optional
 * manifest, so `offered` and `rollout` are set before any log is read. DescribeHealthReport
 * explains, from a brand's settings, the query its clients would add.
 */
#include "report.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "brand.h"
#include "update/health_report.h"
#include "update/manifest.h"
#include "update/version.h"

namespace kavo::brand {

namespace {

namespace key = update::health_key;

// Longer lines are no server's record of a manifest request.
constexpr size_t kMaxLineBytes = 16 * 1024;
// A decoded text value longer than a client ever sends is forged.
constexpr size_t kMaxValueBytes = 64;
// Matched as a suffix of the request path, so a manifest under any feed directory counts.
constexpr const char* kManifestPath = "/manifest.xml";

// The index plus one is the month's number, so the order must stay January to December.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// False on empty text, so a zero-length date or status field is refused as well.
bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The next space-separated field; empty at the end.
std::string_view Field(std::string_view& rest) {
    // With no space left, the whole rest is the field and `rest` becomes empty; two spaces in a
    // row yield an empty field. For example, "a b" gives "a" and leaves "b".
    const size_t end = rest.find(' ');
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return field;
}

// "[10/Oct/2000:13:55:36 -0700]" -> "2000-10-10".
bool ParseTime(std::string_view& rest, std::string& day) {
    // The time is read at fixed offsets. In "10/Oct/2000:13:55:36 -0700", '/' sits at 2 and 6 and
    // ':' at 11; "Oct" is index 9, so number 10, and the day is "2000-10-10". "Mar" would give
    // "-03". `rest` has already moved past ']' when a later check fails, but the caller then gives
    // up on the line anyway.
    if (rest.size() < 2 || rest[0] != '[') return false;
    const size_t end = rest.find(']');
    if (end == std::string_view::npos) return false;
    const std::string_view time = rest.substr(1, end - 1);
    rest = rest.substr(end + 1);
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    if (time.size() < 20 || time[2] != '/' || time[6] != '/' || time[11] != ':') return false;
    const std::string_view dd = time.substr(0, 2), mon = time.substr(3, 3), yyyy = time.substr(7, 4);
    const auto month = std::find(std::begin(kMonths), std::end(kMonths), mon);
    if (!AllDigits(dd) || !AllDigits(yyyy) || month == std::end(kMonths)) return false;
    const int number = static_cast<int>(month - kMonths) + 1;
    day = std::string(yyyy) + (number < 10 ? "-0" : "-") + std::to_string(number) + "-" + std::string(dd);
    return true;
}

// A quoted field whose escapes (\" and \\, as nginx and Apache write them)
// stay as they are: only the end is found.
bool ParseQuoted(std::string_view& rest, std::string_view& value) {
    // A backslash skips the character after it, so \" does not end the field; the value keeps its
    // escapes undecoded. A backslash as the last byte runs the loop out, so the field is refused.
    if (rest.empty() || rest[0] != '"') return false;
    for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] == '\\') {
            ++i;
        } else if (rest[i] == '"') {
            value = rest.substr(1, i - 1);
            rest = rest.substr(i + 1);
            if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
            return true;
        }
    }
    return false;
}

// -1 marks any byte that is not a hex digit, upper or lower case.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// '+' becomes a space, as in form encoding. A '%' needs two more bytes: for "a%4", i=1 and 1+2 >=
// 3, so the text is refused. Decoded bytes may be anything, including NUL; ValidUtf8 and Printable
// screen them later.
bool PercentDecode(std::string_view in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%') {
            if (i + 2 >= in.size()) return false;
            const int hi = HexDigit(in[i + 1]), lo = HexDigit(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += in[i] == '+' ? ' ' : in[i];
        }
    }
    return true;
}

// The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx
// is 4. A stray continuation byte or a byte of 0xF8 and above gives 0 and is refused.
bool ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        // 0x7F >> n keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
        // For "é" (C3 A9), 0x03 << 6 | 0x29 = 0xE9.
        uint32_t code = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode's end.
        if ((n == 2 && code < 0x80) || (n == 3 && code < 0x800) || (n == 4 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        // Advances by the whole sequence, so continuation bytes are never taken as lead bytes.
        i += n;
    }
    return true;
}

// Only printable text goes into a report's tables and page.
bool Printable(std::string_view s) {
    // Refuses C0 controls and DEL. Bytes of 0x80 and above pass, since ValidUtf8 has already
    // vetted them. The cast keeps a signed char above 0x7F from reading as below 0x20.
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A count as a client sends it, clamped to what one client can claim.
bool ParseCount(std::string_view text, unsigned& n) {
    // Leading zeros are accepted ("007" is 7). Once the value passes the cap it is set to the cap
    // and no further digits are read, so a 30-digit count yields kMaxReportedCount.
    if (!AllDigits(text)) return false;
    n = 0;
    for (char c : text) {
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > update::kMaxReportedCount) {
            n = update::kMaxReportedCount;
            break;
        }
    }
    return true;
}

// Stores the version as FormatVersion writes it, not as sent, so the report keys versions by that
// text.
bool ParseVersionText(std::string_view text, std::string& out) {
    update::Version v;
    if (!update::ParseVersion(text, v)) return false;
    out = update::FormatVersion(v);
    return true;
}

// The health report of a query string; false with `reason` for one no client writes.
bool ParseQuery(std::string_view query, LoggedCheck& check, std::string& reason) {
    // `seen` holds decoded names, so "v" and "%76" are one key, and repeats of unknown keys are
    // refused too. Each pair goes through decoding, the repeat check, UTF-8, then the length and
    // control-character check, and only then the per-key parse.
    std::set<std::string> seen;
    std::string os, osVersion, engine, engineVersion;
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        // An empty pair, as in "a=1&&b=2" or a trailing '&', is passed over. A pair without '='
        // has an empty value.
        if (pair.empty()) continue;
        const size_t equals = pair.find('=');
        std::string name, value;
        if (!PercentDecode(pair.substr(0, equals), name) ||
            !PercentDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), value)) {
            reason = "bad percent-encoding";
            return false;
        }
        if (!seen.insert(name).second) {
            reason = "repeated key";
            return false;
        }
        if (!ValidUtf8(value) || !ValidUtf8(name)) {
            reason = "invalid UTF-8";
            return false;
        }
        if (value.size() > kMaxValueBytes || !Printable(value)) {
            reason = "value too long or not printable";
            return false;
        }
        bool ok = true;
        // Only the keys below are checked; any other name passes through unused.
        if (name == key::kVersion) ok = ParseVersionText(value, check.version);
        else if (name == key::kOs) os = value;
        else if (name == key::kOsVersion) osVersion = value;
        else if (name == key::kEngine) engine = value;
        else if (name == key::kEngineVersion) engineVersion = value;
        else if (name == key::kCrashes) ok = ParseCount(value, check.crashes);
        else if (name == key::kWebCrashes) ok = ParseCount(value, check.webCrashes);
        else if (name == key::kWebMemory) ok = ParseCount(value, check.webMemory);
        else if (name == key::kLastOutcome) {
            // The value must equal the code of one of update::kUpdateOutcomes exactly.
            ok = std::any_of(std::begin(update::kUpdateOutcomes), std::end(update::kUpdateOutcomes),
                             [&value](update::UpdateOutcome o) { return value == update::OutcomeCode(o); });
            if (ok) check.lastOutcome = value;
        } else if (name == key::kSetAside) {
            // Each comma-separated item must parse, must not repeat an earlier one after
            // re-formatting, and must fit under kMaxReportedSetAside; the first item that fails
            // refuses the whole query. A trailing comma leaves an empty rest and ends the loop.
            std::string_view list = value;
            while (ok && !list.empty()) {
                const size_t comma = list.find(',');
                std::string v;
                ok = ParseVersionText(list.substr(0, comma), v) &&
                     std::find(check.setAside.begin(), check.setAside.end(), v) == check.setAside.end() &&
                     check.setAside.size() < update::kMaxReportedSetAside;
                if (ok) check.setAside.push_back(v);
                list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
        }
        // Other keys: a later client's; what this report knows still counts.
        if (!ok) {
            // Only the keys above refuse a value: `name` is one of them.
            reason = "bad value of " + name;
            return false;
        }
    }
    // A query is present here, so one without `v` is refused. A request with no query at all
    // returns earlier with an empty version and counts as a check without a report.
    if (check.version.empty()) {
        reason = "a query without a version";
        return false;
    }
    // The system's version is dropped when the system is missing. For example, "debian" with "12"
    // gives "debian 12", but "" with "12" gives "unknown".
    const auto join = [](const std::string& a, const std::string& b) {
        if (a.empty()) return std::string("unknown");
        return b.empty() ? a : a + " " + b;
    };
    check.os = join(os, osVersion);
    check.engine = join(engine, engineVersion);
    return true;
}

}  // namespace

// Checks only the shape. Read compares `since` to check.day as strings, which orders correctly
// because both are zero-padded YYYY-MM-DD.
bool IsDay(std::string_view text) {
    return text.size() == 10 && AllDigits(text.substr(0, 4)) && text[4] == '-' && AllDigits(text.substr(5, 2)) &&
           text[7] == '-' && AllDigits(text.substr(8, 2));
}

// `check` is reset first, so fields from an earlier line never leak into this one. The length
// limit comes before any parsing, for callers other than Read, which already caps its lines.
bool ParseLogLine(std::string_view line, LoggedCheck& check, std::string& reason) {
    check = LoggedCheck();
    if (line.size() > kMaxLineBytes) {
        reason = "line too long";
        return false;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    std::string_view rest = line;
    std::string_view request;
    // host ident user [time] "request" status bytes ["referer" "agent"]
    if (Field(rest).empty() || Field(rest).empty() || Field(rest).empty() || !ParseTime(rest, check.day) ||
        !ParseQuoted(rest, request)) {
        reason = "malformed";
        return false;
    }
    // The status must be exactly three digits, and it is read before the request target is looked
    // at.
    const std::string_view status = Field(rest);
    if (status.size() != 3 || !AllDigits(status)) {
        reason = "malformed";
        return false;
    }
    // A request of "GET /feed/manifest.xml?v=1.2 HTTP/1.1" gives method "GET" and target
    // "/feed/manifest.xml?v=1.2"; the protocol is ignored.
    std::string_view target = request;
    const std::string_view method = Field(target);
    target = Field(target);
    const size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    // HEAD is recognised as a manifest request here but refused just below, so the skip table
    // shows it apart from other traffic.
    if ((method != "GET" && method != "HEAD") || path.size() < std::char_traits<char>::length(kManifestPath) ||
        path.substr(path.size() - std::char_traits<char>::length(kManifestPath)) != kManifestPath) {
        reason = "not a manifest request";
        return false;
    }
    // Only a 2xx GET counts as a check, since only then did a client receive the manifest.
    if (status[0] != '2' || method != "GET") {
        reason = "not a served manifest request";
        return false;
    }
    if (question == std::string_view::npos) return true;
    return ParseQuery(target.substr(question + 1), check, reason);
}

// operator[] creates the day and version entries on first use. A check without a report is counted
// under version "" but stays out of outcomes, systems and engines. Those three therefore each sum
// to the reported checks, which Tables relies on for their shares.
void Report::Add(const LoggedCheck& check) {
    VersionDay& d = days[check.day][check.version];
    ++d.checks;
    d.crashes += check.crashes;
    d.webCrashes += check.webCrashes;
    d.webMemory += check.webMemory;
    // Each set-aside version gains a row for that day, even one with no checks. Newest skips such
    // rows, and DayChecks adds zero for them.
    for (const std::string& v : check.setAside) ++days[check.day][v].setAside;
    if (check.version.empty()) return;
    ++outcomes[check.lastOutcome.empty() ? "none" : check.lastOutcome];
    ++systems[check.os];
    ++engines[check.engine];
}

// Reads in 64 KiB blocks and builds lines itself. A line is capped at kMaxLineBytes, and the
// excess only sets `tooLong`, so memory stays bounded and an overlong line is counted once.
// Returns false only when the file cannot be opened.
bool Report::Read(const std::string& path, std::string& error) {
    // gzopen reads a file that is not gzip as it is, so plain and compressed logs share this path.
    gzFile file = gzopen(path.c_str(), "rb");  // plain files read through unchanged
    if (!file) {
        error = path + ": cannot be opened";
        return false;
    }
    std::string line;
    bool tooLong = false;
    char buffer[64 * 1024];
    const auto finish = [&] {
        // Blank lines are neither counted in `lines` nor skipped, but an overlong line is always
        // counted.
        if (line.empty() && !tooLong) return;
        ++lines;
        LoggedCheck check;
        std::string reason;
        if (tooLong) {
            ++skipped["line too long"];
        } else if (!ParseLogLine(line, check, reason)) {
            ++skipped[reason];
        } else if (!since.empty() && check.day < since) {
            ++skipped["before --since"];
        } else {
            Add(check);
        }
        line.clear();
        tooLong = false;
    };
    for (;;) {
        // gzread returns 0 at the end and -1 on error; either one ends the loop, and gzerror tells
        // them apart below.
        const int n = gzread(file, buffer, sizeof buffer);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                finish();
            } else if (line.size() < kMaxLineBytes) {
                line += buffer[i];
            } else {
                tooLong = true;
            }
        }
    }
    // gzerror writes the stream's status into `code`.
    int code = Z_OK;
    gzerror(file, &code);
    // A cut-off file: what came before its end is read, the last part line is not.
    if (code != Z_OK && code != Z_STREAM_END) {
        // The partial last line is dropped, so the finish() below does nothing, and the damage is
        // counted once as a reason.
        ++skipped["cut-off or damaged gzip file"];
        line.clear();
        tooLong = false;
    }
    finish();
    gzclose(file);
    return true;
}

// Includes the checks without a report (version "").
uint64_t Report::Checks() const {
    uint64_t n = 0;
    for (const auto& [day, versions] : days)
        for (const auto& [version, figures] : versions) n += figures.checks;
    return n;
}

// Adds up every day's figures for each version, so a version seen only as set aside has a row with
// zero checks.
std::map<std::string, VersionDay> Report::ByVersion() const {
    std::map<std::string, VersionDay> total;
    for (const auto& [day, versions] : days) {
        for (const auto& [version, f] : versions) {
            VersionDay& t = total[version];
            t.checks += f.checks;
            t.crashes += f.crashes;
            t.webCrashes += f.webCrashes;
            t.webMemory += f.webMemory;
            t.setAside += f.setAside;
        }
    }
    return total;
}

// Starts from the offered version; a logged version replaces it only if it compares higher. With
// nothing offered, the first parseable version with checks is taken. Versions that appear only as
// set aside are never chosen.
std::string Report::Newest() const {
    std::string newest = offered;
    update::Version best;
    update::ParseVersion(newest, best);
    for (const auto& [version, figures] : ByVersion()) {
        update::Version v;
        if (figures.checks > 0 && update::ParseVersion(version, v) &&
            (newest.empty() || update::CompareVersions(v, best) > 0)) {
            best = v;
            newest = version;
        }
    }
    return newest;
}

namespace {

// For example, Fixed(1.5) gives "1.5".
std::string Fixed(double value, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "-" for no checks. For example, 3 crashes in 2000 checks gives 1000*3/2000, so "1.5".
std::string PerThousand(uint64_t count, uint64_t checks) {
    return checks == 0 ? "-" : Fixed(1000.0 * static_cast<double>(count) / static_cast<double>(checks));
}

// "-" for a zero whole. For example, Percent(1, 3) gives "33.3%".
std::string Percent(uint64_t part, uint64_t whole) {
    return whole == 0 ? "-" : Fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole)) + "%";
}

// Rows run from the highest count to the lowest, and equal counts are ordered by name. For
// example, {a:2, b:5, c:2} gives b, a, c. Each row holds the name, the count and its share of
// `whole`.
std::vector<std::vector<std::string>> Split(const std::map<std::string, uint64_t>& counts, uint64_t whole) {
    std::vector<std::pair<uint64_t, std::string>> sorted;
    for (const auto& [name, n] : counts) sorted.emplace_back(n, name);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::vector<std::string>> rows;
    for (const auto& [n, name] : sorted) rows.push_back({name, std::to_string(n), Percent(n, whole)});
    return rows;
}

// Includes the no-report row, so a day's shares are shares of all its checks.
uint64_t DayChecks(const std::map<std::string, VersionDay>& versions) {
    uint64_t n = 0;
    for (const auto& [version, f] : versions) n += f.checks;
    return n;
}

}  // namespace

std::string VersionLabel(const std::string& version) {
    return version.empty() ? "(no report)" : version;
}

// For example, 90 checks and 10 set aside give 10 / 100, so 10%. With neither, the rate is 0
// rather than a division by zero.
double SetAsideRate(const VersionDay& f) {
    const uint64_t tried = f.checks + f.setAside;
    return tried == 0 ? 0.0 : 100.0 * static_cast<double>(f.setAside) / static_cast<double>(tried);
}

// The tables come in this order: per day, adoption (only when some version is newest), per
// version, outcomes, systems, engines, skipped lines. Installs are estimated as checks / 4.
std::vector<Table> Tables(const Report& report) {
    std::vector<Table> tables;
    Table perDay{"Per day and version (installs at 4 checks a day)",
                 {"day", "version", "checks", "installs", "share", "crashes/1000", "web/1000", "set aside"},
                 {}};
    for (const auto& [day, versions] : report.days) {
        const uint64_t dayChecks = DayChecks(versions);
        for (const auto& [version, f] : versions)
            perDay.rows.push_back({day, VersionLabel(version), std::to_string(f.checks), Fixed(f.checks / 4.0),
                                   Percent(f.checks, dayChecks), PerThousand(f.crashes, f.checks),
                                   PerThousand(f.webCrashes + f.webMemory, f.checks), std::to_string(f.setAside)});
    }
    tables.push_back(perDay);
    const std::string newest = report.Newest();
    if (!newest.empty()) {
        Table adoption{"Newest version " + newest, {"day", "share of checks", "rollout"}, {}};
        for (const auto& [day, versions] : report.days) {
            const auto it = versions.find(newest);
            // A day without the newest version shows 0%. The rollout column repeats the manifest's
            // one value on every day, or "-" without --manifest.
            adoption.rows.push_back({day, Percent(it == versions.end() ? 0 : it->second.checks, DayChecks(versions)),
                                     report.rollout >= 0 ? std::to_string(report.rollout) + "%" : "-"});
        }
        tables.push_back(adoption);
    }
    Table perVersion{"Per version",
                     {"version", "checks", "crashes/1000", "web/1000", "set aside", "set-aside rate"},
                     {}};
    for (const auto& [version, f] : report.ByVersion())
        perVersion.rows.push_back({VersionLabel(version), std::to_string(f.checks), PerThousand(f.crashes, f.checks),
                                   PerThousand(f.webCrashes + f.webMemory, f.checks), std::to_string(f.setAside),
                                   Fixed(SetAsideRate(f)) + "%"});
    tables.push_back(perVersion);
    // The sum of the outcome counts equals the reported checks (see Add), which makes it the
    // shared denominator for the next three tables.
    uint64_t reported = 0;
    for (const auto& [code, n] : report.outcomes) reported += n;
    tables.push_back({"Last update outcome", {"code", "checks", "share"}, Split(report.outcomes, reported)});
    tables.push_back({"Operating systems", {"system", "checks", "share"}, Split(report.systems, reported)});
    tables.push_back({"Web engines", {"engine", "checks", "share"}, Split(report.engines, reported)});
    Table skipped{"Skipped lines", {"reason", "lines"}, {}};
    for (const auto& [reason, n] : report.skipped) skipped.rows.push_back({reason, std::to_string(n)});
    tables.push_back(skipped);
    return tables;
}

// For example, 10 checks give "about 2.5 install-days".
std::string Summary(const Report& report) {
    const uint64_t checks = report.Checks();
    return std::to_string(checks) + " checks (about " + Fixed(checks / 4.0) +
           " install-days at 4 checks a day) in " + std::to_string(report.lines) + " log lines";
}

// Each column is as wide as its widest cell or its header. Each cell is preceded by a space after
// a leading space, and the last cell is not padded, so lines carry no trailing blanks.
std::string FormatReport(const Report& report) {
    std::string out = Summary(report) + "\n";
    for (const Table& table : Tables(report)) {
        std::vector<size_t> widths(table.header.size(), 0);
        for (size_t i = 0; i < widths.size(); ++i) widths[i] = table.header[i].size();
        for (const auto& row : table.rows)
            for (size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
        const auto line = [&widths](const std::vector<std::string>& cells) {
            std::string text = " ";
            for (size_t i = 0; i < cells.size(); ++i)
                text += " " + cells[i] + (i + 1 < cells.size() ? std::string(widths[i] - cells[i].size(), ' ') : "");
            return text + "\n";
        };
        out += "\n" + table.title + "\n" + line(table.header);
        for (const auto& row : table.rows) out += line(row);
        // An empty table still prints its header and then "none".
        if (table.rows.empty()) out += "  none\n";
    }
    return out;
}

}  // namespace kavo::brand

namespace kavo::brand {

// Options may come before, after or between logs. An option missing its value, or an unknown one,
// falls to the '-' branch and gives -1.
int RunReport(const std::vector<std::string>& args) {
    Report report;
    std::vector<std::string> logs;
    std::string html, manifestPath;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--since" && hasValue) {
            report.since = args[++i];
            if (!IsDay(report.since)) {
                std::fprintf(stderr, "kavo-brand report: --since takes a day as YYYY-MM-DD, not \"%s\"\n",
                             report.since.c_str());
                return 2;
            }
        } else if (args[i] == "--html" && hasValue) {
            html = args[++i];
        } else if (args[i] == "--manifest" && hasValue) {
            manifestPath = args[++i];
        } else if (!args[i].empty() && args[i][0] == '-') {
            return -1;
        } else {
            logs.push_back(args[i]);
        }
    }
    // The manifest is read before any log, so Newest and the rollout column can use it.
    if (logs.empty()) return -1;
    if (!manifestPath.empty()) {
        std::FILE* file = std::fopen(manifestPath.c_str(), "rb");
        // Reads at most one byte past kMaxManifestBytes, so a longer file reaches ParseManifest
        // longer than the limit instead of cut to exactly it.
        std::string bytes(update::kMaxManifestBytes + 1, '\0');
        bytes.resize(file ? std::fread(&bytes[0], 1, bytes.size(), file) : 0);
        if (file) std::fclose(file);
        update::Manifest manifest;
        std::string error;
        if (!file || !update::ParseManifest(bytes, manifest, error)) {
            std::fprintf(stderr, "kavo-brand report: %s is not a feed's manifest%s%s\n", manifestPath.c_str(),
                         error.empty() ? "" : ": ", error.c_str());
            return 1;
        }
        report.offered = update::FormatVersion(manifest.version);
        report.rollout = manifest.rollout;
    }
    // The first log that cannot be opened ends the run with 1 before anything is printed.
    for (const std::string& log : logs) {
        std::string error;
        if (!report.Read(log, error)) {
            std::fprintf(stderr, "kavo-brand report: %s\n", error.c_str());
            return 1;
        }
    }
    // The text report always goes to stdout; the page is written only after it.
    const std::string text = FormatReport(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!html.empty()) {
        const std::string page = FormatReportHtml(report);
        std::FILE* out = std::fopen(html.c_str(), "wb");
        const bool written = out && std::fwrite(page.data(), 1, page.size(), out) == page.size();
        // The close is checked as well, since buffered bytes may only be written then.
        if (out && std::fclose(out) != 0) return 1;
        if (!written) {
            std::fprintf(stderr, "kavo-brand report: cannot write %s\n", html.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace kavo::brand

namespace kavo::brand {

// Findings from LoadBrand are not used. Only the first update feed appears in the example address.
std::string DescribeHealthReport(const std::string& dir) {
    std::vector<Finding> findings;
    Brand brand;
    LoadBrand(dir, brand, findings);
    if (brand.info.updateFeeds.empty()) return "health report: no update feed, so the clients ask nothing\n";
    if (!brand.info.healthReport)
        return "health report: off; each update check asks for the manifest and nothing more:\n  " +
               update::FeedFileAddress(brand.info.updateFeeds[0], "manifest.xml") + "\n";
    update::HealthState example;
    update::ParseVersion(brand.info.version, example.client);
    // Sample system values, so the example query can be built without a real machine.
    example.system = {"debian", "12", "webkitgtk", "2.50.1", 100};
    return "health report: on; each update check adds a query, for example:\n  " +
           update::FeedFileAddress(brand.info.updateFeeds[0], "manifest.xml") + update::HealthQuery(example) +
           "\n"
           "  v         the client's version\n"
           "  os, osv   the system and its version (Linux: os-release ID and VERSION_ID; Windows: windows and its "
           "build)\n"
           "  engine, enginev  the web engine and its version\n"
           "  scale     the display's scale in percent\n"
           "  crashes, webcrashes, webmemory  crashes of the client, of its web process, and web process ends for "
           "memory, since the last check a feed accepted (at most 99)\n"
           "  aside     the versions this install set aside (at most 4)\n"
           "  last      the last update attempt: none, installed, hash, download, setup or setaside\n"
           "  Nothing identifies a player or a machine: no identifier, no user or host name, no page address, "
           "no cookie.\n";
}

}  // namespace kavo::brand

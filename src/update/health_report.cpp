/*
 * Keeps the install's health counts in a small XML file and turns them into the report's query
 * string. ParseHealth and WriteHealth convert between HealthCounters and the file's text. Each
 * HealthRecord Note method loads the whole file, changes a part of it and saves it whole, so no
 * counts are held between calls. HealthQuery formats a HealthState into the bounded,
 * percent-encoded query. Reading is lenient: an empty or unloadable document, another root or a
 * bad value leaves the default counts rather than failing.
 */
#include "update/health_report.h"

#include <algorithm>

#include "platform/update_services.h"
#include "skin/wstring.h"
#include "skin/xml_document.h"

namespace kavo::update {

namespace {

// The bound handed to ReadFileBounded when loading the counts file.
constexpr uint64_t kMaxHealthFileBytes = 4096;

// At most kMaxReportedText bytes, not cutting a UTF-8 sequence in two.
std::string_view Bounded(std::string_view text) {
    if (text.size() <= kMaxReportedText) return text;
    size_t end = kMaxReportedText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

unsigned Capped(unsigned n) {
    // The Note methods apply this to every increment, so a stored count stops at 99 instead of
    // growing without end.
    return std::min(n, kMaxReportedCount);
}

void Add(std::string& query, const char* key, std::string_view value) {
    // The first key opens the query with '?' and each later key adds '&', so the result is the
    // whole query string.
    query += query.empty() ? '?' : '&';
    query += key;
    query += '=';
    query += PercentEncode(value);
}

bool ParseCount(const std::string& text, unsigned& n) {
    // Six digits at most, so std::stoul can neither throw nor exceed unsigned. On rejection `n`
    // keeps its value, which is 0 in ParseHealth.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    n = static_cast<unsigned>(std::stoul(text));
    return true;
}

unsigned Less(unsigned have, unsigned sent) {
    // Clamps at zero: a count now lower than what was sent (3 now, 5 sent) becomes 0 instead of
    // wrapping around.
    return have > sent ? have - sent : 0;
}

bool Contains(const std::vector<Version>& versions, const Version& v) {
    return std::any_of(versions.begin(), versions.end(),
                       [&v](const Version& w) { return CompareVersions(v, w) == 0; });
}

}  // namespace

const char* OutcomeCode(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::kNone: return "none";
        case UpdateOutcome::kInstalled: return "installed";
        case UpdateOutcome::kHashMismatch: return "hash";
        case UpdateOutcome::kDownloadFailed: return "download";
        case UpdateOutcome::kSetupFailed: return "setup";
        case UpdateOutcome::kSetAside: return "setaside";
    }
    // Reached only for a value outside the enumerators.
    return "none";
}

HealthCounters ParseHealth(std::string_view bytes) {
    HealthCounters counters;
    XmlDocument document;
    if (bytes.empty() || !document.LoadFromMem(bytes.data(), bytes.size())) return counters;
    const XmlNode root = document.GetRoot();
    if (root.GetName() != u"kavoHealth") return counters;
    // Pointers to members let one loop fill all three counters by element name.
    const struct {
        const char16_t* name;
        unsigned HealthCounters::*count;
    } counts[] = {{u"crashes", &HealthCounters::clientCrashes},
                  {u"webCrashes", &HealthCounters::webCrashes},
                  {u"webMemory", &HealthCounters::webMemory}};
    for (XmlNode child = root.GetChild(); child.IsValid(); child = child.GetSibling()) {
        const std::string value = WString(child.GetAttributeValue(u"value")).ToUtf8();
        for (const auto& c : counts)
            if (child.GetName() == c.name) ParseCount(value, counters.*c.count);
        Version v;
        if (child.GetName() == u"lastReport") counters.lastReport = value;
        if (child.GetName() == u"lastRun" && ParseVersion(value, v)) counters.lastRun = v;
        // Every valid setAside element is appended, duplicates included.
        if (child.GetName() == u"setAside" && ParseVersion(value, v)) counters.setAside.push_back(v);
        if (child.GetName() == u"lastOutcome")
            for (UpdateOutcome outcome : kUpdateOutcomes)
                if (value == OutcomeCode(outcome)) counters.lastOutcome = outcome;
    }
    return counters;
}

std::string WriteHealth(const HealthCounters& c) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kavoHealth>\n";
    const auto line = [&out](const char* name, const std::string& value) {
        out += std::string("\t<") + name + " value=\"" + value + "\"/>\n";
    };
    line("crashes", std::to_string(c.clientCrashes));
    line("webCrashes", std::to_string(c.webCrashes));
    line("webMemory", std::to_string(c.webMemory));
    // Report names are checked file names: letters, digits, '-' and '.'.
    if (!c.lastReport.empty()) line("lastReport", c.lastReport);
    line("lastOutcome", OutcomeCode(c.lastOutcome));
    line("lastRun", FormatVersion(c.lastRun));
    for (const Version& v : c.setAside) line("setAside", FormatVersion(v));
    out += "</kavoHealth>\n";
    return out;
}

std::string HealthQuery(const HealthState& state) {
    namespace k = health_key;
    const SystemFacts& s = state.system;
    const HealthCounters& c = state.counters;
    // The highest first: each round takes the highest left.
    std::vector<Version> left = c.setAside;
    std::string aside;
    // Repeated selection of the maximum, up to kMaxReportedSetAside rounds. For example, {1.0.1,
    // 1.2.1, 1.1.0} gives "1.2.1,1.1.0,1.0.1". The strict '>' keeps the first of equal versions.
    for (size_t n = 0; n < kMaxReportedSetAside && !left.empty(); ++n) {
        auto highest = left.begin();
        for (auto it = left.begin(); it != left.end(); ++it)
            if (CompareVersions(*it, *highest) > 0) highest = it;
        aside += (aside.empty() ? "" : ",") + FormatVersion(*highest);
        left.erase(highest);
    }
    std::string query;
    Add(query, k::kVersion, FormatVersion(state.client));
    Add(query, k::kOs, Bounded(s.os));
    Add(query, k::kOsVersion, Bounded(s.osVersion));
    Add(query, k::kEngine, Bounded(s.engine));
    Add(query, k::kEngineVersion, Bounded(s.engineVersion));
    Add(query, k::kScale, std::to_string(std::clamp(s.scalePercent, 0, 1000)));
    Add(query, k::kCrashes, std::to_string(Capped(c.clientCrashes)));
    Add(query, k::kWebCrashes, std::to_string(Capped(c.webCrashes)));
    Add(query, k::kWebMemory, std::to_string(Capped(c.webMemory)));
    // Sent even when empty, as "aside=".
    Add(query, k::kSetAside, aside);
    Add(query, k::kLastOutcome, OutcomeCode(c.lastOutcome));
    return query;
}

HealthRecord::HealthRecord(IUpdateServices& services, WString file)
    : m_services(services), m_file(std::move(file)) {}

HealthCounters HealthRecord::Load() {
    std::string bytes;
    m_services.ReadFileBounded(m_file, kMaxHealthFileBytes, bytes);
    return ParseHealth(bytes);
}

void HealthRecord::Save(const HealthCounters& counters) {
    m_services.WriteFileAtomically(m_file, WriteHealth(counters));
}

void HealthRecord::NoteStart(const Version& running, const std::vector<std::string>& crashReports,
                             const std::vector<Version>& setAside) {
    HealthCounters c = Load();
    for (const std::string& report : crashReports) {
        // Plain string comparison, so the order of `crashReports` matters. A report is counted
        // only if it is greater than lastReport at that point. With lastReport "b" and reports "d"
        // then "c", only "d" counts.
        if (report > c.lastReport) {
            c.clientCrashes = Capped(c.clientCrashes + 1);
            c.lastReport = report;
        }
    }
    const Version none;
    // A first run, with lastRun still the default Version, is not taken as an install. An equal or
    // lower version leaves the outcome as it was.
    if (CompareVersions(c.lastRun, none) != 0 && CompareVersions(running, c.lastRun) > 0)
        c.lastOutcome = UpdateOutcome::kInstalled;
    c.lastRun = running;
    for (const Version& v : setAside) {
        if (!Contains(c.setAside, v)) {
            c.setAside.push_back(v);
            // Applied after the install check, so a version newly set aside at this start
            // overrides kInstalled.
            c.lastOutcome = UpdateOutcome::kSetAside;
        }
    }
    Save(c);
}

void HealthRecord::NoteWebProcessEnd(WebProcessEnd reason) {
    HealthCounters c = Load();
    // Binds a reference to one counter so a single capped increment serves both reasons. Any
    // reason other than kMemoryLimit counts as a crash.
    unsigned& count = reason == WebProcessEnd::kMemoryLimit ? c.webMemory : c.webCrashes;
    count = Capped(count + 1);
    Save(c);
}

void HealthRecord::NoteOutcome(UpdateOutcome outcome) {
    HealthCounters c = Load();
    c.lastOutcome = outcome;
    Save(c);
}

void HealthRecord::NoteSent(const HealthCounters& sent) {
    HealthCounters c = Load();
    // Subtracts rather than resets, so events noted after the report was built survive. With 2
    // crashes sent and 3 now stored, 1 remains.
    c.clientCrashes = Less(c.clientCrashes, sent.clientCrashes);
    c.webCrashes = Less(c.webCrashes, sent.webCrashes);
    c.webMemory = Less(c.webMemory, sent.webMemory);
    Save(c);
}

}  // namespace kavo::update

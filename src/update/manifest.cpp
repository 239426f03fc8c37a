/*
 * Reads and writes the update manifest and supplies the checks for its values. ParseManifest
 * handles updateFeed, pulled, pins and windowsSetup as it walks the root's children. It stores
 * every other element's value attribute in a map that refuses duplicates, then takes each required
 * value and validates it. The result is built in a local Manifest and moved into the caller's only
 * once all checks pass. WriteManifest emits the same elements, and the time helpers convert
 * between "YYYY-MM-DDTHH:MM:SSZ" and seconds since 1970 with civil-date arithmetic.
 */
#include "update/manifest.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "skin/wstring.h"
#include "skin/xml_document.h"

namespace kavo::update {

namespace {

// A declared setup size above 4 GiB (2^32 bytes) is refused.
constexpr uint64_t kMaxSetupBytes = uint64_t{4} << 30;
// A counter above 2^53 (9007199254740992) is refused.
constexpr uint64_t kMaxCounter = uint64_t{1} << 53;

std::string Utf8(std::u16string_view s) {
    return WString(s).ToUtf8();
}

bool ParseDecimal(std::string_view text, uint64_t max, uint64_t& value) {
    // Refuses empty text, leading zeros ("0" alone passes) and more than 19 digits. Nineteen nines
    // stay below 2^64, so `v` cannot overflow in the loop.
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) return false;
    // `value` is written only on success and left as it was on any failure.
    value = v;
    return true;
}

bool IsLowerHex(std::string_view text, size_t length) {
    // Exactly `length` digits; upper-case hex is refused.
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Treats January and February as months 11 and 12 of the previous year, so a leap day is the
    // last day of its year. The year is then split into 400-year eras of 146097 days, and 719468
    // is the day count from 0000-03-01 to 1970-01-01. Worked case: 1970-01-01 gives y=1969, era=4,
    // yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::string EscapeAttribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Enough for a value inside a double-quoted attribute; an apostrophe passes through
        // unchanged.
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

bool ParseCounter(std::string_view text, uint64_t& counter) {
    return ParseDecimal(text, kMaxCounter, counter);
}

bool ParseUtcTime(std::string_view t, int64_t& seconds) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t[19] != 'Z')
        return false;
    auto number = [&](size_t at, size_t length, unsigned& out) {
        out = 0;
        for (size_t i = at; i < at + length; ++i) {
            // Digits only, so a sign or space in any field fails.
            if (t[i] < '0' || t[i] > '9') return false;
            out = out * 10 + static_cast<unsigned>(t[i] - '0');
        }
        return true;
    };
    unsigned year, month, day, hour, minute, second;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second))
        return false;
    // February is allowed 29 days here; the leap test below refuses a 29th in a common year.
    static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Years before 1970 are refused, so a parsed time is never negative.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
        return false;
    // For example, "1970-01-02T00:00:01Z" gives 1*86400 + 1 = 86401.
    seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

std::string FormatUtcTime(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Turns C++ truncating division into floor division for times before 1970. For -1, days
    // becomes -1 and rest 86399, which formats as 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days (the inverse of DaysFromCivil).
    days += 719468;
    // Rebuilds era, day of era, year of era and day of a March-based year. `mp` is the month
    // counted from March, mapped back to 1–12, and the year is raised by one for January and
    // February.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
    // Large enough for any int64 year that "%04lld" can print.
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                  month, day, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return text;
}

bool IsFeedAddress(std::string_view address) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (address.size() > scheme.size() && address.substr(0, scheme.size()) == scheme) {
            const char host = address[scheme.size()];
            // An empty host, with a path, query or fragment straight after the scheme, is refused.
            if (host == '/' || host == '?' || host == '#') return false;
            for (char c : address)
                if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
            return true;
        }
    }
    return false;
}

bool IsPlainFileName(std::string_view name) {
    // A leading '.' excludes "." and "..". No '/', '\\' or ':' can pass the loop, so the name
    // stays inside the feed folder.
    if (name.empty() || name.size() > 200 || name[0] == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_' || c == '+';
        if (!ok) return false;
    }
    return true;
}

bool IsPackageName(std::string_view name) {
    if (name.size() < 2 || name.size() > 100) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // The first character must be a lower-case letter or a digit. Later ones may also be '+',
        // '-' or '.'.
        if (!alnum && (i == 0 || (c != '+' && c != '-' && c != '.'))) return false;
    }
    // No ".." anywhere, so "a..b" is refused.
    return name.find("..") == std::string_view::npos;
}

std::string FeedFileAddress(std::string_view feed, std::string_view file) {
    std::string out(feed);
    if (out.empty() || out.back() != '/') out += '/';
    return out + std::string(file);
}

bool Manifest::IsPulled(const Version& v) const {
    for (const Version& p : pulled)
        if (CompareVersions(p, v) == 0) return true;
    return false;
}

bool ParseManifest(std::string_view bytes, Manifest& manifest, std::string& error) {
    // Checked before parsing; a manifest of exactly kMaxManifestBytes is accepted.
    if (bytes.size() > kMaxManifestBytes) {
        error = "the manifest is larger than " + std::to_string(kMaxManifestBytes) + " bytes";
        return false;
    }
    XmlDocument document;
    if (!document.LoadFromMem(bytes.data(), bytes.size())) {
        error = "the manifest does not load: " + document.GetLastErrorMessage().ToUtf8();
        return false;
    }
    const XmlNode root = document.GetRoot();
    if (root.GetName() != u"kavoUpdate") {
        error = "the manifest's root is not kavoUpdate";
        return false;
    }
    // Filled locally so the caller's `manifest` is untouched on every failure path.
    Manifest m;
    std::map<std::string, std::string> values;
    for (XmlNode child = root.GetChild(); child.IsValid(); child = child.GetSibling()) {
        const std::string name = Utf8(child.GetName());
        if (name == "updateFeed") {
            const std::string feed = Utf8(child.GetAttributeValue(u"value"));
            if (!IsFeedAddress(feed)) {
                error = "updateFeed \"" + feed + "\" is not an http(s) address";
                return false;
            }
            // Each feed is validated, and document order is kept.
            m.feeds.push_back(feed);
            continue;
        }
        if (name == "windowsSetup") {
            if (m.windowsSetup.present) {
                error = "windowsSetup appears twice";
                return false;
            }
            WindowsSetup& s = m.windowsSetup;
            s.present = true;
            s.file = Utf8(child.GetAttributeValue(u"file"));
            s.sha256 = Utf8(child.GetAttributeValue(u"sha256"));
            s.signer = Utf8(child.GetAttributeValue(u"signer"));
            s.signerKey = Utf8(child.GetAttributeValue(u"signerKey"));
            // Refuses a size of "0" even though ParseDecimal accepts it. `signer` is taken
            // unchecked, and `signerKey` may be absent.
            if (!IsPlainFileName(s.file) || !ParseDecimal(Utf8(child.GetAttributeValue(u"size")), kMaxSetupBytes, s.size) ||
                s.size == 0 || !IsLowerHex(s.sha256, 64)) {
                error = "windowsSetup needs a plain file name, a size and a SHA-256 in hex";
                return false;
            }
            if (!s.signerKey.empty() && !IsLowerHex(s.signerKey, 64)) {
                error = "windowsSetup's signerKey is not a SHA-256 in hex";
                return false;
            }
            continue;
        }
        if (name == "pulled") {
            const std::string text = Utf8(child.GetAttributeValue(u"value"));
            Version v;
            // The comma expression stores the message and returns false in one statement.
            if (!ParseVersion(text, v)) return error = "pulled \"" + text + "\" is not a version", false;
            m.pulled.push_back(v);
            continue;
        }
        if (name == "pins") {
            const std::string text = Utf8(child.GetAttributeValue(u"version"));
            VersionPins pins;
            if (!ParseVersion(text, pins.version)) return error = "pins version \"" + text + "\" is not a version", false;
            const std::string keys = Utf8(child.GetAttributeValue(u"keys"));
            size_t at = 0;
            // Splits on single spaces. Runs of spaces add no empty key: "a  b" yields "a" and "b".
            // Duplicate keys are kept.
            while (at < keys.size()) {
                const size_t end = std::min(keys.find(' ', at), keys.size());
                if (end > at) pins.keys.push_back(keys.substr(at, end - at));
                at = end + 1;
            }
            if (pins.keys.empty()) return error = "pins for " + text + " name no key", false;
            for (const std::string& key : pins.keys)
                if (!IsLowerHex(key, 64)) return error = "pins for " + text + " name a key that is not a SHA-256 in hex", false;
            m.pins.push_back(std::move(pins));
            continue;
        }
        // Any other element, known or not, goes into the map. Unknown names are never read later,
        // but a repeated unknown element is still refused.
        if (!values.emplace(name, Utf8(child.GetAttributeValue(u"value"))).second) {
            error = name + " appears twice";
            return false;
        }
    }
    auto take = [&](const char* name, std::string& out) {
        auto it = values.find(name);
        // An element present with an empty or absent value counts as missing.
        if (it == values.end() || it->second.empty()) {
            error = std::string(name) + " is missing";
            return false;
        }
        out = it->second;
        return true;
    };
    std::string text;
    uint64_t number = 0;
    if (!take("product", m.product)) return false;
    if (!IsPackageName(m.product)) return error = "product \"" + m.product + "\" is not a package name", false;
    if (!take("counter", text)) return false;
    if (!ParseCounter(text, m.counter)) return error = "counter \"" + text + "\" is not a number", false;
    if (!take("signed", text)) return false;
    if (!ParseUtcTime(text, m.signedAt)) return error = "signed \"" + text + "\" is not a UTC time", false;
    if (!take("expires", text)) return false;
    if (!ParseUtcTime(text, m.expiresAt)) return error = "expires \"" + text + "\" is not a UTC time", false;
    // Expiry must be strictly after signing; equal times are refused.
    if (m.expiresAt <= m.signedAt) return error = "the manifest expires before it was signed", false;
    if (!take("version", text)) return false;
    if (!ParseVersion(text, m.version)) return error = "version \"" + text + "\" is not a version", false;
    if (!take("minimumVersion", text)) return false;
    // minimumVersion may equal version but not exceed it.
    if (!ParseVersion(text, m.minimumVersion) || CompareVersions(m.minimumVersion, m.version) > 0)
        return error = "minimumVersion \"" + text + "\" is not a version up to the manifest's", false;
    if (!take("rollout", text)) return false;
    if (!ParseDecimal(text, 100, number)) return error = "rollout \"" + text + "\" is not a percentage", false;
    m.rollout = static_cast<int>(number);
    // Pointers to members let one loop take and check all five addresses with one rule.
    const struct {
        const char* name;
        std::string Manifest::*field;
    } addresses[] = {{"loginURL", &Manifest::loginUrl},
                     {"officialURL", &Manifest::officialUrl},
                     {"forumURL", &Manifest::forumUrl},
                     {"supportURL", &Manifest::supportUrl},
                     {"rechargeURL", &Manifest::rechargeUrl}};
    for (const auto& a : addresses) {
        if (!take(a.name, m.*a.field)) return false;
        if (!IsFeedAddress(m.*a.field))
            return error = std::string(a.name) + " \"" + m.*a.field + "\" is not an http(s) address", false;
    }
    // Checked after the loop because updateFeed is not stored in the map.
    if (m.feeds.empty()) return error = "updateFeed is missing", false;
    // The offered version must not be one of the pulled versions.
    if (m.IsPulled(m.version)) return error = "the manifest offers version " + FormatVersion(m.version) + ", which it pulls", false;
    manifest = std::move(m);
    return true;
}

std::string WriteManifest(const Manifest& m) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kavoUpdate>\n";
    // Values are escaped, so an '&' or '"' in an address reads back unchanged.
    auto line = [&](const char* name, std::string_view value) {
        out += "\t<" + std::string(name) + " value=\"" + EscapeAttribute(value) + "\"/>\n";
    };
    line("product", m.product);
    line("counter", std::to_string(m.counter));
    line("signed", FormatUtcTime(m.signedAt));
    line("expires", FormatUtcTime(m.expiresAt));
    line("version", FormatVersion(m.version));
    line("minimumVersion", FormatVersion(m.minimumVersion));
    line("rollout", std::to_string(m.rollout));
    if (m.windowsSetup.present) {
        const WindowsSetup& s = m.windowsSetup;
        // sha256 and signerKey are written unescaped, since the parser only accepts hex for them.
        // signer and signerKey are written only when non-empty.
        out += "\t<windowsSetup file=\"" + EscapeAttribute(s.file) + "\" size=\"" + std::to_string(s.size) +
               "\" sha256=\"" + s.sha256 + "\"";
        if (!s.signer.empty()) out += " signer=\"" + EscapeAttribute(s.signer) + "\"";
        if (!s.signerKey.empty()) out += " signerKey=\"" + s.signerKey + "\"";
        out += "/>\n";
    }
    line("loginURL", m.loginUrl);
    line("officialURL", m.officialUrl);
    line("forumURL", m.forumUrl);
    line("supportURL", m.supportUrl);
    line("rechargeURL", m.rechargeUrl);
    // Each feed, pulled version and pins element gets its own line, so repeats survive a round
    // trip.
    for (const std::string& feed : m.feeds) line("updateFeed", feed);
    for (const Version& v : m.pulled) line("pulled", FormatVersion(v));
    for (const VersionPins& pins : m.pins) {
        std::string keys;
        // Joined with single spaces, matching the split in ParseManifest.
        for (const std::string& key : pins.keys) keys += (keys.empty() ? "" : " ") + key;
        out += "\t<pins version=\"" + FormatVersion(pins.version) + "\" keys=\"" + EscapeAttribute(keys) + "\"/>\n";
    }
    out += "</kavoUpdate>\n";
    return out;
}

}  // namespace kavo::update

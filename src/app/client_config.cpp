#include "app/client_config.h"

#include <climits>
#include <cstdint>

#include "skin/xml_document.h"

namespace kavo {

namespace {

bool IsSpace(char16_t c) {
    return c >= 1 && c <= 32;
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Reads one number at `pos`: whitespace, an optional sign, decimal digits,
// clamped to the signed 32-bit range. When no digit follows, the number is 0
// and `pos` stays where it was.
int ReadNumber(std::u16string_view s, size_t& pos) {
    size_t i = pos;
    while (i < s.size() && IsSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    if (i >= s.size() || !IsDigit(s[i])) return 0;
    // Accumulates the magnitude, saturating just past the 32-bit range.
    const int64_t limit = int64_t{INT_MAX} + 1;
    int64_t magnitude = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        if (magnitude < limit) magnitude = magnitude * 10 + (s[i] - u'0');
    }
    pos = i;
    if (negative) return magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

// Reads `count` numbers, skipping exactly one character after each.
void ReadNumbers(std::u16string_view s, int* numbers, int count) {
    size_t pos = 0;
    for (int k = 0; k < count; ++k) {
        numbers[k] = ReadNumber(s, pos);
        if (pos < s.size()) ++pos;
    }
}

}  // namespace

CClientConfig& ClientConfig() {
    static CClientConfig config;
    return config;
}

void ParseRectValue(std::u16string_view value, Rect& rect) {
    int n[4];
    ReadNumbers(value, n, 4);
    rect = Rect{n[0], n[1], n[2], n[3]};
}

void ParseSizeValue(std::u16string_view value, Size& size) {
    int n[2];
    ReadNumbers(value, n, 2);
    size = Size{n[0], n[1]};
}

void ApplyConfigValue(CClientConfig& config, std::u16string_view name, std::u16string_view value) {
    struct RectSetting {
        std::u16string_view name;
        Rect CClientConfig::*field;
    };
    static const RectSetting kRects[] = {
        {u"loginWebRect", &CClientConfig::loginWebRect},
        {u"officialRect", &CClientConfig::officialRect},
        {u"forumRect", &CClientConfig::forumRect},
        {u"supportRect", &CClientConfig::supportRect},
        {u"rechargeRect", &CClientConfig::rechargeRect},
        {u"closeRect", &CClientConfig::closeRect},
        {u"miniRect", &CClientConfig::miniRect},
    };
    for (const auto& r : kRects) {
        if (name == r.name) return ParseRectValue(value, config.*r.field);
    }
    if (name == u"loginFrameSize") return ParseSizeValue(value, config.loginFrameSize);

    struct TextSetting {
        std::u16string_view name;
        WString CClientConfig::*field;
    };
    static const TextSetting kTexts[] = {
        {u"loginURL", &CClientConfig::loginURL},
        {u"playGamekeyWord", &CClientConfig::playGamekeyWord},
        {u"clientName", &CClientConfig::clientName},
    };
    for (const auto& t : kTexts) {
        if (name == t.name) {
            config.*t.field = WString(value);
            return;
        }
    }
}

bool ReadClientConfig(const XmlDocument& document, CClientConfig& config) {
    const XmlNode root = document.GetRoot();
    if (!document.IsValid() || !root.IsValid()) return false;
    // Only the direct children of the root count, and only when their first
    // attribute is `value`; deeper elements and other attributes are not read.
    for (XmlNode child = root.GetChild(); child.IsValid(); child = child.GetSibling()) {
        if (child.GetAttributeName(0) == u"value") {
            ApplyConfigValue(config, child.GetName(), child.GetAttributeValue(0));
        }
    }
    return true;
}

}  // namespace kavo

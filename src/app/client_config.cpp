/*
 * Fills the process-wide client configuration record from an XML document. ReadClientConfig walks
 * the root's direct children and passes each child's name and first attribute value to
 * ApplyConfigValue. ApplyConfigValue checks two tables of member pointers (rectangles, then texts)
 * and the one size setting, and writes the parsed value into the matching member. Numbers go
 * through the layout attribute parsers, so settings and layouts read numbers the same way.
 */
#include "app/client_config.h"

#include "skin/attribute_values.h"
#include "skin/xml_document.h"

namespace kavo {

// Built on the first call and shared by every caller for the rest of the process.
CClientConfig& ClientConfig() {
    static CClientConfig config;
    return config;
}

// Settings read their numbers as layout attributes do.
void ParseRectValue(std::u16string_view value, Rect& rect) {
    // The whole rect is replaced by what the parser returns, so an earlier value is never partly
    // kept.
    rect = attr::ParseRect(value);
}

void ParseSizeValue(std::u16string_view value, Size& size) {
    size = attr::ParseSize(value);
}

void ApplyConfigValue(CClientConfig& config, std::u16string_view name, std::u16string_view value) {
    struct RectSetting {
        std::u16string_view name;
        Rect CClientConfig::*field;
    };
    // Member pointers let one loop store any rect setting. A name that matches none falls through
    // to the size and text checks; one that matches nothing leaves config untouched.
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
    // An unloaded or rootless document changes nothing and gives false. A loaded one gives true
    // even when no child matched a setting.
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

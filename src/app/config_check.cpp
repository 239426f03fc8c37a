/*
 * Produces readable complaints about the configuration document without changing the record.
 * CheckClientConfig first reports empty bytes, then a document the reader rejected, with the
 * reader's error, line and nearby text. Otherwise CheckSetting tests each root child against
 * kSettings, and the essential text settings are checked for emptiness. Number settings are
 * rechecked strictly by ReadsAsNumbers; on failure NumbersOf prints what the lenient reader
 * actually stored. kSettings must list the same names ApplyConfigValue stores, or a working
 * setting is reported as unknown.
 */
#include "app/config_check.h"

#include <cstdint>

#include "app/client_config.h"
#include "skin/xml_document.h"

namespace kavo {

namespace {

constexpr const char* kDocument = "configuration document (config.xml)";

struct KnownSetting {
    std::u16string_view name;
    int numbers;  // 0 for a text setting
};

// The count decides whether the strict number check runs and whether the message says four or two.
const KnownSetting kSettings[] = {
    {u"loginWebRect", 4}, {u"officialRect", 4}, {u"forumRect", 4},      {u"supportRect", 4},
    {u"rechargeRect", 4}, {u"closeRect", 4},    {u"miniRect", 4},       {u"loginFrameSize", 2},
    {u"loginURL", 0},     {u"playGamekeyWord", 0}, {u"clientName", 0},
};

std::string Utf8(std::u16string_view s) {
    std::string out;
    AppendUtf16AsUtf8(s, out);
    return out;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Whether `value` holds exactly `count` whole numbers that the lenient
// reader takes as written: each with optional leading whitespace and sign,
// at least one digit, inside the 32-bit range, separated by one character,
// with nothing but whitespace after the last.
bool ReadsAsNumbers(std::u16string_view value, int count) {
    // Example with count 4: "1,2,3,4" passes. "1,2" fails at the third number, because after "2"
    // the separator skip moves past the end.
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        while (at < value.size() && value[at] >= 1 && value[at] <= 32) ++at;
        if (at < value.size() && (value[at] == u'+' || value[at] == u'-')) ++at;
        if (at >= value.size() || !IsDigit(value[at])) return false;
        int64_t number = 0;
        for (; at < value.size() && IsDigit(value[at]); ++at) {
            number = number * 10 + (value[at] - u'0');
            // Allowing a magnitude up to 2147483648 lets INT32_MIN through. Checking inside the
            // loop also keeps long digit runs from overflowing the int64.
            if (number > INT32_MAX + int64_t{1}) return false;
        }
        // The separator is skipped without looking at it, so any single character separates.
        // Nothing is skipped after the last number, and only whitespace may follow it.
        if (i + 1 < count) ++at;  // the one separator
    }
    for (; at < value.size(); ++at) {
        if (value[at] < 1 || value[at] > 32) return false;
    }
    return true;
}

// Only called for number settings, so any name not tested earlier must be miniRect.
std::string NumbersOf(const CClientConfig& config, std::u16string_view name) {
    auto rect = [](const Rect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
               std::to_string(r.right) + "," + std::to_string(r.bottom);
    };
    if (name == u"loginFrameSize")
        return std::to_string(config.loginFrameSize.cx) + "," +
               std::to_string(config.loginFrameSize.cy);
    if (name == u"loginWebRect") return rect(config.loginWebRect);
    if (name == u"officialRect") return rect(config.officialRect);
    if (name == u"forumRect") return rect(config.forumRect);
    if (name == u"supportRect") return rect(config.supportRect);
    if (name == u"rechargeRect") return rect(config.rechargeRect);
    if (name == u"closeRect") return rect(config.closeRect);
    return rect(config.miniRect);
}

void CheckSetting(const XmlNode& node, const CClientConfig& config,
                  std::vector<std::string>& problems) {
    const std::u16string_view name = node.GetName();
    const KnownSetting* known = nullptr;
    for (const KnownSetting& setting : kSettings) {
        if (setting.name == name) known = &setting;
    }
    const std::string quoted = "\"" + Utf8(name) + "\"";
    if (!known) {
        problems.push_back("configuration: setting " + quoted +
                           " is not a setting of the client (names are case-sensitive): ignored");
        return;
    }
    // Matches ReadClientConfig, which applies a child only when its first attribute is named
    // value.
    if (node.GetAttributeName(0) != u"value") {
        problems.push_back("configuration: setting " + quoted +
                           (node.GetAttributeCount() == 0
                                ? std::string(" has no attribute")
                                : " has \"" + Utf8(node.GetAttributeName(0)) +
                                      "\" as its first attribute") +
                           ", not \"value\": ignored");
        return;
    }
    const std::u16string_view value = node.GetAttributeValue(0);
    // Text settings are not checked here. A bad number list is still applied leniently, so the
    // message shows the values config really holds.
    if (known->numbers > 0 && !ReadsAsNumbers(value, known->numbers)) {
        problems.push_back("configuration: setting " + quoted + " value \"" + Utf8(value) +
                           "\" is not " + (known->numbers == 4 ? "four" : "two") +
                           " numbers: read as " + NumbersOf(config, name));
    }
}

}  // namespace

std::vector<std::string> CheckClientConfig(std::string_view bytes, const XmlDocument& document,
                                           const CClientConfig& config) {
    std::vector<std::string> problems;
    // Missing bytes are reported apart from bytes that fail to parse.
    if (bytes.empty()) {
        problems.push_back(std::string("configuration: the ") + kDocument +
                           " is missing or empty: every setting is empty");
        return problems;
    }
    if (!document.IsValid() || !document.GetRoot().IsValid()) {
        std::string why = "holds no element";
        // Without an error message the document parsed but has no root element, so the plain
        // reason stands.
        if (!document.GetLastErrorMessage().IsEmpty()) {
            std::string near = document.GetLastErrorLocation().ToUtf8();
            for (char& c : near) {
                // Control characters in the quoted text become spaces, so the report stays on one
                // line.
                if (static_cast<unsigned char>(c) < 0x20) c = ' ';
            }
            why = "line " + std::to_string(XmlLineAt(bytes, document.GetLastErrorOffset())) +
                  ": " + document.GetLastErrorMessage().ToUtf8() + " at \"" + near + "\"";
        }
        problems.push_back(std::string("configuration: the ") + kDocument + " " + why +
                           ": no setting is applied");
        return problems;
    }
    const XmlNode root = document.GetRoot();
    for (XmlNode child = root.GetChild(); child.IsValid(); child = child.GetSibling())
        CheckSetting(child, config, problems);
    // These checks read the record, so they also fire when a setting was present but misnamed,
    // ignored or given an empty value.
    if (config.loginURL.IsEmpty())
        problems.push_back("configuration: loginURL is empty: the login pane opens no page");
    if (config.clientName.IsEmpty())
        problems.push_back("configuration: clientName is empty: windows and the tray have no name");
    if (config.playGamekeyWord.IsEmpty())
        problems.push_back(
            "configuration: playGamekeyWord is empty: every page address opens the game window");
    return problems;
}

}  // namespace kavo

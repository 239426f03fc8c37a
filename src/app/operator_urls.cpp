/*
 * Reads the operator document (the embedded resource IDR_OPERATOR, parsed as XML) into two
 * records: the operator addresses and the player's options. GetOperatorUrls and GetPlayerOptions
 * each reset a function-local static record to its defaults and load the resource again. They then
 * pass the document to ReadOperatorUrls or ReadPlayerOptions, which overwrite only what the
 * document supplies. Both return a reference to that static, so a later call rewrites what an
 * earlier caller holds.
 */
#include "app/operator_urls.h"

#include "platform/platform.h"
#include "resource_ids.h"
#include "skin/resources.h"
#include "skin/xml_document.h"

// The addresses of a program that carries no operator document (CMake takes
// them from resources/operator.xml).
#if !defined(KAVO_OFFICIAL_URL) || !defined(KAVO_FORUM_URL) || !defined(KAVO_SUPPORT_URL) || \
    !defined(KAVO_RECHARGE_URL)
#error "the operator addresses are set by the build"
#endif

namespace kavo {

// Each entry pairs an element name with a pointer to the member it fills, so one loop serves all
// four addresses.
void ReadOperatorUrls(const XmlDocument& document, OperatorUrls& urls) {
    const struct {
        std::u16string_view name;
        WString OperatorUrls::*field;
    } fields[] = {{u"officialURL", &OperatorUrls::official},
                  {u"forumURL", &OperatorUrls::forum},
                  {u"supportURL", &OperatorUrls::support},
                  {u"rechargeURL", &OperatorUrls::recharge}};
    if (!document.IsValid()) return;
    // Only the root's direct children are visited; nested elements are not read.
    for (XmlNode child = document.GetRoot().GetChild(); child.IsValid(); child = child.GetSibling()) {
        // An element whose first attribute has another name is skipped, even if a `value`
        // attribute comes later.
        if (child.GetAttributeName(0) != u"value") continue;
        // When a name appears twice, the later element's value is the one kept.
        for (const auto& f : fields)
            if (child.GetName() == f.name) urls.*f.field = WString(child.GetAttributeValue(0));
    }
}

void ReadPlayerOptions(const XmlDocument& document, PlayerOptions& options,
                       std::vector<std::string>& problems) {
    if (!document.IsValid()) return;
    const struct {
        std::u16string_view name;
        KeyChord PlayerOptions::*field;
    } keys[] = {{u"mute", &PlayerOptions::muteKey},
                {u"screenshot", &PlayerOptions::screenshotKey},
                {u"boss", &PlayerOptions::bossKey}};
    for (XmlNode child = document.GetRoot().GetChild(); child.IsValid(); child = child.GetSibling()) {
        if (child.GetName() == u"keys") {
            // Attributes that match none of the three names are ignored and add no problem.
            for (int i = 0; i < child.GetAttributeCount(); ++i) {
                for (const auto& key : keys) {
                    if (child.GetAttributeName(i) != key.name) continue;
                    const std::u16string_view text = child.GetAttributeValue(i);
                    if (!ParseKeyChord(text, options.*key.field))
                        problems.push_back("operator document: keys " +
                                           WString(key.name).ToUtf8() + " \"" +
                                           WString(text).ToUtf8() +
                                           "\" is not a key: the default is kept");
                }
            }
        } else if (child.GetName() == u"documentMode") {
            // Accepts one to six ASCII digits, so the largest value, 999999, fits in uint32_t. For
            // example, "11001" gives 11001, while "", "0", "11a" or a missing attribute leave
            // documentMode as it was and add a problem.
            const std::u16string_view text = child.GetAttributeValue(u"value");
            uint32_t mode = 0;
            bool ok = !text.empty() && text.size() <= 6;
            for (char16_t c : text) {
                ok = ok && c >= u'0' && c <= u'9';
                if (ok) mode = mode * 10 + static_cast<uint32_t>(c - u'0');
            }
            if (ok && mode > 0)
                options.documentMode = mode;
            else
                problems.push_back("operator document: documentMode \"" + WString(text).ToUtf8() +
                                   "\" is not a document mode: none is set");
        }
    }
}

// The static is reset on every call. A missing or unloadable resource therefore yields the
// defaults with no diagnostic.
const PlayerOptions& GetPlayerOptions() {
    static PlayerOptions options;
    options = PlayerOptions();
    Platform& platform = GetPlatform();
    const std::string_view bytes = platform.Resources().FindResource(IDR_OPERATOR, u"xml");
    XmlDocument document;
    std::vector<std::string> problems;
    if (!bytes.empty() && document.LoadFromMem(bytes.data(), bytes.size()))
        ReadPlayerOptions(document, options, problems);
    for (const std::string& problem : problems) platform.WriteDiagnostic("kavo: " + problem);
    return options;
}

const OperatorUrls& GetOperatorUrls() {
    // The document is a resource of the running program (a brand replaces
    // it in the built executable); start-up reads it once and hands the
    // record to the windows.
    static OperatorUrls urls;
    // The build's addresses go in first; the document then overwrites only those it names.
    urls = OperatorUrls{
        WString::FromUtf8(KAVO_OFFICIAL_URL),
        WString::FromUtf8(KAVO_FORUM_URL),
        WString::FromUtf8(KAVO_SUPPORT_URL),
        WString::FromUtf8(KAVO_RECHARGE_URL),
    };
    const std::string_view bytes = GetPlatform().Resources().FindResource(IDR_OPERATOR, u"xml");
    XmlDocument document;
    if (!bytes.empty() && document.LoadFromMem(bytes.data(), bytes.size())) ReadOperatorUrls(document, urls);
    return urls;
}

}  // namespace kavo

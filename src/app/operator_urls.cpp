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

void ReadOperatorUrls(const XmlDocument& document, OperatorUrls& urls) {
    const struct {
        std::u16string_view name;
        WString OperatorUrls::*field;
    } fields[] = {{u"officialURL", &OperatorUrls::official},
                  {u"forumURL", &OperatorUrls::forum},
                  {u"supportURL", &OperatorUrls::support},
                  {u"rechargeURL", &OperatorUrls::recharge}};
    if (!document.IsValid()) return;
    for (XmlNode child = document.GetRoot().GetChild(); child.IsValid(); child = child.GetSibling()) {
        if (child.GetAttributeName(0) != u"value") continue;
        for (const auto& f : fields)
            if (child.GetName() == f.name) urls.*f.field = WString(child.GetAttributeValue(0));
    }
}

const OperatorUrls& GetOperatorUrls() {
    // The document is a resource of the running program (a brand replaces
    // it in the built executable); start-up reads it once and hands the
    // record to the windows.
    static OperatorUrls urls;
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

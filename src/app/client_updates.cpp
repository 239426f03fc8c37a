#include "app/client_updates.h"

#include "platform/platform.h"
#include "resource_ids.h"
#include "skin/resources.h"
#include "skin/xml_document.h"

namespace kavo {

std::vector<std::string> ReadUpdateFeeds(const XmlDocument& document) {
    std::vector<std::string> feeds;
    if (!document.IsValid()) return feeds;
    for (XmlNode child = document.GetRoot().GetChild(); child.IsValid(); child = child.GetSibling())
        if (child.GetName() == u"updateFeed" && child.GetAttributeName(0) == u"value")
            feeds.push_back(WString(child.GetAttributeValue(0)).ToUtf8());
    return feeds;
}

update::UpdateSetup ReadUpdateSetup(Platform& platform) {
    update::UpdateSetup setup;
    IResourceProvider& resources = platform.Resources();
    const std::string_view bytes = resources.FindResource(IDR_OPERATOR, u"xml");
    XmlDocument document;
    if (bytes.empty() || !document.LoadFromMem(bytes.data(), bytes.size())) return setup;
    setup.feeds = ReadUpdateFeeds(document);
    for (XmlNode child = document.GetRoot().GetChild(); child.IsValid(); child = child.GetSibling()) {
        const std::string value = WString(child.GetAttributeValue(u"value")).ToUtf8();
        if (child.GetName() == u"package") setup.product = value;
        if (child.GetName() == u"version") update::ParseVersion(value, setup.running);
    }
    setup.keys.current = std::string(resources.FindResource(IDR_UPDATE_KEY, u"PEM"));
    setup.keys.next = std::string(resources.FindResource(IDR_UPDATE_KEY_NEXT, u"PEM"));
    return setup;
}

update::UpdateClient* StartClientUpdates(Platform& platform, CClientConfig& config, OperatorUrls& urls) {
    update::UpdateSetup setup = ReadUpdateSetup(platform);
    if (setup.feeds.empty()) return nullptr;
    // The client lives as long as the process: a pass may still be running
    // on its thread when the program ends.
    update::UpdateClient* updates =
        update::UpdateClient::Create(platform.UpdateServices(), std::move(setup),
                                     [&platform](const std::string& line) { platform.WriteDiagnostic("kavo: " + line); })
            .release();
    if (!updates) return nullptr;
    if (const std::optional<update::Manifest> stored = updates->LoadStored()) {
        config.loginURL = WString::FromUtf8(stored->loginUrl);
        urls.official = WString::FromUtf8(stored->officialUrl);
        urls.forum = WString::FromUtf8(stored->forumUrl);
        urls.support = WString::FromUtf8(stored->supportUrl);
        urls.recharge = WString::FromUtf8(stored->rechargeUrl);
    }
    return updates;
}

void StartUpdateChecks(update::UpdateClient& updates) {
    // What an accepted manifest offers beyond its addresses is the
    // platform's to act on: a Linux program is updated by the system's
    // package manager.
    updates.StartChecks(kFirstCheckDelayMs, nullptr);
}

}  // namespace kavo

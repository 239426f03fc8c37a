/*
 * Holds the shared empty settings and the lookup from a skin's link button name to the operator
 * address it opens.
 */
#include "windows/client_settings.h"

namespace kavo {

namespace {

// Every link button of the client's skins and the address it opens.
struct OperatorLink {
    const char16_t* loginButton;
    const char16_t* gameButton;
    WString OperatorUrls::*address;
};

// One row per address: each link has one name in the login skin and another in the game skin, and
// the member pointer picks the field.
constexpr OperatorLink kOperatorLinks[] = {
    {u"officialbtn", u"guanfangbtn", &OperatorUrls::official},
    {u"forumbtn", u"luntanbtn", &OperatorUrls::forum},
    {u"supportbtn", u"kefubtn", &OperatorUrls::support},
    {u"rechargebtn", u"chargebtn", &OperatorUrls::recharge},
};

}  // namespace

const ClientSettings& EmptyClientSettings() {
    static const CClientConfig config;
    static const OperatorUrls urls;
    static const ClientSettings settings{config, urls};
    return settings;
}

const WString* OperatorLinkAddress(const OperatorUrls& urls, LinkSkin skin, const WString& name) {
    for (const OperatorLink& link : kOperatorLinks) {
        const char16_t* button = skin == LinkSkin::kLogin ? link.loginButton : link.gameButton;
        // The pointer goes into `urls`, so it is valid only as long as that record.
        if (name == button) return &(urls.*link.address);
    }
    return nullptr;
}

}  // namespace kavo

#pragma once

#include "skin/geometry.h"
#include "skin/wstring.h"
#include "windows/player_options.h"

namespace kavo {

// What makes this client the client of one game: filled once at start-up from
// the compiled-in configuration document, read-only afterwards. Absent
// settings stay empty or 0.
struct CClientConfig {
    WString loginURL;
    WString playGamekeyWord;
    WString clientName;
    Rect officialRect;
    Rect forumRect;
    Rect supportRect;
    Rect rechargeRect;
    Rect closeRect;
    Rect miniRect;
    Rect loginWebRect;
    Size loginFrameSize;
};

// The operator's four web addresses that the login window's and the game
// toolbar's link buttons open in the user's default browser. They belong to
// the deployment, not to the configuration document.
struct OperatorUrls {
    WString official;
    WString forum;
    WString support;
    WString recharge;
};

// What the client's windows take from the deployment. Start-up hands it to
// the login window, which hands it on to the windows it opens; both records
// outlive every window.
struct ClientSettings {
    const CClientConfig& config;
    const OperatorUrls& operatorUrls;
    const PlayerOptions& player = DefaultPlayerOptions();
};

// Empty records, for a window made before start-up handed it any.
const ClientSettings& EmptyClientSettings();

// The two skins with link buttons, each naming them in its own words.
enum class LinkSkin { kLogin, kGame };

// The operator address that the link button `name` of `skin` opens; null for
// a name that is no link button there.
const WString* OperatorLinkAddress(const OperatorUrls& urls, LinkSkin skin, const WString& name);

}  // namespace kavo

#pragma once

// Windows a game page opens for itself (window.open, target="_blank"): a
// payment or event page that needs the player's login, or posts back to the
// page that opened it.

#include <webkit2/webkit2.h>

namespace kavo::gtk {

class GtkPlatform;

// A plain, decorated window of the client showing the new page in a view
// related to `opener`: the same web process and session (cookies, storage,
// window.opener). Titled from its page, closed by the player or by the page,
// never part of the client's own windows (closing it ends nothing else, and
// its navigations are its own). Returns the view for WebKit's "create".
GtkWidget* OpenPagePopup(GtkPlatform& platform, WebKitWebView* opener);

// Mutes or unmutes every open pop-up's page; later ones start as the
// platform's sound is.
void MutePagePopups(bool muted);

}  // namespace kavo::gtk

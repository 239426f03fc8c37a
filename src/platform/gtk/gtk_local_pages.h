#pragma once

// The client's own pages (the page shown when the operator's cannot be
// reached, with its picture) are members of the compiled-in skin archive;
// views open them under the kavo: scheme, which works with no network.

#include <webkit2/webkit2.h>

#include "skin/wstring.h"

namespace kavo::gtk {

inline constexpr const char* kLocalPageScheme = "kavo";

// Serves kavo://skin/<member> from the skin archive in `context`. Web pages
// of other schemes can neither load nor link to these addresses.
void RegisterLocalPages(WebKitWebContext* context);

// The address of a member under that scheme.
WString LocalPageAddressOf(const WString& member);

}  // namespace kavo::gtk

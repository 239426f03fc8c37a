#pragma once

// Start-up's part of the update feed. A program whose operator document
// names no feed gets none of it: no thread, no file, no output.

#include <string>
#include <vector>

#include "update/update_client.h"
#include "windows/client_settings.h"

namespace kavo {

class Platform;
class XmlDocument;

// The update feeds the operator document names (updateFeed elements, in order).
std::vector<std::string> ReadUpdateFeeds(const XmlDocument& document);

// What the running program carries: package, version and feeds from its
// operator document, the pinned keys from its resources.
update::UpdateSetup ReadUpdateSetup(Platform& platform);

// The updates of this run: null without a feed. When there is a stored
// manifest that passes its checks again, its addresses replace the login
// page's in `config` and the link buttons' in `urls`.
update::UpdateClient* StartClientUpdates(Platform& platform, CClientConfig& config, OperatorUrls& urls);

// Starts the passes over the feed, the first one `kFirstCheckDelayMs` after
// the login window is shown (its first frame and the web engine come first).
constexpr uint64_t kFirstCheckDelayMs = 3000;
void StartUpdateChecks(update::UpdateClient& updates);

}  // namespace kavo
